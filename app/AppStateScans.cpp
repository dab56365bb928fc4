// The scans of the application state: each starts on the main thread, does its slow work as one
// job on the serial work queue and publishes its results back on the main thread.
#include "app/AppState.h"

#include "base/WorkerPool.h"

#include <QLocale>
#include <algorithm>
#include <mutex>

namespace {
struct PreservedRow {
    const char* name;
    const char* path;
};
// Measured and shown, never selected or cleaned.
constexpr PreservedRow preservedFolders[] = {
    {"Xcode archives", "Library/Developer/Xcode/Archives"},
    {"Claude virtual machine", "Library/Application Support/Claude/vm_bundles"},
    {"Playwright browsers", ".cache/ms-playwright"},
};

// Takes the list by value, so the caller's copy keeps its order. The sort is stable: sizes 5, 9, 5
// come out as 9, 5, 5 with the two fives still in the order they were found, so equal rows do not
// trade places for no reason when progress redraws the list.
QList<ProjectJunk> largestFirst(QList<ProjectJunk> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const ProjectJunk& a, const ProjectJunk& b) { return a.bytes > b.bytes; });
    return items;
}
} // namespace

// The flag goes up before the job is queued, so a second call in the meantime returns at once. A
// running cleanup also turns the scan away; clean() therefore lowers cleaning_ before it calls
// rescan(), or this follow-up would be dropped.
void AppState::scanCaches() {
    if (scanningCaches_ || cleaning_) return;
    publish(scanningCaches_, true, Field::scanningCaches);
    submitCacheScan();
}

// Has no guard of its own: the caller must have raised scanningCaches_, and the job lowers it at
// the end.
void AppState::submitCacheScan() {
    onWork([this] {
        const QString home = env_.home;
        const auto processes = env_.services.processes();
        const QList<Target>& targets = Catalog::targets();
        // Sized up front so that each index has its own slot, and results line up with targets
        // whatever order the measurements finish in.
        QList<Measurement> results(targets.size());
        std::mutex lock;
        const bool fullAccess = hasFullDiskAccess();
        // The lambda borrows locals by reference and the results are read right afterwards, so
        // this call has to block until the last index is done.
        concurrentFor(static_cast<std::size_t>(targets.size()), [&](std::size_t i) {
            const Target& target = targets.at(static_cast<qsizetype>(i));
            Measurement m;
            if (fullAccess || !DiskAccess::needsFullDiskAccess(target.path))
                m = env_.services.measureParallel(home, target.path);
            else
                m = Measurement{0, QStringLiteral("Needs Full Disk Access.")};
            // Only the store is serialized; the slow measuring above runs in parallel. The lock is
            // needed even for different slots, because the non-const operator[] of a QList may
            // detach the shared list.
            std::lock_guard guard(lock);
            results[static_cast<qsizetype>(i)] = std::move(m);
        });
        QList<CacheRow> rows;
        // The blocked state comes from the process list read at the start of the job, so it can be
        // out of date by the time the user acts. cleanOne() checks again before it cleans.
        for (qsizetype i = 0; i < targets.size(); ++i)
            rows.append(CacheRow{targets.at(i), results.at(i),
                                 SystemInfo::blocked(targets.at(i).processes, processes)});
        QList<PreservedFolder> preserved;
        for (const PreservedRow& row : preservedFolders)
            preserved.append(
                {QString::fromUtf8(row.name),
                 env_.services.measure(home, Catalog::inCacheFolder(Catalog::cacheFolder(),
                                                                    QString::fromUtf8(row.path)))});
        onMain([this, rows = std::move(rows), preserved = std::move(preserved)] {
            publish(caches_, rows, Field::caches);
            publish(preserved_, preserved, Field::preserved);
            // The preselection is rebuilt from nothing and replaces what the user had ticked. A
            // target that was not measured for lack of Full Disk Access has 0 bytes and an issue,
            // so it stays unticked, as does one whose program is running.
            QSet<QString> selected;
            for (const CacheRow& row : rows)
                if (row.target.recommended && row.measurement.bytes > 0 && !row.measurement.issue &&
                    !row.blocked)
                    selected.insert(row.target.id);
            publish(selectedCaches_, std::move(selected), Field::selectedCaches);
            // Lowered after the rows and the selection are in place, so whoever reacts to the end
            // of the scan finds its results.
            publish(scanningCaches_, false, Field::scanningCaches);
            publish(cachesScanned_, true, Field::cachesScanned);
        });
    });
}

void AppState::scanXcode() {
    if (scanningXcode_ || cleaning_) return;
    publish(scanningXcode_, true, Field::scanningXcode);
    submitXcodeScan();
}

void AppState::submitXcodeScan() {
    onWork([this] {
        XcodeSnapshot snapshot = env_.services.xcodeSnapshot(env_.home);
        auto blocked =
            SystemInfo::blocked(XcodeTools::simulatorProcesses(), env_.services.processes());
        onMain([this, snapshot = std::move(snapshot), blocked = std::move(blocked)] {
            publish(xcode_, snapshot, Field::xcode);
            publish(xcodeBlocked_, blocked, Field::xcodeBlocked);
            // The new snapshot may lack simulators or runtimes that were ticked before, so both
            // selections start empty.
            publish(selectedSimulators_, {}, Field::selectedSimulators);
            publish(selectedRuntimes_, {}, Field::selectedRuntimes);
            publish(scanningXcode_, false, Field::scanningXcode);
            publish(xcodeScanned_, true, Field::xcodeScanned);
        });
    });
}

// A running cleanup does not hold this back; the job waits its turn on the work queue.
void AppState::checkPnpm() {
    if (checkingPnpm_) return;
    publish(checkingPnpm_, true, Field::checkingPnpm);
    submitPnpmCheck();
}

