#include "AppFixture.h"

// Which workers a folder-size measurement takes: the ordinary background ones when the user
// asked for it and waits, the lowest-priority ones when the monitoring takes it by itself.
class MeasureNow : public AppFixture {
protected:
    AppState& makeWithOwnLowestPriority() {
        AppEnvironment env = environment();
        env.lowestPriority = &lowest;
        state = std::make_unique<AppState>(env);
        drain(); // the stores load on the background workers first
        return *state;
    }
    ManualExecutor lowest;
};

TEST_F(MeasureNow, RunsOnTheOrdinaryWorkersAndOnlyTheMonitoringsOwnAtTheLowestPriority) {
    struct Case {
        const char* what;
        std::function<void(AppState&)> start;
        bool lowestPriority;
    };
    const Case cases[] = {
        {"Measure now", [](AppState& s) { s.takeSnapshot(); }, false},
        {"the daily measurement", [](AppState& s) { s.takeSnapshotIfDue(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState& s = makeWithOwnLowestPriority();
        clock.advance(171); // past the uptime the daily measurement waits for
        c.start(s);
        ASSERT_TRUE(s.snapshotting());
        EXPECT_EQ(background.pending(), c.lowestPriority ? 0u : 1u);
        EXPECT_EQ(lowest.pending(), c.lowestPriority ? 1u : 0u);
        lowest.drain();
        drain();
        EXPECT_FALSE(s.snapshotting());
        EXPECT_EQ(s.snapshotCount(), 1);
        QFile::remove(home("data/folder-snapshots.json"));
    }
}
