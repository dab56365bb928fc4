#include "shell/AppDelegate.h"

#include "app/AppInfo.h"
#include "app/AppState.h"
#include "app/LoginItem.h"
#include "platform/ActivationPolicy.h"

AppDelegate::AppDelegate(QStringList arguments, std::unique_ptr<Platform::SingleInstance> instance,
                         QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), instance_(std::move(instance)) {
    if (!instance_) instance_ = std::make_unique<Platform::SingleInstance>(AppInfo::identifier);
    connect(instance_.get(), &Platform::SingleInstance::activationRequested, this,
            &AppDelegate::reopenFromAnotherLaunch);
}

AppDelegate::~AppDelegate() = default;

std::optional<int> AppDelegate::applicationWillFinishLaunching() {
    if (!instance_->claim()) {
        if (!isBackgroundLaunch()) instance_->requestActivation();
        // Nothing else of the launch happens: no state, no monitoring, no windows.
        return 0;
    }
    if (isBackgroundLaunch()) Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    return std::nullopt;
}

void AppDelegate::applicationDidFinishLaunching() {
    AppState& state = AppState::shared();
    // Desktop notification servers show every notification as a banner, with its sound, also
    // while the application is active; only clicks need answering.
    state.environment().notifier->setActivationHandler(
        [this](const QString& identifier) { userNotificationCenterDidReceive(identifier); });
    LoginItem::migrateFromMainApp();
    state.startMonitoring();

    if (!isBackgroundLaunch()) return;
    // After the launch work, as the scenes may still be opening windows.
    state.environment().main->post([this, &state] {
        if (windows_.closeWindows) windows_.closeWindows(WindowOpenerCapture::mainWindow);
        Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
        // The main window never comes on screen in a background launch here, so its first
        // appearance cannot end the quiet mode: it ends now, and the user's first opening of the
        // window is a real one that scans. Nor can the window install its opener, so the
        // delegate does, for notification clicks and the next launch.
        state.clearQuietLaunch();
        if (!state.openMainWindow()) WindowOpenerCapture(windows_.actions).install(state);
    });
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    // With the tray item on, the application lives on there. Where the desktop has no tray
    // nothing would be left to reach it by, so it quits as with the item off.
    const bool trayItem =
        AppState::shared().environment().settings->boolValue(QStringLiteral("showMenuBarExtra"));
    const bool shown = !windows_.trayItemShown || windows_.trayItemShown();
    return !(trayItem && shown);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) return true;
    // A copy: the window that opens installs a new opener in place of this one.
    if (const auto open = AppState::shared().openMainWindow()) open();
    return true;
}

void AppDelegate::userNotificationCenterDidReceive(const QString& identifier) {
    const bool stuck = identifier == stuckSnapshotNotification;
    AppState& state = AppState::shared();
    state.environment().main->post([&state, stuck] {
        if (const auto open = state.openMainWindow()) open();
        // The main window shows Backups & Mail, where the stuck snapshot's card is.
        if (stuck) state.setRequestedSection(AppSection::backups);
    });
}

void AppDelegate::reopenFromAnotherLaunch() {
    // Launching the application again means "show me the window", also when it is minimised or
    // behind others: it comes up as the tray's "Open" brings it, restored, raised and active.
    if (const auto open = AppState::shared().openMainWindow())
        open();
    else
        WindowOpenerCapture::openMain(windows_.actions);
}
