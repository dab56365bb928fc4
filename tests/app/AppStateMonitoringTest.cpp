/*
 * Drives AppState's periodic work against a simulated clock, timers and queues, so that minutes
 * and hours pass without waiting. The tests share one pattern: set the figures or services the
 * fixture answers with, advance the timers or emit a system event, look at what is queued, then
 * drain and check the published state. Requests only queue work, so a figure changed before
 * drain() is the one the work reads. Settings, posted notifications and files belong to the
 * fixture and outlive a single AppState, which is why tests that call make() repeatedly reset them
 * between cases.
 */
#include "AppFixture.h"
#include "RefusedWrites.h"
#include "Units.h"

#include <QFile>

using AppStateMonitoring = AppFixture;

TEST_F(AppStateMonitoring, RefreshesEveryMinuteAndKeepsASampleEveryTenMinutes) {
    AppState& s = make();
    s.startMonitoring();
    // Set after startMonitoring() yet still the figure that gets published, because the first
    // refresh is only queued and reads the disk when drain() runs it.
    diskStatus = {40 * GB, 41 * GB, 500 * GB};
    drain();
    EXPECT_EQ(s.disk(), diskStatus);
    EXPECT_EQ(s.swap(), 1234);
    ASSERT_EQ(s.samples().size(), 1);
    EXPECT_EQ(s.samples().first(), (FreeSample{clock.now(), 40 * GB}));

    timers.advance(59);
    EXPECT_EQ(work.pending(), 0u);
    timers.advance(1);
    EXPECT_EQ(work.pending(), 1u); // one refresh per tick
    drain();
    EXPECT_EQ(s.samples().size(), 1); // less than 600 s after the last sample

    diskStatus.free = 39 * GB;
    // With the 60 s already advanced this makes exactly 600 s since the first sample. The
    // ten-minute spacing is therefore inclusive: a sample is due at 600 s, not just after it.
    timers.advance(540);
    drain();
    ASSERT_EQ(s.samples().size(), 2);
    EXPECT_EQ(s.samples().last().free, 39 * GB);

    // A volume the system could not describe gives no sample and no alert.
    diskStatus = {0, 0, 0};
    timers.advance(600);
    drain();
    EXPECT_EQ(s.samples().size(), 2);
    EXPECT_EQ(s.spaceHistory().samples().size(), 2);
    EXPECT_FALSE(s.lowSpace());
    EXPECT_TRUE(notifier.posted.empty());
}

// A second start must add neither a second timer nor a second set of event handlers. Duplicates
// would show up as two pending refreshes after one tick or one wake-up, or as repeated names in
// the service log after activation.
TEST_F(AppStateMonitoring, StartingTwiceKeepsOneTimerAndOneSetOfObservers) {
    AppState& s = make();
    s.startMonitoring();
    s.startMonitoring();
    drain();
    timers.advance(60);
    EXPECT_EQ(work.pending(), 1u);
    drain();
    emit events.woke();
    EXPECT_EQ(work.pending(), 1u);
    drain();

    serviceLog.clear();
    grantFullDiskAccess();
    emit events.becameActive();
    drain();
    EXPECT_EQ(serviceLog, (QStringList{"trash", "backups", "caches"}));
}

