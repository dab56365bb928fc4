#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using Job = std::function<void()>;

// Somewhere to run a job later: a serial queue, the main thread, or a test's hand-drained list.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(Job job) = 0;
};

// One named thread running jobs one at a time, in the order they were posted.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue() override; // unless closed, finishes the queued jobs; then joins

    void post(Job job) override;
    const QString& label() const { return label_; }

    // Takes no more jobs and drops the queued ones, which are destroyed on the calling thread;
    // the running job goes on.
    void close();
    // After close(): waits until the running job, if any, has ended.
    void join();

private:
    void loop();

    QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool closed_ = false;
    std::thread thread_;
};

// Runs jobs on the thread of a context object; jobs for a destroyed context are dropped.
class ObjectExecutor final : public Executor {
public:
    explicit ObjectExecutor(QObject* context);
    ~ObjectExecutor() override; // closes
    void post(Job job) override;

    // On the context's thread: runs the jobs posted so far and those they post, until none is
    // left (or they keep posting more for too long).
    void deliverPending();
    // Takes no more jobs; those not yet delivered are dropped when their turn comes.
    void close();
    std::size_t pending() const;

private:
    struct Shared;
    QPointer<QObject> context_;
    std::shared_ptr<Shared> shared_;
};

class WorkerPool;

// Runs each job on a worker of a pool (the shared one unless given); for work with no ordering
// needs.
class BackgroundExecutor final : public Executor {
public:
    explicit BackgroundExecutor(WorkerPool* pool = nullptr);
    void post(Job job) override;

    // Takes no more jobs; those not started yet are dropped when their turn comes.
    void close();
    // Waits until every job posted so far has ended or been dropped.
    void wait();

private:
    struct Shared;
    WorkerPool* pool_;
    std::shared_ptr<Shared> shared_;
};

// Collects jobs until a test drains them by hand.
class ManualExecutor final : public Executor {
public:
    void post(Job job) override;
    // Runs queued jobs, including those they post, until none is left; returns how many ran.
    int drain();
    // Runs only the oldest queued job; false when there was none.
    bool runOne();
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
};
