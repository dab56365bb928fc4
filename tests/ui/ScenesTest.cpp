/*
 * Launches the whole application object against fakes and checks its windows, menus, tray item,
 * notifications and quitting, then checks the desktop entry and icon that go with it. The fixture
 * tests call launch(), which sets up the fixture and a new app, so settings, disk figures and the
 * tray flag are set beforehand when the start should see them. Jobs wait in a queue until drain()
 * and timers are moved by advance(), which lets a test look at the busy state in between.
 * takeLog() hands over the scans logged so far, and quits counts requests to quit instead of
 * ending the process.
 */
#include "FakeUpdates.h"
#include "ShellFixture.h"

#include "app/AppInfo.h"
#include "app/UpdaterModel.h"
#include "shell/Scenes.h"
#include "ui/menubar/MenuBarView.h"
#include "ui/screens/RootView.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsView.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>

namespace {
// Goes one level deep: the top-level entries and the actions directly in their menus. The contents
// of a submenu would not be included.
QList<QAction*> allActions(const QMenuBar* bar) {
    QList<QAction*> actions;
    for (QAction* top : bar->actions()) {
        actions.append(top);
        if (top->menu()) actions += top->menu()->actions();
    }
    return actions;
}

// Gives null when no entry has the title, and also when the matching entry has no menu.
QMenu* menuTitled(const QMenuBar* bar, const QString& title) {
    for (QAction* top : bar->actions())
        if (top->text() == title) return top->menu();
    return nullptr;
}

// Accepts a null view, so a test whose window is gone gets an empty title and a failed comparison,
// not a crash.
QString shownTitle(const RootView* view) {
    return view ? screenTitle(view->detail()) : QString();
}

// The keys of a desktop entry's main group.
QMap<QString, QString> desktopEntry(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty map, which then fails the caller's value checks.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QMap<QString, QString> keys;
    bool inMain = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[')) {
            // Every group header sets the flag anew, so keys before the main group or in a later
            // group are left out.
            inMain = line == "[Desktop Entry]";
            continue;
        }
        // Splitting at the first "=" keeps any later ones in the value: "Exec=veltry" has it at 4,
        // giving "Exec" and "veltry". Requiring more than 0 drops lines with no "=" (-1) and lines
        // with an empty key (0).
        const qsizetype eq = line.indexOf('=');
        if (inMain && eq > 0 && !line.startsWith('#'))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}
} // namespace

class ScenesTest : public ShellFixture {
protected:
    // Starts an app with fake surroundings. The caller owns the result, and a test that launches
    // twice lets the first app go out of scope before the second, because both share this
    // fixture's members.
    std::unique_ptr<VeltryApp> launch(QStringList args = {"veltry"},
                                      UpdaterModel* updater = nullptr) {
        arguments = args;
        build();
        VeltryApp::Options options;
        options.arguments = args;
        auto instance = std::make_unique<FakeInstance>(true);
        // Taken before the move gives ownership away, so that tests can still play a second launch
        // through it. It is not owned here and is replaced at each launch.
        instance_ = instance.get();
        options.instance = std::move(instance);
        options.updater = updater ? updater : &noUpdates;
        options.quit = [this] { ++quits; };
        // The flag is read at each call rather than copied, so a test can make a tray appear while
        // the app is running.
        options.systemTray = [this] { return desktopTray; };
        auto app = std::make_unique<VeltryApp>(std::move(options));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(app->launch(), std::nullopt);
        return app;
    }

    // Stands in when a test passes no updater; built from an empty map, it leaves the update
    // command disabled. The app gets a pointer to it, and as a fixture member it outlives the app
    // held in a test body.
    UpdaterModel noUpdates{QVariantMap{}, UpdaterModel::defaultControllerFactory()};
    FakeInstance* instance_ = nullptr;
    int quits = 0;
    // Whether the desktop reports a system tray (the offscreen test desktop has none).
    bool desktopTray = false;
};

TEST_F(ScenesTest, TheMainWindowOpensAtLaunchWithItsSizeTitleAndIdentifier) {
    auto app = launch();
    QMainWindow* main = app->mainWindow();
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->objectName(), "main");
    EXPECT_EQ(main->windowTitle(), "Veltry");
    EXPECT_EQ(main->size(), QSize(1060, 740));
    ASSERT_TRUE(app->rootView());
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
    // It shrinks to what its content needs, and no further.
    main->resize(300, 200);
    // The sidebar and the detail sit side by side, so the least width is the sum of both minimums;
    // asking for 300 by 200 must stop there.
    EXPECT_GE(main->width(), RootView::sidebarMinimumWidth + RootView::detailMinimumWidth);
    EXPECT_GE(main->height(), RootView::detailMinimumHeight);
    // The Settings window is made on request, not at launch.
    EXPECT_FALSE(app->settingsWindow());
}

