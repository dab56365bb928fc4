/*
 * Builds the main window, the Settings window and the tray item with its popup, and ties them to
 * the shared state, the updater and the delegate. launch() lets the delegate end the process
 * first, then hands it the window callbacks, builds the commands, connects the change signals and
 * shows what is wanted. Windows are made on demand and deleted when closed; the QPointer members
 * tell which exist. A closing window reports to windowClosed(), where the delegate decides whether
 * to quit. Views call back through the functions in viewEnvironment(), and front_ records which
 * window activate() should raise.
 */
#include "shell/Scenes.h"

#include "app/AppInfo.h"
#include "app/AppState.h"
#include "app/FullScanSet.h"
#include "app/UpdaterModel.h"
#include "base/Timers.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/menubar/MenuBarView.h"
#include "ui/screens/RootView.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QString showMenuBarKey = QStringLiteral("showMenuBarExtra");
const QString settingsWindowId = QStringLiteral("settings");

// A window that tells its scene when the user or the application closed it.
template <typename Base> class SceneWindow final : public Base {
public:
    using Base::Base;
    std::function<void()> onClosed;

protected:
    // The base class decides first, so a refused close reports nothing. Qt hides the window only
    // after this event, so onClosed runs while it may still count as visible.
    void closeEvent(QCloseEvent* event) override {
        Base::closeEvent(event);
        if (event->isAccepted() && onClosed) onClosed();
    }
};

// Where a window of its own stands on screen: a frame, not a popup, tooltip or menu.
bool isPrimaryWindow(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}
} // namespace

QIcon VeltryApp::applicationIcon() {
    // The same drawing the desktop entry names, carried inside the program.
    return QIcon(QStringLiteral(":/app.veltry.Veltry.svg"));
}

VeltryApp::VeltryApp() : VeltryApp(Options{}) {}

VeltryApp::VeltryApp(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (options_.arguments.isEmpty()) options_.arguments = QCoreApplication::arguments();
    if (!options_.quit) options_.quit = [] { QCoreApplication::quit(); };
    delegate_ = std::make_unique<AppDelegate>(options_.arguments, std::move(options_.instance));
}

// These windows may have no parent, so they are deleted by hand, and before the members go,
// because their views hold callbacks into this object. Deleting does not pass through
// closeEvent(), so onClosed stays silent and nobody is asked about quitting.
VeltryApp::~VeltryApp() {
    delete panel_;
    delete settings_;
    delete main_;
}

AppState& VeltryApp::state() const {
    return AppState::shared();
}

UpdaterModel& VeltryApp::updater() const {
    return options_.updater ? *options_.updater : UpdaterModel::shared();
}

ViewEnvironment VeltryApp::viewEnvironment() const {
    // The callbacks open and raise windows, which a const object cannot do. They keep this plain
    // pointer, so an environment must not be used after the application object is gone.
    VeltryApp* self = const_cast<VeltryApp*>(this);
    ViewEnvironment environment;
    environment.state = &state();
    environment.updater = &updater();
    environment.windows.openWindow = [self](const QString& id) { self->openWindow(id); };
    environment.windows.activate = [self] { self->activate(); };
    // Outside the main window a section is shown by asking the main window for it.
    environment.showSection = [self](AppSection section) {
        // Requested before the window is opened, so the request has been made by the time a new
        // RootView is built.
        self->state().setRequestedSection(section);
        self->openWindow(WindowOpenerCapture::mainWindow);
    };
    environment.quit = [self] { self->options_.quit(); };
    return environment;
}

int VeltryApp::run() {
    if (const std::optional<int> status = launch()) return *status;
    return QCoreApplication::exec();
}

