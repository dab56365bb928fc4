#include "core/WalkPacing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace SafeFS {
qint64 monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

ThreadUse ThreadUse::now() {
    ThreadUse use;
    use.wall = monotonicNow();
    // The usage record counts the thread's CPU time in whole clock ticks; its clock is exact.
    timespec cpu{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        use.onCore = qint64(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec;
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) use.sleeps = usage.ru_nvcsw;
    return use;
}

int spareDescriptorBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur / 2 > INT_MAX) return INT_MAX;
    return static_cast<int>(limit.rlim_cur / 2);
}

bool roomForSpare(int held, int tasks, int deepest, int budget) {
    return qint64(held) + qint64(tasks) * std::max(deepest, spareDepth) <= budget;
}

namespace {
// Whether storage was read for the calling thread lately; true when the system does not tell.
// A thread's first question only sets where it starts from. A thread found reading is taken to
// go on for a little while, so that a walk on a cold disk does not ask at every stretch.
bool readStorageLately() {
    constexpr qint64 trustNs = 16'000'000;
    thread_local qint64 last = -1, askedAt = 0;
    thread_local bool reading = false;
    const qint64 now = monotonicNow();
    if (reading && now - askedAt < trustNs) return true;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return true;
    text[got] = '\0';
    const char* field = std::strstr(text, "\nread_bytes: ");
    if (!field) return true;
    const qint64 bytes = std::strtoll(field + 13, nullptr, 10);
    reading = last >= 0 && bytes > last;
    last = bytes;
    askedAt = now;
    return reading;
}
} // namespace

Stretch stretchBetween(const ThreadUse& from, const ThreadUse& to) {
    Stretch stretch;
    stretch.wall = std::max<qint64>(to.wall - from.wall, 0);
    const qint64 off =
        std::clamp<qint64>(stretch.wall - (to.onCore - from.onCore), 0, stretch.wall);
    // Asking the system costs more than the rest together; a short time off the core says
    // little anyway.
    if (to.sleeps > from.sleeps && off * 4 >= stretch.wall && readStorageLately())
        stretch.waiting = off;
    return stretch;
}

WalkPacing::WalkPacing(int base, int most)
    : base_(std::max(1, base)), most_(std::max(base_, most)) {}

int WalkPacing::workers() const {
    return workersFor(waiting_.load(std::memory_order_relaxed));
}

int WalkPacing::update(const Stretch& stretch) {
    // Time-weighted over the last stretches of all workers, the older ones counting less and
    // less: a long wait weighs as long as it was. Updates that cross between two workers lose
    // one stretch at most.
    const qint64 wall = std::max<qint64>(stretch.wall, 0) / 1000;
    const qint64 waiting =
        std::clamp<qint64>(stretch.waiting, 0, std::max<qint64>(stretch.wall, 0)) / 1000;
    const qint64 walls = recentWall_.load(std::memory_order_relaxed) * 7 / 8 + wall;
    const qint64 waits = recentWaiting_.load(std::memory_order_relaxed) * 7 / 8 + waiting;
    recentWall_.store(walls, std::memory_order_relaxed);
    recentWaiting_.store(waits, std::memory_order_relaxed);
    const int share = walls > 0 ? static_cast<int>(std::min(waits, walls) * 1000 / walls) : 0;
    waiting_.store(share, std::memory_order_relaxed);
    return workersFor(share);
}

int WalkPacing::workersFor(int waiting) const {
    // Workers that run (1000 - waiting) per mille of the time: base of them running needs
    // base * 1000 / (1000 - waiting) in all.
    const qint64 running = std::max(1000 - waiting, 1);
    return static_cast<int>(std::clamp<qint64>(qint64(base_) * 1000 / running, base_, most_));
}
} // namespace SafeFS
