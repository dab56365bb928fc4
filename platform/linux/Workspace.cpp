/*
 * Shows files in the desktop's file manager and opens addresses, through one replaceable
 * process-wide object. Callers reach it with workspace(), which hands out a do-nothing one until
 * installWorkspace() sets another. A reveal goes out first as a D-Bus call that does not wait for
 * its reply; if that fails, the folders holding the files go to the opener instead.
 */
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace Platform {
namespace {
class NoWorkspace final : public Workspace {
public:
    void reveal(const QStringList&) override {}
    void open(const QUrl&) override {}
};

Workspace*& installed() {
    static Workspace* current = nullptr;
    return current;
}

// org.freedesktop.FileManager1.ShowItems(as uris, s startupId) on the session bus.
void showItemsOverBus(const QStringList& uris, std::function<void(bool)> answered) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Runs before this function returns, so the fallback can start inside reveal() itself;
        // otherwise the answer comes later, from the event loop.
        answered(false);
        return;
    }
    // No answer within the time-out comes back as an error reply.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, DesktopWorkspace::answerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                         answered(!w->isError());
                         // Deferred, as the watcher is still emitting the signal that runs this
                         // lambda.
                         w->deleteLater();
                     });
}
} // namespace

Workspace& workspace() {
    static NoWorkspace none;
    Workspace* current = installed();
    return current ? *current : none;
}

// Keeps only the pointer: the object must stay alive while installed, and null brings back the
// do-nothing one.
void installWorkspace(Workspace* workspace) {
    installed() = workspace;
}

DesktopWorkspace::DesktopWorkspace(Opener opener, ShowItems showItems, QObject* parent)
    : QObject(parent), opener_(std::move(opener)),
      showItems_(showItems ? std::move(showItems) : ShowItems(showItemsOverBus)) {}

void DesktopWorkspace::reveal(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // The answer may come after this object is gone; the guard is then null and nothing is opened.
    QPointer<DesktopWorkspace> self(this);
    showItems_(fileUris(paths), [self, paths](bool shown) {
        if (shown || !self) return;
        for (const QUrl& folder : containingFolders(paths))
            self->open(folder);
    });
}

void DesktopWorkspace::open(const QUrl& address) {
    // A failure changes nothing, so the opener's answer is not needed.
    if (opener_ && address.isValid()) opener_(address);
}

QStringList DesktopWorkspace::fileUris(const QStringList& paths) {
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    return uris;
}

QList<QUrl> DesktopWorkspace::containingFolders(const QStringList& paths) {
    QList<QUrl> folders;
    for (const QString& path : paths) {
        // Cleaning drops a trailing slash first: "/a/docs/" gives "/a", where path() alone would
        // give "/a/docs".
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(path)).path());
        if (!folders.contains(folder)) folders.append(folder);
    }
    return folders;
}
} // namespace Platform
