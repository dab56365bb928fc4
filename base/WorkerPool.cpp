/*
 * Tasks wait in their group's queue, while the pool's two queues hold only tickets, which are
 * pointers to groups. A thread that takes a ticket runs the oldest task of that group, whichever
 * call queued it. TaskGroup::wait() runs tasks without taking tickets, so a ticket can outlive its
 * task and find nothing. The pool's mutex guards tickets and thread counts, each group's mutex
 * guards its tasks, and the two are not held together.
 */
#include "base/WorkerPool.h"

#include <algorithm>
#include <pthread.h>
#include <system_error>

struct WorkerPool::Group {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> tasks;
    std::size_t outstanding = 0; // queued plus running

    // Queues a task; a waiter of the group may take it as well as a worker.
    void add(Job job) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(job));
            ++outstanding;
        }
        changed.notify_all();
    }

    // Takes one queued task and runs it; false when none was queued.
    bool runOne() {
        Job job;
        {
            std::lock_guard lock(mutex);
            if (tasks.empty()) return false;
            job = std::move(tasks.front());
            tasks.pop_front();
        }
        // Runs unlocked, so the job may add tasks to its own group; outstanding drops only
        // afterwards, which keeps wait() from returning during the job.
        job();
        {
            std::lock_guard lock(mutex);
            --outstanding;
        }
        changed.notify_all();
        return true;
    }
};

namespace {
thread_local WorkerPool* runningPool = nullptr;
} // namespace

WorkerPool& WorkerPool::current() {
    return runningPool ? *runningPool : shared();
}

WorkerPool& WorkerPool::shared() {
    // hardware_concurrency() may return 0 when the count is unknown; the pool then has 2 workers.
    static WorkerPool pool(std::max(2, static_cast<int>(std::thread::hardware_concurrency())));
    return pool;
}

// With spare left negative, 8 workers give 128 - 8 - 1 = 119 spare threads, and 127 or more give
// none.
WorkerPool::WorkerPool(int threads, std::function<void()> onStart, int spare)
    : workers_(std::max(1, threads)),
      spare_(spare >= 0 ? spare : std::max(0, mostInFlight - workers_ - 1)),
      onStart_(std::move(onStart)), spareFree_(spare_.load()),
      detached_(std::make_shared<Group>()) {
    threads_.reserve(workers_);
    for (int i = 0; i < workers_; ++i)
        start(false);
}

void WorkerPool::start(bool spare) {
    threads_.emplace_back([this, spare] {
        pthread_setname_np(pthread_self(), spare ? "veltry.spare" : "veltry.pool");
        runningPool = this;
        if (onStart_) onStart_();
        serve(spare);
    });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    spareWake_.notify_all();
    // No thread starts once stopping_ is set, so the list stays as it is.
    for (auto& thread : threads_)
        thread.join();
}

void WorkerPool::enqueue(const std::shared_ptr<Group>& group) {
    {
        std::lock_guard lock(mutex_);
        tickets_.push_back(group);
    }
    wake_.notify_one();
}

void WorkerPool::enqueueSpare(const std::shared_ptr<Group>& group) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return; // the group's waiter runs the task itself
        spareTickets_.push_back(group);
        // Another spare thread starts only when every started one is busy.
        if (spareWaiting_ < static_cast<int>(spareTickets_.size()) &&
            spareStarted_ < spare_.load()) {
            try {
                start(true);
                ++spareStarted_;
            } catch (const std::system_error&) {
                // If none had started, the limit becomes 0 and runSpare() turns to the ordinary
                // workers; the ticket just queued stays, and its task falls to the group's waiter.
                spare_.store(spareStarted_); // the system gives no more threads: make do
            }
        }
        countSpareFree();
    }
    spareWake_.notify_one();
}

void WorkerPool::countSpareFree() {
    // With a limit of 10, 4 started, 1 waiting and 2 tickets, 10 - 4 + 1 - 2 = 5 are free. More
    // tickets than threads make it negative.
    spareFree_.store(spare_.load() - spareStarted_ + spareWaiting_ -
                         static_cast<int>(spareTickets_.size()),
                     std::memory_order_relaxed);
}

void WorkerPool::detach(Job job) {
    detached_->add(std::move(job));
    enqueue(detached_);
}

void WorkerPool::serve(bool spare) {
    auto& tickets = spare ? spareTickets_ : tickets_;
    auto& wake = spare ? spareWake_ : wake_;
    for (;;) {
        std::shared_ptr<Group> group;
        {
            std::unique_lock lock(mutex_);
            if (!stopping_ && tickets.empty()) {
                if (spare) {
                    ++spareWaiting_;
                    countSpareFree();
                } else {
                    ++idle_;
                }
                wake.wait(lock, [&] { return stopping_ || !tickets.empty(); });
                if (spare)
                    --spareWaiting_;
                else
                    --idle_;
            }
            if (!tickets.empty()) {
                group = std::move(tickets.front());
                tickets.pop_front();
            }
            if (spare) countSpareFree();
            // Without a ticket here the pool is stopping and this queue is empty, so tickets
            // queued before the stop are still served.
            if (!group) return;
        }
        // The waiter may already have run this ticket's task itself; then there is nothing to do.
        group->runOne();
    }
}

// The group is shared because tickets left in the pool may outlive this object.
TaskGroup::TaskGroup(WorkerPool& pool)
    : pool_(pool), group_(std::make_shared<WorkerPool::Group>()) {}

TaskGroup::~TaskGroup() {
    wait();
}

void TaskGroup::run(Job job) {
    // The task goes in before its ticket, or a worker could spend the ticket on an empty group.
    group_->add(std::move(job));
    pool_.enqueue(group_);
}

void TaskGroup::runSpare(Job job) {
    if (pool_.spare() == 0) return run(std::move(job));
    group_->add(std::move(job));
    pool_.enqueueSpare(group_);
}

void TaskGroup::wait() {
    for (;;) {
        if (group_->runOne()) continue;
        std::unique_lock lock(group_->mutex);
        if (group_->outstanding == 0) return;
        // Wakes for new tasks too, since a running job may add some that this thread can take.
        group_->changed.wait(lock,
                             [this] { return group_->outstanding == 0 || !group_->tasks.empty(); });
        if (group_->outstanding == 0) return;
    }
}
