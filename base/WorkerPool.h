#pragma once

#include "base/Executor.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The process-wide pool for parallel measurement and concurrent loops. A caller waiting for
// its TaskGroup runs the group's queued tasks itself, so nested waits never starve the pool.
// A forked child has none of the parent's threads and must not use a pool made before the fork.
//
// Besides its workers, one per core, the pool has spare threads for work that spends most of
// its time asleep in the kernel (a walk of folders the system has not read yet): while workers
// wait on the disk, spare threads keep more requests in flight than there are cores. They are
// started on first use and serve nothing else.
class WorkerPool {
public:
    static WorkerPool& shared();
    // The pool whose worker runs the calling thread; the shared one elsewhere. Work fanned out
    // from a job thus keeps the job's own workers and their priority.
    static WorkerPool& current();

    // How many requests a walk keeps in flight at most, workers and spare threads together:
    // measured cold, walks of deep trees gained up to about this many, and none gained beyond.
    static constexpr int mostInFlight = 128;

    // `onStart` runs first on each new thread, spare ones included, to give the pool's threads
    // their own setting (a scheduling priority, say). `spare` < 0: enough spare threads to
    // make mostInFlight.
    explicit WorkerPool(int threads, std::function<void()> onStart = {}, int spare = -1);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return workers_; }
    // Threads waiting for work right now; a walk hands work over only while some are.
    int idle() const { return idle_.load(std::memory_order_relaxed); }
    // The spare threads there may be, and those free for a task now (waiting or not started).
    int spare() const { return spare_.load(std::memory_order_relaxed); }
    int spareIdle() const { return spareFree_.load(std::memory_order_relaxed); }
    // Runs a job on the pool without anyone waiting for it.
    void detach(Job job);

    struct Group;

private:
    friend class TaskGroup;
    void enqueue(const std::shared_ptr<Group>& group);
    void enqueueSpare(const std::shared_ptr<Group>& group);
    void start(bool spare); // in the constructor, or under mutex_
    void serve(bool spare); // a thread's life: the tickets of its kind until the pool stops
    void countSpareFree();  // under mutex_

    int workers_;
    std::atomic<int> spare_; // lowered only when the system refuses a thread
    std::function<void()> onStart_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable spareWake_;
    std::deque<std::shared_ptr<Group>> tickets_;
    std::deque<std::shared_ptr<Group>> spareTickets_;
    bool stopping_ = false;
    std::atomic<int> idle_{0};
    int spareStarted_ = 0;
    int spareWaiting_ = 0;
    // Spare threads that would take a ticket now: waiting or not started, less tickets queued.
    std::atomic<int> spareFree_{0};
    std::shared_ptr<Group> detached_;
    std::vector<std::thread> threads_;
};

class TaskGroup {
public:
    explicit TaskGroup(WorkerPool& pool = WorkerPool::shared());
    ~TaskGroup(); // waits for every task
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void run(Job job);
    // Runs a job on one of the pool's spare threads, for work that mostly waits in the kernel;
    // like run() when the pool has none.
    void runSpare(Job job);
    void wait();

private:
    WorkerPool& pool_;
    std::shared_ptr<WorkerPool::Group> group_;
};

// Calls body(i) for every i in [0, count) on the pool and returns when all have finished.
template <typename Body> void concurrentFor(std::size_t count, Body&& body) {
    TaskGroup group;
    for (std::size_t i = 0; i < count; ++i)
        group.run([&body, i] { body(i); });
    group.wait();
}
