/*
 * Exercises cleanups the user asks for and the emptying of the Trash, from the request to the
 * record, the report and the scans that follow. clean() and emptyTrash() only queue work, so a
 * test can set readings or send a second request before drain() lets the run happen and its result
 * come back. In the fixture, serviceLog keeps the order of the scans, and engineRan the actions
 * that got past the process check. Emptying works on real files under the fixture's home unless a
 * test sets emptyTrash to a scripted result.
 */
#include "AppFixture.h"
#include "Units.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

using AppStateCleanup = AppFixture;

namespace {
// Looks a target up by its id. ADD_FAILURE marks the test as failed without leaving the function;
// a fatal ASSERT would not compile here, because it returns no value. The caller then goes on with
// an empty target.
Target catalogTarget(const char* id) {
    for (const Target& t : Catalog::targets())
        if (t.id == QLatin1String(id)) return t;
    ADD_FAILURE() << "no catalog target " << id;
    return {};
}

CleanupItem item(const CleanAction& action, qint64 bytes,
                 CleanupItem::Outcome outcome = CleanupItem::Outcome::cleaned,
                 QStringList notes = {}) {
    return CleanupItem{QUuid::createUuid(), action.name(), bytes, std::move(notes), outcome};
}

ProjectJunk nodeModules(const QString& path, qint64 bytes) {
    return ProjectJunk{path, *JunkKind::byId("node_modules"), bytes, std::nullopt};
}
} // namespace

TEST_F(AppStateCleanup, RunRecordsReportsAndRescans) {
    const ProjectJunk project = nodeModules(home("work/site/node_modules"), 7000);
    const ProjectJunk other = nodeModules(home("work/api/node_modules"), 9000);
    projectScan = [&](const QStringList&, const ScanCancellationPtr&,
                      const ProjectScanner::Progress&) {
        return ProjectScanResult{{other, project}, 10, false};
    };
    // Yarn runs during the whole test, so its cache is skipped while the npm cache and the project
    // are cleaned.
    running = QStringList{"/usr/bin/yarn"};
    engine = [](const CleanAction& action) {
        return item(action, action.kind() == CleanAction::Kind::cache ? 3 * GB : 7000);
    };
    AppState& s = make();
    s.scanProjects();
    drain();
    s.setSelectedProjects({project.path});
    serviceLog.clear();

    QStringList statuses;
    QStringList order;
    // The handler also reads the state at the moment of the signal, so the test sees what a view
    // would find there, not just that the signal came.
    QObject::connect(&s, &AppState::changed, [&](AppState::Field f) {
        if (f == AppState::Field::status) statuses << s.status();
        if (f == AppState::Field::lastRecord)
            order << QStringLiteral("record, history %1").arg(s.history().records().size());
        if (f == AppState::Field::cleaning && !s.cleaning()) order << "cleaning off";
        if (f == AppState::Field::showReport)
            order << QStringLiteral("report, status '%1'").arg(s.status());
    });

    const QList<CleanAction> actions{CleanAction::cache(catalogTarget("npm")),
                                     CleanAction::cache(catalogTarget("yarn")),
                                     CleanAction::project(project)};
    diskStatus.free = 9 * GB; // what free space reads when the run is asked for
    s.clean(actions);
    // Set after clean() has returned and before anything has run: a record with 10 GB rather than
    // 9 GB proves that free space is read anew when the run starts.
    freeReadings = {10 * GB, 13 * GB}; // and when it starts and ends
    EXPECT_TRUE(s.cleaning());
    EXPECT_TRUE(s.busy());
    const QDateTime started = clock.now();
    clock.advance(90); // the record carries the end of the run
    drain();

    // The skipped yarn cache still gets its line, and the status is emptied at the end. Its name
    // starts in lower case here, while the record keeps Yarn with its capital.
    EXPECT_EQ(statuses,
              (QStringList{"Starting cleanup…", "Cleaning npm download cache…",
                           "Cleaning yarn download cache…", "Cleaning node_modules in site…", ""}));
    // The record is in the history before it is announced, and the report comes last, when
    // cleaning is off and the status is clear, so whoever opens it finds a finished run.
    EXPECT_EQ(order, (QStringList{"record, history 1", "cleaning off", "report, status ''"}));
    EXPECT_EQ(engineRan, (std::vector<QString>{"cache:npm", "project:" + project.path}));

    ASSERT_TRUE(s.lastRecord());
    const CleanupRecord& record = *s.lastRecord();
    EXPECT_EQ(s.history().records().first(), record);
    EXPECT_EQ(record.date, started.addSecs(90));
    EXPECT_EQ(record.before, 10 * GB);
    EXPECT_EQ(record.after, 13 * GB);
    // False marks a run the user asked for; an automatic one carries true and an emptied Trash no
    // value at all.
    EXPECT_EQ(record.automatic, false);
    ASSERT_EQ(record.items.size(), 3);
    EXPECT_EQ(record.items.at(0).bytes, 3 * GB);
    const CleanupItem& blocked = record.items.at(1);
    EXPECT_EQ(blocked.name, QStringLiteral("Yarn download cache"));
    EXPECT_EQ(blocked.bytes, 0);
    EXPECT_EQ(blocked.outcome, CleanupItem::Outcome::skipped);
    EXPECT_EQ(blocked.notes, QStringList{"In use: yarn. Quit these apps and scan again."});
    EXPECT_TRUE(s.showReport());
    EXPECT_FALSE(s.cleaning());
    EXPECT_TRUE(s.status().isEmpty());

    // The disk, the snapshot state and the caches are read again; the build folder simply leaves
    // the list.
    EXPECT_EQ(serviceLog, (QStringList{"disk-refresh", "snapshots", "caches"}));
    EXPECT_EQ(s.disk().free, 13 * GB);
    // The cleaned folder is taken out of the existing list without a new project scan; the folder
    // that was not part of the run stays.
    EXPECT_EQ(s.projects(), QList<ProjectJunk>{other});
    EXPECT_TRUE(s.selectedProjects().isEmpty());
}

