/*
 * Runs the two snapshot actions of AppState, removing a local snapshot and starting a backup, with
 * scripted answers in place of the real tmutil. Both move a single SnapshotTask value: removal
 * goes from Deleting through Measuring to Done, a backup stays in BackingUp until it returns to
 * Idle, and either can end in Failed. After a successful start a poll fires every 10 s and queues
 * one reading, so the tests alternate timers.advance(10) with drain(). Neither action starts
 * unless the task is Idle.
 */
#include "AppFixture.h"
#include "Units.h"

using AppStateSnapshotActions = AppFixture;

namespace {
const QString stamp = QStringLiteral("2026-12-01-101500");
// Scripted answers are looked up by the executable and its first argument, joined by a space.
// Further arguments, such as the stamp, are not part of the key and have to be checked on the
// recorded call.
const QString removeKey = QStringLiteral("/usr/bin/tmutil deletelocalsnapshots");
const QString backupKey = QStringLiteral("/usr/bin/tmutil startbackup");
const QString statusKey = QStringLiteral("/usr/bin/tmutil status");

// The date stays fixed even when a test passes a malformed stamp, so a rejection can only come
// from the stamp text.
SnapshotDiagnosis diagnosis(const QString& snapshotStamp = stamp) {
    SnapshotDiagnosis d;
    d.snapshot = {snapshotStamp, QDateTime(QDate(2026, 12, 1), QTime(10, 15, 0))};
    d.age = 200'000;
    d.fixes = {SnapshotFix::deleteSnapshot()};
    return d;
}

// Keeps overwriting the match, so the latest call wins; null means the command never ran. The
// result points into the runner's own list, so use it before that list changes.
const ScriptedRunner::Call* lastCall(const ScriptedRunner& runner, const QString& key) {
    const ScriptedRunner::Call* found = nullptr;
    for (const auto& call : runner.calls)
        if (call.executable + ' ' + call.arguments.value(0) == key) found = &call;
    return found;
}

QString statusReport(bool running) {
    return QStringLiteral("Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n"
                          "    Running = %1;\n}\n")
        .arg(running ? 1 : 0);
}
} // namespace

// The watch ends after two successive moves of less than 50 MB, or after twelve readings (two
// minutes). Free space that never leaves the starting figure does not count as settled, so that
// case uses all twelve. With readings of 1, 1, 2, 2 and 2 GB, the jump to 2 GB cancels the first
// quiet reading, and two more quiet ones are needed.
TEST_F(AppStateSnapshotActions, RemovalWatchesTheFreedSpaceUntilItSettles) {
    const qint64 before = 20 * GB;
    struct Case {
        const char* label;
        std::vector<qint64> readings; // free bytes above `before`, one per 10 s
        qint64 bytes;                 // what the record counts when the watch ends
    };
    const Case cases[] = {
        {"nothing comes back", std::vector<qint64>(12, 0), 0},
        {"comes back, then settles",
         {2 * GB, 2 * GB + 10 * MB, 2 * GB + 20 * MB},
         2 * GB + 20 * MB},
        {"keeps moving",
         {1 * GB, 2 * GB, 3 * GB, 4 * GB, 5 * GB, 6 * GB, 7 * GB, 8 * GB, 9 * GB, 10 * GB, 11 * GB,
          12 * GB},
         12 * GB},
        {"settles once, moves again, then settles", {GB, GB, 2 * GB, 2 * GB, 2 * GB}, 2 * GB},
        {"a move of exactly 50 MB is not settled",
         {GB, GB + 50 * MB, GB + 50 * MB + 49'999'999, GB + 100 * MB - 1},
         GB + 100 * MB - 1},
        {"falls below the figure before", {-GB, -GB, -GB}, 0},
    };
    for (const Case& c : cases) {
        // The history file outlives each AppState; left in place, it would add earlier cases'
        // records to the single one expected below.
        QFile::remove(home("data/history.json"));
        commands.answers[removeKey] =
            CommandResult{0, "Deleted local snapshot '2026-12-01-101500'", false};
        diskStatus = {before, before, 500 * GB};
        AppState& s = make();
        s.deleteSnapshot(diagnosis());
        EXPECT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::Deleting{stamp}));
        drain();
        const auto* call = lastCall(commands, removeKey);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->arguments, (QStringList{"deletelocalsnapshots", stamp}));
        EXPECT_EQ(call->timeout, 300);
        // Measuring starts with the latest figure equal to the one before removal; the first poll
        // comes 10 s later.
        EXPECT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::Measuring{stamp, before, before}));

        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            diskStatus.free = before + c.readings[i];
            timers.advance(10);
            drain();
            const bool last = i + 1 == c.readings.size();
            // The task must still be Measuring after every reading but the last. This is what
            // fixes the moment the watch ends, so one that settles too early fails here.
            if (!last) {
                EXPECT_EQ(s.snapshotTask(),
                          SnapshotTask(SnapshotTask::Measuring{stamp, before, diskStatus.free}))
                    << c.label << " reading " << i + 1;
            }
        }
        EXPECT_EQ(s.snapshotTask(),
                  SnapshotTask(SnapshotTask::Done{stamp, before, diskStatus.free}))
            << c.label;
        EXPECT_EQ(s.snapshotPoll(), nullptr);
        ASSERT_EQ(s.history().records().size(), 1) << c.label;
        const CleanupRecord& record = s.history().records().first();
        EXPECT_EQ(record.before, before);
        EXPECT_EQ(record.after, diskStatus.free);
        EXPECT_EQ(record.automatic, std::nullopt);
        ASSERT_EQ(record.items.size(), 1);
        EXPECT_EQ(record.items.first().name,
                  QStringLiteral("Time Machine snapshot from Dec 1, 2026 at 10:15 AM"));
        // The record counts the gain, never less than zero: when free space falls by 1 GB the
        // bytes are 0, although `after` keeps the real, lower figure.
        EXPECT_EQ(record.items.first().bytes, c.bytes) << c.label;
        EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::cleaned);

        // No further reading once the watch has ended.
        timers.advance(60);
        drain();
        EXPECT_EQ(s.history().records().size(), 1);
    }
}