TEST_F(ScenesTest, MenuCommands) {
    auto app = launch();
    const QMenuBar* bar = app->mainWindow()->menuBar();
    QStringList titles;
    for (QAction* top : bar->actions())
        titles.append(top->text());
    EXPECT_EQ(titles, (QStringList{"Veltry", "File", "Scan"}));

    // "Check for Updates…" follows the About item.
    const QList<QAction*> appMenu = menuTitled(bar, "Veltry")->actions();
    // Stops the test here if the menu is too short, since at(0) and at(1) below need two entries.
    ASSERT_GE(appMenu.size(), 2);
    EXPECT_EQ(appMenu.at(0), app->aboutAction());
    EXPECT_EQ(appMenu.at(1)->text(), "Check for Updates…");
    EXPECT_TRUE(appMenu.contains(app->settingsAction()));
    EXPECT_TRUE(appMenu.contains(app->quitAction()));

    const QList<QAction*> scan = menuTitled(bar, "Scan")->actions();
    ASSERT_EQ(scan.size(), 2);
    EXPECT_EQ(scan.at(0)->text(), "Scan Everything");
    EXPECT_EQ(scan.at(0)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(scan.at(1)->text(), "Scan Projects");
    EXPECT_EQ(scan.at(1)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));

    // Nothing here makes a new document.
    for (const QAction* action : allActions(bar)) {
        EXPECT_FALSE(action->text().startsWith("New")) << action->text().toStdString();
        EXPECT_NE(action->shortcut(), QKeySequence(QKeySequence::New));
    }
}

TEST_F(ScenesTest, ScanCommandsAreDisabledWhileBusyAndScanEverythingRunsTheSet) {
    auto app = launch();
    // Empties the queue so the app is idle; the log is then cleared so that later checks see just
    // what this test starts.
    drain(); // the first appearance's scans
    takeLog();
    QAction* everything = app->scanEverythingAction();
    QAction* projects = app->scanProjectsAction();
    ASSERT_TRUE(everything->isEnabled());

    struct Case {
        const char* what;
        std::function<void()> start;
    };
    // Each entry starts one kind of work, which stays queued until drain(), so the app can be
    // observed while busy.
    const Case busyWith[] = {
        {"a project scan", [&] { state->scanProjects(); }},
        {"a cache scan", [&] { state->scanCaches(); }},
        {"an Xcode scan", [&] { state->scanXcode(); }},
        {"a cleanup", [&] { state->clean({CleanAction::unavailableSimulators(1)}); }},
    };
    for (const Case& c : busyWith) {
        SCOPED_TRACE(c.what);
        c.start();
        ASSERT_TRUE(state->busy());
        EXPECT_FALSE(everything->isEnabled());
        EXPECT_FALSE(projects->isEnabled());
        takeLog();
        // Triggering a disabled QAction does nothing, so the queue must still hold the one job
        // from c.start().
        everything->trigger();
        EXPECT_EQ(work.pending(), 1u); // only the running job
        drain();
        EXPECT_TRUE(everything->isEnabled());
        EXPECT_TRUE(projects->isEnabled());
        takeLog();
    }

    // Without Full Disk Access the set leaves out the backup scan.
    everything->trigger();
    drain();
    EXPECT_EQ(takeLog(), (ScanLog{"caches", "xcode", "pnpm", "tools", "trash", "snapshots"}));
    projects->trigger();
    // The queue is not drained here, so the scan has begun but not finished.
    EXPECT_TRUE(state->scanningProjects());
}

TEST_F(ScenesTest, CheckForUpdatesNeedsAController) {
    {
        // The inner block destroys this app before the second launch sets up the fixture again.
        auto app = launch();
        QCoreApplication::processEvents();
        EXPECT_FALSE(app->checkForUpdatesAction()->isEnabled());
    }
    FakeUpdates updates;
    auto app = launch({"veltry"}, updates.model.get());
    ASSERT_TRUE(updates.controller);
    EXPECT_TRUE(app->checkForUpdatesAction()->isEnabled());
    app->checkForUpdatesAction()->trigger();
    EXPECT_EQ(updates.controller->checks, 1);
}

