#include "core/WalkPacing.h"

#include <gtest/gtest.h>

using SafeFS::Stretch;
using SafeFS::ThreadUse;
using SafeFS::WalkPacing;

namespace {
constexpr qint64 ms = 1'000'000;
} // namespace

TEST(WalkPacing, WantsMoreWorkersTheLongerTheyWaitAndFallsBackWhenTheyStop) {
    struct Case {
        const char* what;
        int waitingPerMille; // of every stretch, for long enough to settle
        int workers;
    };
    const Case cases[] = {
        {"running on their cores", 0, 16},
        {"a tenth asleep", 100, 17},
        {"half asleep", 500, 32},
        {"three quarters asleep", 750, 64},
        {"asleep nearly all the time", 990, 128},
        {"asleep all the time", 1000, 128},
        {"running again", 0, 16},
    };
    WalkPacing pacing(16, 128);
    EXPECT_EQ(pacing.workers(), 16);
    for (const Case& c : cases) {
        int wanted = 0;
        for (int i = 0; i < 200; ++i)
            wanted = pacing.update(Stretch{10 * ms, 10 * ms * c.waitingPerMille / 1000});
        // The running mean rounds down by a little.
        EXPECT_NEAR(wanted, c.workers, c.workers / 16 + 1) << c.what;
        EXPECT_EQ(pacing.workers(), wanted) << c.what;
    }

    // One long wait among short running stretches moves it for a moment only.
    pacing.update(Stretch{50 * ms, 50 * ms});
    EXPECT_GT(pacing.workers(), 16);
    for (int i = 0; i < 40; ++i)
        pacing.update(Stretch{ms, 0});
    EXPECT_EQ(pacing.workers(), 16);

    // Long waits weigh as long as they are: running 1 ms between waits of 9 ms is waiting nine
    // tenths of the time, though half the stretches had no wait.
    WalkPacing weighed(4, 128);
    int wanted = 0;
    for (int i = 0; i < 100; ++i) {
        weighed.update(Stretch{ms, 0});
        wanted = weighed.update(Stretch{9 * ms, 9 * ms});
    }
    EXPECT_NEAR(wanted, 40, 4);

    // Never fewer than the base, never more than the most; a base above the most wins.
    EXPECT_EQ(WalkPacing(0, 0).workers(), 1);
    WalkPacing narrow(8, 4);
    EXPECT_EQ(narrow.most(), 8);
    EXPECT_EQ(narrow.update(Stretch{ms, ms}), 8);
}

TEST(WalkPacing, TimeOffTheCoreWithoutASleepIsNoWait) {
    // Preempted on a busy machine: the thread wanted to run, so more workers would not help.
    const ThreadUse from{0, 0, 5};
    const ThreadUse to{10 * ms, 1 * ms, 5};
    EXPECT_EQ(SafeFS::stretchBetween(from, to).waiting, 0);
    EXPECT_EQ(SafeFS::stretchBetween(from, to).wall, 10 * ms);
    // Nearly all the time on the core says nothing either, whatever the sleeps.
    EXPECT_EQ(SafeFS::stretchBetween(from, ThreadUse{10 * ms, 9'500'000, 9}).waiting, 0);
    // A clock read out of order gives an empty stretch, not a negative one.
    EXPECT_EQ(SafeFS::stretchBetween(to, from).wall, 0);
    EXPECT_EQ(SafeFS::stretchBetween(to, from).waiting, 0);
}

TEST(WalkPacing, SpareThreadsOnlyWhileEveryTaskHasRoomToGoDeep) {
    struct Case {
        int held, tasks, deepest, budget;
        bool room;
    };
    const Case cases[] = {
        {0, 1, 0, 32, true}, // shallow walks are taken as 32 levels deep
        {0, 2, 0, 32, false},
        {100, 16, 10, 612, true}, // 100 + 16 * 32
        {101, 16, 10, 612, false},
        {0, 16, 40, 640, true}, // deeper than assumed: as deep as it has been
        {0, 17, 40, 640, false},
        {0, 128, 24, 512, false},     // a 1024 limit leaves no room for 128 tasks
        {400, 128, 24, 10'000, true}, // a 20000 limit does
        {0, 1, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFS::roomForSpare(c.held, c.tasks, c.deepest, c.budget), c.room)
            << c.held << " " << c.tasks << " " << c.deepest << " " << c.budget;
}
