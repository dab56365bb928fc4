/*
 * Drives the automatic cleanup that starts when a disk reading finds too little free space, with
 * the fixture supplying the readings, the clock, the engine and the notifier. refreshDisk() puts a
 * reading on the work queue, its result arrives through the main queue, and there the state
 * decides whether to queue a cleanup or to warn; drain() runs both queues. Tests that look at a
 * moment in between step work and main by hand. Loops share one fixture, so they clear what the
 * case before left, above all the date of the last cleanup.
 */
#include "AppFixture.h"
#include "RefusedWrites.h"
#include "Units.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using AppStateAutoClean = AppFixture;

namespace {
const char* const mailDownloads =
    "Library/Containers/com.apple.mail/Data/Library/Mail Downloads/a.pdf";
} // namespace

TEST_F(AppStateAutoClean, NotificationTextsOnBothSidesOfTheGap) {
    // A snapshot from Jan 10, 2027, five days before the fixture's clock.
    const QDateTime snapshotDate(QDate(2027, 1, 10), QTime(9, 30, 0));
    // Which local snapshot the machine holds: none, one from an hour ago, or a stuck one.
    enum class Snapshot { none, fresh, stuck };
    struct Case {
        const char* label;
        qint64 removed, before, after;
        Snapshot snapshot;
        const char* identifier;
        const char* body;
        QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates);
    };
    // The text turns on the gap between what was removed and what free space gained. In the second
    // row 3 GB went and free space rose from 5 to 7 GB, a gap of 1 GB, which still reads as freed.
    // With a rise to only 6 GB the gap is 2 GB, and the text must say what holds the rest. Where
    // free space shrank, 0.5 GB removed and 0.2 GB lost make 0.7 GB, so that reads as freed too.
    const Case cases[] = {
        {"freed what it removed", 500 * MB, 5 * GB, 5'500'000'000, Snapshot::none, "auto-clean",
         "Freed 500 MB of caches. You now have 5.5 GB free."},
        {"gap of exactly 1 GB", 3 * GB, 5 * GB, 7 * GB, Snapshot::stuck, "auto-clean",
         "Freed 3 GB of caches. You now have 7 GB free."},
        {"snapshots hold the rest", 3 * GB, 5 * GB, 6 * GB, Snapshot::fresh, "auto-clean",
         "Removed 3 GB of caches. macOS frees it as Time Machine's local snapshots expire."},
        // Without snapshots, programs with files still open are what holds the space.
        {"no snapshots here", 3 * GB, 5 * GB, 6 * GB, Snapshot::none, "auto-clean",
         "Removed 3 GB of caches. Programs that still have some of those files open keep their "
         "space until they close them."},
        {"a stuck snapshot holds it", 3 * GB, 5 * GB, 6 * GB, Snapshot::stuck, "stuck-snapshot",
         "Removed 3 GB of caches, but a Time Machine snapshot from Jan 10, 2027 is holding the "
         "space. Open Veltry to fix it."},
        {"free space shrank", 500 * MB, 5 * GB, 4'800'000'000, Snapshot::stuck, "auto-clean",
         "Freed 500 MB of caches. You now have 4.8 GB free."},
        // The snapshot's date reads in the user's own order and month names.
        {"a stuck snapshot, in German", 3 * GB, 5 * GB, 6 * GB, Snapshot::stuck, "stuck-snapshot",
         "Removed 3 GB of caches, but a Time Machine snapshot from 10. Jan. 2027 is holding the "
         "space. Open Veltry to fix it.",
         QLocale(QLocale::German, QLocale::Germany)},
    };
    // The default locale belongs to the whole process, so it is saved here and put back after the
    // loop for the tests that follow.
    const QLocale saved;
    home.write(".npm/_cacache/index-v5/entry", 30'000);
    home.write(mailDownloads, 30'000); // needs Full Disk Access, which is not granted
    settings.setValue("autoCleanBelowThreshold", true);
    settings.setValue("lowSpaceAlerts", false); // only the cleanup's own notification here
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        commands.answers.clear();
        if (c.snapshot == Snapshot::stuck) scriptLocalSnapshot(snapshotDate);
        if (c.snapshot == Snapshot::fresh) scriptLocalSnapshot(clock.now().addSecs(-3600));
        // The clock stands still between cases, so without this the previous case's cleanup would
        // count as recent and hold this one off.
        settings.remove("lastAutoClean");
        QFile::remove(home("data/history.json"));
        engine = [&](const CleanAction& action) {
            return CleanupItem{
                QUuid::createUuid(), action.name(), c.removed, {}, CleanupItem::Outcome::partial};
        };
        engineRan.clear();
        notifier.posted.clear();
        diskStatus = {c.before, c.before, 500 * GB};
        AppState& s = make();
        // The snapshots must be known before the disk reading starts the cleanup, since the
        // notification's text and identifier depend on them.
        s.refreshSnapshots();
        drain();
        ASSERT_EQ(s.oldestStuckSnapshot().has_value(), c.snapshot == Snapshot::stuck) << c.label;
        serviceLog.clear();

        // One reading for the refresh that triggers the cleanup, then one at the start and one at
        // the end of the run.
        freeReadings = {c.before, c.before, c.after};
        s.refreshDisk();
        drain();

        EXPECT_EQ(engineRan, std::vector<QString>{"cache:npm"}) << c.label;
        ASSERT_EQ(s.history().records().size(), 1) << c.label;
        const CleanupRecord& record = s.history().records().first();
        EXPECT_EQ(record.automatic, true);
        EXPECT_EQ(record.before, c.before);
        EXPECT_EQ(record.after, c.after);
        // An automatic run is kept in the history only: it sets no last record and shows no
        // report.
        EXPECT_FALSE(s.lastRecord());
        EXPECT_FALSE(s.showReport());
        EXPECT_FALSE(s.cleaning());
        EXPECT_FALSE(s.busy());
        // Then the disk and the caches are read again, and nothing else.
        EXPECT_EQ(serviceLog, (QStringList{"disk-refresh", "disk-refresh", "caches"})) << c.label;
        ASSERT_EQ(notifier.posted.size(), 1u) << c.label;
        EXPECT_EQ(notifier.posted.front(),
                  (Notification{c.identifier, "Veltry cleaned up automatically", c.body, false}))
            << c.label;
    }
    QLocale::setDefault(saved);
}

