/*
 * Checks what the executors do with jobs that are waiting, running or posted late when they close.
 * The threaded tests hold a job at a known point with a pair of promises, so the order of events
 * does not depend on timing. The ObjectExecutor tests stay on one thread and trigger delivery by
 * hand.
 */
#include "base/Executor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {
// Tells on which thread the job holding it was destroyed.
struct DestroyedOn {
    // Declared before mark, whose deleter copies it. The shared copy lets the result be read after
    // the job is gone.
    std::shared_ptr<std::thread::id> where = std::make_shared<std::thread::id>();
    // A shared_ptr made with a deleter calls it even for a null pointer, once the last copy goes.
    std::shared_ptr<void> mark = std::shared_ptr<void>(
        nullptr, [where = this->where](void*) { *where = std::this_thread::get_id(); });
};
} // namespace

TEST(SerialQueue, ClosingDropsQueuedJobsAndLetsTheRunningOneEnd) {
    SerialQueue queue(QStringLiteral("veltry.test"));
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstEnded{false}, queuedRan{false}, lateRan{false};
    queue.post([&, released] {
        started.set_value();
        released.wait();
        firstEnded = true;
    });
    started.get_future().wait();
    DestroyedOn queued;
    queue.post([&, mark = queued.mark] { queuedRan = true; });
    // Gives up the test's own copy, so the one inside the job is the last and its end is what gets
    // recorded.
    queued.mark.reset();

    queue.close();
    EXPECT_EQ(*queued.where, std::this_thread::get_id()); // dropped here, not run
    DestroyedOn late;
    queue.post([&, mark = late.mark] { lateRan = true; });
    late.mark.reset();
    EXPECT_EQ(*late.where, std::this_thread::get_id());

    // The job is still blocked, so close() returned without waiting for it; join() is what waits.
    EXPECT_FALSE(firstEnded);
    release.set_value();
    queue.join();
    EXPECT_TRUE(firstEnded);
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(lateRan);
}

TEST(ObjectExecutor, DeliversWhatIsPendingThenDropsEverythingOnceClosed) {
    QObject context;
    ObjectExecutor main(&context);
    QStringList ran;
    main.post([&] { ran << "a"; });
    main.post([&] {
        ran << "b";
        main.post([&] { ran << "c"; }); // posted while delivering
    });
    // Only two, because "c" is posted when "b" runs; deliverPending() must then go on until that
    // one has run too.
    EXPECT_EQ(main.pending(), 2u);
    main.deliverPending();
    EXPECT_EQ(ran, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(main.pending(), 0u);

    main.post([&] { ran << "posted before closing"; });
    main.close();
    main.post([&] { ran << "posted after closing"; });
    // Delivers any call still queued for the context, which would run a job that closing had
    // failed to drop.
    QCoreApplication::sendPostedEvents(&context, QEvent::MetaCall);
    EXPECT_EQ(ran, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(main.pending(), 0u);
}

TEST(ObjectExecutor, AJobDeliveredAfterItsExecutorIsGoneIsDropped) {
    QObject context;
    bool ran = false;
    {
        ObjectExecutor main(&context);
        // The context outlives the executor, so a call queued on it can arrive after the executor
        // is destroyed.
        main.post([&] { ran = true; });
    }
    QCoreApplication::sendPostedEvents(&context, QEvent::MetaCall);
    EXPECT_FALSE(ran);
}

TEST(BackgroundExecutor, WaitingReturnsOnceTheRunningJobsEndAndClosingRefusesNewOnes) {
    BackgroundExecutor background;
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false}, lateRan{false};
    background.post([&, released] {
        started.set_value();
        released.wait();
        ended = true;
    });
    started.get_future().wait();
    // Closed while the first job is still held, so the next post meets a closed executor that is
    // busy.
    background.close();
    background.post([&] { lateRan = true; });
    release.set_value();
    background.wait();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(lateRan);
}
