#pragma once

#include "app/Notifier.h"
#include "platform/Notifications.h"

// The notifier of this desktop: notifications over the session bus.
class DesktopNotifier final : public Notifier {
public:
    DesktopNotifier();
    void post(const Notification& notification) override;
    // Desktop notification services need no permission; there is nothing to ask.
    void requestAuthorization() override {}
    void setActivationHandler(std::function<void(const QString&)> handler) override;

private:
    Platform::DesktopNotifications notifications_;
    std::function<void(const QString&)> handler_;
};
