#pragma once

#include "app/Notifier.h"
#include "app/Settings.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/ScanCancellation.h"
#include "base/Timers.h"
#include "base/WorkerPool.h"
#include "cleanup/CleanAction.h"
#include "core/Catalog.h"
#include "core/CleanupRecord.h"
#include "core/SafeFS.h"
#include "core/SystemInfo.h"
#include "monitors/Snapshots.h"
#include "platform/Events.h"
#include "scanners/PersonalData.h"
#include "scanners/ProjectScanner.h"
#include "scanners/ToolProbes.h"
#include "scanners/XcodeTools.h"

#include <QMap>

#include <functional>
#include <memory>
#include <optional>

// Everything the application state asks of the world beyond itself. Production wires the real
// scanners, probes and engine; tests replace any of them with recorded answers.
struct AppServices {
    std::function<DiskStatus()> disk;
    std::function<qint64()> swapUsed;
    ProcessLister processes;
    CommandRunner run;

    std::function<Measurement(const QString& home, const QString& relative)> measure;
    std::function<Measurement(const QString& home, const QString& relative)> measureParallel;

    std::function<XcodeSnapshot(const QString& home)> xcodeSnapshot;
    std::function<std::optional<PnpmStore>()> locatePnpm;
    std::function<std::optional<HomebrewCleanup>()> locateHomebrew;
    std::function<std::optional<DockerUsage>()> locateDocker;
    std::function<QList<DeviceBackup>(const QString& home)> deviceBackups;

    using ProjectProgress = ProjectScanner::Progress;
    std::function<ProjectScanResult(const QStringList& roots, const QString& home,
                                    const ScanCancellationPtr& cancellation,
                                    const ProjectProgress& progress)>
        scanProjects;
    std::function<QStringList(const QString& home)> defaultProjectRoots;

    // The Time Machine facts a snapshot refresh reads.
    SnapshotSystem snapshotSystem;

    // Carries out one cleanup action in the home folder.
    std::function<CleanupItem(const CleanAction& action, const QString& home)> runAction;

    // Sizes of the home folder's larger folders for the space history, measured with the
    // workers of the pool that runs the caller.
    std::function<QMap<QString, qint64>(const QString& home, bool fullAccess)> breakdown;

    // Empties the home-relative Trash folder as far as it can.
    std::function<SafeFS::TrashEmptying(const QString& home, const QString& trash)> emptyTrash;

    static AppServices production();
};

struct AppEnvironment {
    Executor* work = nullptr;       // the serial "veltry.work" queue
    Executor* main = nullptr;       // back to the main thread
    Executor* background = nullptr; // work off the queue: the screens' own scans, file writes
    // Work that must never slow the user's: the folder-size snapshot the monitoring takes by
    // itself (the user's "Measure now" takes `background`), on threads that run only when
    // nothing else wants the processor or the disk.
    Executor* lowestPriority = nullptr;
    const Clock* clock = nullptr;
    TimerFactory* timers = nullptr;
    Settings* settings = nullptr;
    Notifier* notifier = nullptr;
    Platform::Events* events = nullptr;

    QString home;
    QString dataFolder;
    // The file that only opens with Full Disk Access.
    QString fullDiskAccessProbe;
    // The home-relative Trash folder.
    QString trashFolder;
    QStringList arguments;

    AppServices services;
};

// The production environment and the objects it points at, kept alive together.
class ProductionEnvironment {
public:
    // Without `services`, the production ones.
    ProductionEnvironment(QObject* mainContext, const QStringList& arguments,
                          std::optional<AppServices> services = std::nullopt);
    // Finishes and settles when that has not happened yet, then destroys the objects so that
    // nothing outlives what it uses: the executors first, the settings last.
    ~ProductionEnvironment();
    ProductionEnvironment(const ProductionEnvironment&) = delete;
    ProductionEnvironment& operator=(const ProductionEnvironment&) = delete;

    const AppEnvironment& environment() const { return environment_; }

    // The orderly end of the work, on the main thread once the event loop has ended: no new work
    // is taken and queued work is dropped, `stopScans` asks the running scans to stop, every
    // external command is ended as at its time-out, the running job of the work queue ends, and
    // what it handed to the main thread is delivered.
    void finish(const std::function<void()>& stopScans = {});
    // Once nothing that posts work is left (the windows are gone): waits for the background jobs
    // and drops what they hand to the main thread. After this every executor drops what it is
    // given.
    void settle();

private:
    std::unique_ptr<SerialQueue> work_;
    std::unique_ptr<ObjectExecutor> main_;
    // Threads that run only when nothing else wants the processor or the disk: the folder-size
    // snapshot the monitoring takes by itself runs there, its measurement included.
    std::unique_ptr<WorkerPool> lowestPriorityPool_;
    std::unique_ptr<BackgroundExecutor> background_;
    std::unique_ptr<BackgroundExecutor> lowestPriority_;
    std::unique_ptr<QtTimerFactory> timers_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<Platform::Events> events_;
    AppEnvironment environment_;
    bool finished_ = false;
    bool settled_ = false;
};
