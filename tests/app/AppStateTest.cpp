/*
 * Checks AppState's start-up, scans, selections, snapshot facts and the loading of its stores. A
 * scan request sets its running flag and queues work; the work measures through the fixture's
 * scripted services and temporary home, and its result is published on the main queue, where the
 * `changed` signal names the field. Construction reads the disk figure and the access probe at
 * once, so inputs for those must be set before make(), while the stored history arrives only with
 * a later drain(). The four suite names are aliases of one fixture and differ only in how the
 * tests are grouped.
 */
#include "AppFixture.h"

#include <QSignalSpy>

namespace {
const QString stamp = QStringLiteral("2026-12-01-101500");

// An unknown id gives a default-constructed Target instead of a failure, so a mistyped id shows up
// only in the checks of the caller.
Target catalogTarget(const char* id) {
    for (const Target& t : Catalog::targets())
        if (t.id == QLatin1String(id)) return t;
    return {};
}

// Turns the recorded signals into the list of fields they announced, in order and with repeats, so
// tests can count announcements as well as look for one.
QList<AppState::Field> fields(const QSignalSpy& spy) {
    QList<AppState::Field> out;
    for (const auto& args : spy)
        out.append(args.at(0).value<AppState::Field>());
    return out;
}
} // namespace

using AppStateCore = AppFixture;
using AppStateScans = AppFixture;
using AppStateSelections = AppFixture;
using AppStateSnapshots = AppFixture;

TEST_F(AppStateCore, InitialisationAndRegisteredDefaults) {
    // Stored by an earlier run, so before the settings are read.
    {
        // The inner scope matters: QSettings writes its changes out when it is destroyed, so the
        // file holds the value before the second object opens it.
        QSettings stored(home("stored.ini"), QSettings::IniFormat);
        stored.setValue("lowSpaceAlerts", false);
    }
    Settings settings(std::make_unique<QSettings>(home("stored.ini"), QSettings::IniFormat));
    arguments = {"veltry", "--background"};
    AppEnvironment env = environment();
    env.settings = &settings;
    state = std::make_unique<AppState>(env);
    AppState& s = *state;
    // No drain() comes first: the constructor itself takes this reading, so the figure is there
    // from the start.
    EXPECT_EQ(s.disk(), diskStatus);
    EXPECT_TRUE(s.quietLaunchPending());
    EXPECT_TRUE(s.selectDeviceSupport());
    EXPECT_TRUE(s.selectUnavailable());
    EXPECT_FALSE(s.fullDiskAccess()); // the probe file does not exist
    EXPECT_TRUE(s.snapshotTask().isIdle());
    EXPECT_EQ(s.samples().size(), 0);
    struct Default {
        const char* key;
        QVariant value;
    };
    const Default defaults[] = {
        {"lowSpaceAlerts", false}, // stored by the user
        {"lowSpaceThresholdGB", 15},        {"showMenuBarExtra", true},
        {"menuBarShowsSpace", true},        {"staleProjectDays", 30},
        {"autoCleanBelowThreshold", false}, {"showSecurityGuide", false},
    };
    // Compared as text because an INI file hands a stored boolean back as a string, while a
    // registered default keeps its type. Both give "false" here.
    for (const Default& d : defaults)
        EXPECT_EQ(settings.value(d.key).toString(), d.value.toString()) << d.key;
    // These two have no default on purpose of the checks here: an absent value must stay
    // distinguishable from a stored one, as no roots chosen or no automatic cleanup yet.
    EXPECT_FALSE(settings.value("projectRoots").isValid());
    EXPECT_FALSE(settings.value("lastAutoClean").isValid());
    // AppState keeps using the local settings through the environment, but the fixture owns it and
    // would outlive them, so it has to go first.
    state.reset(); // before its settings
}

// The argument is matched as a whole: neither a longer word beginning with it nor a single dash
// will do.
TEST_F(AppStateCore, QuietLaunchNeedsTheExactArgument) {
    for (const QStringList& args : {QStringList{"veltry", "--backgrounds"},
                                    QStringList{"veltry", "-background"}, QStringList{"veltry"}}) {
        arguments = args;
        EXPECT_FALSE(make().quietLaunchPending()) << args.join(' ').toStdString();
    }
}

