// The automatic cleanup: below the threshold, and at most every six hours, the recommended caches
// are cleaned without asking and the user is told what that freed.
#include "app/AppState.h"

#include "cleanup/AutoClean.h"
#include "core/Format.h"

void AppState::setAutoCleaning(bool on) {
    if (autoCleaning_ == on) return;
    autoCleaning_ = on;
    // Not published itself, but it feeds busy, which disables the cleaning buttons.
    lastBusy_ = busy();
    emit changed(Field::busy);
}

void AppState::runAutoClean() {
    setAutoCleaning(true);
    // Stored at the start, so evaluations during the run and right after it take the alert path.
    env_.settings->setValue(QStringLiteral("lastAutoClean"), env_.clock->now());

    onWork([this] {
        const auto processes = env_.services.processes();
        const bool fullAccess = hasFullDiskAccess();
        const QList<CleanAction> actions = AutoClean::actions(env_.home, processes, fullAccess);
        std::optional<CleanupRecord> record;
        if (!actions.isEmpty()) {
            record.emplace();
            record->before = env_.services.disk().free;
            for (const CleanAction& action : actions)
                record->items.append(cleanOne(action));
            record->date = env_.clock->now();
            record->after = env_.services.disk().free;
            record->automatic = true;
        }
        onMain([this, record = std::move(record)] {
            setAutoCleaning(false);
            if (!record) {
                // Nothing to clean: warn instead, as if no alert had been shown yet.
                alerted_ = false;
                evaluateLowSpace();
                return;
            }
            history_->add(*record);
            refreshDisk();
            scanCaches();

            const auto stuck = oldestStuckSnapshot();
            const qint64 removed = record->removed();
            const qint64 gap = removed - record->gain();
            const QString amount = formatBytes(removed);
            Notification note;
            note.identifier = QStringLiteral("auto-clean");
            note.title = QStringLiteral("Veltry cleaned up automatically");
            if (gap > snapshotHoldThreshold && stuck) {
                note.identifier = QStringLiteral("stuck-snapshot");
                note.body = QStringLiteral("Removed ") + amount +
                            QStringLiteral(" of caches, but a Time Machine snapshot from ") +
                            formatDate(stuck->snapshot.date) +
                            QStringLiteral(" is holding the space. Open Veltry to fix it.");
            } else if (gap > snapshotHoldThreshold && heldSpace() == HeldSpace::snapshots) {
                note.body =
                    QStringLiteral("Removed ") + amount +
                    QStringLiteral(
                        " of caches. macOS frees it as Time Machine's local snapshots expire.");
            } else if (gap > snapshotHoldThreshold) {
                // No snapshots here: what holds the space is programs that still have files open.
                note.body = QStringLiteral("Removed ") + amount +
                            QStringLiteral(" of caches. Programs that still have some of those "
                                           "files open keep their space until they close them.");
            } else {
                note.body = QStringLiteral("Freed ") + amount +
                            QStringLiteral(" of caches. You now have ") +
                            formatBytes(record->after) + QStringLiteral(" free.");
            }
            env_.notifier->post(note);
        });
    });
}
