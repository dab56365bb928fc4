#include "base/WorkerPool.h"
#include "base/Executor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

TEST(WorkerPool, NestedGroupsOnATinyPoolFinish) {
    // Two workers and three levels of waiting groups: waiters must run their own tasks, on the
    // workers and on spare threads alike.
    for (const bool spare : {false, true}) {
        WorkerPool pool(2, {}, spare ? 3 : 0);
        const auto run = [spare](TaskGroup& group, Job job) {
            spare ? group.runSpare(std::move(job)) : group.run(std::move(job));
        };
        std::atomic<int> leaves{0};
        TaskGroup top(pool);
        for (int i = 0; i < 8; ++i) {
            run(top, [&] {
                TaskGroup middle(pool);
                for (int j = 0; j < 8; ++j) {
                    run(middle, [&] {
                        TaskGroup bottom(pool);
                        for (int k = 0; k < 8; ++k)
                            run(bottom, [&] { ++leaves; });
                        bottom.wait();
                    });
                }
                middle.wait();
            });
        }
        top.wait();
        EXPECT_EQ(leaves.load(), 512) << spare;
    }
}

namespace {
// Threads of this process whose name is `name`.
int threadsNamed(const char* name) {
    int count = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ++count;
    }
    return count;
}
} // namespace

TEST(WorkerPool, SpareThreadsStartOnlyWhenNeededAndWaitersStillFinish) {
    std::mutex startLock;
    std::set<std::thread::id> started;
    WorkerPool pool(
        2,
        [&] {
            std::lock_guard guard(startLock);
            started.insert(std::this_thread::get_id());
        },
        6);
    EXPECT_EQ(pool.spare(), 6);
    EXPECT_EQ(pool.spareIdle(), 6);
    EXPECT_EQ(threadsNamed("veltry.spare"), 0);

    // Tasks on spare threads run beside the workers: five of them wait for each other, which two
    // workers and the caller alone could not do.
    std::atomic<int> arrived{0};
    std::mutex lock;
    std::condition_variable all;
    std::set<std::thread::id> ran;
    {
        TaskGroup group(pool);
        for (int i = 0; i < 5; ++i) {
            group.runSpare([&] {
                std::unique_lock guard(lock);
                ran.insert(std::this_thread::get_id());
                ++arrived;
                all.notify_all();
                all.wait(guard, [&] { return arrived.load() == 5; });
            });
        }
        group.wait();
    }
    EXPECT_EQ(arrived.load(), 5);
    EXPECT_GE(ran.size(), 4u); // the caller may have run one itself
    EXPECT_LE(threadsNamed("veltry.spare"), 6);
    EXPECT_GE(threadsNamed("veltry.spare"), 4);
    // Spare threads get the pool's setting too (its priority, say).
    ran.erase(std::this_thread::get_id());
    for (const std::thread::id& thread : ran) {
        std::lock_guard guard(startLock);
        EXPECT_TRUE(started.contains(thread));
    }

    // Without spare threads the work goes to the workers.
    WorkerPool none(1, {}, 0);
    std::atomic<int> done{0};
    TaskGroup plain(none);
    for (int i = 0; i < 10; ++i)
        plain.runSpare([&] { ++done; });
    plain.wait();
    EXPECT_EQ(done.load(), 10);
}

TEST(WorkerPool, ConcurrentForVisitsEveryIndexOnce) {
    std::vector<std::atomic<int>> seen(1000);
    concurrentFor(seen.size(), [&](std::size_t i) { ++seen[i]; });
    for (auto& s : seen)
        EXPECT_EQ(s.load(), 1);
}

TEST(WorkerPool, CurrentIsThePoolWhoseWorkerRunsTheCaller) {
    WorkerPool own(2);
    EXPECT_EQ(&WorkerPool::current(), &WorkerPool::shared()); // not a worker at all
    for (WorkerPool* pool : {&own, &WorkerPool::shared()}) {
        std::atomic<WorkerPool*> seen{nullptr};
        BackgroundExecutor executor(pool);
        executor.post([&] { seen = &WorkerPool::current(); });
        executor.wait();
        EXPECT_EQ(seen.load(), pool);
    }
}

TEST(SerialQueue, RunsJobsInOrderOnItsOwnThread) {
    std::vector<int> order;
    std::thread::id worker;
    {
        SerialQueue queue(QStringLiteral("veltry.test"));
        for (int i = 0; i < 100; ++i)
            queue.post([&, i] {
                order.push_back(i);
                worker = std::this_thread::get_id();
            });
    } // the destructor finishes the queue
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(ManualExecutor, DrainRunsJobsPostedByJobs) {
    ManualExecutor executor;
    int ran = 0;
    executor.post([&] {
        ++ran;
        executor.post([&] { ++ran; });
    });
    EXPECT_EQ(executor.pending(), 1u);
    EXPECT_EQ(executor.drain(), 2);
    EXPECT_EQ(ran, 2);
}