// A reading can arrive after the watch is over, since the timer only queues it. Such a late result
// must neither add a second record nor move the task out of the state it has reached.
TEST_F(AppStateSnapshotActions, ReadingQueuedBeforeTheEndIsDiscarded) {
    commands.answers[removeKey] = CommandResult{0, "", false};
    diskStatus = {20 * GB, 20 * GB, 500 * GB};
    AppState& s = make();
    s.deleteSnapshot(diagnosis());
    drain();
    diskStatus.free = 22 * GB;
    // The first reading is the jump from 20 to 22 GB, the second is quiet. One more quiet reading
    // ends the watch, which makes the next pair of firings decisive.
    for (int i = 0; i < 2; ++i) {
        timers.advance(10);
        drain();
    }
    // Two firings before either reading comes back: the first ends the watch.
    timers.advance(20);
    drain();
    EXPECT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::Done{stamp, 20 * GB, 22 * GB}));
    EXPECT_EQ(s.history().records().size(), 1);

    // A reading still on its way when the screens stop the poll changes nothing either.
    s.setSnapshotTask(SnapshotTask::Idle{});
    s.deleteSnapshot(diagnosis());
    drain();
    timers.advance(10);
    s.stopSnapshotPoll();
    s.setSnapshotTask(SnapshotTask::Idle{});
    drain();
    EXPECT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::Idle{}));
}

// Exit status 70 means a password is needed and takes precedence over a timeout; a timeout takes
// precedence over the output; otherwise the trimmed output is the message. A stamp must be a real
// date with nothing after it, or the tool is not run at all.
TEST_F(AppStateSnapshotActions, RemovalFailures) {
    const QString admin =
        QStringLiteral("macOS wouldn't remove it without an administrator password.");
    struct Case {
        const char* label;
        QString stamp;
        std::optional<CommandResult> answer; // none: the tool cannot be launched
        bool needsAdmin;
        QString message;
        bool runs;
    };
    const Case cases[] = {
        {"needs a password", stamp, CommandResult{70, "Enter password", false}, true, admin, true},
        {"needs a password, then timed out", stamp, CommandResult{70, "", true}, true, admin, true},
        {"timed out", stamp, CommandResult{0, "partial", true}, false, "tmutil timed out.", true},
        {"other failure", stamp,
         CommandResult{1, "  \n Failed to delete local snapshot.\n\n", false}, false,
         "Failed to delete local snapshot.", true},
        {"cannot launch", stamp, std::nullopt, false,
         "Could not launch /usr/bin/tmutil: No such file or directory.", true},
        {"no such day", "2026-02-30-101500", CommandResult{0, "", false}, false,
         "Invalid snapshot date.", false},
        {"trailing line break", stamp + "\n", CommandResult{0, "", false}, false,
         "Invalid snapshot date.", false},
        {"more than a stamp", stamp + " -a", CommandResult{0, "", false}, false,
         "Invalid snapshot date.", false},
    };
    for (const Case& c : cases) {
        // Answers and recorded calls carry over between cases. A stale answer would let the
        // "cannot launch" case succeed, and a stale call would make an invalid stamp look as if
        // the tool had run.
        commands.answers.clear();
        commands.calls.clear();
        if (c.answer) commands.answers[removeKey] = *c.answer;
        QFile::remove(home("data/history.json"));
        AppState& s = make();
        serviceLog.clear();
        s.deleteSnapshot(diagnosis(c.stamp));
        drain();
        EXPECT_EQ(s.snapshotTask(),
                  SnapshotTask(SnapshotTask::Failed{c.stamp, c.needsAdmin, c.message}))
            << c.label;
        EXPECT_EQ(lastCall(commands, removeKey) != nullptr, c.runs) << c.label;
        EXPECT_EQ(serviceLog, QStringList{"snapshots"}) << c.label; // the facts are read again
        EXPECT_TRUE(s.history().records().isEmpty()) << c.label;
        EXPECT_EQ(s.snapshotPoll(), nullptr) << c.label;
    }
}