TEST_F(ScenesTest, TheTrayItemIsThereOnlyWhileItsSettingIsOn) {
    {
        auto app = launch();
        // The tray flag is false in this test, so this value follows the setting alone and does
        // not tell whether a tray icon exists.
        EXPECT_TRUE(app->menuBarItemInserted());
        // The running app has to react to the change; the launch at the end covers a setting that
        // is already off at the start.
        settings.setValue("showMenuBarExtra", false);
        EXPECT_FALSE(app->menuBarItemInserted());
        settings.setValue("showMenuBarExtra", true);
        EXPECT_TRUE(app->menuBarItemInserted());
    }
    settings.setValue("showMenuBarExtra", false);
    auto app = launch();
    EXPECT_FALSE(app->menuBarItemInserted());
}

TEST_F(ScenesTest, ClickingTheTrayItemTogglesItsPanelOnScreen) {
    desktopTray = true;
    auto app = launch();
    drain();
    QSystemTrayIcon* tray = app->trayIcon();
    ASSERT_TRUE(tray);
    // The second line is the free space from the fixture's disk figures.
    EXPECT_EQ(tray->toolTip(), "Veltry\n50.0 GB");

    emit tray->activated(QSystemTrayIcon::Trigger);
    // A QPointer turns null when its widget is destroyed, which is what the checks after closing
    // rely on.
    QPointer<QWidget> panel = app->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowType(), Qt::Popup);
    ASSERT_TRUE(panel->findChild<MenuBarView*>());
    // Wherever the tray sits, the whole panel is on the screen.
    EXPECT_TRUE(panel->screen()->availableGeometry().contains(panel->frameGeometry()));

    emit tray->activated(QSystemTrayIcon::Trigger);
    // The panel is deleted through a deferred delete, which has to be delivered by hand because no
    // event loop is running here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel);

    // A button that did its work closes the panel: "Settings…" opens Settings, "Quit" quits.
    emit tray->activated(QSystemTrayIcon::Trigger);
    panel = app->panel();
    ASSERT_TRUE(panel);
    panel->findChild<MenuBarView*>()->settingsButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel);
    ASSERT_TRUE(app->settingsWindow());
    EXPECT_TRUE(app->settingsWindow()->isVisible());

    emit tray->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(app->panel());
    app->panel()->findChild<MenuBarView*>()->quitButton()->click();
    // The quit callback just counts, so the app is still alive after the click.
    EXPECT_EQ(quits, 1);
}

