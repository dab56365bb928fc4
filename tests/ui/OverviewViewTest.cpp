/*
 * Checks the Overview screen: its area tiles, the hero text, the tips, and Smart Clean from the
 * button through the alert to the report. Tests script measurements and scan results in the
 * fixture, call build(), open the view and start scans on the shared state, whose changes the view
 * follows. Scripted values have no effect until a scan or refresh reads them and drain() lets it
 * finish. Checks made before the drain look at the busy screen on purpose. The expected sums
 * follow from the sizes in scriptSmartFindings().
 */
#include "ScreenFixture.h"
#include "Units.h"

#include "app/FullScanSet.h"
#include "core/Format.h"
#include "ui/components/ActionBar.h"
#include "ui/components/DiskGauges.h"
#include "ui/components/FullDiskAccessCard.h"
#include "ui/components/PageHeader.h"
#include "ui/screens/OverviewView.h"
#include "ui/screens/RootView.h"
#include "ui/screens/SnapshotCard.h"

#include <QPushButton>

namespace {
using S = AppSection;

// Stands for "no figure", which the tiles keep apart from "Zero KB": a scan that found nothing
// shows zero, one that has not run or could not read shows the dash.
const QString dash = QStringLiteral("—");
// The seven areas, in the order the screen shows them.
const QList<AppSection> areaOrder{S::caches,  S::xcode,  S::developer,   S::trash,
                                  S::backups, S::memory, S::spaceHistory};
// The closing tip while auto-clean is off; autoCleanOn takes its place when the setting is on, so
// the two do not appear together.
const QString promise = QStringLiteral(
    "• Veltry never touches your documents, photos or the system itself, and never cleans unless "
    "you ask it to.");
const QString autoCleanOn = QStringLiteral(
    "• Auto-clean is on: when space drops below your alert level, recommended caches are cleared "
    "for you, at most every six hours.");
const QStringList fixedTips{
    QStringLiteral("• Files you move to the Trash keep using space until the Trash is emptied."),
    QStringLiteral("• Simulator runtimes are often the biggest win for developers. Review them "
                   "under Xcode & Simulators.")};

// The dereference relies on "node_modules" being a known kind id.
ProjectJunk nodeModules(const QString& path, qint64 bytes) {
    return ProjectJunk{path, *JunkKind::byId("node_modules"), bytes, std::nullopt};
}

// Makes one item per number. The figures after the date are both 0, so a freed total on the screen
// can only come from the items: {2 GB, 500 MB} counts as 2.5 GB.
CleanupRecord cleanup(QList<qint64> removed) {
    QList<CleanupItem> items;
    for (qint64 bytes : removed)
        items.append(
            CleanupItem{QUuid::createUuid(), "Caches", bytes, {}, CleanupItem::Outcome::cleaned});
    return CleanupRecord{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), 0, 0, items, false};
}
} // namespace

