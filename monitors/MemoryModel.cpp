/*
 * Collects process and memory figures on a queue and publishes them to a QObject on the main
 * executor. A refresh posts a job that takes one sample and hands it over by value, so the
 * published fields need no lock. Only the sampler's state carries over between refreshes, because
 * CPU use is worked out from the difference between two samples. Quitting an application starts
 * from the last published rows, runs on the same queue and reports back through the main executor.
 */
#include "monitors/MemoryModel.h"

#include <QPointer>

#include <unistd.h>

namespace {
constexpr double refreshSeconds = 2.0;
} // namespace

struct MemoryModel::Sample {
    QList<AppUsage> rows;
    QList<Platform::RunningApplication> running;
    Platform::ApplicationIndex index;
    MemoryStatus figures;
};

struct MemoryModel::Sampler {
    std::function<QList<ProcessSample>()> sample;
    std::function<MemoryStatus()> memory;
    std::function<Platform::ApplicationIndex()> applications;
    // Not owned: the clock has to outlive every queued refresh, and those may outlive the model
    // when the queue was passed in.
    const Clock* clock;
    // Touched only by refreshes, which the queue runs one at a time.
    QHash<qint32, quint64> previous;
    QDateTime lastSample;

    // The old CPU times and timestamp have to be used before they are overwritten, so the rows are
    // computed first and the state is replaced after.
    Sample take() {
        const QList<ProcessSample> samples = sample();
        const QDateTime now = clock->now();
        // Milliseconds to seconds: samples 2500 ms apart give 2.5. The first interval counts from
        // the model's construction, and a refresh requested by hand can make one much shorter than
        // the timer's period.
        const double interval = static_cast<double>(lastSample.msecsTo(now)) / 1000.0;
        Sample result;
        result.index = applications();
        result.rows = ProcessInspector::usage(samples, previous, interval, result.index);
        result.running =
            Platform::runningApplications(result.index, ProcessInspector::images(samples));

        // Rebuilt rather than updated, so ended processes drop out. If a pid occurs twice in a
        // sample, its first entry counts.
        previous.clear();
        for (const ProcessSample& s : samples)
            if (!previous.contains(s.pid)) previous.insert(s.pid, s.cpuTime);
        lastSample = now;
        result.figures = memory();
        return result;
    }
};

MemoryModel::MemoryModel(QObject* parent) : MemoryModel(Services{}, parent) {}

MemoryModel::MemoryModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.sample) services_.sample = [] { return ProcessInspector::sample(); };
    if (!services_.memory) services_.memory = [] { return ProcessInspector::memory(); };
    if (!services_.applications)
        services_.applications = [] {
            return Platform::ApplicationIndex(Platform::installedApplications());
        };
    if (!services_.ownPid) services_.ownPid = static_cast<qint32>(::getpid());
    if (!services_.ownProgram) services_.ownProgram = Platform::ownExecutable();
    // Needs ownProgram filled in above. The callback handed to quitApplication answers true for an
    // executable that must be spared, the reverse of mayEnd.
    if (!services_.quit)
        services_.quit = [own = *services_.ownProgram](const Platform::RunningApplication& app,
                                                       bool force,
                                                       const Platform::ApplicationIndex& index) {
            return Platform::quitApplication(app, force, index, [&own](const QString& executable) {
                return !QuitPolicy::mayEnd(executable, own);
            });
        };
    if (!services_.clock) services_.clock = &SystemClock::shared();
    if (!services_.timers) {
        ownTimers_ = std::make_unique<QtTimerFactory>();
        services_.timers = ownTimers_.get();
    }
    // Results are delivered to the model, and dropped once it is gone.
    main_ = services_.main ? std::shared_ptr<Executor>(std::shared_ptr<void>(), services_.main)
                           : std::make_shared<ObjectExecutor>(this);
    if (!services_.queue) {
        ownQueue_ = std::make_unique<SerialQueue>(QStringLiteral("veltry.memory"));
        services_.queue = ownQueue_.get();
    }
    sampler_ = std::make_shared<Sampler>(Sampler{services_.sample,
                                                 services_.memory,
                                                 services_.applications,
                                                 services_.clock,
                                                 {},
                                                 services_.clock->now()});
}

MemoryModel::~MemoryModel() {
    // The timer goes first, so that no tick can post to a queue that is being destroyed.
    timer_.reset();
    // The model's own queue finishes what it holds; what that publishes is dropped.
    ownQueue_.reset();
}

void MemoryModel::start() {
    refresh();
    timer_.reset();
    // The callback may run after the model is gone; the pointer is then null and the tick does
    // nothing.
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
    // The job holds its own references to the sampler and executor and never uses the model on the
    // queue; the pointer is tested only where the result is published.
    services_.queue->post([sampler = sampler_, main = main_, model = QPointer<MemoryModel>(this)] {
        Sample sample = sampler->take();
        main->post([model, sample = std::move(sample)] {
            if (model) model->publish(sample);
        });
    });
}

void MemoryModel::publish(const Sample& sample) {
    // Rows, applications and index are replaced together before the signal, so a slot can look up
    // a row's application at once. Slots of appsChanged still see the previous memory figures.
    apps_ = sample.rows;
    running_ = sample.running;
    index_ = sample.index;
    emit appsChanged();
    memory_ = sample.figures;
    emit memoryChanged();
}

std::optional<AppUsage> MemoryModel::listed(const QString& id) const {
    for (const AppUsage& usage : apps_)
        if (usage.id == id) return usage;
    return std::nullopt;
}

std::optional<Platform::RunningApplication> MemoryModel::listedApp(const AppUsage& usage) const {
    if (!usage.bundlePath) return std::nullopt;
    for (const Platform::RunningApplication& application : running_)
        if (application.bundlePath == *usage.bundlePath) return application;
    return std::nullopt;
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

bool MemoryModel::quit(const QString& id, bool force, std::function<void(bool)> done) {
    const auto usage = listed(id);
    if (!usage) return false;
    const auto application = listedApp(*usage);
    // Checked again here, since a refresh may have changed the list after the button was drawn.
    if (!application || !mayQuit(*application)) return false;
    // Reading and signalling the processes is process work: off the main thread.
    services_.queue->post([quit = services_.quit, application = *application, index = index_, force,
                           main = main_, model = QPointer<MemoryModel>(this),
                           done = std::move(done)] {
        const bool signalled = quit(application, force, index);
        main->post([model, done, signalled] {
            if (model && done) done(signalled);
        });
    });
    // True means only that the request was queued; whether a process was signalled reaches the
    // caller through done.
    return true;
}
