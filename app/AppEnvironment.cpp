/*
 * Binds the application's service callbacks to the real scanners, probes and cleanup engine, and
 * creates the executors, timers, settings and notifier they work beside. ProductionEnvironment
 * owns those objects, while environment_ holds plain pointers to them, so a copy of it is usable
 * only as long as its owner lives. Shutdown has two steps, finish() and then settle(); the
 * destructor runs whichever has not happened yet before it destroys the objects.
 */
#include "app/AppEnvironment.h"

#include "app/DesktopNotifier.h"
#include "cleanup/CleanupEngine.h"
#include "core/SafeFS.h"
#include "monitors/SpaceBreakdown.h"
#include "platform/Home.h"
#include "platform/Priority.h"
#include "platform/ProcessSamples.h"
#include "platform/Trash.h"

#include <algorithm>
#include <thread>

AppServices AppServices::production() {
    AppServices s;
    s.disk = [] { return SystemInfo::disk(); };
    s.swapUsed = [] {
        const auto swap = Platform::swapFigures();
        // Figures that could not be read count as 0, so a caller cannot tell them from swap that
        // is not in use.
        return swap ? swap->used : qint64{0};
    };
    s.processes = SystemInfo::defaultLister();
    s.run = SystemInfo::defaultRunner();
    s.measure = [](const QString& home, const QString& relative) {
        return SafeFS::measure(home, relative);
    };
    s.measureParallel = [](const QString& home, const QString& relative) {
        return SafeFS::measureParallel(home, relative);
    };
    s.xcodeSnapshot = [](const QString& home) { return XcodeTools::snapshot(home); };
    s.locatePnpm = [] { return PnpmTool::locate(); };
    s.locateHomebrew = [] { return HomebrewTool::locate(); };
    s.locateDocker = [] { return DockerTool::locate(); };
    s.deviceBackups = [](const QString& home) { return PersonalData::deviceBackups(home); };
    s.scanProjects = [](const QStringList& roots, const QString& home,
                        const ScanCancellationPtr& cancellation,
                        const ProjectScanner::Progress& progress) {
        // The pointer is dereferenced without a check, so the caller must pass a cancellation
        // object even when it never means to cancel.
        return ProjectScanner::scan(roots, home, *cancellation, progress);
    };
    s.defaultProjectRoots = [](const QString& home) { return ProjectScanner::defaultRoots(home); };
    // The engine is made once and shared by every copy of this function, since copying the
    // callback copies only the shared pointer.
    s.runAction = [engine = std::make_shared<CleanupEngine>()](const CleanAction& action,
                                                               const QString& home) {
        return engine->run(action, home);
    };
    // At the priority of the job that asks: the user's "Measure now" or the monitoring's own.
    s.breakdown = [](const QString& home, bool fullAccess) {
        return SpaceBreakdown::measure(home, fullAccess, WorkerPool::current());
    };
    s.emptyTrash = [](const QString& home, const QString& trash) {
        // The quit request goes in as a function rather than a value, so one made while the
        // emptying runs can still be seen.
        return SafeFS::emptyTrash(home, trash, [] { return SystemInfo::quitRequested(); });
    };
    return s;
}

// Members are initialised in the order the class declares them, so the pool exists before
// lowestPriority_ and background_ before settings_, which take pointers to them.
// hardware_concurrency() may return 0 when the count is unknown: 0 or 1 gives two workers, 8 gives
// eight.
ProductionEnvironment::ProductionEnvironment(QObject* mainContext, const QStringList& arguments,
                                             std::optional<AppServices> services)
    : work_(std::make_unique<SerialQueue>(QStringLiteral("veltry.work"))),
      main_(std::make_unique<ObjectExecutor>(mainContext)),
      lowestPriorityPool_(std::make_unique<WorkerPool>(
          std::max(2, static_cast<int>(std::thread::hardware_concurrency())),
          [] { Platform::useLowestPriority(); })),
      background_(std::make_unique<BackgroundExecutor>()),
      lowestPriority_(std::make_unique<BackgroundExecutor>(lowestPriorityPool_.get())),
      timers_(std::make_unique<QtTimerFactory>()),
      // Written off the main thread; what is left is written as the settings go, at the end.
      settings_(std::make_unique<Settings>(nullptr, background_.get())),
      notifier_(std::make_unique<DesktopNotifier>()),
      events_(std::make_unique<Platform::Events>()) {
    events_->watchSystem();
    environment_.work = work_.get();
    environment_.main = main_.get();
    environment_.background = background_.get();
    environment_.lowestPriority = lowestPriority_.get();
    environment_.clock = &SystemClock::shared();
    environment_.timers = timers_.get();
    environment_.settings = settings_.get();
    environment_.notifier = notifier_.get();
    environment_.events = events_.get();
    environment_.home = Platform::homePath();
    environment_.dataFolder = Platform::dataFolder();
    // No privacy gate guards protected folders here, so there is no probe file.
    environment_.fullDiskAccessProbe = QString();
    environment_.trashFolder = Platform::trashFolderInHome;
    environment_.arguments = arguments;
    // Scripted services are given by tests.
    environment_.services = services ? std::move(*services) : AppServices::production();
}

// Only the first call does anything; a later one returns at once and its `stopScans` is not
// called. The destructor passes none, hence the test for an empty function.
void ProductionEnvironment::finish(const std::function<void()>& stopScans) {
    if (finished_) return;
    finished_ = true;
    work_->close();
    background_->close();
    lowestPriority_->close();
    if (stopScans) stopScans();
    // A tool that runs on the queue would otherwise hold the quit until its time-out.
    SystemInfo::endCommands();
    // Waits for the running job, so the scans must have been told to stop and the commands ended
    // before this point.
    work_->join();
    // While the main executor still exists: a finished cleanup's record is written here.
    main_->deliverPending();
}

// The main executor closes last because background jobs may still post to it while they are being
// waited for.
void ProductionEnvironment::settle() {
    if (settled_) return;
    settled_ = true;
    background_->wait();
    lowestPriority_->wait();
    main_->close();
}

// Left to themselves, the members would go in reverse order of declaration, events_, notifier_ and
// settings_ first. The explicit resets put the executors ahead of them.
ProductionEnvironment::~ProductionEnvironment() {
    finish();
    settle();
    work_.reset();
    background_.reset();
    lowestPriority_.reset();
    // Goes after lowestPriority_, which holds a plain pointer to this pool.
    lowestPriorityPool_.reset();
    main_.reset();
    timers_.reset();
    events_.reset();
    notifier_.reset();
    settings_.reset();
}