TEST_F(AppStateCleanup, RescansExactlyTheTouchedAreas) {
    const DeviceSupportEntry entry{
        "Library/Developer/Xcode/iOS DeviceSupport", "16.0", {16, 0}, 10, false};
    const SimDevice device{"U1", "iPhone", "rt", "Shutdown", true, std::nullopt, 10};
    const SimRuntime runtime{"R1", "rt", "iOS", "17.0", "", 900, true, ""};
    const auto homebrew = CleanAction::homebrew(HomebrewCleanup{"/usr/local/bin/brew", 10, 1});
    const auto docker = CleanAction::docker(DockerUsage{"/usr/bin/docker", 10});
    struct Case {
        const char* label;
        QList<CleanAction> actions;
        QStringList scans;
    };
    // Scans are compared in exact order, and several actions on one area share its scan: in the
    // last row two cache and two Xcode actions add one caches and one xcode entry. Each row has
    // the disk and snapshot entries, even the build folder, which needs no scan of its own;
    // thinning adds a second snapshots entry.
    const Case cases[] = {
        {"cache",
         {CleanAction::cache(catalogTarget("npm"))},
         {"disk-refresh", "snapshots", "caches"}},
        {"device support",
         {CleanAction::deviceSupport({entry})},
         {"disk-refresh", "snapshots", "xcode"}},
        {"unavailable simulators",
         {CleanAction::unavailableSimulators(2)},
         {"disk-refresh", "snapshots", "xcode"}},
        {"simulator", {CleanAction::simulator(device)}, {"disk-refresh", "snapshots", "xcode"}},
        {"runtime", {CleanAction::runtime(runtime)}, {"disk-refresh", "snapshots", "xcode"}},
        {"pnpm",
         {CleanAction::pnpmPrune(PnpmStore{"/usr/bin/pnpm", home("store"), 10})},
         {"disk-refresh", "snapshots", "pnpm"}},
        {"homebrew and docker",
         {homebrew, docker},
         {"disk-refresh", "homebrew", "docker", "homebrew", "docker", "snapshots"}},
        {"device backup",
         {CleanAction::deviceBackup(DeviceBackup{home("b/1"), "Phone", "iPhone", std::nullopt, 5})},
         {"disk-refresh", "backups", "trash", "snapshots"}},
        {"snapshot thinning",
         {CleanAction::thinSnapshots(GB)},
         {"disk-refresh", "snapshots", "snapshots"}},
        {"build folder",
         {CleanAction::project(nodeModules(home("w/a/node_modules"), 5))},
         {"disk-refresh", "snapshots"}},
        {"caches and Xcode",
         {CleanAction::cache(catalogTarget("npm")), CleanAction::unavailableSimulators(1),
          CleanAction::deviceSupport({entry}), CleanAction::cache(catalogTarget("yarn"))},
         {"disk-refresh", "snapshots", "caches", "xcode"}},
    };
    for (const Case& c : cases) {
        AppState& s = make();
        serviceLog.clear();
        s.clean(c.actions);
        drain();
        EXPECT_EQ(serviceLog, c.scans) << c.label;
    }

    // A device-backup scan that already runs is not started twice; the Trash is still measured.
    AppState& s = make();
    s.clean(
        {CleanAction::deviceBackup(DeviceBackup{home("b/1"), "Phone", "iPhone", std::nullopt, 5})});
    // The run is over but its result still waits on the main queue. The backup scan is queued in
    // between, so when the result arrives it finds that scan under way and adds only the Trash;
    // the log shows a single backups entry, ahead of the disk.
    ASSERT_TRUE(work.runOne()); // the cleanup run
    s.scanBackups();
    serviceLog.clear();
    drain();
    EXPECT_EQ(serviceLog, (QStringList{"backups", "disk-refresh", "trash", "snapshots"}));
}