// One AppState lives through the whole table because the latch is state carried from step to step.
// A low figure notifies once and latches; only a figure above the threshold plus 2 GB, seen while
// alerts are on, arms it again. Reordering or removing a step changes what the later ones mean.
TEST_F(AppStateMonitoring, LowSpaceLatchOverASeriesOfFreeValues) {
    struct Step {
        qint64 free;
        bool alerts;
        bool notifies;
        // Defaults to a volume with valid figures, so only the step that needs a total of 0 has to
        // name it.
        qint64 total = 500 * GB;
    };
    // Threshold 15 GB; re-armed only above 17 GB.
    const Step steps[] = {
        {20 * GB, true, false},
        {15 * GB, true, false},    // equal is not below
        {15 * GB - 1, true, true}, // fires
        {14 * GB, true, false},    // latched
        {16 * GB, true, false},    // above the threshold, below the margin
        {14 * GB, true, false},
        {17 * GB, true, false}, // exactly threshold + 2 GB does not re-arm
        {14 * GB, true, false},
        {17 * GB + 1, true, false}, // re-armed
        {14 * GB, true, true},      // fires again
        {30 * GB, false, false},    // alerts off: no re-arm
        {14 * GB, true, false},     // so still latched
        {18 * GB, true, false},     // re-armed
        {1 * GB, true, false, 0},   // no figures: nothing, latch untouched
        {14 * GB, true, true},
    };
    AppState& s = make();
    std::size_t expected = 0;
    int index = 0;
    for (const Step& step : steps) {
        settings.setValue("lowSpaceAlerts", step.alerts);
        diskStatus = {step.free, step.free, step.total};
        s.refreshDisk();
        drain();
        if (step.notifies) ++expected;
        // Compares the running total, not just whether something was posted, so a notification
        // that is missing or surplus is caught at the step where it happens.
        EXPECT_EQ(notifier.posted.size(), expected) << "step " << index;
        ++index;
    }
    ASSERT_FALSE(notifier.posted.empty());
    EXPECT_EQ(notifier.posted.back(),
              (Notification{"low-space", "Your computer is running low on space",
                            "14 GB left. Open Veltry to see what can be safely cleared.", true}));

    // A stored threshold of 0 means one gigabyte.
    settings.setValue("lowSpaceThresholdGB", 0);
    // A new AppState starts with the latch open, whatever state the previous one ended in. The
    // notifier is shared, so its earlier posts are cleared before counting.
    AppState& fresh = make();
    notifier.posted.clear();
    // With the threshold raised from 0 to 1 GB, the first value equals it and stays silent, while
    // one byte less notifies. The 999,999,999 bytes left are rounded in the message, which still
    // reads 1 GB.
    for (const qint64 free : {GB, GB - 1}) {
        diskStatus = {free, free, 500 * GB};
        fresh.refreshDisk();
        drain();
    }
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_TRUE(notifier.posted.front().body.startsWith("1 GB left."))
        << notifier.posted.front().body.toStdString();
}

// With 10 GB free, under the default threshold of 15 GB, each refresh must either start an
// automatic cleanup or post the low-space notification, never both. A cleanup needs the switch on,
// no user cleanup running and at least 21600 s (six hours) since the last one. A date in the
// future blocks it, while a value that is not a date counts as none.
TEST_F(AppStateMonitoring, AutomaticCleanupConditions) {
    struct Case {
        const char* label;
        bool enabled;
        QVariant lastAutoClean; // seconds ago as a number, or a stored value of another type
        bool userCleanupRunning;
        bool cleans;
    };
    const Case cases[] = {
        {"no date", true, QVariant(), false, true},
        {"21599 s ago", true, 21599.0, false, false},
        {"21600 s ago", true, 21600.0, false, true},
        {"in the future", true, -100.0, false, false},
        {"stored as text", true, QStringLiteral("2020-01-01T00:00:00Z"), false, true},
        {"switched off", false, QVariant(), false, false},
        {"user cleanup running", true, QVariant(), true, false},
    };
    for (const Case& c : cases) {
        settings.setValue("autoCleanBelowThreshold", c.enabled);
        // Both settings outlive the AppState of a case, and a cleanup stores its own time, so
        // without this the "no date" case would inherit the time left by an earlier one.
        settings.remove("lastAutoClean");
        diskStatus = {10 * GB, 10 * GB, 500 * GB};
        AppState& s = make();
        QVariant stored;
        // The numeric type separates ages from literal values. An age of 21599.0 becomes a date
        // 21,599,000 ms before now, and -100.0 becomes one 100 s ahead, while text is stored
        // unchanged.
        if (c.lastAutoClean.typeId() == QMetaType::Double)
            stored = clock.now().addMSecs(static_cast<qint64>(-c.lastAutoClean.toDouble() * 1000));
        else
            stored = c.lastAutoClean;
        if (stored.isValid()) settings.setValue("lastAutoClean", stored);
        notifier.posted.clear();

        // The refresh must be queued before the user's cleanup: runOne() then executes just the
        // disk reading, and the decision is made while that cleanup is still waiting.
        s.refreshDisk();
        if (c.userCleanupRunning) s.clean({CleanAction::thinSnapshots(1)});
        ASSERT_TRUE(work.runOne()); // the disk reading only
        main.drain();               // its main-thread half, while the cleanup still waits

        // The time is stored when the automatic cleanup starts, not when it ends, so it can be
        // checked before the final drain(). No case stores the current time beforehand, so
        // equality shows that a cleanup began.
        const bool started = settings.value("lastAutoClean") == QVariant(clock.now());
        EXPECT_EQ(started, c.cleans) << c.label;
        EXPECT_EQ(notifier.posted.size(), c.cleans ? 0u : 1u) << c.label;
        if (!c.cleans && !notifier.posted.empty()) {
            EXPECT_EQ(notifier.posted.front().identifier, QStringLiteral("low-space")) << c.label;
        }
        drain();
    }
}

