#pragma once

#include <QtGlobal>

#include <atomic>

namespace SafeFS {
// What the calling thread has used so far.
struct ThreadUse {
    qint64 wall = 0;   // nanoseconds of a monotonic clock
    qint64 onCore = 0; // nanoseconds of the thread's CPU time
    qint64 sleeps = 0; // times it went to sleep in the kernel of its own accord

    static ThreadUse now();
};

// One worker's stretch of a walk: how long it took, and how much of it counts as waiting on the
// disk (see stretchBetween).
struct Stretch {
    qint64 wall = 0;
    qint64 waiting = 0;
};

// The calling thread's stretch from `from` to `to`. Time off the core counts as waiting only
// when the thread slept and storage was read for it: with everything in memory a worker sleeps
// only on a lock or for a core of a busy machine, where more workers would not help. Once it
// waits on the disk, all its time off the core counts, the wait for a core after waking too:
// with few workers the cores idle in between, and more keep them busy.
Stretch stretchBetween(const ThreadUse& from, const ThreadUse& to);

// Descriptors the walks of this process hold right now, open folders and hand-overs.
inline std::atomic<int> heldByWalks{0};
// What the walks may hold with spare threads at work: half of what the process may open, so that
// the rest of the program keeps the other half.
int spareDescriptorBudget();
// Whether a walk may take on one more spare thread: the descriptors the walks hold, and room for
// each of the walk's `tasks` (the new one included) to hold one per level as deep as `deepest`
// (the deepest the walk has been, taken as at least spareDepth), stay within `budget`. Running
// out of descriptors would leave folders uninspected, so spare threads are never the cause.
constexpr int spareDepth = 32;
bool roomForSpare(int held, int tasks, int deepest, int budget);

// Nanoseconds of the monotonic clock, for telling when a stretch is long enough to weigh.
qint64 monotonicNow();

// How many workers a walk keeps busy at once. While they run on their cores, `base` (one per
// worker of the pool); while they sleep waiting on the disk, as many as keep `base` of them
// running, up to `most`, so that the disk has that many more requests to serve at once. The
// number follows what the workers report of their last stretches, so it falls back to `base`
// when the folders are in memory again.
class WalkPacing {
public:
    // A stretch shorter than this says too little about waiting (and reading the thread's
    // figures more often would cost more than it tells).
    static constexpr qint64 stretchNs = 4'000'000;

    WalkPacing(int base, int most);
    virtual ~WalkPacing() = default;
    WalkPacing(const WalkPacing&) = delete;
    WalkPacing& operator=(const WalkPacing&) = delete;

    int base() const { return base_; }
    int most() const { return most_; }

    // The number of workers wanted now.
    virtual int workers() const;
    // Takes in one worker's stretch and returns the number of workers wanted now. Any number
    // of workers may report at once.
    virtual int update(const Stretch& stretch);

private:
    int workersFor(int waiting) const;

    int base_;
    int most_;
    // The workers' recent time, in microseconds, and how much of it they spent waiting.
    std::atomic<qint64> recentWall_{0};
    std::atomic<qint64> recentWaiting_{0};
    std::atomic<int> waiting_{0}; // the share of it, per mille
};
} // namespace SafeFS
