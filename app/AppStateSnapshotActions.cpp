// Removing one local snapshot and starting a backup, each followed by a 10 s watch: of the free
// space coming back, or of the backup running to its end.
#include "app/AppState.h"

#include "core/Format.h"

#include <cstdlib>

namespace {
const QString tmutil = QStringLiteral("/usr/bin/tmutil");
constexpr double removeTimeout = 300;
constexpr double backupTimeout = 60;
constexpr double pollInterval = 10;
// Free space that moves less than this between two readings has settled.
constexpr qint64 settledMove = 50'000'000;
// At one reading every 10 seconds, the watch for freed space gives up after about two minutes.
constexpr int removalReadings = 12;
// About one minute for a started backup to show up as running.
constexpr int backupReadingsWhenNeverSeen = 6;

} // namespace

// Replaces any poll still going and returns the number of the new watch. Because the number grows
// each time, a late reading from an earlier watch fails watchIsCurrent even though a newer timer
// is active.
quint64 AppState::startSnapshotPoll(std::function<void()> fire) {
    stopSnapshotPoll();
    snapshotPoll_ = env_.timers->create();
    snapshotPoll_->start(pollInterval, true, std::move(fire));
    return ++watchNumber_;
}

bool AppState::watchIsCurrent(quint64 watch) const {
    // A reading queued before its watch ended, or before the screens stopped the poll, is stale.
    return watch == watchNumber_ && snapshotPoll_ && snapshotPoll_->isActive();
}

void AppState::deleteSnapshot(const SnapshotDiagnosis& diagnosis) {
    // Deletion and backup share this one task, so either is ignored while the task isn't idle.
    if (!snapshotTask_.isIdle()) return;
    // Copied, because the queued work outlives this call and the caller's reference may not.
    const QString stamp = diagnosis.snapshot.stamp;
    const QDateTime date = diagnosis.snapshot.date;
    publish(snapshotTask_, SnapshotTask::Deleting{stamp}, Field::snapshotTask);

    onWork([this, stamp, date] {
        // Read before the tool runs, as the baseline against which the freed space is measured.
        const qint64 before = env_.services.disk().free;
        // The stamp becomes a tool argument: only an exact, real one is passed on.
        const CommandResult result =
            StuckSnapshots::isValidStamp(stamp)
                ? env_.services.run(tmutil, {QStringLiteral("deletelocalsnapshots"), stamp},
                                    removeTimeout, std::nullopt)
                : CommandResult{-1, QStringLiteral("Invalid snapshot date."), false};
        onMain([this, stamp, date, before, result] {
            if (result.status == 0 && !result.timedOut) {
                watchFreedSpace(stamp, date, before);
                return;
            }
            // Status 70 is tested before the timeout, and it alone sets the flag in Failed. An
            // invalid stamp arrives here with status -1 and shows its own text through the last
            // branch.
            QString message;
            if (result.status == 70)
                message =
                    QStringLiteral("macOS wouldn't remove it without an administrator password.");
            else if (result.timedOut)
                message = QStringLiteral("tmutil timed out.");
            else
                message = result.output.trimmed();
            publish(snapshotTask_, SnapshotTask::Failed{stamp, result.status == 70, message},
                    Field::snapshotTask);
            refreshSnapshots();
        });
    });
}