TEST_F(AppStateCleanup, BuildFoldersLeaveTheListByPath) {
    // Two build folders with the same display name, "node_modules in app".
    const ProjectJunk first = nodeModules(home("one/app/node_modules"), 10);
    const ProjectJunk second = nodeModules(home("two/app/node_modules"), 20);
    const ProjectJunk third = nodeModules(home("three/site/node_modules"), 30);
    // The test means something only if the names are equal: a list cleared by name would lose both
    // folders.
    ASSERT_EQ(CleanAction::project(first).name(), CleanAction::project(second).name());
    projectScan = [&](const QStringList&, const ScanCancellationPtr&,
                      const ProjectScanner::Progress&) {
        return ProjectScanResult{{third, second, first}, 3, false};
    };
    engine = [&](const CleanAction& action) {
        // The pointer is used unchecked because only project actions get this far; in the second
        // half, where a Docker action is asked for, the engine is not called.
        if (action.as<ProjectJunk>()->path == first.path)
            return item(action, 0, CleanupItem::Outcome::skipped,
                        {"Project marker is missing, so this is not treated as a build folder."});
        return item(action, 20);
    };
    AppState& s = make();
    s.scanProjects();
    drain();
    s.setSelectedProjects({first.path, second.path});
    s.clean({CleanAction::project(first), CleanAction::project(second)});
    drain();
    // The skipped folder was not cleaned, so it keeps its place; only the one reported as cleaned
    // goes. The selection is emptied either way.
    EXPECT_EQ(s.projects(), (QList<ProjectJunk>{third, first}));
    EXPECT_TRUE(s.selectedProjects().isEmpty());

    // With the process list unreadable nothing runs, and nothing leaves the list.
    running = std::nullopt;
    engineRan.clear();
    s.setSelectedProjects({third.path});
    s.clean({CleanAction::project(third), CleanAction::docker(DockerUsage{"/usr/bin/docker", 5})});
    drain();
    EXPECT_TRUE(engineRan.empty());
    ASSERT_TRUE(s.lastRecord());
    ASSERT_EQ(s.lastRecord()->items.size(), 2);
    for (const CleanupItem& i : s.lastRecord()->items) {
        EXPECT_EQ(i.outcome, CleanupItem::Outcome::skipped);
        EXPECT_EQ(i.notes, QStringList{"Process check unavailable; skipped"});
    }
    EXPECT_TRUE(s.showReport());
    EXPECT_EQ(s.projects(), (QList<ProjectJunk>{third, first}));
    EXPECT_TRUE(s.selectedProjects().isEmpty());
}

