#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace Platform {
// Desktop notifications over the session bus (org.freedesktop.Notifications). Each one keeps
// the caller's identifier, so a click can be routed back, and names the application's installed
// desktop entry (its id, the file name without ".desktop"), by which servers find its icon and
// the user's settings for it.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QString desktopEntry, QObject* parent = nullptr);
    void post(const QString& identifier, const QString& title, const QString& body, bool sound);

signals:
    void activated(const QString& identifier);

private slots:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    QString desktopEntry_;
    QHash<uint, QString> identifiers_;
    QHash<QString, uint> lastByIdentifier_;
};
} // namespace Platform
