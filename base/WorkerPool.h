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
class WorkerPool {
public:
    static WorkerPool& shared();
    // The pool whose worker runs the calling thread; the shared one elsewhere. Work fanned out
    // from a job thus keeps the job's own workers and their priority.
    static WorkerPool& current();

    // `onStart` runs first on each new thread, to give the pool's threads their own setting
    // (a scheduling priority, say).
    explicit WorkerPool(int threads, std::function<void()> onStart = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(threads_.size()); }
    // Threads waiting for work right now; a walk hands work over only while some are.
    int idle() const { return idle_.load(std::memory_order_relaxed); }
    // Runs a job on the pool without anyone waiting for it.
    void detach(Job job);

    struct Group;

private:
    friend class TaskGroup;
    void enqueue(const std::shared_ptr<Group>& group);
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Group>> tickets_;
    bool stopping_ = false;
    std::atomic<int> idle_{0};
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