TEST_F(AppStateCleanup, EmptyOrSecondRequestsAreDropped) {
    AppState& s = make();
    // Nothing may change for an empty list: no flag, no status and no job, otherwise the user
    // would see a run that cleans nothing.
    s.clean({});
    EXPECT_FALSE(s.cleaning());
    EXPECT_TRUE(s.status().isEmpty());
    EXPECT_EQ(work.pending(), 0u);

    s.clean({CleanAction::thinSnapshots(1)});
    s.clean({CleanAction::cache(catalogTarget("npm"))});
    // Still one job: the npm request is dropped at the call, not queued behind the first.
    EXPECT_EQ(work.pending(), 1u);
    drain();
    EXPECT_EQ(engineRan, std::vector<QString>{"snapshots"});
    EXPECT_EQ(s.history().records().size(), 1);

    // A cache scan asked for during a cleanup is dropped; afterwards it runs.
    s.clean({CleanAction::thinSnapshots(1)});
    s.scanCaches();
    EXPECT_FALSE(s.scanningCaches());
    drain();
    s.scanCaches();
    EXPECT_TRUE(s.scanningCaches());
    drain();
}

TEST_F(AppStateCleanup, EmptyingTheTrashRemovesEveryEntryAndRecordsTheGain) {
    const QString trash = QStringLiteral(".local/share/Trash");
    // Target of the link made below. Emptying must remove the link itself and leave this file,
    // since following it would delete data outside the Trash.
    home.write("outside/precious", 100);
    struct Case {
        const char* label;
        qint64 before, after, bytes;
    };
    const Case cases[] = {
        {"space came back", 10 * GB, 12'500'000'000, 2'500'000'000},
        {"space did not grow", 10 * GB, 9 * GB, 0},
    };
    for (const Case& c : cases) {
        home.write(trash + "/files/report.pdf", 5000);
        home.write(trash + "/files/album/inner/photo.jpg", 3000);
        home.write(trash + "/info/report.pdf.trashinfo", 60);
        home.write(trash + "/expunged/leftover", 60);
        home.symlink(home("outside"), trash + "/files/link-to-outside");
        // The bytes e9 and ff are not valid UTF-8 here, so the name does not survive a trip
        // through QString. The file is therefore made with open() on the raw bytes, and the
        // emptying has to remove it all the same.
        const QByteArray odd = QFile::encodeName(home(trash + "/files")) + "/caf\xe9\xff.txt";
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);

        AppState& s = make();
        serviceLog.clear();
        freeReadings = {c.before, c.after};
        // Collects every call instead of the last result, so a completion called twice or not at
        // all is caught.
        std::vector<std::optional<QString>> completions;
        s.emptyTrash([&](std::optional<QString> failure) { completions.push_back(failure); });
        EXPECT_FALSE(s.cleaning());
        drain();

        ASSERT_EQ(completions.size(), 1u) << c.label;
        EXPECT_EQ(completions.front(), std::nullopt) << c.label;
        // Hidden and System are needed because QDir otherwise leaves out dot files and broken
        // links; without them a folder could pass as empty with entries still in it.
        for (const char* part : {"files", "info", "expunged"})
            EXPECT_TRUE(
                QDir(home(trash + "/" + part))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                << c.label << " " << part;
        EXPECT_TRUE(home.exists("outside/precious"));

        ASSERT_FALSE(s.history().records().isEmpty());
        // Newest first: in the second case the history still has the first case's record behind
        // this one.
        const CleanupRecord& record = s.history().records().first();
        EXPECT_EQ(record.automatic, std::nullopt);
        EXPECT_EQ(record.before, c.before);
        EXPECT_EQ(record.after, c.after);
        ASSERT_EQ(record.items.size(), 1);
        EXPECT_EQ(record.items.first().name, QStringLiteral("Emptied Trash"));
        // The amount is the growth of free space, not the size of the files: 12.5 GB after 10 GB
        // gives 2.5 GB, and 9 GB after 10 GB gives 0 instead of a negative number.
        EXPECT_EQ(record.items.first().bytes, c.bytes) << c.label;
        EXPECT_TRUE(record.items.first().notes.isEmpty());
        EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::cleaned);
        EXPECT_FALSE(s.lastRecord());
        EXPECT_FALSE(s.showReport());
        // The first disk refresh after launch also reads the snapshot state.
        EXPECT_EQ(serviceLog, (QStringList{"trash", "disk-refresh", "snapshots"})) << c.label;
        EXPECT_EQ(s.trash().bytes, SafeFS::measure(home.path(), trash).bytes);
    }
}