// Every state other than Idle, including the finished ones Done and Failed, makes both actions do
// nothing: the task keeps its value and no work is queued.
TEST_F(AppStateSnapshotActions, StartsOnlyFromIdle) {
    const SnapshotTask busy[] = {
        SnapshotTask::Deleting{stamp},   SnapshotTask::Measuring{stamp, 1, 2},
        SnapshotTask::Done{stamp, 1, 2}, SnapshotTask::Failed{std::nullopt, false, "x"},
        SnapshotTask::BackingUp{},
    };
    AppState& s = make();
    for (const SnapshotTask& task : busy) {
        s.setSnapshotTask(task);
        s.deleteSnapshot(diagnosis());
        s.startBackup();
        EXPECT_EQ(s.snapshotTask(), task);
        EXPECT_EQ(work.pending(), 0u);
    }
}

// The watch gives a backup six readings, one minute, to show itself. Once it has been seen running
// there is no limit within the hour tested here, and the first reading that says it stopped ends
// the watch.
TEST_F(AppStateSnapshotActions, BackupWatchEndsWhenTheBackupStopsOrNeverStarts) {
    struct Case {
        const char* label;
        std::vector<bool> running; // one status reading per 10 s
    };
    // 360 readings at 10 s each are 3600 s of running, followed by the one that ends it.
    std::vector<bool> hour(360, true);
    hour.push_back(false);
    const Case cases[] = {
        {"never seen running", std::vector<bool>(6, false)},
        {"runs, then stops", {false, true, true, false}},
        {"runs for an hour", hour},
    };
    for (const Case& c : cases) {
        commands.answers.clear();
        commands.answers[backupKey] = CommandResult{0, "", false};
        AppState& s = make();
        std::optional<bool> runningWhenIdle;
        // Captures the flag at the very moment Idle is announced. Checking it after drain() would
        // not do, because the snapshot re-read that follows could have cleared it.
        QObject::connect(&s, &AppState::changed, [&](AppState::Field f) {
            if (f == AppState::Field::snapshotTask && s.snapshotTask().isIdle())
                runningWhenIdle = s.timeMachine().backupRunning;
        });
        s.startBackup();
        EXPECT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::BackingUp{}));
        drain();
        const auto* start = lastCall(commands, backupKey);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->arguments, (QStringList{"startbackup", "--auto"}));
        EXPECT_EQ(start->timeout, 60);

        bool seen = false;
        for (std::size_t i = 0; i < c.running.size(); ++i) {
            // The report counts whatever the tool's exit status.
            commands.answers[statusKey] =
                CommandResult{c.running[i] ? 1 : 0, statusReport(c.running[i]), false};
            // Cleared before every reading, so after the loop the log holds only what the last one
            // caused: a single re-read of the snapshots.
            serviceLog.clear();
            timers.advance(10);
            drain();
            // backupRunning turns true with the first positive reading and not when the backup is
            // requested, so the early negative readings must leave it false.
            seen = seen || c.running[i];
            if (i + 1 < c.running.size()) {
                ASSERT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::BackingUp{}))
                    << c.label << " " << i;
                EXPECT_EQ(s.timeMachine().backupRunning, seen) << c.label << " " << i;
            }
        }
        EXPECT_EQ(s.snapshotTask(), SnapshotTask(SnapshotTask::Idle{})) << c.label;
        EXPECT_EQ(runningWhenIdle, false) << c.label; // cleared by the watch itself
        EXPECT_FALSE(s.timeMachine().backupRunning);
        EXPECT_EQ(s.snapshotPoll(), nullptr);
        EXPECT_EQ(serviceLog, QStringList{"snapshots"}) << c.label;
        EXPECT_EQ(lastCall(commands, statusKey)->timeout, 15);
        EXPECT_TRUE(s.history().records().isEmpty());
    }
}

// A backup that fails to start leaves its trimmed output as the message, even when that is empty.
// Unlike a removal, a timeout does not replace the output with a text of its own, and the
// snapshots are not read again. There is no stamp in the failure, as no snapshot is involved.
TEST_F(AppStateSnapshotActions, FailedBackupStart) {
    struct Case {
        const char* label;
        std::optional<CommandResult> answer;
        QString message;
    };
    const Case cases[] = {
        {"fails with empty output", CommandResult{1, " \n", false}, ""},
        {"times out", CommandResult{0, "Starting…\n", true}, "Starting…"},
        {"cannot launch", std::nullopt,
         "Could not launch /usr/bin/tmutil: No such file or directory."},
    };
    for (const Case& c : cases) {
        commands.answers.clear();
        if (c.answer) commands.answers[backupKey] = *c.answer;
        AppState& s = make();
        serviceLog.clear();
        s.startBackup();
        drain();
        EXPECT_EQ(s.snapshotTask(),
                  SnapshotTask(SnapshotTask::Failed{std::nullopt, false, c.message}))
            << c.label;
        EXPECT_EQ(s.snapshotPoll(), nullptr);
        EXPECT_TRUE(serviceLog.isEmpty()) << c.label; // nothing else happens
    }
}
