#pragma once

#include <QString>

#include <functional>

struct Notification {
    QString identifier; // "low-space", "auto-clean" or "stuck-snapshot"
    QString title;
    QString body;
    bool sound = false;

    bool operator==(const Notification&) const = default;
};

// Posts user notifications and reports clicks on them by identifier.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(const Notification& notification) = 0;
    virtual void requestAuthorization() = 0;
    // Called on the main thread with the identifier of a clicked notification.
    virtual void setActivationHandler(std::function<void(const QString& identifier)> handler) = 0;
};