TEST_F(AppStateAutoClean, ProtectedCachesOnlyWithFullDiskAccessAndBusyFollowsTheRun) {
    home.write(".npm/_cacache/index-v5/entry", 30'000);
    home.write(mailDownloads, 30'000);
    grantFullDiskAccess();
    settings.setValue("autoCleanBelowThreshold", true);
    diskStatus = {5 * GB, 5 * GB, 500 * GB};
    AppState& s = make();
    QSignalSpy spy(&s, &AppState::changed);
    s.refreshDisk();
    // Draining each queue once stops halfway: the reading has arrived and the cleanup is queued
    // but has not run, so busy is already true.
    work.drain();
    main.drain();
    EXPECT_TRUE(s.busy());
    // The date is stored when the cleanup starts, not when it ends, so a run cut short still
    // counts against the six hours.
    EXPECT_EQ(settings.value("lastAutoClean"), QVariant(clock.now()));
    const auto busyAnnounced = [&] {
        int n = 0;
        for (const auto& args : spy)
            n += args.at(0).value<AppState::Field>() == AppState::Field::busy;
        return n;
    };
    EXPECT_EQ(busyAnnounced(), 1);
    drain();
    EXPECT_FALSE(s.busy());
    EXPECT_GE(busyAnnounced(), 2);
    EXPECT_EQ(engineRan, (std::vector<QString>{"cache:npm", "cache:mail-downloads"}));
}

TEST_F(AppStateAutoClean, NothingToCleanFallsBackToTheAlert) {
    struct Case {
        const char* label;
        // Holds nullopt when the list of processes cannot be read. That differs from an empty
        // list: nothing is known to be closed, so no cache may be cleaned.
        std::optional<QStringList> running;
        bool cacheHoldsFiles;
    };
    const Case cases[] = {
        {"no cache holds anything", QStringList{}, false},
        {"the only cache belongs to a running app", QStringList{"/usr/bin/yarn"}, true},
        {"the process list cannot be read", std::nullopt, true},
    };
    for (const Case& c : cases) {
        if (c.cacheHoldsFiles)
            home.write(".cache/yarn/v6/pkg", 30'000);
        else
            QDir(home(".cache/yarn")).removeRecursively();
        running = c.running;
        settings.remove("lastAutoClean");
        // With cleaning off the first refresh posts the plain alert; turning it on afterwards
        // makes the second refresh try a cleanup with the latch already set.
        settings.setValue("autoCleanBelowThreshold", false);
        QFile::remove(home("data/history.json"));
        notifier.posted.clear();
        diskStatus = {5 * GB, 5 * GB, 500 * GB};
        AppState& s = make();

        // The alert has fired already, so the latch is set.
        s.refreshDisk();
        drain();
        ASSERT_EQ(notifier.posted.size(), 1u) << c.label;

        settings.setValue("autoCleanBelowThreshold", true);
        s.refreshDisk();
        drain();
        // An attempt that finds nothing to clean stores its date too, so it holds off the next one
        // just as a real cleanup does.
        EXPECT_EQ(settings.value("lastAutoClean"), QVariant(clock.now())) << c.label;
        EXPECT_TRUE(engineRan.empty()) << c.label;
        EXPECT_TRUE(s.history().records().isEmpty()) << c.label;
        ASSERT_EQ(notifier.posted.size(), 2u) << c.label; // re-armed and notified at once
        EXPECT_EQ(notifier.posted.back().identifier, QStringLiteral("low-space")) << c.label;
        EXPECT_FALSE(s.busy()) << c.label;
    }
}

TEST_F(AppStateAutoClean, ASecondEvaluationDuringTheRunStartsNothing) {
    home.write(".npm/_cacache/index-v5/entry", 30'000);
    settings.setValue("autoCleanBelowThreshold", true);
    settings.setValue("lowSpaceAlerts", false);
    diskStatus = {5 * GB, 5 * GB, 500 * GB};
    AppState& s = make();
    // Both refreshes are asked for before either is read, so both results find the disk low; only
    // the first may start a cleanup.
    s.refreshDisk();
    s.refreshDisk();
    work.drain(); // both disk readings, before the cleanup is queued
    main.drain(); // the first starts the cleanup, the second finds it running
    drain();
    EXPECT_EQ(engineRan, std::vector<QString>{"cache:npm"});
    EXPECT_EQ(s.history().records().size(), 1);
    // Right after the run the last cleanup is recent, so the minute tick only warns.
    settings.setValue("lowSpaceAlerts", true);
    // 21,599 seconds is one second short of six hours (6 x 3,600 = 21,600), so the pause must
    // still hold here.
    clock.advance(21599);
    s.refreshDisk();
    drain();
    EXPECT_EQ(engineRan.size(), 1u);
    ASSERT_FALSE(notifier.posted.empty());
    EXPECT_EQ(notifier.posted.back().identifier, QStringLiteral("low-space"));
}

TEST_F(AppStateAutoClean, EachActionChecksTheProcessesAgain) {
    struct Case {
        const char* label;
        std::optional<QStringList> atTheAction;
        const char* note;
    };
    const Case cases[] = {
        {"npm started meanwhile", QStringList{"/usr/local/bin/npm"},
         "In use: npm. Quit these apps and scan again."},
        {"the list became unreadable", std::nullopt, "Process check unavailable; skipped"},
    };
    home.write(".npm/_cacache/index-v5/entry", 30'000);
    settings.setValue("autoCleanBelowThreshold", true);
    settings.setValue("lowSpaceAlerts", false);
    for (const Case& c : cases) {
        settings.remove("lastAutoClean");
        QFile::remove(home("data/history.json"));
        notifier.posted.clear();
        diskStatus = {5 * GB, 5 * GB, 500 * GB};
        AppState& s = make();
        s.refreshDisk();
        // Exactly one job runs, the disk reading, so that the process readings can be swapped in
        // before the cleanup takes its first one.
        work.runOne();
        main.drain();                                     // the cleanup is queued
        processReadings = {QStringList{}, c.atTheAction}; // the selection, then the action's check
        drain();
        // npm passed the selection with an empty process list and then failed the check made just
        // before the action. The run still ends with a record and a notification; its skipped item
        // of 0 bytes reads as Zero KB.
        EXPECT_TRUE(engineRan.empty()) << c.label;
        ASSERT_EQ(s.history().records().size(), 1) << c.label;
        const CleanupRecord& record = s.history().records().first();
        ASSERT_EQ(record.items.size(), 1);
        EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::skipped);
        EXPECT_EQ(record.items.first().bytes, 0);
        EXPECT_EQ(record.items.first().notes, QStringList{c.note}) << c.label;
        ASSERT_EQ(notifier.posted.size(), 1u);
        EXPECT_TRUE(notifier.posted.front().body.startsWith("Freed Zero KB of caches."))
            << notifier.posted.front().body.toStdString();
    }
}

TEST_F(AppStateAutoClean, ARefusedSettingsWriteStillHoldsTheCleanupOffForSixHoursAfterARestart) {
    struct Case {
        const char* label;
        bool atQuit; // the folder accepts only at the quit; else a minute later
    };
    home.write(".npm/_cacache/index-v5/entry", 30'000);
    home.mkdir("config");
    const QString file = home("config/settings.ini");
    diskStatus = {5 * GB, 5 * GB, 500 * GB};
    for (const Case& c : {Case{"the next minute", false}, Case{"at the quit", true}}) {
        SCOPED_TRACE(c.label);
        QFile::remove(file);
        {
            // The scope ends the QSettings object, which writes its values to the file before
            // Settings opens it and before the folder is blocked.
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue("autoCleanBelowThreshold", true);
        }
        engineRan.clear();
        notifier.posted.clear();
        const QDateTime cleanedAt = clock.now();
        // The disk is full when the automatic cleanup runs: its date stays in memory.
        {
            // Declared before the state that points to it, so it is destroyed after it; in the
            // second case that is its last chance to write the pending date.
            Settings stored(std::make_unique<QSettings>(file, QSettings::IniFormat));
            AppEnvironment env = environment();
            env.settings = &stored;
            AppState s(env);
            ASSERT_TRUE(blockFolder(home("config")));
            s.startMonitoring();
            drain();
            ASSERT_EQ(engineRan, std::vector<QString>{"cache:npm"});
            EXPECT_TRUE(stored.writesPending());

            ASSERT_TRUE(blockFolder(home("config"), false));
            // A folder that accepts writes again changes nothing by itself: the date reaches the
            // file with the minute's timer or, in the other case, when this scope closes.
            EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains("lastAutoClean"));
            if (!c.atQuit) {
                timers.advance(60);
                drain();
                EXPECT_FALSE(stored.writesPending());
                EXPECT_TRUE(QSettings(file, QSettings::IniFormat).contains("lastAutoClean"));
            }
        }
        // Restarted, still below the threshold: a warning, not a second cleanup.
        clock.advance(53);
        Settings stored(std::make_unique<QSettings>(file, QSettings::IniFormat));
        // The stored value is the time of the cleanup, not of the late write, so the six hours
        // count from the right moment.
        EXPECT_EQ(stored.value("lastAutoClean"), QVariant(cleanedAt));
        AppEnvironment env = environment();
        env.settings = &stored;
        AppState s(env);
        s.startMonitoring();
        drain();
        EXPECT_EQ(engineRan.size(), 1u);
        ASSERT_FALSE(notifier.posted.empty());
        EXPECT_EQ(notifier.posted.back().identifier, QStringLiteral("low-space"));
    }
}
