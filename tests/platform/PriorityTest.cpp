/*
 * Checks that a thread can lower itself to idle processor and disk priority without affecting
 * others. The priority is read back from the kernel on the thread concerned, first for a single
 * thread and then for tasks run by a worker pool.
 */
#include "platform/Priority.h"

#include "base/WorkerPool.h"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
// The kernel packs the class above 13 bits of level: idle is 3 << 13 = 24576, and shifting back
// gives 3.
constexpr int ioClassShift = 13;
constexpr int ioClassIdle = 3;

struct ThreadPriority {
    int policy = -1;
    int ioClass = -1;
};

// What the calling thread runs at, as the kernel reports it.
ThreadPriority current() {
    ThreadPriority priority;
    sched_param param{};
    ::pthread_getschedparam(::pthread_self(), &priority.policy, &param);
    // The 1 selects a single thread by its id, so the id comes from gettid, not getpid.
    const long ioprio = ::syscall(SYS_ioprio_get, 1, static_cast<int>(::syscall(SYS_gettid)));
    priority.ioClass = ioprio < 0 ? -1 : static_cast<int>(ioprio >> ioClassShift);
    return priority;
}
} // namespace

TEST(LowestPriority, IdleProcessorAndDiskForTheCallingThreadOnly) {
    const ThreadPriority before = current();
    ThreadPriority lowered;
    bool ok = false;
    // Lowering happens on a thread of its own, so the test's thread keeps its priority; join()
    // makes both results ready to read.
    std::thread([&] {
        ok = Platform::useLowestPriority();
        lowered = current();
    }).join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(lowered.policy, SCHED_IDLE);
    EXPECT_EQ(lowered.ioClass, ioClassIdle);
    // Other threads keep theirs.
    const ThreadPriority after = current();
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.ioClass, before.ioClass);
    EXPECT_NE(after.policy, SCHED_IDLE);
}

TEST(LowestPriority, APoolWhoseThreadsAllRunThere) {
    WorkerPool lowest(3, [] { Platform::useLowestPriority(); });
    const auto seenOn = [](WorkerPool& pool) {
        std::promise<ThreadPriority> seen;
        pool.detach([&] { seen.set_value(current()); });
        return seen.get_future().get();
    };
    // Thirty tasks on three threads make it likely that each thread gets a turn.
    for (int round = 0; round < 30; ++round) {
        const ThreadPriority p = seenOn(lowest);
        EXPECT_EQ(p.policy, SCHED_IDLE) << round;
        EXPECT_EQ(p.ioClass, ioClassIdle) << round;
    }
    // The shared pool keeps the ordinary priority.
    EXPECT_NE(seenOn(WorkerPool::shared()).policy, SCHED_IDLE);
}