// Polls free space until it settles or the readings run out, then publishes Done and records the
// gain. The first state carries `before` twice, so measuring starts from a gain of zero.
void AppState::watchFreedSpace(const QString& stamp, const QDateTime& date, qint64 before) {
    publish(snapshotTask_, SnapshotTask::Measuring{stamp, before, before}, Field::snapshotTask);

    struct Counters {
        qint64 last = 0;
        int stable = 0;
        int readings = 0;
    };
    auto counters = std::make_shared<Counters>(Counters{before, 0, 0});
    // The callback needs the watch number, which exists only once startSnapshotPoll has returned,
    // so it is shared and filled in afterwards. It is read back on the main thread only.
    auto watch = std::make_shared<quint64>(0);

    *watch = startSnapshotPoll([this, stamp, date, before, counters, watch] {
        onWork([this, stamp, date, before, counters, watch] {
            const qint64 free = env_.services.disk().free;
            onMain([this, stamp, date, before, counters, watch, free] {
                if (!watchIsCurrent(*watch)) return;
                Counters& c = *counters;
                ++c.readings;
                // A reading is stable when it moved little since the last one and differs from the
                // baseline. Without the second test, space that hasn't begun to come back would
                // pass as settled.
                if (std::llabs(free - c.last) < settledMove && free != before)
                    ++c.stable;
                else
                    c.stable = 0;
                c.last = free;
                publish(snapshotTask_, SnapshotTask::Measuring{stamp, before, free},
                        Field::snapshotTask);
                // Two stable readings in a row end the watch. If free space goes from 100 GB to
                // 105 GB and stays there, the first reading resets the count, the second and third
                // raise it to 2, and the watch ends after three. If it stays at exactly 100 GB,
                // the twelfth reading ends it.
                if (c.stable <= 1 && c.readings < removalReadings) return;

                // Stopped before anything is reported: a reading already queued then fails
                // watchIsCurrent, so the result is published and recorded once.
                stopSnapshotPoll();
                publish(snapshotTask_, SnapshotTask::Done{stamp, before, free},
                        Field::snapshotTask);
                recordOneCleanedItem(QStringLiteral("Time Machine snapshot from ") +
                                         formatDateTime(date),
                                     before, free);
                refreshDisk();
                refreshSnapshots();
            });
        });
    });
}

// Success of the command only means the backup was requested, so watchBackup then follows it. A
// failure carries no stamp, since it belongs to no snapshot.
void AppState::startBackup() {
    if (!snapshotTask_.isIdle()) return;
    publish(snapshotTask_, SnapshotTask::BackingUp{}, Field::snapshotTask);

    onWork([this] {
        const CommandResult result =
            env_.services.run(tmutil, {QStringLiteral("startbackup"), QStringLiteral("--auto")},
                              backupTimeout, std::nullopt);
        onMain([this, result] {
            if (result.status != 0 || result.timedOut) {
                publish(snapshotTask_,
                        SnapshotTask::Failed{std::nullopt, false, result.output.trimmed()},
                        Field::snapshotTask);
                return;
            }
            watchBackup();
        });
    });
}

// Waits for the backup to appear, then for it to end. Once it has been seen running there is no
// limit on readings, so a backup of several hours is followed to its end.
void AppState::watchBackup() {
    struct Counters {
        bool seenRunning = false;
        int readings = 0;
    };
    auto counters = std::make_shared<Counters>();
    auto watch = std::make_shared<quint64>(0);

    *watch = startSnapshotPoll([this, counters, watch] {
        onWork([this, counters, watch] {
            // The report is searched whatever the tool's exit status.
            const bool running = StuckSnapshots::statusShowsRunningBackup(
                SnapshotCommands::run(env_.services.run, SnapshotCommands::backupStatus()).output);
            onMain([this, counters, watch, running] {
                if (!watchIsCurrent(*watch)) return;
                Counters& c = *counters;
                ++c.readings;
                if (running) {
                    c.seenRunning = true;
                    // Published only when the flag changes, not again at every reading of a long
                    // backup.
                    if (!timeMachine_.backupRunning) {
                        TimeMachineState state = timeMachine_;
                        state.backupRunning = true;
                        publish(timeMachine_, std::move(state), Field::timeMachine);
                    }
                    return;
                }
                // A backup may take a while to start, so "not running" is ignored for the first
                // five readings and ends the watch at the sixth. After a sighting, the first such
                // reading ends it.
                if (!c.seenRunning && c.readings < backupReadingsWhenNeverSeen) return;

                stopSnapshotPoll();
                // The rest of the Time Machine state is copied and kept; only the running flag is
                // cleared until refreshSnapshots brings a new picture.
                TimeMachineState state = timeMachine_;
                state.backupRunning = false;
                publish(timeMachine_, std::move(state), Field::timeMachine);
                publish(snapshotTask_, SnapshotTask::Idle{}, Field::snapshotTask);
                refreshSnapshots();
            });
        });
    });
}