// A second call after a successful launch does nothing and returns no status. launched_ is set
// only once the delegate lets the launch go on.
std::optional<int> VeltryApp::launch() {
    if (launched_) return std::nullopt;
    if (const std::optional<int> status = delegate_->applicationWillFinishLaunching())
        return status;
    launched_ = true;

    // Whether closing the last window quits is the delegate's answer, not Qt's.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(applicationIcon());

    AppState& appState = state();
    UpdaterModel& updates = updater();
    updates.setActivator([this] { activate(); });

    AppDelegate::Windows windows;
    windows.actions = viewEnvironment().windows;
    windows.closeWindows = [this](const QString& containing) { closeWindows(containing); };
    windows.hasVisibleWindows = [this] { return hasVisibleWindows(); };
    windows.trayItemShown = [this] { return tray_ != nullptr; };
    delegate_->setWindows(std::move(windows));

    // Needed before the connections below and before the first window: syncCommands() uses the
    // actions without a null check, and makeMainWindow() puts them in its menus.
    buildCommands();
    connect(&appState, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::busy) syncCommands();
    });
    connect(&updates, &UpdaterModel::canCheckChanged, this, [this] { syncCommands(); });
    connect(appState.environment().settings, &Settings::changed, this, [this](const QString& key) {
        if (key == showMenuBarKey) syncMenuBarItem();
    });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The user's own choice of window is the front one from then on.
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            // Focus leaving for another program gives a null window, and a popup or dialog matches
            // neither entry; in both cases front_ keeps its value. The null check also stops a
            // window without a native handle yet from matching a null focus.
            for (QWidget* window : {static_cast<QWidget*>(main_), static_cast<QWidget*>(settings_)})
                if (window && focused && window->windowHandle() == focused) front_ = window;
        });
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [&appState](Qt::ApplicationState applicationState) {
                    if (applicationState == Qt::ApplicationActive)
                        appState.environment().events->notifyBecameActive();
                });
    }

    // The main window opens with the launch, except in the background, where nothing of it
    // should flash on screen.
    if (!delegate_->isBackgroundLaunch()) openWindow(WindowOpenerCapture::mainWindow);
    // Runs for a background launch too, where the tray item may be all there is to see.
    syncMenuBarItem();
    delegate_->applicationDidFinishLaunching();
    return std::nullopt;
}