// A snapshot is due when the app has been up for more than 170 s and the newest one is more than
// 72000 s (20 hours) old or missing. Both limits are strict, as the pairs half a second apart
// show.
TEST_F(AppStateMonitoring, FolderSnapshotsWhenDue) {
    struct Case {
        const char* label;
        std::optional<double> newestAge;
        double uptime;
        bool takes;
    };
    const Case cases[] = {
        {"none yet, 170 s up", std::nullopt, 170, false},
        {"none yet, 170.5 s up", std::nullopt, 170.5, true},
        {"newest exactly 72000 s old", 72000, 1000, false},
        {"newest 72000.5 s old", 72000.5, 1000, true},
        {"newest old but only 100 s up", 100'000, 100, false},
    };
    for (const Case& c : cases) {
        QFile::remove(home("data/folder-snapshots.json")); // each case starts with none
        AppState& s = make();
        drain(); // the stores are read
        // Uptime counts from the construction of the AppState, so the clock moves after make().
        // The age of the newest snapshot is worked out after this step, otherwise the uptime would
        // be added to it.
        clock.advance(c.uptime);
        if (c.newestAge)
            s.spaceHistory().add(SizeSnapshot{
                clock.now().addMSecs(static_cast<qint64>(-*c.newestAge * 1000)), 1, true, {}});
        s.takeSnapshotIfDue();
        EXPECT_EQ(s.snapshotting(), c.takes) << c.label;
        drain();
    }
}

// The second request is dropped while the first is pending. Free space and time change while the
// job waits, and the snapshot carries the later values, so they are taken when the job runs and
// not when it was requested.
TEST_F(AppStateMonitoring, FolderSnapshotIsTakenOnceAtATime) {
    AppState& s = make();
    drain(); // the stores are read
    s.takeSnapshot();
    s.takeSnapshot();
    EXPECT_TRUE(s.snapshotting());
    EXPECT_EQ(background.pending(), 1u);
    diskStatus.free = 42 * GB;
    clock.advance(5);
    drain();
    EXPECT_FALSE(s.snapshotting());
    EXPECT_EQ(s.snapshotCount(), 1);
    const QList<SizeSnapshot> kept = s.spaceHistory().snapshots();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first(), (SizeSnapshot{clock.now(), 42 * GB, false, {{"Library", 5'000'000}}}));
}

// The delayed check fires 180 s after monitoring starts, beyond the 170 s of uptime a snapshot
// needs. It must not wait behind the disk refreshes piling up in the work queue, so nothing is
// drained before the check.
TEST_F(AppStateMonitoring, DelayedSnapshotCheckRunsEvenWhileTheQueueIsBusy) {
    AppState& s = make();
    s.startMonitoring();
    drain();
    // The minute ticks only queue disk refreshes, which this test never runs.
    timers.advance(179.9);
    EXPECT_FALSE(s.snapshotting());
    timers.advance(0.1);
    EXPECT_TRUE(s.snapshotting());
    drain();
    EXPECT_EQ(s.snapshotCount(), 1);
}

// Disk refreshes also re-read the snapshot state, but only when more than 1800 s have passed since
// the last reading; at exactly 1800 s they leave it alone.
TEST_F(AppStateMonitoring, SnapshotStateIsRefreshedAfterHalfAnHour) {
    AppState& s = make();
    const auto refreshes = [&] { return serviceLog.count("snapshots"); };
    s.refreshDisk();
    drain();
    EXPECT_EQ(refreshes(), 1); // the first refresh after launch always reads it
    clock.advance(1800);
    s.refreshDisk();
    drain();
    EXPECT_EQ(refreshes(), 1);
    clock.advance(0.5);
    s.refreshDisk();
    drain();
    EXPECT_EQ(refreshes(), 2);
}

