#pragma once

#include "shell/AppDelegate.h"
#include "ui/ViewEnvironment.h"

#include <QIcon>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class MenuBarLabel;
class QAction;
class QSystemTrayIcon;
class RootView;
class Timer;
class UpdaterModel;

// The application: its delegate, the one state and update model every window reads, and three
// scenes: the main window "main", the tray item (while "showMenuBarExtra" is on) and the
// Settings window, with the menu commands the main window carries.
class VeltryApp : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1060;
    static constexpr int defaultHeight = 740;
    // How often a wanted tray item looks again for a tray the desktop has not brought up yet.
    static constexpr double trayWaitSeconds = 2;

    struct Options {
        QStringList arguments;                              // empty: the process's own
        std::unique_ptr<Platform::SingleInstance> instance; // empty: the application's own
        UpdaterModel* updater = nullptr;                    // empty: UpdaterModel::shared()
        std::function<void()> quit;                         // empty: QCoreApplication::quit
        // Whether the desktop has a system tray. Empty: the desktop is asked.
        std::function<bool()> systemTray;
    };

    // The application's icon, as its launcher shows it.
    static QIcon applicationIcon();

    VeltryApp();
    explicit VeltryApp(Options options, QObject* parent = nullptr);
    ~VeltryApp() override;

    // The whole life of the process: launch, then the event loop. The exit status.
    int run();
    // Everything before the event loop. A value means the process ends now with that status.
    std::optional<int> launch();

    AppDelegate& delegate() { return *delegate_; }
    AppState& state() const;
    UpdaterModel& updater() const;
    ViewEnvironment viewEnvironment() const;

    // The scenes, while they are open.
    QMainWindow* mainWindow() const { return main_; }
    RootView* rootView() const;
    QWidget* settingsWindow() const { return settings_; }
    bool menuBarItemInserted() const { return label_ != nullptr; }
    MenuBarLabel* menuBarLabel() const { return label_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QWidget* panel() const { return panel_; }

    // The framework's window actions.
    void openWindow(const QString& identifier);
    void openSettings();
    void togglePanel();
    void activate();
    void closeWindows(const QString& containing);
    bool hasVisibleWindows() const;

    // The menu commands.
    QAction* aboutAction() const { return about_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* settingsAction() const { return settingsCommand_; }
    QAction* quitAction() const { return quitCommand_; }
    QAction* closeAction() const { return close_; }
    QAction* scanEverythingAction() const { return scanEverything_; }
    QAction* scanProjectsAction() const { return scanProjects_; }

private:
    void buildCommands();
    void syncCommands();
    void syncMenuBarItem();
    bool systemTrayAvailable() const;
    void refreshTray();
    QMainWindow* makeMainWindow();
    void windowClosed(QWidget* closing);
    // Shows the window restored from a minimised state, raised and active.
    void bringForward(QWidget* window);
    void showAbout();

    Options options_;
    std::unique_ptr<AppDelegate> delegate_;
    bool launched_ = false;

    QPointer<QMainWindow> main_;
    QPointer<QWidget> settings_;
    QPointer<QWidget> panel_;
    // The window of ours last brought forward or chosen by the user.
    QPointer<QWidget> front_;
    std::unique_ptr<MenuBarLabel> label_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<Timer> trayWait_;

    QAction* about_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* settingsCommand_ = nullptr;
    QAction* quitCommand_ = nullptr;
    QAction* close_ = nullptr;
    QAction* scanEverything_ = nullptr;
    QAction* scanProjects_ = nullptr;
};
