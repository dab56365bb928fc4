#pragma once

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Timers.h"
#include "core/ProcessInspector.h"
#include "platform/Applications.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// Memory figures and the user's running applications for the memory screen, refreshed every
// 2 s while started. Published fields change on the main thread only.
class MemoryModel : public QObject {
    Q_OBJECT
public:
    // What the model reads and where it runs; each empty member takes the system's own.
    struct Services {
        std::function<QList<ProcessSample>()> sample;
        std::function<MemoryStatus()> memory;
        std::function<Platform::ApplicationIndex()> applications; // the installed applications
        // Signals the application's processes that still belong to it; true when any was.
        // Called on the model's queue.
        std::function<bool(const Platform::RunningApplication&, bool force,
                           const Platform::ApplicationIndex&)>
            quit;
        std::optional<qint32> ownPid;
        std::optional<QString> ownProgram; // the executable this process runs
        const Clock* clock = nullptr;
        Executor* queue = nullptr;      // the refreshes; default: the model's "veltry.memory" queue
        Executor* main = nullptr;       // where results are published; default: the model's thread
        TimerFactory* timers = nullptr; // default: Qt timers of the model's thread
    };

    explicit MemoryModel(QObject* parent = nullptr);
    explicit MemoryModel(Services services, QObject* parent = nullptr);
    ~MemoryModel() override;

    const MemoryStatus& memory() const { return memory_; }
    const QList<AppUsage>& apps() const { return apps_; }

    // Refreshes now and then every 2 s; a second call replaces the running timer.
    void start();
    // Ends the periodic refresh (the screen is hidden). Queued refreshes still publish.
    void stop();
    bool isStarted() const { return timer_ != nullptr; }
    // Queues one refresh and returns at once.
    void refresh();

    // The row the last refresh listed under this id, if any.
    std::optional<AppUsage> listed(const QString& id) const;
    // The running application behind a row as the last refresh found it, without asking the
    // system again: what a screen draws at every refresh. What still runs of it is checked when
    // it is quit.
    std::optional<Platform::RunningApplication> listedApp(const AppUsage& usage) const;
    // Whether Quit and Force Quit may be offered for the application found behind a row: a
    // regular application with an identifier that the quit policy allows, none of whose
    // processes is this one.
    bool mayQuit(const Platform::RunningApplication& application) const;
    // Quits (or force quits) the application that the last refresh listed under the row's id,
    // when mayQuit allows it: on the model's queue, each of its processes that still belongs to
    // it is signalled (never one of the desktop session's programs or this program), and then
    // `done` runs on the main thread with whether any was. False, with nothing done, when the
    // row offers no quit.
    bool quit(const QString& id, bool force, std::function<void(bool signalled)> done = {});

signals:
    void appsChanged();
    void memoryChanged();

private:
    struct Sample;
    // What a refresh reads and keeps from one refresh to the next, shared with the refreshes on
    // the queue: one still queued or running when the model goes finishes on its own and
    // publishes nowhere.
    struct Sampler;
    void publish(const Sample& sample);

    Services services_;
    MemoryStatus memory_;
    QList<AppUsage> apps_;
    QList<Platform::RunningApplication> running_; // published with apps_
    Platform::ApplicationIndex index_;            // the one apps_ were grouped by
    std::shared_ptr<Sampler> sampler_;
    std::shared_ptr<Executor> main_; // shared with the refreshes, which may outlive the model
    std::unique_ptr<TimerFactory> ownTimers_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<SerialQueue> ownQueue_; // last: joined before the rest goes away
};
