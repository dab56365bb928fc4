#include "base/Executor.h"
#include "base/WorkerPool.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <pthread.h>

SerialQueue::SerialQueue(QString label) : label_(std::move(label)) {
    thread_ = std::thread([this] {
        // Thread names are limited to 15 bytes on this system.
        pthread_setname_np(pthread_self(), label_.toUtf8().left(15).constData());
        loop();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    join();
}

void SerialQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return; // the job is destroyed outside the lock
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialQueue::close() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        stopping_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    // Destroying a job may run whatever its captures do at their end; no lock is held for it.
    dropped.clear();
}

void SerialQueue::join() {
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

// Shared with every posted job, so a job delivered after its executor is gone still knows
// whether to run.
struct ObjectExecutor::Shared {
    std::atomic<bool> closed{false};
    std::atomic<std::size_t> pending{0};
};

ObjectExecutor::ObjectExecutor(QObject* context)
    : context_(context), shared_(std::make_shared<Shared>()) {}

ObjectExecutor::~ObjectExecutor() {
    close();
}

void ObjectExecutor::post(Job job) {
    QObject* context = context_.data();
    if (!context || shared_->closed) return;
    ++shared_->pending;
    // The mark goes with the last copy of the call, whether it ran or Qt dropped it.
    const auto mark =
        std::shared_ptr<void>(nullptr, [shared = shared_](void*) { --shared->pending; });
    QMetaObject::invokeMethod(
        context,
        [shared = shared_, mark, job = std::move(job)] {
            if (!shared->closed) job();
        },
        Qt::QueuedConnection);
}

void ObjectExecutor::deliverPending() {
    // Bounded, so continuations that keep posting new ones cannot hold the caller for ever.
    for (int round = 0; round < 1000 && shared_->pending > 0 && context_; ++round)
        QCoreApplication::sendPostedEvents(context_.data(), QEvent::MetaCall);
}

void ObjectExecutor::close() {
    shared_->closed = true;
}

std::size_t ObjectExecutor::pending() const {
    return shared_->pending;
}

struct BackgroundExecutor::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t outstanding = 0; // posted and not yet ended or dropped
    bool closed = false;
};

BackgroundExecutor::BackgroundExecutor(WorkerPool* pool)
    : pool_(pool), shared_(std::make_shared<Shared>()) {}

void BackgroundExecutor::post(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        ++shared_->outstanding;
    }
    (pool_ ? *pool_ : WorkerPool::shared()).detach([shared = shared_, job = std::move(job)]() mutable {
        bool run = false;
        {
            std::lock_guard lock(shared->mutex);
            run = !shared->closed;
        }
        if (run) job();
        job = nullptr; // what the job holds goes before anyone waiting is told it ended
        {
            std::lock_guard lock(shared->mutex);
            --shared->outstanding;
        }
        shared->ended.notify_all();
    });
}

void BackgroundExecutor::close() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
}

void BackgroundExecutor::wait() {
    std::unique_lock lock(shared_->mutex);
    shared_->ended.wait(lock, [this] { return shared_->outstanding == 0; });
}

void ManualExecutor::post(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
    return true;
}

int ManualExecutor::drain() {
    int ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}