TEST_F(ScenesTest, ClosingTheLastWindowQuitsUnlessTheTrayItemIsThere) {
    struct Case {
        const char* what;
        bool trayItem;
        bool desktopTray;
        int quits;
    };
    // A tray icon needs both the setting and a desktop that offers a tray. In the last case the
    // setting is on but there is no tray, so the icon is missing and closing the last window must
    // count one quit.
    const Case cases[] = {
        {"the tray item is on", true, true, 0},
        {"the tray item is off", false, true, 1},
        // Nothing would be left on screen to reach the application by.
        {"the desktop has no tray", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so the count of the case before must be cleared.
        quits = 0;
        settings.setValue("showMenuBarExtra", c.trayItem);
        desktopTray = c.desktopTray;
        auto app = launch();
        // Checked before any window closes, since the quit rule tested below depends on the icon
        // being there.
        EXPECT_EQ(app->trayIcon() != nullptr, c.trayItem && c.desktopTray);
        app->openSettings();
        // The Settings window is still open.
        app->mainWindow()->close();
        // One window remains at this point, so in every case nothing may quit yet; the case's own
        // count applies after Settings closes too.
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(app->mainWindow());
        app->settingsWindow()->close();
        EXPECT_EQ(quits, c.quits);
    }
}

TEST_F(ScenesTest, ATrayTheDesktopBringsUpLaterGetsTheTrayItem) {
    // Started at login before the desktop's panel: no tray yet.
    settings.setValue("showMenuBarExtra", true);
    desktopTray = false;
    auto app = launch();
    EXPECT_FALSE(app->trayIcon());
    // The first wait ends with the tray still missing, so the app must keep waiting for the second
    // advance to find it.
    timers.advance(VeltryApp::trayWaitSeconds);
    EXPECT_FALSE(app->trayIcon());

    desktopTray = true;
    timers.advance(VeltryApp::trayWaitSeconds);
    ASSERT_TRUE(app->trayIcon());
    EXPECT_TRUE(app->trayIcon()->isVisible());
    EXPECT_TRUE(app->trayIcon()->toolTip().startsWith("Veltry"));
    // Found once, it stops looking.
    const int active = timers.activeCount();
    timers.advance(VeltryApp::trayWaitSeconds);
    EXPECT_EQ(timers.activeCount(), active);

    // Switched off while it waits, it stops waiting.
    settings.setValue("showMenuBarExtra", false);
    EXPECT_FALSE(app->trayIcon());
}

TEST_F(ScenesTest, TheSettingsWindowOpensOnceCentredOverTheMainWindow) {
    auto app = launch();
    // A known position makes the centring exact: 560 by 520 over 1060 by 740 at (100, 80) puts
    // Settings at x = 100 + 250 = 350 and y = 80 + 110 = 190.
    app->mainWindow()->setGeometry(100, 80, 1060, 740);
    app->settingsAction()->trigger();
    QWidget* window = app->settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    const auto* view = window->findChild<SettingsView*>();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->tabs()->count(), 3);
    EXPECT_EQ(view->tabs()->tabText(0), "General");
    EXPECT_EQ(view->tabs()->tabText(1), "Updates");
    EXPECT_EQ(view->tabs()->tabText(2), "Projects");
    EXPECT_EQ(window->size(), QSize(560, 520));
    EXPECT_EQ(window->geometry().center(), app->mainWindow()->geometry().center());

    // The window has a fixed size, so a larger request leaves it unchanged.
    window->resize(900, 900);
    EXPECT_EQ(window->size(), QSize(560, 520));

    // Opening it again brings the same window forward.
    app->mainWindow()->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), app->mainWindow());
    app->openWindow("settings");
    QCoreApplication::processEvents();
    EXPECT_EQ(app->settingsWindow(), window);
    EXPECT_EQ(window->findChildren<SettingsView*>().size(), 1);
    EXPECT_EQ(QApplication::activeWindow(), window);
}

TEST_F(ScenesTest, EscapeAndCloseKeysCloseTheSettingsWindow) {
    auto app = launch();
    // Each pass opens a new window, because the pass before ends with its window destroyed.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        app->openSettings();
        QPointer<QWidget> window = app->settingsWindow();
        ASSERT_TRUE(window);
        // Activation arrives as an event, and the keys are meant for the active window, so it is
        // let through and checked before typing.
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), window);
        QTest::keySequence(window, keys);
        // The app lets go of the window at once, while the widget itself lives until the deferred
        // delete below is delivered.
        EXPECT_FALSE(app->settingsWindow());
        EXPECT_TRUE(app->mainWindow()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
    }
}