TEST_F(AppStateCore, FullDiskAccessProbeOpensThePrivacyDatabase) {
    grantFullDiskAccess();
    EXPECT_TRUE(make().fullDiskAccess());
}

// Low space means strictly less free than the threshold, on a volume whose total is known. The
// threshold is 15 GB when nothing is stored and never less than 1 GB, so a stored 0 or -5 both act
// as 1.
TEST_F(AppStateCore, LowSpaceTable) {
    struct Case {
        qint64 free;
        qint64 total;
        QVariant threshold;
        bool expected;
    };
    const Case cases[] = {
        {14'999'999'999, 500'000'000'000, QVariant(), true},
        {15'000'000'000, 500'000'000'000, QVariant(), false}, // strictly below
        {999'999'999, 500'000'000'000, 0, true},              // at least one gigabyte
        {1'000'000'000, 500'000'000'000, -5, false},
        {0, 0, QVariant(), false}, // no figures
        {19'000'000'000, 500'000'000'000, 20, true},
    };
    for (const Case& c : cases) {
        diskStatus = {c.free, c.free, c.total};
        // An invalid QVariant stands for a missing key. It has to be removed, since the settings
        // still hold the threshold of the previous case.
        if (c.threshold.isValid())
            settings.setValue("lowSpaceThresholdGB", c.threshold);
        else
            settings.remove("lowSpaceThresholdGB");
        EXPECT_EQ(make().lowSpace(), c.expected)
            << c.free << " " << c.threshold.toString().toStdString();
    }
}

// Of the requests made here only the cache scan makes the app busy. The flag is derived from the
// running scans but has its own field in the signal, so observers of it need not follow each scan.
TEST_F(AppStateCore, BusyFollowsScansAndAnnouncesItsChange) {
    AppState& s = make();
    QSignalSpy spy(&s, &AppState::changed);
    EXPECT_FALSE(s.busy());
    s.checkPnpm();
    s.scanBackups();
    s.checkTools();
    s.refreshTrash();
    EXPECT_FALSE(s.busy()); // none of these count
    EXPECT_FALSE(fields(spy).contains(AppState::Field::busy));
    s.scanCaches();
    EXPECT_TRUE(s.busy());
    EXPECT_TRUE(fields(spy).contains(AppState::Field::busy));
    drain();
    EXPECT_FALSE(s.busy());
}

// The counts are cumulative over one spy: each of the three ways to change the history must add
// exactly one announcement.
TEST_F(AppStateCore, EveryChangeOfTheHistoryIsAnnounced) {
    AppState& s = make();
    QSignalSpy spy(&s, &AppState::changed);
    // A cleanup's record, the history screen clearing the store itself, and a Trash emptying.
    s.clean({CleanAction::cache(catalogTarget("yarn"))});
    drain();
    EXPECT_EQ(fields(spy).count(AppState::Field::history), 1);
    s.history().setRecords({});
    EXPECT_EQ(fields(spy).count(AppState::Field::history), 2);
    // An emptying records what it removed; an empty Trash would record nothing.
    home.write(".local/share/Trash/files/old.txt", 100);
    s.emptyTrash([](std::optional<QString>) {});
    drain();
    // One record and not two, because setRecords({}) above dropped that of the cleanup.
    EXPECT_EQ(s.history().records().size(), 1);
    EXPECT_EQ(fields(spy).count(AppState::Field::history), 3);
}

TEST_F(AppStateCore, TheNotificationPermissionIsAskedForAndNothingIsPublished) {
    AppState& s = make();
    QSignalSpy spy(&s, &AppState::changed);
    s.requestNotificationPermission();
    EXPECT_EQ(notifier.authorizations, 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(work.pending(), 0u);
}

// A repeated request is dropped before it reaches the queue, except that each tool check and each
// trash refresh queues two pieces of work. That makes 4 single jobs plus 2 pairs, 8 in all;
// without the guards it would be 16.
TEST_F(AppStateScans, GuardsDropRequestsWhileRunning) {
    AppState& s = make();
    s.scanCaches();
    s.scanCaches();
    s.scanXcode();
    s.scanXcode();
    s.checkPnpm();
    s.checkPnpm();
    s.scanBackups();
    s.scanBackups();
    s.checkTools();
    s.checkTools();
    s.refreshTrash();
    s.refreshTrash();
    // caches, xcode, pnpm, backups once each; tools and trash twice.
    EXPECT_EQ(work.pending(), 8u);
    drain();
    EXPECT_TRUE(s.cachesScanned());
    EXPECT_TRUE(s.xcodeScanned());
    EXPECT_TRUE(s.backupsScanned());
    EXPECT_TRUE(s.toolsChecked());
    EXPECT_FALSE(s.scanningCaches() || s.scanningXcode() || s.checkingPnpm() ||
                 s.scanningBackups());
}

// A cache scan replaces the selection with the recommended rows that have something to remove and
// are not blocked. Gradle, chosen beforehand, is therefore dropped, and yarn stays out while its
// process runs. Without Full Disk Access a protected folder gets an explanatory note and is not
// measured at all.
TEST_F(AppStateScans, CacheScanMeasuresSelectsAndSkipsProtectedFolders) {
    home.write("Library/Developer/Xcode/DerivedData/App/x.o", 40'000); // recommended, xcode list
    home.write(".npm/_cacache/index", 30'000);                         // recommended
    home.write(".gradle/caches/jar", 30'000);                          // not recommended
    home.write(".cache/yarn/blocked", 20'000);                         // blocked by a running yarn
    home.write("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/a.pdf", 30'000);
    home.write("Library/Developer/Xcode/Archives/1.xcarchive", 9'000);
    home.write(".cache/ms-playwright/chromium-1091/chrome", 9'000);
    running = QStringList{"/usr/bin/yarn"};
    AppState& s = make();
    s.setSelectedCaches({"gradle"});
    s.scanCaches();
    drain();
    ASSERT_EQ(s.caches().size(), Catalog::targets().size());
    // Searches the current rows on every call and returns a copy, so the same helper gives fresh
    // results after the second scan. A missing id yields an empty row.
    const auto row = [&](const char* id) {
        for (const CacheRow& r : s.caches())
            if (r.target.id == QLatin1String(id)) return r;
        return CacheRow{};
    };
    EXPECT_GT(row("build").measurement.bytes, 0);
    EXPECT_EQ(row("yarn").blocked, QStringLiteral("In use: yarn. Quit these apps and scan again."));
    EXPECT_EQ(row("mail-downloads").measurement,
              (Measurement{0, QStringLiteral("Needs Full Disk Access.")}));
    // The note alone would not prove that the folder was left alone; the list of measured paths
    // does.
    EXPECT_FALSE(measuredPaths.contains(catalogTarget("mail-downloads").path));
    EXPECT_EQ(s.selectedCaches(), (QSet<QString>{"build", "npm"}));
    ASSERT_EQ(s.preserved().size(), 3);
    EXPECT_EQ(s.preserved().at(0).name, QStringLiteral("Xcode archives"));
    EXPECT_GT(s.preserved().at(0).measurement.bytes, 0);
    EXPECT_EQ(s.preserved().at(2).name, QStringLiteral("Playwright browsers"));
    EXPECT_GT(s.preserved().at(2).measurement.bytes, 0);

    // With access granted the protected row is measured and chosen.
    grantFullDiskAccess();
    s.scanCaches();
    drain();
    EXPECT_GT(row("mail-downloads").measurement.bytes, 0);
    EXPECT_TRUE(s.selectedCaches().contains("mail-downloads"));
}

// No process list is different from an empty one. An empty list means nothing is running, whereas
// here nobody can tell, so every row and the Xcode list are blocked and nothing is selected.
TEST_F(AppStateScans, UnreadableProcessListBlocksEveryRow) {
    running = std::nullopt;
    home.write(".npm/_cacache/index", 30'000);
    AppState& s = make();
    s.scanCaches();
    s.scanXcode();
    drain();
    for (const CacheRow& r : s.caches())
        EXPECT_EQ(r.blocked, QStringLiteral("Process check unavailable; skipped"));
    EXPECT_TRUE(s.selectedCaches().isEmpty());
    EXPECT_EQ(s.xcodeBlocked(), QStringLiteral("Process check unavailable; skipped"));
}

// Selections of simulators and runtimes are emptied even when the device is still there, as "A"
// is. The device-support switch is a lasting choice and survives the scan.
TEST_F(AppStateScans, XcodeScanEmptiesSelectionsButKeepsSwitches) {
    xcodeResult.devices = {SimDevice{"A", "iPhone", "rt", "Shutdown", true, std::nullopt, 10}};
    running = QStringList{"/applications/simulator.app/contents/macos/simulator"};
    AppState& s = make();
    s.setSelectedSimulators({"A"});
    s.setSelectedRuntimes({"R"});
    s.setSelectDeviceSupport(false);
    s.scanXcode();
    drain();
    EXPECT_EQ(s.xcode(), xcodeResult);
    EXPECT_TRUE(s.selectedSimulators().isEmpty());
    EXPECT_TRUE(s.selectedRuntimes().isEmpty());
    EXPECT_FALSE(s.selectDeviceSupport());
    EXPECT_EQ(s.xcodeBlocked(),
              QStringLiteral("In use: simulator. Quit these apps and scan again."));
}

TEST_F(AppStateScans, TrashAndBackupScansPublishTheirMeasurements) {
    home.write(".local/share/Trash/files/old.iso", 50'000);
    home.write("Library/Messages/Attachments/a/b.jpg", 20'000);
    backupsResult = {DeviceBackup{home("backup/1"), "Phone", "iPhone", std::nullopt, 5}};
    AppState& s = make();
    s.refreshTrash();
    s.scanBackups();
    drain();
    EXPECT_GT(s.trash().bytes, 0);
    EXPECT_EQ(s.backups(), backupsResult);
    EXPECT_GT(s.messagesAttachments().bytes, 0);
}

// The scan runs on the work queue and reports through the main queue, first its progress and then
// its result. Running the two queues by hand makes the state between those steps visible.
TEST_F(AppStateScans, ProjectScanProgressAndSummary) {
    const JunkKind node = *JunkKind::byId("node_modules");
    const ProjectJunk small{home("a/node_modules"), node, 10, std::nullopt};
    const ProjectJunk big{home("b/node_modules"), node, 30, std::nullopt};
    projectScan = [&](const QStringList&, const ScanCancellationPtr&,
                      const ProjectScanner::Progress& progress) {
        // Reported with the smaller folder first, while the published list puts the larger one
        // first, so interim results are sorted by size before they are shown.
        progress(12345, {small, big});
        return ProjectScanResult{{big, small}, 23456, false};
    };
    AppState& s = make();
    s.scanProjects();
    EXPECT_EQ(s.projectProgress(), QStringLiteral("Looking through your projects…"));
    EXPECT_TRUE(s.scanningProjects());
    work.drain();
    // Exactly one main-queue step: it delivers the progress and leaves the finished result
    // waiting. Draining here would overwrite the interim text before it could be checked.
    ASSERT_TRUE(main.runOne()); // the progress hop
    EXPECT_EQ(s.projects(), (QList<ProjectJunk>{big, small}));
    EXPECT_EQ(s.projectProgress(), QStringLiteral("12,345 folders checked"));
    drain();
    EXPECT_EQ(s.projectProgress(),
              QStringLiteral("Done • 23,456 folders checked • 2 build folders found"));
    EXPECT_TRUE(s.projectsScanned());
    EXPECT_FALSE(s.scanningProjects());
    EXPECT_EQ(scannedRoots, QStringList{home("Developer")});

    // Stopped before listing anything; stored roots are passed as they are.
    settings.setValue("projectRoots", QStringList{"/x", "/y"});
    projectScan = [](const QStringList&, const ScanCancellationPtr& c,
                     const ProjectScanner::Progress&) {
        return ProjectScanResult{{}, 0, c->isCancelled()};
    };
    s.scanProjects();
    // The cancellation object is taken after scanProjects() and before the work runs, so the
    // scanner finds it already cancelled. The summary then says "Stopped early", which comes from
    // the result's flag and not from the count of 0.
    s.projectCancellation()->cancel();
    drain();
    EXPECT_EQ(s.projectProgress(),
              QStringLiteral("Stopped early • 0 folders checked • 0 build folders found"));
    EXPECT_EQ(scannedRoots, (QStringList{"/x", "/y"}));
    // An empty stored list counts as no choice, so the Developer folder in the home directory is
    // used again, as it was when the key was missing.
    settings.setValue("projectRoots", QStringList{});
    EXPECT_EQ(s.projectRoots(), QStringList{home("Developer")});
}

// The default limit of 30 days is 2,592,000 s and strict: one second more is stale, exactly that
// much is not. An unknown date counts as stale too, but only for some kinds: the venv folder has
// no date either and is still not selected.
TEST_F(AppStateScans, StaleProjectsAtTheirBoundary) {
    const JunkKind node = *JunkKind::byId("node_modules");
    const JunkKind venv = *JunkKind::byId("venv");
    const QDateTime now = clock.now();
    const ProjectJunk justOver{"/p/1", node, 1, now.addSecs(-30 * 86400 - 1)};
    const ProjectJunk exactly{"/p/2", node, 1, now.addSecs(-30 * 86400)};
    const ProjectJunk unknown{"/p/3", node, 1, std::nullopt};
    const ProjectJunk review{"/p/4", venv, 1, std::nullopt};
    projectScan = [&](const QStringList&, const ScanCancellationPtr&,
                      const ProjectScanner::Progress&) {
        return ProjectScanResult{{justOver, exactly, unknown, review}, 4, false};
    };
    AppState& s = make();
    s.scanProjects();
    drain();
    s.selectStaleProjects();
    EXPECT_EQ(s.selectedProjects(), (QSet<QString>{"/p/1", "/p/3"}));
}

// Asking for actions and sums before any scan gives empty lists and zeros. Afterwards every sum
// must match the actions offered for it, with blocked, running and vanished items left out of
// both.
TEST_F(AppStateSelections, SumsAndActions) {
    AppState& s = make();
    EXPECT_TRUE(s.smartActions().isEmpty());
    EXPECT_EQ(s.smartBytes(), 0);
    EXPECT_EQ(s.selectedXcodeBytes(), 0);

    home.write(".npm/_cacache/index", 30'000); // recommended, measured
    home.write(".gradle/caches/jar", 30'000);  // not recommended
    home.write(".cache/yarn/a", 30'000);       // blocked
    running = QStringList{"/usr/bin/yarn"};
    xcodeResult.deviceSupport = {
        DeviceSupportEntry{
            "Library/Developer/Xcode/iOS DeviceSupport", "17.0", {17, 0}, 1000, true},
        DeviceSupportEntry{
            "Library/Developer/Xcode/iOS DeviceSupport", "16.0", {16, 0}, 2000, false}};
    // U1 and U2 are unavailable and add up to 3,000,000 bytes. B is booted, spelled in capitals so
    // that the comparison has to ignore case, and S is the one simulator that can be removed
    // individually.
    xcodeResult.devices = {
        SimDevice{"U1", "Old", "rt", "Shutdown", false, std::nullopt, 1'000'000},
        SimDevice{"U2", "Old2", "rt", "Shutdown", false, std::nullopt, 2'000'000},
        SimDevice{"B", "Booted", "rt", "BOOTED", true, std::nullopt, 50},
        SimDevice{"S", "Spare", "rt", "Shutdown", true, std::nullopt, 70}};
    xcodeResult.runtimes = {SimRuntime{"R1", "rt", "iOS", "17.0", "", 900, true, ""},
                            SimRuntime{"R2", "rt", "iOS", "16.0", "", 800, false, ""}};
    s.scanCaches();
    s.scanXcode();
    drain();
    // Set after the scans because those replace the cache selection and empty the others. The
    // names include some that must be filtered out: blocked yarn, booted B, and "gone", which
    // matches no device.
    s.setSelectedCaches({"npm", "gradle", "yarn"});
    s.setSelectedSimulators({"B", "S", "U1", "gone"});
    s.setSelectedRuntimes({"R1", "R2"});

    // Measured with the same routine instead of assuming 30,000 bytes, since the measured size of
    // a file need not equal the length written.
    const qint64 npm = SafeFS::measure(home.path(), ".npm/_cacache").bytes;
    const qint64 gradle = SafeFS::measure(home.path(), ".gradle/caches").bytes;
    QStringList ids;
    for (const CleanAction& a : s.selectedCacheActions())
        ids << a.id();
    // The order is fixed although the selection is an unordered set, so it cannot come from the
    // selection itself. Yarn is missing because it is blocked.
    EXPECT_EQ(ids, (QStringList{"cache:npm", "cache:gradle"}));
    EXPECT_EQ(s.selectedCacheBytes(), npm + gradle);

    ids.clear();
    for (const CleanAction& a : s.smartActions())
        ids << a.id();
    // Smart Clean goes by recommendation and not by selection: gradle is selected but not offered.
    EXPECT_EQ(ids, (QStringList{"cache:npm", "device-support", "unavailable-simulators"}));
    EXPECT_EQ(s.removableDeviceSupportBytes(), 2000);
    EXPECT_EQ(s.unavailableBytes(), 3'000'000);
    EXPECT_EQ(s.smartBytes(), npm + 2000 + 3'000'000);

    ids.clear();
    for (const CleanAction& a : s.selectedXcodeActions())
        ids << a.id();
    // U1 was selected by name but gets no action of its own, as the action for all unavailable
    // simulators already covers it. R2 is dropped because its runtime is not marked as removable.
    EXPECT_EQ(ids,
              (QStringList{"device-support", "unavailable-simulators", "sim:S", "runtime:R1"}));
    // 2000 for the older device support, 70 for simulator S and 900 for runtime R1 make 2970.
    EXPECT_EQ(s.selectedXcodeBytes(), 2000 + 70 + 900); // unavailable simulators count nothing here
    s.setSelectDeviceSupport(false);
    s.setSelectUnavailable(false);
    EXPECT_EQ(s.selectedXcodeBytes(), 70 + 900);
    EXPECT_EQ(s.smartBytes(), npm + 2000 + 3'000'000); // the switches play no part in Smart Clean
}

TEST_F(AppStateSnapshots, RefreshPublishesFactsAndGettersKeepTheirBoundaries) {
    const QDateTime now = clock.now();
    // Builds a stamp in local time, the form the snapshot names use. Stamps drop fractions of a
    // second, so the case of exactly one day relies on a clock that stands on a whole second.
    const auto stampAt = [&](double secondsAgo) {
        return now.addMSecs(static_cast<qint64>(-secondsAgo * 1000))
            .toLocalTime()
            .toString("yyyy-MM-dd-HHmmss");
    };
    const QString old1 = stampAt(200'000), old2 = stampAt(100'000), young = stampAt(86'400);
    commands.answers["/usr/bin/tmutil listlocalsnapshots"] =
        CommandResult{0,
                      QStringLiteral("Snapshots for disk "
                                     "/:\ncom.apple.TimeMachine.%1.local\ncom.apple.TimeMachine.%2."
                                     "local\ncom.apple.TimeMachine.%3.local\n")
                          .arg(young, old2, old1),
                      false};
    // Purgeable space is the second figure minus the first: 13 GB available less 10 GB free gives
    // the 3 GB expected below.
    diskStatus = {10'000'000'000, 13'000'000'000, 500'000'000'000};
    AppState& s = make();
    s.refreshSnapshots();
    drain();
    ASSERT_TRUE(s.snapshots());
    EXPECT_EQ(s.snapshots()->purgeable, 3'000'000'000);
    ASSERT_EQ(s.snapshotDiagnosis().size(), 3);
    // Exactly a day old is not stuck; older ones are, oldest first.
    const auto stuck = s.stuckSnapshots();
    ASSERT_EQ(stuck.size(), 2);
    EXPECT_EQ(s.oldestStuckSnapshot()->snapshot.stamp, old1);
}

// A cleanup looks stuck when it removed enough, is neither too recent nor too old, and less than
// half of what it removed has come back. For 3 GB removed, a gain of 1.4 GB is under the half of
// 1.5 GB, while 1.5 GB exactly is not. Ages of one hour and of seven days are both outside the
// window, and 1 GB removed is too little.
TEST_F(AppStateSnapshots, CleanupLooksStuckTable) {
    const QDateTime now = clock.now();
    // Every case has the same snapshot, 200,000 s old and therefore stuck, so the results differ
    // only through the cleanup's size, its age and the space regained.
    commands.answers["/usr/bin/tmutil listlocalsnapshots"] =
        CommandResult{0,
                      QStringLiteral("com.apple.TimeMachine.%1.local\n")
                          .arg(now.addSecs(-200'000).toLocalTime().toString("yyyy-MM-dd-HHmmss")),
                      false};
    struct Case {
        qint64 removed;
        double ageSeconds;
        qint64 freeAboveBefore;
        bool expected;
    };
    const Case cases[] = {
        {3'000'000'000, 7200, 1'400'000'000, true},
        {3'000'000'000, 7200, 1'500'000'000, false},
        {1'000'000'000, 7200, 0, false},
        {3'000'000'000, 3600, 0, false},
        {3'000'000'000, 604800, 0, false},
    };
    for (const Case& c : cases) {
        // This first AppState serves to write the record to the history file. The one made below
        // reads it back, as it would after a restart.
        AppState& s = make();
        s.refreshSnapshots();
        drain();
        const qint64 before = 20'000'000'000;
        CleanupRecord record;
        record.id = QUuid::createUuid();
        record.date = now.addMSecs(static_cast<qint64>(-c.ageSeconds * 1000));
        record.before = before;
        record.after = before;
        record.items = {
            CleanupItem{QUuid::createUuid(), "x", c.removed, {}, CleanupItem::Outcome::cleaned}};
        s.history().setRecords({record});
        s.history().save();
        drain(); // the file is written off the main thread
        // Has to change before the next make(), because the constructor takes the disk figure.
        diskStatus.free = before + c.freeAboveBefore;
        AppState& fresh = make(); // picks up the new disk figure
        fresh.refreshSnapshots();
        drain();
        EXPECT_EQ(fresh.cleanupLooksStuck(), c.expected)
            << c.removed << " " << c.ageSeconds << " " << c.freeAboveBefore;
    }
}

// The stores are read in the background, so a cleanup can finish while they still look empty. Its
// record must wait in memory and be merged with the file's contents once they arrive; writing it
// at once would replace the old records with a single new one.
TEST_F(AppStateCore, TheStoresArriveAfterTheStartAndACleanupBeforeThemLosesNothing) {
    QList<CleanupRecord> old;
    for (int i = 0; i < 2; ++i)
        old.append(CleanupRecord{QUuid::createUuid(), clock.now().addDays(-1 - i), 1, 2, {}, false});
    // The files are written before make(), so they are already there when the background read
    // runs. The records are listed newest first, one and two days old.
    home.writeText("data/history.json", *HistoryStore::encode(old));
    const QList<FreeSample> samples{{clock.now().addSecs(-1200), 7}, {clock.now().addSecs(-600), 8}};
    home.writeText("data/free-space.json", *SpaceHistoryJson::encodeSamples(samples));
    home.writeText("data/folder-snapshots.json",
                   *SpaceHistoryJson::encodeSnapshots(
                       {SizeSnapshot{clock.now().addDays(-1), 1, true, {{"Library", 1}}}}));

    AppState& s = make();
    QSignalSpy spy(&s, &AppState::changed);
    // Nothing is read on the main thread.
    EXPECT_TRUE(s.history().records().isEmpty());
    EXPECT_TRUE(s.samples().isEmpty());
    EXPECT_EQ(s.snapshotCount(), 0);

    // A cleanup that ends before the files are read.
    s.clean({CleanAction::cache(catalogTarget("yarn"))});
    // Runs the cleanup to its end but leaves the store reads waiting, because they sit in neither
    // of these queues. A single pass would not be enough, as work posts to main and main may queue
    // new work.
    while (work.pending() || main.pending()) {
        work.drain();
        main.drain();
    }
    ASSERT_EQ(s.history().records().size(), 1);
    const CleanupRecord fresh = s.history().records().first();
    // Written only with what the file holds.
    EXPECT_EQ(HistoryStore(home("data")).records(), old);
    EXPECT_EQ(fields(spy).count(AppState::Field::history), 1);

    drain();
    // The new record goes in front of the old ones, keeping the list newest first, and the merge
    // is announced once.
    EXPECT_EQ(s.history().records(), QList<CleanupRecord>{fresh} + old);
    EXPECT_EQ(fields(spy).count(AppState::Field::history), 2);
    // The sample of the cleanup's disk refresh follows the file's.
    QList<FreeSample> kept = samples;
    // The file's last sample is exactly 600 s old, just enough for another one. The cleanup's own
    // sample is thus kept and placed after the stored ones, in order of time.
    kept.append({clock.now(), diskStatus.free});
    EXPECT_EQ(s.samples(), kept);
    EXPECT_EQ(s.snapshotCount(), 1);
    EXPECT_TRUE(fields(spy).contains(AppState::Field::samples));
    EXPECT_TRUE(fields(spy).contains(AppState::Field::snapshotCount));
    // Once merged, the file is brought up to date too: a store opened afresh finds the same three
    // records.
    EXPECT_EQ(HistoryStore(home("data")).records(), s.history().records());
}
