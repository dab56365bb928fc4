/*
 * Shows desktop notifications over the session bus and turns a click on one back into the caller's
 * identifier. Posting is asynchronous: the id in the service's reply is stored in two maps, one
 * leading from id to identifier for incoming signals, the other from identifier to its latest id
 * for the next post. The close signal removes what the reply stored.
 */
#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace Platform {
namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Servers may read the body as markup; these texts are always plain.
QString plain(QString text) {
    // The ampersand goes first: done last, it would turn the "&lt;" made from "<" into "&amp;lt;".
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}
} // namespace

DesktopNotifications::DesktopNotifications(QString desktopEntry, QObject* parent)
    : QObject(parent), desktopEntry_(std::move(desktopEntry)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(closed(uint, uint)));
}

void DesktopNotifications::post(const QString& identifier, const QString& title,
                                const QString& body, bool sound) {
    QVariantMap hints;
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // In the arguments below, an id of 0 asks for a new notice, and the closing -1 leaves the
    // display time to the service.
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // A newer notification of the same kind replaces the one still on screen.
    call << QStringLiteral("Veltry") << lastByIdentifier_.value(identifier, 0u) << QString()
         << title << plain(body) << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
         << hints << -1;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier](QDBusPendingCallWatcher* w) {
                // Without a notification service the call fails; that is ignored like any refused
                // notice.
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isValid()) {
                    identifiers_.insert(reply.value(), identifier);
                    lastByIdentifier_.insert(identifier, reply.value());
                }
                // Deleted later because this runs inside the watcher's own signal.
                w->deleteLater();
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    // An id that was not recorded, or was dropped on closing, is ignored.
    const auto it = identifiers_.constFind(id);
    if (it != identifiers_.constEnd()) emit activated(*it);
}

void DesktopNotifications::closed(uint id, uint) {
    const QString identifier = identifiers_.take(id);
    // Only the latest id clears the entry: if 9 has followed 7 for an identifier, closing 7 leaves
    // 9 for the next post to replace.
    if (lastByIdentifier_.value(identifier) == id) lastByIdentifier_.remove(identifier);
}
} // namespace Platform
