// The application's start and end around one quit, on the production environment of the home
// folder it is given in its environment, for the shutdown test.
//   ShutdownHelper pending-scans
//     queues scans and quits at once.
//   ShutdownHelper running-cleanup
//     quits while a cleanup runs and scans wait behind it; the cleanup ends only once the
//     queued work has been dropped, and it frees 1234 bytes.
//   ShutdownHelper running-project-scan
//     quits while a project scan runs that ends only when asked to stop.
// Exits with the event loop's status after the same end as the application's entry.
#include "app/AppState.h"
#include "base/WorkerPool.h"

#include <QCoreApplication>
#include <QTimer>

#include <condition_variable>
#include <future>
#include <mutex>

namespace {
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Veltry"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltry"));
    const QString scenario = app.arguments().value(1);

    auto gate = std::make_shared<Gate>();
    std::promise<void> started;
    std::future<void> running = started.get_future();

    AppServices services = AppServices::production();
    services.processes = [] { return std::optional<QStringList>(QStringList{}); };
    services.runAction = [gate, &started](const CleanAction& action, const QString&) {
        started.set_value();
        gate->wait();
        return CleanupItem{
            QUuid::createUuid(), action.name(), 1234, {}, CleanupItem::Outcome::cleaned};
    };
    services.scanProjects = [&started](const QStringList&, const QString&,
                                       const ScanCancellationPtr& cancellation,
                                       const ProjectScanner::Progress&) {
        started.set_value();
        // Polls the flag the way the real scan does between folders.
        while (!cancellation->isCancelled())
            std::this_thread::yield();
        ProjectScanResult result;
        result.cancelled = true;
        return result;
    };
    AppState::installShared(
        std::make_unique<ProductionEnvironment>(&app, app.arguments(), std::move(services)));
    AppState& state = AppState::shared();
    state.startMonitoring();

    if (scenario == QLatin1String("running-cleanup")) {
        state.clean({CleanAction::docker(DockerUsage{QStringLiteral("/usr/bin/docker"), 5})});
        running.wait();
        state.refreshTrash();
        // Queued last: dropping it at the quit lets the cleanup end.
        state.environment().work->post(
            [opener = std::shared_ptr<void>(nullptr, [gate](void*) { gate->open(); })] {});
    } else if (scenario == QLatin1String("running-project-scan")) {
        state.scanProjects();
        running.wait();
        state.refreshTrash();
    } else if (scenario == QLatin1String("pending-scans")) {
        state.scanCaches();
        state.scanXcode();
        state.checkTools();
        state.refreshTrash();
    } else {
        return 2;
    }

    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = app.exec();
    AppState::finishShared();
    AppState::releaseShared();
    return status;
}
