#pragma once

#include "app/WindowOpenerCapture.h"
#include "platform/SingleInstance.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// The application's lifecycle: one instance per user and the background launch before any
// window exists; notification clicks, the login-item migration and monitoring once launched;
// whether closing the last window quits; what a reopen does; and launching the application
// again, which shows the main window.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static inline const QString backgroundArgument = QStringLiteral("--background");
    static inline const QString stuckSnapshotNotification = QStringLiteral("stuck-snapshot");

    // What the delegate asks of the scenes.
    struct Windows {
        WindowActions actions;
        // Closes every window whose identifier contains the text.
        std::function<void(const QString& containing)> closeWindows;
        std::function<bool()> hasVisibleWindows;
        // Whether the tray item is on screen; it is not where the desktop has no tray.
        std::function<bool()> trayItemShown;
    };

    // Without an instance, the application's own identifier in the user's runtime folder.
    explicit AppDelegate(QStringList arguments,
                         std::unique_ptr<Platform::SingleInstance> instance = nullptr,
                         QObject* parent = nullptr);
    ~AppDelegate() override;

    void setWindows(Windows windows) { windows_ = std::move(windows); }
    bool isBackgroundLaunch() const { return arguments_.contains(backgroundArgument); }
    Platform::SingleInstance& instance() { return *instance_; }

    // Before the windows are made. A value means this process must end now with that status:
    // another instance runs, and unless this launch is a background one it was asked to come
    // to the front.
    std::optional<int> applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // A click on one of the application's notifications.
    void userNotificationCenterDidReceive(const QString& identifier);

private:
    // Another launch asked this one to come forward.
    void reopenFromAnotherLaunch();

    QStringList arguments_;
    std::unique_ptr<Platform::SingleInstance> instance_;
    Windows windows_;
};