// The file manager's cache of folder sizes goes with the rest, so an emptied Trash measures
// nothing, and emptying it again, with nothing left to remove, records nothing.
TEST_F(AppStateCleanup, AnEmptiedTrashReadsAsEmptyAndASecondEmptyingRecordsNothing) {
    const QString trash = QStringLiteral(".local/share/Trash");
    home.write(trash + "/files/report.pdf", 5000);
    home.write(trash + "/info/report.pdf.trashinfo", 60);
    home.writeText(trash + "/directorysizes", "8192 1700000000 album\n");
    AppState& s = make();
    s.refreshTrash();
    drain();
    // Makes sure the Trash did measure something first; otherwise the zero further down would
    // prove nothing.
    ASSERT_GT(s.trash().bytes, 0);

    std::vector<std::optional<QString>> completions;
    const auto empty = [&] {
        s.emptyTrash([&](std::optional<QString> failure) { completions.push_back(failure); });
        drain();
    };
    empty();
    EXPECT_FALSE(home.exists(trash + "/directorysizes"));
    EXPECT_EQ(s.trash(), (Measurement{0, std::nullopt}));
    ASSERT_EQ(s.history().records().size(), 1);

    empty();
    ASSERT_EQ(completions.size(), 2u);
    // An empty Trash is a success, not a failure: the caller is answered without a message while
    // the history keeps its one record.
    EXPECT_EQ(completions.back(), std::nullopt);
    EXPECT_EQ(s.history().records().size(), 1);
    EXPECT_EQ(s.trash(), (Measurement{0, std::nullopt}));
}

// An emptying that the quit stopped is recorded with what it freed and says why it stopped.
TEST_F(AppStateCleanup, AnEmptyingStoppedByTheQuitIsRecordedAsPartial) {
    SafeFS::TrashEmptying stopped;
    stopped.removed = 3;
    stopped.stopped = true;
    // Replaces the emptying itself, so no file is touched and the amount comes from the two free
    // readings alone: 11 - 10 = 1 GB.
    emptyTrash = [&](const QString&, const QString&) { return stopped; };
    AppState& s = make();
    freeReadings = {10 * GB, 11 * GB};
    s.emptyTrash({});
    drain();
    ASSERT_EQ(s.history().records().size(), 1);
    const CleanupItem& item = s.history().records().first().items.first();
    EXPECT_EQ(item.outcome, CleanupItem::Outcome::partial);
    EXPECT_EQ(item.bytes, 1 * GB);
    EXPECT_EQ(item.notes, QStringList{QStringLiteral("Stopped when Veltry quit.")});
}

TEST_F(AppStateCleanup, FailedEmptyingReachesTheCallerAndLeavesNoRecord) {
    // A Trash whose files folder leads out of it through a link is refused, not followed.
    home.write("outside/precious", 100);
    home.write(".local/share/Trash/info/x.trashinfo", 10);
    home.symlink(home("outside"), ".local/share/Trash/files");
    AppState& s = make();
    std::vector<std::optional<QString>> completions;
    s.emptyTrash([&](std::optional<QString> failure) { completions.push_back(failure); });
    drain();
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_TRUE(completions.front());
    EXPECT_FALSE(completions.front()->isEmpty());
    EXPECT_TRUE(home.exists("outside/precious"));
    EXPECT_TRUE(s.history().records().isEmpty());
    // The Trash and the disk are read again after a failure too, so the figures shown do not rest
    // on the assumption that nothing changed.
    EXPECT_EQ(serviceLog, (QStringList{"trash", "disk-refresh", "snapshots"}));
}