// The actions belong to this object and not to a window, so they outlive the main window and the
// next one gets the same ones in its menus.
void VeltryApp::buildCommands() {
    auto command = [this](const QString& text, const QKeySequence& keys = {}) {
        auto* action = new QAction(text, this);
        action->setShortcut(keys);
        // Without this, Qt on macOS may move items such as About, Settings and Quit to the
        // application menu, judging by their text.
        action->setMenuRole(QAction::NoRole);
        return action;
    };
    about_ = command(tr("About Veltry"));
    connect(about_, &QAction::triggered, this, &VeltryApp::showAbout);

    checkForUpdates_ = command(tr("Check for Updates…"));
    connect(checkForUpdates_, &QAction::triggered, this, [this] { updater().checkForUpdates(); });

    settingsCommand_ = command(tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsCommand_, &QAction::triggered, this, &VeltryApp::openSettings);

    quitCommand_ = command(tr("Quit Veltry"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitCommand_, &QAction::triggered, this, [this] { options_.quit(); });

    close_ = command(tr("Close"), QKeySequence(Qt::CTRL | Qt::Key_W));
    // Acts on whichever window is active, Settings included, and does nothing when none is.
    // close() sends the close event, so the usual reporting follows.
    connect(close_, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    });

    scanEverything_ = command(tr("Scan Everything"), QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(scanEverything_, &QAction::triggered, this, [this] {
        // Asked again at the moment of the trigger, so that a second scan is held off even if the
        // action's enabled state lags behind.
        if (!state().busy()) runFullScanSet(state());
    });
    scanProjects_ = command(tr("Scan Projects"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    connect(scanProjects_, &QAction::triggered, this, [this] {
        if (!state().busy()) state().scanProjects();
    });
    // The signals tell of changes only, so the starting state is set here.
    syncCommands();
}

void VeltryApp::syncCommands() {
    checkForUpdates_->setEnabled(updater().canCheck());
    const bool busy = state().busy();
    scanEverything_->setEnabled(!busy);
    scanProjects_->setEnabled(!busy);
}

RootView* VeltryApp::rootView() const {
    return main_ ? qobject_cast<RootView*>(main_->centralWidget()) : nullptr;
}

QMainWindow* VeltryApp::makeMainWindow() {
    auto* window = new SceneWindow<QMainWindow>;
    window->setObjectName(WindowOpenerCapture::mainWindow);
    window->setWindowTitle(QStringLiteral("Veltry"));
    // Closing the window ends its content; opening it again builds a new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->onClosed = [this, window] {
        // Deleted later; the next opening makes a new window instead of reviving this one.
        if (main_ == window) main_ = nullptr;
        windowClosed(window);
    };

    // The application menu has no New item: nothing here makes a document.
    QMenuBar* bar = window->menuBar();
    QMenu* app = bar->addMenu(tr("Veltry"));
    app->addAction(about_);
    app->addAction(checkForUpdates_);
    app->addSeparator();
    app->addAction(settingsCommand_);
    app->addSeparator();
    app->addAction(quitCommand_);
    QMenu* file = bar->addMenu(tr("File"));
    file->addAction(close_);
    QMenu* scan = bar->addMenu(tr("Scan"));
    scan->addAction(scanEverything_);
    scan->addAction(scanProjects_);

    // The window can shrink to what its content needs and no further.
    window->setCentralWidget(new RootView(viewEnvironment(), window));
    window->resize(defaultWidth, defaultHeight);
    return window;
}

// Knows two identifiers and ignores others. A main window that is already open is brought forward,
// not rebuilt.
void VeltryApp::openWindow(const QString& identifier) {
    if (identifier == settingsWindowId) {
        openSettings();
        return;
    }
    if (identifier != WindowOpenerCapture::mainWindow) return;
    if (!main_) main_ = makeMainWindow();
    bringForward(main_);
}

void VeltryApp::openSettings() {
    if (!settings_) {
        auto* window = new SceneWindow<QWidget>;
        window->setObjectName(settingsWindowId);
        window->setWindowTitle(tr("Settings"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->onClosed = [this, window] {
            if (settings_ == window) settings_ = nullptr;
            windowClosed(window);
        };
        auto* column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        // The window takes the size of its content.
        column->setSizeConstraint(QLayout::SetFixedSize);
        column->addWidget(new SettingsView(viewEnvironment(), window));
        // Settles the size now, because the centring below reads it before the window is shown.
        window->adjustSize();
        // It opens over the main window, centred on it.
        if (main_ && main_->isVisible()) {
            QRect area(QPoint(), window->size());
            // With the main window at (100, 100) and 1060 by 740, its centre is (629, 469); a
            // Settings window of 400 by 300 then starts at (430, 320).
            area.moveCenter(main_->geometry().center());
            window->setGeometry(area);
        }
        settings_ = window;
    }
    bringForward(settings_);
}

void VeltryApp::activate() {
    // The window last brought forward, even while the window system has yet to activate it: a
    // window just opened must not lose the front to the one it covers.
    QWidget* front = front_ && front_->isVisible() ? front_.data() : QApplication::activeWindow();
    // Reached when neither the remembered window nor an active one is visible; the main window is
    // then preferred to Settings. With none found nothing happens, as this method opens no window.
    if (!front || !front->isVisible()) {
        if (main_ && main_->isVisible())
            front = main_;
        else if (settings_ && settings_->isVisible())
            front = settings_;
    }
    if (!front) return;
    front->raise();
    front->activateWindow();
}

void VeltryApp::bringForward(QWidget* window) {
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    // Set at once, since the window system may grant the focus later and activate() must already
    // pick this window.
    front_ = window;
}

// Matches part of the object name, with case: "set" is enough to close the Settings window. The
// tray popup is not among the candidates.
void VeltryApp::closeWindows(const QString& containing) {
    for (QWidget* window : {static_cast<QWidget*>(main_), static_cast<QWidget*>(settings_)})
        if (window && window->objectName().contains(containing)) window->close();
}

// Qt counts a minimised window as visible, so one of those is enough for true. The tray popup and
// the About box do not count.
bool VeltryApp::hasVisibleWindows() const {
    return (main_ && main_->isVisible()) || (settings_ && settings_->isVisible());
}

// Looks for another visible window or dialog among the top-level widgets. The closing one is left
// out by name, as it is not hidden yet, and the tray popup fails isPrimaryWindow(), so it does not
// keep the application running.
void VeltryApp::windowClosed(QWidget* closing) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == closing || closing->isAncestorOf(w) || !isPrimaryWindow(w)) continue;
        if (w->isVisible()) return; // not the last window
    }
    if (delegate_->applicationShouldTerminateAfterLastWindowClosed()) options_.quit();
}

// Brings the tray item in line with the setting. It is called at launch, when the setting changes
// and by the waiting timer, so it must cope with being repeated: an item already shown is left
// alone.
void VeltryApp::syncMenuBarItem() {
    const bool wanted = state().environment().settings->boolValue(showMenuBarKey);
    if (!wanted) {
        // Ends a wait for a tray as well as removing what is shown. The label goes too, because
        // menuBarItemInserted() answers from it.
        if (trayWait_) trayWait_->stop();
        delete panel_;
        tray_.reset();
        label_.reset();
        return;
    }
    // Made even while no tray exists: menuBarItemInserted() is then true, but the delegate's
    // trayItemShown still answers false because tray_ is null.
    if (!label_) {
        label_ = std::make_unique<MenuBarLabel>(viewEnvironment());
        connect(label_.get(), &MenuBarLabel::changed, this, &VeltryApp::refreshTray);
    }
    if (tray_) return;
    // Without a system tray the application runs with its window alone. Desktops often bring
    // their panel up after the programs they start at login, so the item appears once a tray
    // does.
    if (!systemTrayAvailable()) {
        if (!trayWait_) trayWait_ = state().environment().timers->create();
        // The timer calls this method again, so a running wait is left as it is. Once a tray is
        // found, the wait is stopped below.
        if (!trayWait_->isActive())
            trayWait_->start(trayWaitSeconds, true, [this] { syncMenuBarItem(); });
        return;
    }
    if (trayWait_) trayWait_->stop();
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The icon has no context menu of its own, so a right click opens the panel just
                // as a plain click does. Double and middle clicks are ignored.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    togglePanel();
            });
    // The icon has to be set before show(), as Qt warns about a tray item without one.
    refreshTray();
    tray_->show();
    label_->appear();
}

