// The published picture of the Time Machine local snapshots.
#include "app/AppState.h"

// The time is noted when the check is requested, not when its results arrive.
void AppState::refreshSnapshots() {
    lastSnapshotCheck_ = env_.clock->now();
    submitSnapshotRefresh();
}

// Reads the disk and runs the tools on the work queue, then publishes from the main thread.
// Calling this directly leaves lastSnapshotCheck_ as it was.
void AppState::submitSnapshotRefresh() {
    onWork([this] {
        const AppServices& services = env_.services;
        const DiskStatus disk = services.disk();
        // Listings are parsed whatever their exit status: a failed one simply lists nothing.
        const auto dates = SnapshotTools::parseDates(
            SnapshotCommands::run(services.snapshotSystem.run, SnapshotCommands::snapshotDates())
                .output);
        const qint64 purgeable = LocalSnapshots::purgeableBytes(disk);
        const auto list = StuckSnapshots::parseSnapshotList(
            SnapshotCommands::run(services.snapshotSystem.run, SnapshotCommands::snapshotNames())
                .output);
        const auto mounts =
            StuckSnapshots::snapshotMounts(StuckSnapshots::currentMounts(services.snapshotSystem));
        TimeMachineState state = StuckSnapshots::timeMachineState(services.snapshotSystem);
        auto diagnosis = StuckSnapshots::diagnose(list, mounts, state, env_.clock->now());
        // All three values come from one pass and are published in one main-thread step, after
        // every tool has finished.
        onMain([this, snapshots = LocalSnapshots{dates, purgeable}, state = std::move(state),
                diagnosis = std::move(diagnosis)] {
            publish(snapshots_, snapshots, Field::snapshots);
            publish(timeMachine_, state, Field::timeMachine);
            publish(snapshotDiagnosis_, diagnosis, Field::snapshotDiagnosis);
        });
    });
}

QList<SnapshotDiagnosis> AppState::stuckSnapshots() const {
    QList<SnapshotDiagnosis> stuck;
    for (const SnapshotDiagnosis& d : snapshotDiagnosis_)
        if (d.isStuck()) stuck.append(d);
    return stuck;
}

// Empty when nothing is stuck. Of two snapshots with the same date, the one listed first is kept.
std::optional<SnapshotDiagnosis> AppState::oldestStuckSnapshot() const {
    std::optional<SnapshotDiagnosis> oldest;
    for (const SnapshotDiagnosis& d : stuckSnapshots())
        if (!oldest || d.snapshot.date < oldest->snapshot.date) oldest = d;
    return oldest;
}

// Any listed snapshot is enough, stuck or not. Before the first refresh has delivered, both tests
// fail and the answer is openFiles.
HeldSpace AppState::heldSpace() const {
    const bool known = oldestStuckSnapshot() || (snapshots_ && !snapshots_->dates.isEmpty());
    return known ? HeldSpace::snapshots : HeldSpace::openFiles;
}

// Compares the space gained since the first history record with what that cleanup removed. Only
// removals above 1 GB count, and only between one hour and seven days afterwards. If 10 GB were
// removed at 50 GB free and 53 GB are free now, the gain of 3 GB is below half, 5 GB, so it looks
// stuck.
bool AppState::cleanupLooksStuck() const {
    if (!oldestStuckSnapshot()) return false;
    const QList<CleanupRecord>& records = history_->records();
    if (records.isEmpty()) return false;
    const CleanupRecord& record = records.first();
    const double elapsed = static_cast<double>(record.date.msecsTo(env_.clock->now())) / 1000.0;
    const qint64 removed = record.removed();
    if (removed > 1'000'000'000 && elapsed > 3600 && elapsed < 604800)
        return disk_.free - record.before < removed / 2;
    return false;
}
