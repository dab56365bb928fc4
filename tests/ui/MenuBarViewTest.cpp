/*
 * Drives the tray panel's buttons, snapshot banner and disk figures against scripted disk values,
 * snapshot listings and updates. A test sets the fixture's inputs, calls build() for the state,
 * then opens a panel and compares what it shows or what a click caused. Scans and disk refreshes
 * finish in drain(), so a check placed before it can see work still running. Fixture values
 * outlast one build(), which is why the table tests set or reset them inside their loops.
 */
#include "FakeUpdates.h"
#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/components/Brand.h"
#include "ui/components/DiskGauges.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/menubar/MenuBarView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

// Tests that want a panel without the updater or the main-window opener skip openPanel() and
// construct MenuBarView from screenEnvironment() themselves.
class MenuBarViewTest : public ScreenFixture {
protected:
    // The panel as the tray opens it: the label has been shown, so the main-window opener is
    // installed, and the panel reads the fake update model.
    std::unique_ptr<MenuBarView> openPanel() {
        ViewEnvironment environment = screenEnvironment();
        environment.updater = updates.model.get();
        label = std::make_unique<MenuBarLabel>(environment);
        label->appear();
        auto panel = std::make_unique<MenuBarView>(environment);
        panel->show();
        drain(); // the disk refresh of its appearance
        // Empties the scan log, so the next takeLog() holds only what the test itself started.
        takeLog();
        return panel;
    }

    // A cleanup that removed `removed` bytes `age` seconds ago and freed nothing.
    void addCleanup(qint64 age, qint64 removed = 5 * GB) {
        CleanupRecord record;
        record.date = clock.now().addSecs(-age);
        // Equal figures before and after are what make this a cleanup that freed nothing, even
        // though the item below reports removed bytes.
        record.before = record.after = diskStatus.free;
        record.items = {CleanupItem{QUuid::createUuid(), "Caches", removed, {}, {}}};
        state->history().add(record);
    }

    // Declared before the label because members are destroyed in reverse order: the label's
    // environment points into this object's model.
    FakeUpdates updates;
    std::unique_ptr<MenuBarLabel> label;
};

TEST_F(MenuBarViewTest, EachButtonDoesItsOneThingAndThePanelCloses) {
    const ScanLog fullSet{"caches", "xcode", "pnpm", "tools", "trash", "snapshots", "backups"};
    const ScanLog withoutBackups{"caches", "xcode", "pnpm", "tools", "trash", "snapshots"};
    struct Case {
        const char* button;
        bool fullDiskAccess;
        QStringList opened;
        ScanLog scans;
        int checks;
        int quits;
        std::optional<AppSection> requested;
    };
    // The two "Find space to free" rows differ only in access: without it the backups scan is left
    // out and the other six keep their order.
    const Case cases[] = {
        {"Open", true, {"main"}, {}, 0, 0, std::nullopt},
        {"Find space to free", true, {"main"}, fullSet, 0, 0, std::nullopt},
        {"Find space to free", false, {"main"}, withoutBackups, 0, 0, std::nullopt},
        {"Updates…", true, {}, {}, 1, 0, std::nullopt},
        {"Settings…", true, {"settings"}, {}, 0, 0, std::nullopt},
        {"Quit", true, {}, {}, 0, 1, std::nullopt},
        {"Fix it", true, {"main"}, {}, 0, 0, AppSection::backups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.fullDiskAccess ? "" : " without access"));
        if (c.fullDiskAccess)
            grantFullDiskAccess();
        else
            withholdFullDiskAccess();
        build();
        auto panel = openPanel();
        // The recorders belong to the fixture and carry over between rounds. The "Updates…" row
        // leaves one check behind, which would fail the "Settings…" row that expects none.
        opened.clear();
        quits = 0;
        updates.controller->checks = updates.activations = 0;
        QSignalSpy finished(panel.get(), &MenuBarView::finished);

        QPushButton* button = nullptr;
        // Buttons are looked up by their visible text, so renaming one in the panel makes the
        // assertion below end the whole test at that row.
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->text() == c.button) button = b;
        ASSERT_NE(button, nullptr);
        // click() does nothing on a disabled button, so each row also proves that its button was
        // enabled.
        button->click();
        drain();

        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(takeLog(), c.scans);
        EXPECT_EQ(updates.controller->checks, c.checks);
        EXPECT_EQ(updates.activations, c.checks); // a check brings the application forward
        EXPECT_EQ(quits, c.quits);
        // Only "Fix it" asks for a section; the other rows expect the request to stay unset, even
        // when they open the main window.
        EXPECT_EQ(state->requestedSection(), c.requested);
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST_F(MenuBarViewTest, WithoutTheOpenerTheButtonsDoOnlyTheirOwnPart) {
    build();
    MenuBarView panel(screenEnvironment());
    takeLog();
    // Guards the premise: no label has appeared on this state, so there is no opener for the
    // clicks to use.
    ASSERT_FALSE(state->openMainWindow());
    panel.openButton()->click();
    panel.fixItButton()->click();
    panel.findSpaceButton()->click();
    drain();
    EXPECT_TRUE(opened.isEmpty());
    // The section request is recorded although no window could be opened to show it.
    EXPECT_EQ(state->requestedSection(), AppSection::backups);
    // The scans run all the same.
    const ScanLog scans = takeLog();
    // An assertion, not an expectation, because front() on an empty log would be undefined.
    ASSERT_FALSE(scans.empty());
    EXPECT_EQ(scans.front(), "caches");
}

