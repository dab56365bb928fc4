#include "base/WorkerPool.h"
#include "base/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(WorkerPool, NestedGroupsOnATinyPoolFinish) {
    // Two workers and three levels of waiting groups: waiters must run their own tasks.
    WorkerPool pool(2);
    std::atomic<int> leaves{0};
    TaskGroup top(pool);
    for (int i = 0; i < 8; ++i) {
        top.run([&] {
            TaskGroup middle(pool);
            for (int j = 0; j < 8; ++j) {
                middle.run([&] {
                    TaskGroup bottom(pool);
                    for (int k = 0; k < 8; ++k)
                        bottom.run([&] { ++leaves; });
                    bottom.wait();
                });
            }
            middle.wait();
        });
    }
    top.wait();
    EXPECT_EQ(leaves.load(), 512);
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
