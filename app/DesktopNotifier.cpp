/*
 * Hands notifications to the desktop service and passes the identifier of an activated one to the
 * handler set by the owner.
 */
#include "app/DesktopNotifier.h"

#include "app/AppInfo.h"

// The installed desktop entry is named after the identifier.
DesktopNotifier::DesktopNotifier() : notifications_(AppInfo::identifier) {
    // The handler is looked up at each activation, so it can be set later; until then activations
    // are dropped.
    QObject::connect(&notifications_, &Platform::DesktopNotifications::activated,
                     [this](const QString& identifier) {
                         if (handler_) handler_(identifier);
                     });
}

void DesktopNotifier::post(const Notification& n) {
    notifications_.post(n.identifier, n.title, n.body, n.sound);
}

void DesktopNotifier::setActivationHandler(std::function<void(const QString&)> handler) {
    handler_ = std::move(handler);
}