// Activation probes Full Disk Access again and acts only on a change. Gaining access starts the
// scans of trash, backups and caches, which can now see more; losing it updates the flag and
// queues nothing. The flag itself changes at once, before any work runs.
TEST_F(AppStateMonitoring, BecomingActiveFollowsFullDiskAccess) {
    AppState& s = make();
    s.startMonitoring();
    drain();
    serviceLog.clear();

    emit events.becameActive(); // unchanged
    EXPECT_EQ(work.pending(), 0u);
    EXPECT_FALSE(s.fullDiskAccess());

    grantFullDiskAccess();
    emit events.becameActive();
    EXPECT_TRUE(s.fullDiskAccess());
    drain();
    EXPECT_EQ(serviceLog, (QStringList{"trash", "backups", "caches"}));

    serviceLog.clear();
    // The probe depends on being able to open this file, so deleting it makes access look
    // withdrawn.
    ASSERT_TRUE(QFile::remove(home("Library/Application Support/com.apple.TCC/TCC.db")));
    emit events.becameActive();
    EXPECT_FALSE(s.fullDiskAccess());
    EXPECT_EQ(work.pending(), 0u);
}

TEST_F(AppStateMonitoring, MountedVolumeRereadsSnapshotsOnlyForAWaitingBackupDisk) {
    // Rounded to whole seconds, the precision of a snapshot's stamp. At 200,000 s the snapshot is
    // well over a day old and so counts as stuck.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(clock.now().toSecsSinceEpoch() - 200'000);
    scriptLocalSnapshot(old, false);
    AppState& s = make();
    s.startMonitoring();
    drain();
    ASSERT_EQ(s.stuckSnapshots().size(), 1);
    EXPECT_EQ(s.stuckSnapshots().first().fixes.first().kind(), SnapshotFix::Kind::deleteSnapshot);
    emit events.volumeMounted();
    EXPECT_EQ(work.pending(), 0u);

    // The flag changes the first suggested fix from deleting the snapshot to plugging in the
    // backup disk. Only in that state can a mounted volume alter the diagnosis, so only then does
    // the event cause a re-read.
    scriptLocalSnapshot(old, true);
    s.refreshSnapshots();
    drain();
    ASSERT_EQ(s.stuckSnapshots().size(), 1);
    ASSERT_EQ(s.stuckSnapshots().first().fixes.first().kind(), SnapshotFix::Kind::plugInDisk);
    serviceLog.clear();
    emit events.volumeMounted();
    drain();
    EXPECT_EQ(serviceLog, QStringList{"snapshots"});
}

// Refused writes must stay pending in memory and be tried again on the minute tick until the
// folders accept them. The folders are created first and blocked only after the stores have been
// read, so that only writing fails.
TEST_F(AppStateMonitoring, WritesAFullDiskRefusedReachTheFilesAtTheNextTick) {
    home.mkdir("config");
    home.mkdir("data");
    const QString file = home("config/settings.ini");
    Settings stored(std::make_unique<QSettings>(file, QSettings::IniFormat));
    AppEnvironment env = environment();
    env.settings = &stored;
    // Declared after the settings it points to, so it is destroyed before them.
    AppState s(env);
    drain(); // the stores are read
    ASSERT_TRUE(blockFolder(home("config")));
    ASSERT_TRUE(blockFolder(home("data")));

    // A setting, a free-space sample, a folder-size snapshot and a cleanup's record.
    stored.setValue("staleProjectDays", 45);
    s.startMonitoring();
    s.takeSnapshot();
    for (const Target& t : Catalog::targets())
        if (t.id == QLatin1String("yarn")) s.clean({CleanAction::cache(t)});
    drain();
    EXPECT_TRUE(stored.writesPending());
    EXPECT_TRUE(s.spaceHistory().writesPending());
    EXPECT_TRUE(s.history().writesPending());
    ASSERT_EQ(s.history().records().size(), 1);

    // Still refused a minute later; accepted the minute after.
    timers.advance(60);
    drain();
    EXPECT_TRUE(stored.writesPending());
    EXPECT_TRUE(s.history().writesPending());
    ASSERT_TRUE(blockFolder(home("config"), false));
    ASSERT_TRUE(blockFolder(home("data"), false));
    EXPECT_FALSE(home.exists("data/history.json"));
    timers.advance(60);
    drain();
    EXPECT_FALSE(stored.writesPending());
    EXPECT_FALSE(s.spaceHistory().writesPending());
    EXPECT_FALSE(s.history().writesPending());

    // Reads through new objects, so the comparison covers what reached the files and not what the
    // running stores hold in memory.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("staleProjectDays").toInt(), 45);
    EXPECT_EQ(HistoryStore(home("data")).records(), s.history().records());
    SpaceHistoryStore kept(home("data"), clock);
    EXPECT_EQ(kept.samples(), s.spaceHistory().samples());
    EXPECT_EQ(kept.snapshots().size(), 1);
}
