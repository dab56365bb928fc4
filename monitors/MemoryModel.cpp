#include "monitors/MemoryModel.h"

#include <QPointer>

#include <unistd.h>

namespace {
constexpr double refreshSeconds = 2.0;

} // namespace

MemoryModel::MemoryModel(QObject* parent) : MemoryModel(Services{}, parent) {}

MemoryModel::MemoryModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.sample) services_.sample = [] { return ProcessInspector::sample(); };
    if (!services_.memory) services_.memory = [] { return ProcessInspector::memory(); };
    if (!services_.applications)
        services_.applications = [] {
            return Platform::ApplicationIndex(Platform::installedApplications());
        };
    if (!services_.stillRunning) services_.stillRunning = Platform::stillRunning;
    if (!services_.quit) services_.quit = Platform::quitApplication;
    if (!services_.ownPid) services_.ownPid = static_cast<qint32>(::getpid());
    if (!services_.ownProgram) services_.ownProgram = Platform::ownExecutable();
    if (!services_.clock) services_.clock = &SystemClock::shared();
    if (!services_.timers) {
        ownTimers_ = std::make_unique<QtTimerFactory>();
        services_.timers = ownTimers_.get();
    }
    if (!services_.main) {
        ownMain_ = std::make_unique<ObjectExecutor>(this);
        services_.main = ownMain_.get();
    }
    if (!services_.queue) {
        ownQueue_ = std::make_unique<SerialQueue>(QStringLiteral("veltry.memory"));
        services_.queue = ownQueue_.get();
    }
    lastSample_ = services_.clock->now();
}

MemoryModel::~MemoryModel() {
    // Let a refresh in flight finish while everything it touches still exists; what it
    // publishes afterwards is dropped with the model.
    timer_.reset();
    ownQueue_.reset();
}

void MemoryModel::start() {
    refresh();
    timer_.reset();
    QPointer<MemoryModel> model(this);
    timer_ = services_.timers->create();
    timer_->start(refreshSeconds, true, [model] {
        if (model) model->refresh();
    });
}

void MemoryModel::stop() {
    timer_.reset();
}

void MemoryModel::refresh() {
    services_.queue->post([this] { refreshNow(); });
}

void MemoryModel::refreshNow() {
    const QList<ProcessSample> samples = services_.sample();
    const QDateTime now = services_.clock->now();
    const double interval = static_cast<double>(lastSample_.msecsTo(now)) / 1000.0;
    const Platform::ApplicationIndex index = services_.applications();
    QList<AppUsage> rows =
        ProcessInspector::usage(samples, previous_, interval, ProcessInspector::locator(index));

    QList<Platform::ProcessImage> images;
    images.reserve(samples.size());
    for (const ProcessSample& sample : samples)
        images.append({sample.pid, sample.path});
    QList<Platform::RunningApplication> running = Platform::runningApplications(index, images);

    previous_.clear();
    for (const ProcessSample& sample : samples)
        if (!previous_.contains(sample.pid)) previous_.insert(sample.pid, sample.cpuTime);
    lastSample_ = now;
    const MemoryStatus figures = services_.memory();

    QPointer<MemoryModel> model(this);
    services_.main->post([model, rows = std::move(rows), running = std::move(running), figures] {
        if (!model) return;
        model->apps_ = rows;
        model->running_ = running;
        emit model->appsChanged();
        model->memory_ = figures;
        emit model->memoryChanged();
    });
}

std::optional<Platform::RunningApplication> MemoryModel::runningApp(const AppUsage& usage) const {
    if (!usage.bundlePath) return std::nullopt;
    for (const Platform::RunningApplication& application : running_)
        if (application.bundlePath == *usage.bundlePath)
            return services_.stillRunning(application); // it may have quit since the refresh
    return std::nullopt;
}

bool MemoryModel::canQuit(const AppUsage& usage) const {
    const auto application = runningApp(usage);
    return application && mayQuit(*application);
}

bool MemoryModel::mayQuit(const Platform::RunningApplication& application) const {
    if (application.policy != Platform::ActivationPolicy::regular) return false;
    // Quitting signals every process of the application, so none of them may be this one.
    if (application.pid == *services_.ownPid || application.pids.contains(*services_.ownPid))
        return false;
    if (!application.bundleIdentifier) return false;
    return QuitPolicy::allows(*application.bundleIdentifier, application.program,
                              *services_.ownProgram);
}

bool MemoryModel::quit(const AppUsage& usage, bool force) {
    if (!canQuit(usage)) return false;
    const auto application = runningApp(usage);
    return application && services_.quit(*application, force);
}