bool VeltryApp::systemTrayAvailable() const {
    return options_.systemTray ? options_.systemTray() : QSystemTrayIcon::isSystemTrayAvailable();
}

void VeltryApp::refreshTray() {
    // The label can report a change while the tray is still awaited. Nothing is lost, since
    // syncMenuBarItem() calls this again once tray_ exists.
    if (!tray_ || !label_) return;
    tray_->setIcon(label_->icon());
    tray_->setToolTip(label_->toolTip());
}

// Closes the panel if it is showing, otherwise builds a new one. Closing deletes the frame, and
// panel_ then turns null by itself.
void VeltryApp::togglePanel() {
    if (panel_ && panel_->isVisible()) {
        panel_->close();
        return;
    }
    auto* frame = new QFrame(nullptr, Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new MenuBarView(viewEnvironment(), frame);
    column->addWidget(view);
    connect(view, &MenuBarView::finished, frame, &QWidget::close);
    // Gives the frame its real size before it is shown; the placement below depends on it.
    frame->adjustSize();

    // Below the tray icon when it sits at the top of its screen, above it otherwise.
    const QRect icon = tray_ ? tray_->geometry() : QRect();
    // Some desktops do not tell where the icon is, and then the pointer stands in for it.
    const QPoint anchor = icon.isValid() ? icon.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    // screenAt() gives null for a point on no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), frame->size());
    const QSize size = frame->size();
    int x = anchor.x() - size.width() / 2;
    // Take a panel of 300 by 400 and an available area from y 24 to 1079, with its middle at 551.
    // An icon whose top is 0 and bottom 23 puts the panel at 23 + 4 = 27. One whose top is 1050
    // puts it at 1050 - 400 - 4 = 646.
    int y = anchor.y() < area.center().y()
                ? (icon.isValid() ? icon.bottom() : anchor.y()) + 4
                : (icon.isValid() ? icon.top() : anchor.y()) - size.height() - 4;
    // Keeps the panel inside the area: with a right edge of 1919 and a width of 300, x goes no
    // further than 1619. The inner max matters when the panel is larger than the area, since
    // std::clamp needs its upper bound not to be below the lower; the panel then starts at the
    // left or top edge.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    frame->move(x, y);
    panel_ = frame;
    frame->show();
}

// open() returns at once and the box deletes itself when closed. With no main window the parent is
// null and the box stands alone.
void VeltryApp::showAbout() {
    auto* box = new QMessageBox(main_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("About Veltry"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Veltry"));
    box->setInformativeText(tr("Version %1 (%2)").arg(AppInfo::version, AppInfo::buildNumber));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->open();
}
