// The monitoring loop: disk and swap every minute and on wake, the free-space history, the
// low-space alert (or the automatic cleanup in its place), folder-size snapshots about once a
// day, and the follow-ups of a mounted volume and of regaining Full Disk Access.
#include "app/AppState.h"

#include "core/Format.h"

namespace {
constexpr double monitorInterval = 60;
constexpr double firstSnapshotDelay = 180;
constexpr double snapshotAge = 72000;
constexpr double snapshotUptime = 170;
constexpr double snapshotCheckInterval = 1800;
constexpr double autoCleanInterval = 21600;
constexpr qint64 rearmMargin = 2'000'000'000;

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}
} // namespace

void AppState::startMonitoring() {
    refreshDisk();

    if (monitor_) monitor_->stop();
    monitor_ = env_.timers->create();
    monitor_->start(monitorInterval, true, [this] {
        retryWrites();
        refreshDisk();
    });

    // A second start must not double every wake, mount and activation.
    if (!observing_) {
        observing_ = true;
        Platform::Events* events = env_.events;
        connect(events, &Platform::Events::woke, this, [this] { refreshDisk(); });
        connect(events, &Platform::Events::volumeMounted, this, [this] {
            // Only a backup disk that a stuck snapshot waits for makes the facts worth re-reading.
            for (const SnapshotDiagnosis& d : stuckSnapshots()) {
                if (!d.fixes.isEmpty() && d.fixes.first().kind() == SnapshotFix::Kind::plugInDisk) {
                    refreshSnapshots();
                    return;
                }
            }
        });
        connect(events, &Platform::Events::becameActive, this, [this] {
            const bool granted = hasFullDiskAccess();
            if (granted == fullDiskAccess_) return;
            publish(fullDiskAccess_, granted, Field::fullDiskAccess);
            if (!granted) return;
            refreshTrash();
            scanBackups();
            scanCaches();
        });
    }

    if (!firstSnapshotCheck_) firstSnapshotCheck_ = env_.timers->create();
    firstSnapshotCheck_->stop();
    firstSnapshotCheck_->start(firstSnapshotDelay, false, [this] { takeSnapshotIfDue(); });
}

void AppState::refreshDisk() {
    onWork([this] {
        const DiskStatus disk = env_.services.disk();
        const qint64 swap = env_.services.swapUsed();
        // A volume the system could not describe reads as all zeros; that is no free-space figure
        // to keep in the history.
        const bool recorded =
            disk.total >= 1 && spaceHistory_->record(disk.free, env_.clock->now());
        onMain([this, disk, swap, recorded] {
            publish(disk_, disk, Field::disk);
            publish(swap_, swap, Field::swap);
            if (recorded) publish(samples_, spaceHistory_->samples(), Field::samples);
            evaluateLowSpace();
            takeSnapshotIfDue();
            if (secondsBetween(lastSnapshotCheck_, env_.clock->now()) > snapshotCheckInterval)
                refreshSnapshots();
        });
    });
}

void AppState::retryWrites() {
    // A write that a full disk refused is tried again each minute, so what it held (the last
    // automatic cleanup's date, a cleanup record) reaches the disk once space is back.
    env_.settings->retryWrites();
    history_->retryWrites();
    spaceHistory_->retryWrites();
}

void AppState::evaluateLowSpace() {
    if (disk_.total < 1) return;

    const QVariant stamp = env_.settings->value(QStringLiteral("lastAutoClean"));
    std::optional<QDateTime> lastAutoClean;
    if (stamp.typeId() == QMetaType::QDateTime && stamp.toDateTime().isValid())
        lastAutoClean = stamp.toDateTime();
    const bool autoClean = env_.settings->boolValue(QStringLiteral("autoCleanBelowThreshold"));

    const qint64 free = disk_.free;
    const qint64 threshold = lowSpaceThreshold();
    const QDateTime now = env_.clock->now();

    if (autoClean && free < threshold &&
        (!lastAutoClean || secondsBetween(*lastAutoClean, now) >= autoCleanInterval) &&
        !cleaning_ && !autoCleaning_) {
        runAutoClean();
        return;
    }

    if (!env_.settings->boolValue(QStringLiteral("lowSpaceAlerts"))) return;
    if (free < threshold) {
        if (alerted_) return;
        alerted_ = true;
        env_.notifier->post(
            {QStringLiteral("low-space"), QStringLiteral("Your computer is running low on space"),
             formatBytes(free) +
                 QStringLiteral(" left. Open Veltry to see what can be safely cleared."),
             true});
    } else if (free - threshold > rearmMargin) {
        // Written as a difference so the largest threshold cannot overflow.
        alerted_ = false;
    }
}

void AppState::takeSnapshotIfDue() {
    // Until the files are read, the newest snapshot is not known.
    if (!spaceHistory_->loaded()) return;
    const QDateTime now = env_.clock->now();
    const QList<SizeSnapshot> kept = spaceHistory_->snapshots();
    if (!kept.isEmpty() && secondsBetween(kept.last().date, now) <= snapshotAge) return;
    if (secondsBetween(launchedAt_, now) > snapshotUptime) takeSnapshot(*env_.lowestPriority);
}

void AppState::takeSnapshot() {
    takeSnapshot(*env_.background);
}

void AppState::takeSnapshot(Executor& on) {
    if (snapshotting_) return;
    publish(snapshotting_, true, Field::snapshotting);
    on.post([this] {
        const bool fullAccess = hasFullDiskAccess();
        SizeSnapshot snapshot;
        snapshot.sizes = env_.services.breakdown(env_.home, fullAccess);
        // The date and free space of the moment the measurement ended.
        snapshot.date = env_.clock->now();
        snapshot.free = env_.services.disk().free;
        snapshot.fullAccess = fullAccess;
        // Added on the main thread: a thread of the lowest priority never holds the store's
        // lock, which the main thread's reads take.
        onMain([this, snapshot] {
            spaceHistory_->add(snapshot);
            // Announced after every measurement, also when a full store keeps the same number,
            // so that readers of the store (the growth report) follow each one.
            publish(snapshotCount_, qint64(spaceHistory_->snapshots().size()),
                    Field::snapshotCount);
            publish(snapshotting_, false, Field::snapshotting);
        });
    });
}