TEST_F(MenuBarViewTest, FindSpaceStaysAvailableWhileSomethingRuns) {
    build();
    auto panel = openPanel();
    // Has to follow openPanel(), whose drain() would otherwise finish this scan before the click.
    state->scanCaches();
    ASSERT_TRUE(state->busy());
    EXPECT_TRUE(panel->findSpaceButton()->isEnabled());
    panel->findSpaceButton()->click();
    drain();
    // The running cache scan keeps its guard; the rest of the set runs.
    EXPECT_EQ(takeLog(),
              (ScanLog{"caches", "xcode", "pnpm", "tools", "trash", "snapshots", "backups"}));
}

TEST_F(MenuBarViewTest, UpdatesFollowsWhetherTheUpdaterCanCheck) {
    build();
    {
        // A build without an update feed has no updater to ask.
        MenuBarView panel(screenEnvironment());
        // The updater is left unset in this environment, unlike the one openPanel() prepares.
        EXPECT_FALSE(panel.updatesButton()->isEnabled());
    }
    auto panel = openPanel();
    EXPECT_TRUE(panel->updatesButton()->isEnabled());
    // The report reaches the open panel directly; it is neither rebuilt nor shown again.
    updates.report(false);
    EXPECT_FALSE(panel->updatesButton()->isEnabled());
    updates.report(true);
    EXPECT_TRUE(panel->updatesButton()->isEnabled());
}