// An emptying that freed part of the Trash is recorded with what it freed; the caller hears the
// first failure and how much is left.
TEST_F(AppStateCleanup, APartlyEmptiedTrashIsRecordedWithWhatItFreed) {
    struct Case {
        const char* label;
        SafeFS::TrashEmptying emptying;
        qint64 before, after;
        const char* failure;
        bool recorded;
    };
    // The first number is how many entries went, the second how many are left. One left gives
    // "item is", three give "items are", and none left gives the failure alone. Whether a record
    // is made depends on the first number: two entries gone are recorded although free space fell
    // from 10 to 9 GB, while a Trash with nothing gone is not.
    const Case cases[] = {
        {"one entry stays",
         {4, 1, QStringLiteral("mnt: Nested volume preserved.")},
         10 * GB,
         12 * GB,
         "mnt: Nested volume preserved. 1 item is still in the Trash.",
         true},
        {"several stay",
         {2, 3, QStringLiteral("locked: Permission denied")},
         10 * GB,
         9 * GB,
         "locked: Permission denied. 3 items are still in the Trash.",
         true},
        {"nothing could go",
         {0, 2, QStringLiteral("locked: Permission denied")},
         10 * GB,
         10 * GB,
         "locked: Permission denied. 2 items are still in the Trash.",
         false},
        {"the Trash could not be read",
         {0, 0, QStringLiteral("Too many levels of symbolic links")},
         10 * GB,
         10 * GB,
         "Too many levels of symbolic links",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(home("data/history.json"));
        emptyTrash = [&](const QString&, const QString&) { return c.emptying; };
        AppState& s = make();
        freeReadings = {c.before, c.after};
        std::vector<std::optional<QString>> completions;
        s.emptyTrash([&](std::optional<QString> failure) { completions.push_back(failure); });
        drain();

        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions.front(), QString::fromUtf8(c.failure));
        if (!c.recorded) {
            EXPECT_TRUE(s.history().records().isEmpty());
            continue;
        }
        ASSERT_EQ(s.history().records().size(), 1);
        const CleanupRecord& record = s.history().records().first();
        EXPECT_EQ(record.before, c.before);
        EXPECT_EQ(record.after, c.after);
        ASSERT_EQ(record.items.size(), 1);
        const CleanupItem& item = record.items.first();
        EXPECT_EQ(item.name, QStringLiteral("Emptied Trash"));
        EXPECT_EQ(item.bytes, std::max<qint64>(0, c.after - c.before));
        EXPECT_EQ(item.outcome, CleanupItem::Outcome::partial);
        EXPECT_EQ(item.notes, QStringList{QString::fromUtf8(c.failure)});
    }
}

// The emptying belongs to the state: one at a time, seen by everyone while it runs, and its end
// heard by whoever listens then.
TEST_F(AppStateCleanup, OneEmptyingAtATimeAndItsEndIsAnnounced) {
    int emptyings = 0;
    emptyTrash = [&](const QString&, const QString&) {
        ++emptyings;
        return SafeFS::TrashEmptying{0, 1, QStringLiteral("locked: Permission denied")};
    };
    AppState& s = make();
    QStringList order;
    QObject::connect(&s, &AppState::changed, [&](AppState::Field f) {
        if (f == AppState::Field::emptyingTrash)
            order << (s.emptyingTrash() ? QStringLiteral("emptying") : QStringLiteral("done"));
    });
    std::vector<std::optional<QString>> heard;
    QObject::connect(&s, &AppState::trashEmptied, [&](const std::optional<QString>& failure) {
        order << QStringLiteral("announced");
        heard.push_back(failure);
    });

    EXPECT_FALSE(s.emptyingTrash());
    s.emptyTrash([&](std::optional<QString>) { order << QStringLiteral("completion"); });
    EXPECT_TRUE(s.emptyingTrash());
    const std::size_t queued = work.pending();
    // A second request while the first runs starts nothing and is never answered.
    s.emptyTrash([&](std::optional<QString>) { order << QStringLiteral("second completion"); });
    EXPECT_EQ(work.pending(), queued);
    drain();

    EXPECT_EQ(emptyings, 1);
    EXPECT_FALSE(s.emptyingTrash());
    // The flag goes off first, then the caller's completion runs, then everyone else hears the
    // signal. So a listener that asks for another emptying at that point is not turned away by the
    // flag. The second request's completion does not appear, as that request was dropped.
    EXPECT_EQ(order, (QStringList{"emptying", "done", "completion", "announced"}));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front(),
              QStringLiteral("locked: Permission denied. 1 item is still in the Trash."));

    // Once it has ended, the next one starts, also without a completion.
    s.emptyTrash();
    EXPECT_TRUE(s.emptyingTrash());
    drain();
    EXPECT_EQ(emptyings, 2);
    EXPECT_EQ(heard.size(), 2u);
}