// Holds the helpers that open the screen, read a tile, press Smart Clean and script one set of
// findings that several tests share.
class OverviewViewTest : public ScreenFixture {
protected:
    // Does not drain, so a scan started around it is still running when the caller looks at the
    // view.
    std::unique_ptr<OverviewView> open() {
        auto view = std::make_unique<OverviewView>(screenEnvironment());
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // What a tile shows: its figure (the dash for none) and its note.
    static std::pair<QString, QString> shownTile(const OverviewView& view, AppSection section) {
        // A missing tile gives two empty strings, which match no expected pair because each of
        // those has a note.
        const OverviewTile* tile = view.tile(section);
        if (!tile) return {};
        return {tile->shownValue(), tile->note()};
    }

    // Presses "Smart Clean"; the alert it opened.
    QMessageBox* askToClean(OverviewView& view) {
        // A real mouse click, which a disabled button ignores; callers therefore assert that an
        // alert came back before using it.
        QTest::mouseClick(view.bar()->button(), Qt::LeftButton);
        return shownAlert();
    }

    // A recommended cache, old device support and an unavailable simulator worth cleaning.
    void scriptSmartFindings() {
        // Smart Clean adds npm 2,140, chrome 1,870, the 16.2 device support 4,200 and the
        // simulator 900, which makes 9,110 MB in four items.
        measureCache("npm", 2'140 * MB);
        measureCache("chrome", 1'870 * MB);
        measureCache("gradle", 3'900 * MB); // opt-in: counted on its tile, not by Smart Clean
        // The 17.4 entry, flagged true, counts neither for Smart Clean nor on the Xcode tile; only
        // the 16.2 entry does.
        xcodeResult.deviceSupport = {
            DeviceSupportEntry{
                "Library/Developer/Xcode/iOS DeviceSupport", "17.4", {17, 4}, 3'100 * MB, true},
            DeviceSupportEntry{
                "Library/Developer/Xcode/iOS DeviceSupport", "16.2", {16, 2}, 4'200 * MB, false}};
        xcodeResult.devices = {
            SimDevice{"U1", "iPhone 12", "rt", "Shutdown", false, std::nullopt, 900 * MB}};
        // Counted on the Xcode tile, 4,200 + 900 + 7,600 = 12,700 MB, but left out of Smart Clean.
        xcodeResult.runtimes = {
            SimRuntime{"R1", "rt", "iOS", "17.4", "21E213", 7'600 * MB, true, "Ready"}};
    }
};

TEST_F(OverviewViewTest, EveryTileShowsItsAreaAndLeadsToItsSection) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::map<AppSection, std::pair<QString, QString>> expected;
        bool fullDiskAccess = true;
    };
    // The lambdas run inside the loop after build(), so state is the new one by then. The map
    // holds only the tiles a row cares about; tiles it leaves out are not compared.
    const Case cases[] = {
        {"before any scan",
         [] {},
         {{S::caches, {dash, "App and tool caches"}},
          {S::xcode, {dash, "Runtimes, simulators, device support"}},
          {S::developer, {dash, "pnpm store • scan projects for more"}},
          {S::trash, {"Zero KB", "Still using space until emptied"}},
          {S::backups, {dash, "iPhone and iPad backups"}},
          {S::memory, {"Zero KB", "Swap files on disk right now"}},
          {S::spaceHistory, {dash, "See what keeps filling your disk"}}}},
        {"the first scans found things",
         [&] {
             scriptSmartFindings();
             measureCache("spotify", 2'600 * MB);
             measureCache("firefox", 455 * MB,
                          QStringLiteral("Some files could not be inspected."));
             running = QStringList{"/usr/share/spotify/spotify"};
             pnpmResult = PnpmStore{"/usr/bin/pnpm", home(".local/share/pnpm/store"), 1'250 * MB};
             // 12 GB and 2,500 MB add up to the 14.5 GB on the Backups tile.
             backupsResult = {DeviceBackup{"/b/1", "Phone", "", std::nullopt, 12 * GB},
                              DeviceBackup{"/b/2", "Pad", "", std::nullopt, 2'500 * MB}};
             measured[".local/share/Trash"] = {640 * MB, std::nullopt};
             swapBytes = 3'200 * MB;
             runFullScanSet(*state);
             // The full scan set lists no disk reading, so the refresh is asked for separately to
             // bring in the swap figure.
             state->refreshDisk();
         },
         // Caches: npm, chrome and gradle; spotify is in use and firefox was not read.
         {{S::caches, {formatBytes(7'910 * MB), "App and tool caches"}},
          {S::xcode, {formatBytes(12'700 * MB), "Runtimes, simulators, device support"}},
          {S::developer, {formatBytes(1'250 * MB), "pnpm store • scan projects for more"}},
          {S::trash, {"640 MB", "Still using space until emptied"}},
          {S::backups, {"14.5 GB", "iPhone and iPad backups"}},
          {S::memory, {"3.2 GB", "Swap files on disk right now"}},
          {S::spaceHistory, {dash, "See what keeps filling your disk"}}}},
        {"scanned, nothing found",
         [&] {
             runFullScanSet(*state);
             // A finished project scan changes the Developer note to "Project build folders" even
             // when it found none.
             state->scanProjects();
         },
         {{S::caches, {"Zero KB", "App and tool caches"}},
          {S::xcode, {"Zero KB", "Runtimes, simulators, device support"}},
          {S::developer, {"Zero KB", "Project build folders"}},
          {S::backups, {"Zero KB", "iPhone and iPad backups"}}}},
        {"build folders replace the pnpm store",
         [&] {
             // The store is found as well, yet the tile shows 3 GB + 1 GB = 4 GB: once projects
             // are scanned, the 1,250 MB are not added.
             pnpmResult = PnpmStore{"/usr/bin/pnpm", home(".local/share/pnpm/store"), 1'250 * MB};
             projectScan = [this](const QStringList&, const ScanCancellationPtr&,
                                  const ProjectScanner::Progress&) {
                 return ProjectScanResult{{nodeModules(home("Developer/site/node_modules"), 3 * GB),
                                           nodeModules(home("Developer/api/node_modules"), GB)},
                                          10,
                                          false};
             };
             state->checkPnpm();
             state->scanProjects();
         },
         {{S::developer, {"4 GB", "Project build folders"}}}},
        {"an unreadable Trash, no Full Disk Access",
         [&] {
             // A size that comes with an error is not shown as a partial figure; the tile falls
             // back to the dash.
             measured[".local/share/Trash"] = {300 * MB, "Cannot inspect: Permission denied"};
             // A backup is scripted although access is withheld, to show that the tile asks for
             // access and reports no size.
             backupsResult = {DeviceBackup{"/b/1", "Phone", "", std::nullopt, 12 * GB}};
             state->refreshTrash();
             state->scanBackups();
         },
         {{S::trash, {dash, "Still using space until emptied"}},
          {S::backups, {dash, "Needs Full Disk Access"}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets what the previous row scripted. Otherwise Spotify would still count as running
        // and old sizes would turn up in the "nothing found" row.
        measured.clear();
        running = QStringList{};
        xcodeResult = {};
        pnpmResult.reset();
        backupsResult = {};
        swapBytes = 0;
        if (c.fullDiskAccess)
            grantFullDiskAccess();
        else
            withholdFullDiskAccess();
        build();
        auto view = open();
        // Runs after the view is open, so the tiles have to follow the scans live.
        c.arrange();
        drain();
        for (const auto& [section, shown] : c.expected)
            EXPECT_EQ(shownTile(*view, section), shown)
                << AppSections::title(section).toStdString();
        // isVisibleTo() asks about the card relative to the view, so the result does not depend on
        // the window itself being on screen.
        EXPECT_EQ(view->fullDiskAccessCard()->isVisibleTo(view.get()), !c.fullDiskAccess);
        if (!c.fullDiskAccess)
            EXPECT_EQ(view->fullDiskAccessCard()->reason(),
                      "Veltry can't see your Trash, Mail, Messages or iPhone backups yet. These "
                      "often hold tens of gigabytes.");
    }

    // Each tile, titled after its section, leads there.
    build();
    auto view = open();
    for (AppSection section : areaOrder) {
        OverviewTile* tile = view->tile(section);
        ASSERT_TRUE(tile);
        EXPECT_TRUE(labelTexts(tile).contains(sectionTitle(section)));
        QTest::mouseClick(tile, Qt::LeftButton);
    }
    // Compares the whole list, so each click must lead to exactly one section, in the clicked
    // order.
    EXPECT_EQ(shownSections, areaOrder);
}

TEST_F(OverviewViewTest, TheTilesReadInTheAreasOrderAtEveryWidth) {
    build();
    auto view = open();
    // A wide window lays them out in rows, a narrow one in a single column.
    for (int width : {1400, screenPictureSize.width(), 420}) {
        SCOPED_TRACE(width);
        view->resize(width, screenPictureSize.height());
        // Lets the resize and its layout take effect before the positions are read.
        QCoreApplication::processEvents();
        QList<std::pair<QPoint, AppSection>> placed;
        for (AppSection section : AppSections::all()) {
            // Sections without a tile give null and are skipped; a tile for a section outside
            // areaOrder would make the final comparison fail.
            if (const OverviewTile* tile = view->tile(section))
                placed.append({tile->mapTo(view.get(), QPoint(0, 0)), section});
        }
        // Reading order: row by row, left to right.
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            // Tiles count as one row only if their tops are exactly equal; then the left edge
            // decides.
            return a.first.y() != b.first.y() ? a.first.y() < b.first.y()
                                              : a.first.x() < b.first.x();
        });
        QList<AppSection> read;
        for (const auto& [at, section] : placed)
            read.append(section);
        EXPECT_EQ(read, areaOrder);
    }
}

TEST_F(OverviewViewTest, TheHeroSaysHowFullTheDiskIsAndWhatCanGo) {
    struct Case {
        const char* what;
        DiskStatus disk;
        std::function<void()> arrange;
        QStringList lines;
    };
    // Rows that scan without draining are checked in the middle of the scan. The 40 GB total with
    // 50 GB free would give minus 10 GB used, and the hero shows Zero KB. The purgeable line names
    // the gap between available and free, and only above 10^9 bytes.
    const Case cases[] = {
        {"plenty of space, nothing scanned",
         {50 * GB, 50 * GB, 500 * GB},
         [] {},
         {"Zero KB can be freed safely", "Used 450 GB of 500 GB."}},
        {"running low",
         {9 * GB, 9 * GB, 500 * GB},
         [] {},
         {"Running low on space", "Zero KB can be freed safely", "Used 491 GB of 500 GB."}},
        {"while the caches are measured",
         {50 * GB, 50 * GB, 500 * GB},
         [&] { state->scanCaches(); },
         {"Looking for space…", "Used 450 GB of 500 GB."}},
        {"while only the Xcode data is read",
         {50 * GB, 50 * GB, 500 * GB},
         [&] {
             state->scanXcode();
             // Proves that the Xcode scan alone is enough for the "Looking for space…" line.
             EXPECT_FALSE(state->scanningCaches());
         },
         {"Looking for space…", "Used 450 GB of 500 GB."}},
        {"the smart total",
         {50 * GB, 50 * GB, 500 * GB},
         [&] {
             scriptSmartFindings();
             state->scanCaches();
             state->scanXcode();
             drain();
         },
         // npm, chrome, the old device support and the unavailable simulator.
         {formatBytes(9'110 * MB) + " can be freed safely", "Used 450 GB of 500 GB."}},
        {"purgeable space of exactly 10^9 bytes",
         {50 * GB, 51 * GB, 500 * GB},
         [] {},
         {"Zero KB can be freed safely", "Used 450 GB of 500 GB."}},
        {"one byte more",
         {50 * GB, 51 * GB + 1, 500 * GB},
         [] {},
         {"Zero KB can be freed safely", "Used 450 GB of 500 GB.",
          "macOS can also release 1 GB of purgeable space when it needs to."}},
        {"a total below the free space",
         {50 * GB, 50 * GB, 40 * GB},
         [] {},
         {"Zero KB can be freed safely", "Used Zero KB of 40 GB."}},
        {"cleanups that freed nothing",
         {50 * GB, 50 * GB, 500 * GB},
         [&] {
             // Cleanups that removed nothing add no line at all, however many there are.
             state->history().add(cleanup({0}));
             state->history().add(cleanup({0, 0}));
         },
         {"Zero KB can be freed safely", "Used 450 GB of 500 GB."}},
        {"one cleanup that freed something",
         {50 * GB, 50 * GB, 500 * GB},
         [&] { state->history().add(cleanup({1})); },
         {"Zero KB can be freed safely", "Used 450 GB of 500 GB.",
          "1 byte freed across 1 cleanups"}},
        {"three cleanups",
         {50 * GB, 50 * GB, 500 * GB},
         [&] {
             state->history().add(cleanup({2 * GB, 500 * MB}));
             // The empty cleanup adds no bytes but is still counted: 3.5 GB across three cleanups,
             // not two.
             state->history().add(cleanup({0}));
             state->history().add(cleanup({1 * GB}));
         },
         {"Zero KB can be freed safely", "Used 450 GB of 500 GB.",
          "3.5 GB freed across 3 cleanups"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        measured.clear();
        xcodeResult = {};
        // Set before build() so that the state starts with this row's disk; no refresh follows.
        diskStatus = c.disk;
        build();
        auto view = open();
        c.arrange();
        EXPECT_EQ(view->heroLines(), c.lines);
        EXPECT_EQ(view->ring()->disk(), c.disk);
        // The next state starts without this one's history.
        state->history().setRecords({});
        // Saved as well as emptied, since the next round builds a new state. Left in place, the
        // two empty cleanups would make the one-cleanup row count three.
        state->history().save();
    }
}

TEST_F(OverviewViewTest, TheTipsFollowSwapAndTheAutoCleanSetting) {
    struct Case {
        qint64 swap;
        bool autoClean;
        QStringList tips;
    };
    const QString heavySwap =
        "• " + formatBytes(2 * GB + 1) +
        " of swap is in use. Saving your work and restarting releases it and other temporary "
        "system storage.";
    // The limit is strict: exactly 2 GB of swap gives no warning, one byte more adds the tip
    // directly below the heading.
    const Case cases[] = {
        {2 * GB, false, QStringList{"Good to know"} + fixedTips + QStringList{promise}},
        {2 * GB + 1, false,
         QStringList{"Good to know", heavySwap} + fixedTips + QStringList{promise}},
        {0, true, QStringList{"Good to know"} + fixedTips + QStringList{autoCleanOn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        swapBytes = c.swap;
        // Written before build(), so each row starts with the setting already in place.
        settings.setValue("autoCleanBelowThreshold", c.autoClean);
        build();
        state->refreshDisk();
        drain();
        auto view = open();
        EXPECT_EQ(view->tips(), c.tips);
        // The Memory tile shows the swap, whatever it is.
        EXPECT_EQ(view->tile(S::memory)->shownValue(), formatBytes(c.swap));
    }

    // Switching the setting elsewhere shows at once.
    auto view = open();
    // The last row left auto-clean on, so this write is a real change, and the open view must swap
    // its final tip without a rebuild or a drain.
    settings.setValue("autoCleanBelowThreshold", false);
    EXPECT_EQ(view->tips().last(), promise);
}

TEST_F(OverviewViewTest, SmartCleanIsOfferedOnlyWithSomethingToCleanAndNeverWhileBusy) {
    build();
    auto view = open();
    EXPECT_EQ(view->header()->title(), "Overview");
    EXPECT_EQ(view->header()->subtitle(), "A little space for your computer.");
    EXPECT_EQ(view->bar()->buttonTitle(), "Smart Clean");
    EXPECT_TRUE(view->bar()->isDestructive());
    // With nothing scanned there is nothing to offer, so the button starts disabled.
    EXPECT_EQ(view->bar()->shownText(), "Nothing recommended right now.");
    EXPECT_FALSE(view->bar()->button()->isEnabled());

    // One recommended cache: one item, the count not made singular.
    measureCache("npm", 3 * MB);
    state->scanCaches();
    // Not drained yet: the running scan blocks both buttons.
    EXPECT_FALSE(view->scanButton()->isEnabled());
    EXPECT_FALSE(view->bar()->button()->isEnabled());
    drain();
    EXPECT_TRUE(view->scanButton()->isEnabled());
    EXPECT_EQ(view->bar()->shownText(), "1 recommended items, safe to remove");
    EXPECT_TRUE(view->bar()->button()->isEnabled());

    // Another scan makes the application busy: the bar waits for it.
    state->scanXcode();
    // The npm finding is still there, so only the busy state can disable the button here.
    EXPECT_FALSE(view->bar()->button()->isEnabled());
    EXPECT_FALSE(view->scanButton()->isEnabled());
    drain();
    EXPECT_TRUE(view->bar()->button()->isEnabled());
}

TEST_F(OverviewViewTest, TheAlertHandsOverTheSmartActionsOfTheMomentItIsConfirmed) {
    scriptSmartFindings();
    build();
    state->scanCaches();
    state->scanXcode();
    drain();
    auto view = open();
    // Gradle is opt-in and the runtime is not part of Smart Clean, so four items remain.
    EXPECT_EQ(view->bar()->shownText(), "4 recommended items, safe to remove");

    QMessageBox* alert = askToClean(*view);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(view->confirmation().isSet());
    EXPECT_EQ(alert->text(), "Smart Clean " + formatBytes(9'110 * MB) + "?");
    EXPECT_EQ(alert->informativeText(),
              "Deletes recommended caches, old Xcode device support and unavailable simulators. "
              "Apps rebuild what they need. Nothing personal is touched. Quit the apps listed in "
              "each section first.");
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(alertButton(alert, QMessageBox::AcceptRole)->text(), "Clean");
    // The alert needs an explicit escape button for the key press below to mean Cancel.
    EXPECT_EQ(alert->escapeButton(), alertButton(alert, QMessageBox::RejectRole));

    // Escape cancels and starts nothing.
    pressEscape(alert);
    EXPECT_FALSE(view->confirmation().isSet());
    drain();
    // Drained first, so that a cleaning started by mistake would have had time to show up here.
    EXPECT_TRUE(engineRan.empty());
    EXPECT_FALSE(state->cleaning());

    // While the alert is up Chrome starts: its cache leaves the list, and the title follows.
    alert = askToClean(*view);
    ASSERT_TRUE(alert);
    running = QStringList{"/opt/google/chrome/chrome"};
    // The running process matters only once the caches are scanned again.
    state->scanCaches();
    drain();
    // The same alert changes its title while open: 9,110 - 1,870 = 7,240 MB.
    EXPECT_EQ(alert->text(), "Smart Clean " + formatBytes(7'240 * MB) + "?");
    press(alert, "Clean");
    EXPECT_FALSE(view->confirmation().isSet());
    // Asserted before the drain, while the cleaning still runs; the progress and button checks
    // below depend on that.
    ASSERT_TRUE(state->cleaning());
    EXPECT_TRUE(view->bar()->showsProgress());
    EXPECT_FALSE(view->scanButton()->isEnabled());
    drain();
    // Chrome's cache is absent although the alert was opened with it, so the actions are gathered
    // on confirmation and not when the alert appears.
    EXPECT_EQ(engineRan,
              (std::vector<QString>{"cache:npm", "device-support", "unavailable-simulators"}));
}

TEST_F(OverviewViewTest, ScanAgainRunsTheFullScanSet) {
    for (bool access : {false, true}) {
        SCOPED_TRACE(access);
        if (access)
            grantFullDiskAccess();
        else
            withholdFullDiskAccess();
        build();
        auto view = open();
        // Drops whatever was logged before the click, leaving only the scans of the button.
        takeLog();
        QTest::mouseClick(view->scanButton(), Qt::LeftButton);
        drain();
        ScanLog expected{"caches", "xcode", "pnpm", "tools", "trash", "snapshots"};
        // Backups come last in the set and only with Full Disk Access.
        if (access) expected.push_back("backups");
        EXPECT_EQ(takeLog(), expected);
    }
}

TEST_F(OverviewViewTest, TheAppOpensOnTheOverviewAndSmartCleanEndsInTheReport) {
    scriptSmartFindings();
    build();
    RootView window(viewEnvironment());
    window.resize(1060, 740);
    window.show();
    drain();
    // The cast gives null if the window starts on another screen, which the assertion below
    // reports.
    auto* overview = qobject_cast<OverviewView*>(window.detail());
    ASSERT_TRUE(overview);
    QMessageBox* alert = askToClean(*overview);
    ASSERT_TRUE(alert);
    press(alert, "Clean");
    drain();
    ASSERT_TRUE(state->lastRecord());
    // One record item for each of the four recommended findings.
    EXPECT_EQ(state->lastRecord()->items.size(), 4);
    ASSERT_TRUE(window.reportSheet());
    EXPECT_TRUE(window.reportSheet()->isVisible());
    window.reportSheet()->close();
    settle();
    // Closing the sheet must also clear the flag in the state, not just hide the window.
    EXPECT_FALSE(state->showReport());

    // A tile switches the window to its screen.
    QTest::mouseClick(overview->tile(S::caches), Qt::LeftButton);
    // The section changes at once, while the new screen is read only after settle(). The overview
    // pointer is not used again, as the window now shows another detail.
    EXPECT_EQ(window.section(), S::caches);
    settle();
    EXPECT_EQ(screenTitle(window.detail()), "Caches");
}

TEST_F(OverviewViewTest, Picture) {
    scriptSmartFindings();
    measureCache("spotify", 2'600 * MB);
    running = QStringList{"/usr/share/spotify/spotify"};
    pnpmResult = PnpmStore{"/usr/bin/pnpm", home(".local/share/pnpm/store"), 1'250 * MB};
    backupsResult = {DeviceBackup{"/b/1", "Phone", "", std::nullopt, 12 * GB}};
    measured[".local/share/Trash"] = {640 * MB, std::nullopt};
    swapBytes = 3'200 * MB;
    diskStatus = {182'460 * MB, 182'460 * MB, 494'380 * MB};
    build();
    // Together with the next record this gives the hero 11.6 GB across two cleanups.
    state->history().add(cleanup({6'300 * MB, 1'200 * MB}));
    state->history().add(cleanup({4'100 * MB}));
    runFullScanSet(*state);
    state->refreshDisk();
    drain();
    auto view = open();
    // No snapshot is listed in this picture, so both snapshot parts must stay hidden.
    EXPECT_FALSE(view->snapshotCard()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->snapshotBanner()->isVisibleTo(view.get()));
    EXPECT_FALSE(savePicture(view.get(), "overview").isEmpty());
}

TEST_F(OverviewViewTest, PictureWithLocalSnapshots) {
    scriptSmartFindings();
    diskStatus = {12'400 * MB, 12'400 * MB, 494'380 * MB};
    build();
    // Raised only after build(), which saw available equal to free; the source now says 31,100 MB
    // available against 12,400 MB free.
    diskStatus.available = diskStatus.free + 18'700 * MB;
    listSnapshots({2 * hour, 5 * hour, 26 * hour});
    state->scanCaches();
    state->scanXcode();
    drain();
    // The finished result is set by hand, so the banner can be pictured without running a snapshot
    // task.
    state->setSnapshotTask(SnapshotTask::Done{"2026-10-09-101500", 5'200 * MB, 12'400 * MB});
    auto view = open();
    EXPECT_TRUE(view->snapshotCard()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->snapshotBanner()->isVisibleTo(view.get()));
    EXPECT_FALSE(savePicture(view.get(), "overview-snapshots").isEmpty());
}