void AppState::submitPnpmCheck() {
    onWork([this] {
        auto store = env_.services.locatePnpm();
        onMain([this, store = std::move(store)] {
            publish(pnpm_, store, Field::pnpm);
            publish(checkingPnpm_, false, Field::checkingPnpm);
        });
    });
}

void AppState::checkTools() {
    submitToolCheck();
}

// There is no busy flag, so each call queues another check. A cleanup with both a Homebrew and a
// Docker action runs it twice, and the later result stands.
void AppState::submitToolCheck() {
    onWork([this] {
        auto homebrew = env_.services.locateHomebrew();
        auto docker = env_.services.locateDocker();
        onMain([this, homebrew = std::move(homebrew), docker = std::move(docker)] {
            publish(homebrew_, homebrew, Field::homebrew);
            publish(docker_, docker, Field::docker);
            publish(toolsChecked_, true, Field::toolsChecked);
        });
    });
}

void AppState::scanBackups() {
    if (scanningBackups_) return;
    publish(scanningBackups_, true, Field::scanningBackups);
    submitBackupScan();
}

// rescan() comes here directly after raising scanningBackups_ itself. Any other caller must do the
// same, since the flag is what keeps a second scan from being queued.
void AppState::submitBackupScan() {
    onWork([this] {
        auto backups = env_.services.deviceBackups(env_.home);
        auto attachments = env_.services.measureParallel(
            env_.home, QStringLiteral("Library/Messages/Attachments"));
        onMain([this, backups = std::move(backups), attachments = std::move(attachments)] {
            publish(backups_, backups, Field::backups);
            publish(messagesAttachments_, attachments, Field::messagesAttachments);
            publish(scanningBackups_, false, Field::scanningBackups);
            publish(backupsScanned_, true, Field::backupsScanned);
        });
    });
}

void AppState::refreshTrash() {
    submitTrashRefresh();
}

void AppState::submitTrashRefresh() {
    onWork([this] {
        auto measurement = env_.services.measure(env_.home, env_.trashFolder);
        onMain([this, measurement = std::move(measurement)] {
            publish(trash_, measurement, Field::trash);
        });
    });
}

void AppState::scanProjects() {
    if (scanningProjects_ || cleaning_) return;
    // Each scan gets its own token, so cancelling one cannot stop a later one. The member lets the
    // main thread reach it, and the job's shared copy keeps it alive.
    auto cancellation = std::make_shared<ScanCancellation>();
    projectCancellation_ = cancellation;
    publish(scanningProjects_, true, Field::scanningProjects);
    publish(projects_, {}, Field::projects);
    publish(selectedProjects_, {}, Field::selectedProjects);
    publish(projectProgress_, QStringLiteral("Looking through your projects…"),
            Field::projectProgress);
    // Read before the job is queued, so a settings change during the scan does not affect it.
    const QStringList roots = projectRoots();
    onWork([this, roots, cancellation] {
        // Each report carries the list found so far and replaces the published one instead of
        // adding to it.
        const auto progress = [this](qint64 folders, const QList<ProjectJunk>& found) {
            onMain([this, folders, found] {
                publish(projects_, largestFirst(found), Field::projects);
                publish(projectProgress_,
                        QLocale().toString(folders) + QStringLiteral(" folders checked"),
                        Field::projectProgress);
            });
        };
        ProjectScanResult result =
            env_.services.scanProjects(roots, env_.home, cancellation, progress);
        onMain([this, result = std::move(result)] {
            // A cancelled scan takes this path too: its partial list is published and it counts as
            // scanned, with only the wording below telling the difference.
            publish(projects_, result.items, Field::projects);
            publish(scanningProjects_, false, Field::scanningProjects);
            publish(projectsScanned_, true, Field::projectsScanned);
            const QString outcome =
                result.cancelled ? QStringLiteral("Stopped early") : QStringLiteral("Done");
            publish(projectProgress_,
                    outcome + QStringLiteral(" • ") + QLocale().toString(result.foldersVisited) +
                        QStringLiteral(" folders checked • ") +
                        QString::number(result.items.size()) +
                        QStringLiteral(" build folders found"),
                    Field::projectProgress);
        });
    });
}

qint64 AppState::staleProjectDays() const {
    return env_.settings->integerValue(QStringLiteral("staleProjectDays"));
}

// A project without a known date counts as idle. The comparison is strict: with 30 days the limit
// is 2,592,000 seconds, so activity exactly 30 days ago is not idle yet, and a date in the future
// gives a negative age and is not idle either.
bool AppState::isIdle(const std::optional<QDateTime>& lastActivity, const QDateTime& now,
                      qint64 days) {
    if (!lastActivity) return true;
    // Multiplied as a double, so a huge number of days cannot overflow an integer.
    const double limit = static_cast<double>(days) * 86400.0;
    return static_cast<double>(lastActivity->msecsTo(now)) / 1000.0 > limit;
}

// Replaces the current selection. The time is read once, so all projects are judged against the
// same moment.
void AppState::selectStaleProjects() {
    const qint64 days = staleProjectDays();
    const QDateTime now = env_.clock->now();
    QSet<QString> stale;
    for (const ProjectJunk& project : projects_)
        if (project.kind.recommended && isIdle(project.lastActivity, now, days))
            stale.insert(project.path);
    publish(selectedProjects_, std::move(stale), Field::selectedProjects);
}

// Configured folders replace the defaults entirely; the two lists are not merged.
QStringList AppState::projectRoots() const {
    const QStringList roots = env_.settings->stringListValue(QStringLiteral("projectRoots"));
    if (!roots.isEmpty()) return roots;
    return env_.services.defaultProjectRoots(env_.home);
}