TEST_F(MenuBarViewTest, TheBannerShowsOnlyWhileTheLastCleanupLooksStuck) {
    const QDateTime stuckDay = clock.now().addSecs(-3 * day);
    struct Case {
        const char* what;
        std::optional<QDateTime> snapshot;
        std::optional<qint64> cleanupAge; // nothing: no cleanup in the history
        bool banner;
    };
    // Each row after the first changes one condition of the stuck case. A cleanup 1,800 seconds
    // old is too recent, and in the fourth row the snapshot was taken an hour after the cleanup.
    const Case cases[] = {
        {"a stuck snapshot and a cleanup two hours ago that freed nothing", stuckDay, 2 * hour,
         true},
        {"the cleanup is only half an hour old", stuckDay, hour / 2, false},
        {"no cleanup", stuckDay, std::nullopt, false},
        {"the only snapshot is an hour old", clock.now().addSecs(-hour), 2 * hour, false},
        {"no snapshot", std::nullopt, 2 * hour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        // Must be scripted before refreshSnapshots(), which reads the listing.
        if (c.snapshot) scriptLocalSnapshot(*c.snapshot);
        state->refreshSnapshots();
        drain();
        if (c.cleanupAge) addCleanup(*c.cleanupAge);
        auto panel = openPanel();
        EXPECT_EQ(panel->showsBanner(), c.banner);
        EXPECT_EQ(panel->banner()->isVisible(), c.banner);
        if (c.banner) {
            EXPECT_EQ(panel->bannerLabel()->text(),
                      "Your last cleanup's space is stuck in a Time Machine snapshot from " +
                          monthDay(stuckDay) + ".");
        }
        // The scripted answer would survive into the next round, and the "no snapshot" row would
        // still list the hour-old snapshot of the row before it.
        commands.answers.erase("/usr/bin/tmutil listlocalsnapshots");
    }
}

TEST_F(MenuBarViewTest, AnOpenPanelFollowsTheState) {
    build();
    scriptLocalSnapshot(clock.now().addSecs(-3 * day));
    state->refreshSnapshots();
    drain();
    auto panel = openPanel();
    // The three-day-old snapshot alone is not enough; the banner also needs a cleanup.
    EXPECT_FALSE(panel->showsBanner());
    EXPECT_EQ(panel->headlineLabel()->text(), "Your computer has room to spare");

    // A cleanup that freed nothing lands while the panel is open.
    addCleanup(2 * hour);
    // Checked without a drain(), so the panel has to react to the history change at once.
    EXPECT_TRUE(panel->showsBanner());

    // Space runs low: the headline warns in orange and the figures follow.
    diskStatus = {9 * GB, 9 * GB, 500 * GB};
    // Changing diskStatus alone alters only the source; the refresh and the drain carry the new
    // figures to the panel.
    state->refreshDisk();
    drain();
    EXPECT_EQ(panel->headlineLabel()->text(), "Running low on space");
    EXPECT_EQ(panel->headlineLabel()->palette().color(QPalette::WindowText), Brand::orange());
    EXPECT_EQ(panel->freeLabel()->text(), formatBytes(9 * GB));
    EXPECT_EQ(panel->totalLabel()->text(), "free of " + formatBytes(500 * GB));
    EXPECT_EQ(panel->diskBar()->disk(), state->disk());
}

TEST_F(MenuBarViewTest, OpeningThePanelRefreshesTheDisk) {
    build();
    diskStatus = {80 * GB, 80 * GB, 500 * GB};
    MenuBarView panel(screenEnvironment());
    // Constructing the panel reads nothing new: the source already says 80 GB, yet the label keeps
    // the figure build() picked up.
    EXPECT_EQ(panel.freeLabel()->text(), formatBytes(50 * GB)); // what the state read at start
    panel.show();
    drain();
    EXPECT_EQ(panel.freeLabel()->text(), formatBytes(80 * GB));
}

TEST_F(MenuBarViewTest, PurgeableSpaceIsNamedOnlyAboveTheMargin) {
    struct Case {
        qint64 available;
        bool shown;
    };
    // The gap between available and free must exceed 10^9 bytes: 41 GB against 40 GB is exactly
    // that and stays hidden, one byte more is shown.
    const Case cases[] = {
        {40 * GB, false},
        {41 * GB, false}, // exactly 10^9 more
        {41 * GB + 1, true},
        {52 * GB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        diskStatus = {40 * GB, c.available, 500 * GB};
        build();
        auto panel = openPanel();
        EXPECT_EQ(panel->showsPurgeableSpace(), c.shown);
        // The available amount, not the difference.
        if (c.shown) {
            EXPECT_EQ(panel->availableLabel()->text(), formatBytes(c.available));
        }
    }
}

TEST_F(MenuBarViewTest, Picture) {
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app.veltry.Veltry.svg")));
    diskStatus = {64'200'000'000, 64'200'000'000, 494'400'000'000};
    build();
    scriptLocalSnapshot(clock.now().addSecs(-3 * day));
    state->refreshSnapshots();
    drain();
    // Five hours is old enough for the banner, and the explicit 12.7 GB replaces the default of 5
    // GB.
    addCleanup(5 * hour, 12'700'000'000);
    auto panel = openPanel();
    EXPECT_TRUE(panel->showsBanner());
    EXPECT_EQ(panel->width(), MenuBarView::panelWidth);
    // Only a non-empty result is required; no pixels are compared here.
    EXPECT_FALSE(savePicture(panel.get(), "tray-panel", QSize()).isEmpty());
}