TEST_F(ScenesTest, TheTraySwitchInSettingsShowsAndHidesTheTrayItem) {
    // Without a desktop tray there would be no icon whose tool tip or presence could change.
    desktopTray = true;
    auto app = launch();
    ASSERT_TRUE(app->trayIcon());
    app->openSettings();
    const auto* general = app->settingsWindow()->findChild<GeneralSettings*>();
    ASSERT_TRUE(general);
    // The free-space switch decides what the tray icon's tool tip holds.
    EXPECT_EQ(app->trayIcon()->toolTip(), "Veltry\n50.0 GB");
    // The icon stays and its tool tip is updated in place: the second line goes, and the next
    // click brings it back.
    QTest::mouseClick(general->showsSpaceSwitch()->toggle(), Qt::LeftButton);
    EXPECT_EQ(app->trayIcon()->toolTip(), "Veltry");
    QTest::mouseClick(general->showsSpaceSwitch()->toggle(), Qt::LeftButton);
    EXPECT_EQ(app->trayIcon()->toolTip(), "Veltry\n50.0 GB");
    // One click has to reach three places: the stored setting, the app's own state and the icon.
    QTest::mouseClick(general->menuBarSwitch()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(settings.boolValue("showMenuBarExtra"));
    EXPECT_FALSE(app->menuBarItemInserted());
    EXPECT_FALSE(app->trayIcon());
    QTest::mouseClick(general->menuBarSwitch()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(app->menuBarItemInserted());
    EXPECT_TRUE(app->trayIcon());
}

TEST_F(ScenesTest, ABackgroundLaunchWithoutATrayMonitorsUntilTheWindowOpensAndCloses) {
    struct Case {
        const char* what;
        bool trayItem;
        bool desktopTray;
    };
    // Two different reasons for having no tray icon, which must lead to the same behaviour.
    const Case cases[] = {
        {"the tray item is off", false, true},
        {"the desktop has no tray", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quits = 0;
        // Alerts from the case before would break the count of exactly one below.
        notifier.posted.clear();
        settings.setValue("showMenuBarExtra", c.trayItem);
        desktopTray = c.desktopTray;
        // Set before launch, because the first disk refresh already reads it and decides on the
        // alert.
        diskStatus = {9'000'000'000, 9'000'000'000, 500'000'000'000}; // below the threshold
        auto app = launch({"veltry", "--background"});
        drain();
        EXPECT_FALSE(app->mainWindow());
        EXPECT_FALSE(app->trayIcon());
        EXPECT_EQ(policy(), Platform::ActivationPolicy::accessory);
        // With neither a window nor a tray icon the app still must not quit: the rule about the
        // last window applies when one closes, not when none was opened.
        EXPECT_EQ(quits, 0);
        // Monitoring runs all the same, and alerts.
        EXPECT_GT(timers.activeCount(), 0);
        // A background start leaves out the other scans; they run once the window opens, as the
        // longer log below shows.
        EXPECT_EQ(takeLog(), ScanLog{"snapshots"}); // the first disk refresh reads snapshot facts
        ASSERT_EQ(notifier.posted.size(), 1u);
        EXPECT_EQ(notifier.posted.front().identifier, "low-space");

        // The next launch brings the window up, and that first real opening scans.
        instance_->askToActivate();
        ASSERT_TRUE(app->mainWindow());
        EXPECT_TRUE(app->mainWindow()->isVisible());
        EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
        drain();
        EXPECT_EQ(takeLog(), (ScanLog{"caches", "xcode", "pnpm", "tools", "trash", "snapshots"}));
        // Closing it leaves nothing running unseen.
        app->mainWindow()->close();
        EXPECT_EQ(quits, 1);
    }
}

TEST_F(ScenesTest, NotificationClicksReachTheWindowAndItsSection) {
    auto app = launch();
    drain();
    // With no window open, the click below has to make one before it can show a section.
    app->mainWindow()->close();
    ASSERT_FALSE(app->mainWindow());

    // Calls the registered handler with a notification's identifier, as a click on it would.
    notifier.handler("low-space");
    drain();
    ASSERT_TRUE(app->mainWindow());
    EXPECT_EQ(shownTitle(app->rootView()), "Overview");
    // Moves away from the first section, so the next click must change the section of a window
    // that is already open.
    app->rootView()->setSection(AppSection::caches);

    notifier.handler("stuck-snapshot");
    drain();
    EXPECT_EQ(app->rootView()->section(), AppSection::backups);
    EXPECT_EQ(shownTitle(app->rootView()), "Backups & Mail");
    // The request is used up once it has been shown, so it does not linger for a later window.
    EXPECT_FALSE(state->requestedSection());

    // Closed again: the window opens on Backups & Mail straight away.
    app->mainWindow()->close();
    notifier.handler("stuck-snapshot");
    drain();
    ASSERT_TRUE(app->rootView());
    EXPECT_EQ(app->rootView()->section(), AppSection::backups);
}

TEST_F(ScenesTest, ViewsOutsideTheMainWindowShowASectionThereAndQuit) {
    desktopTray = true; // closing the window leaves the tray item, so nothing quits by itself
    auto app = launch();
    drain();
    // Copied while the window is open and used after it closes, so these callbacks must not depend
    // on that window.
    const ViewEnvironment views = app->viewEnvironment();
    app->mainWindow()->close();
    ASSERT_TRUE(views.showSection);
    views.showSection(AppSection::trash);
    ASSERT_TRUE(app->rootView());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_EQ(app->rootView()->section(), AppSection::trash);
    EXPECT_FALSE(state->requestedSection());
    // The same callback again, this time with the window already open.
    views.showSection(AppSection::caches);
    EXPECT_EQ(app->rootView()->section(), AppSection::caches);

    ASSERT_TRUE(views.quit);
    EXPECT_EQ(quits, 0);
    views.quit();
    EXPECT_EQ(quits, 1);
}

TEST_F(ScenesTest, ASecondLaunchReopensAClosedWindow) {
    desktopTray = true;
    auto app = launch();
    app->mainWindow()->close();
    EXPECT_EQ(quits, 0); // the tray item is on
    // The app made no new window on its own; this request has to build one, since the old window
    // was closed.
    instance_->askToActivate();
    ASSERT_TRUE(app->mainWindow());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    // A fresh window starts on the Overview.
    EXPECT_EQ(app->rootView()->section(), AppSection::overview);
}

TEST_F(ScenesTest, ASecondLaunchRestoresAMinimisedWindowAndBringsItToTheFront) {
    auto app = launch();
    drain();
    QMainWindow* main = app->mainWindow();
    // Settings is made active first, so the main window must both leave its minimised state and
    // overtake another window.
    app->openSettings();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), app->settingsWindow());
    main->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(main->isMinimized());

    instance_->askToActivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->mainWindow(), main); // the same window, not a new one
    EXPECT_FALSE(main->isMinimized());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), main);
}

TEST_F(ScenesTest, SavesAPictureOfTheMainWindow) {
    // Access, files, scan results and disk figures are all in place before launch, so the first
    // scans fill the picture with them.
    grantFullDiskAccess();
    home.write(".cache/yarn/a", 18'000'000);
    home.write(".local/share/Trash/files/old.iso", 64'000'000);
    xcodeResult.runtimes = {
        SimRuntime{"R1", "com.apple.iOS-17", "iOS", "17.0", "21A", 7'200'000'000, true, "Ready"}};
    backupsResult = {DeviceBackup{"/b/1", "Phone", "", std::nullopt, 24'000'000'000}};
    swapBytes = 2'400'000'000;
    diskStatus = {82'000'000'000, 82'000'000'000, 494'000'000'000};
    auto app = launch();
    // Queues a disk refresh that the drain below completes, so the picture shows finished figures.
    state->refreshDisk();
    drain();
    QCoreApplication::processEvents(); // pending layouts
    ASSERT_TRUE(QDir().mkpath(screensFolder()));
    const QString file = screensFolder() + "/main-window.png";
    ASSERT_TRUE(app->mainWindow()->grab().save(file));
    // Reads the file back from disk, which shows that it decodes as an image and not just that the
    // save reported success.
    EXPECT_FALSE(QImage(file).isNull());
}

TEST(Launcher, TheDesktopEntryStartsVeltryWithItsIcon) {
    // The desktop matches windows to the entry by this name.
    const QString source = QStringLiteral(VELTRY_SOURCE_DIR "/app/");
    // Built from the identifier, so a renamed entry file gives an empty map and the checks below
    // fail.
    const auto entry = desktopEntry(source + AppInfo::identifier + ".desktop");
    EXPECT_EQ(entry.value("Type"), "Application");
    EXPECT_EQ(entry.value("Name"), "Veltry");
    EXPECT_FALSE(entry.value("Comment").isEmpty());
    EXPECT_EQ(entry.value("Exec"), "veltry"); // the installed program, found on the PATH
    EXPECT_EQ(entry.value("Icon"), AppInfo::identifier);
    EXPECT_EQ(entry.value("Terminal"), "false");

    // The icon it names is installed from this file; the windows carry the same drawing.
    QSvgRenderer icon(source + AppInfo::identifier + ".svg");
    ASSERT_TRUE(icon.isValid());
    // A square view box keeps the drawing from being stretched when it is rendered into the square
    // image below.
    EXPECT_EQ(icon.viewBox().width(), icon.viewBox().height());
    QFile kept(source + AppInfo::identifier + ".svg"), carried(":/app.veltry.Veltry.svg");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && carried.open(QIODevice::ReadOnly));
    // Compares the resource built into the program with the source file byte by byte, so a change
    // to one without the other fails.
    EXPECT_EQ(carried.readAll(), kept.readAll());
    EXPECT_FALSE(VeltryApp::applicationIcon().pixmap(64, 64).isNull());

    QImage picture(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is filled before the icon is drawn over it.
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved, so that drawing is complete
        // by then.
        QPainter painter(&picture);
        icon.render(&painter);
    }
    ASSERT_TRUE(QDir().mkpath(screensFolder()));
    ASSERT_TRUE(picture.save(screensFolder() + "/app-icon.png"));
}
