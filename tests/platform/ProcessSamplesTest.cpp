/*
 * Checks the readings of processes and memory taken from procfs. The parser tests feed recorded
 * text to the Procfs functions, so exact numbers can be expected on any machine. The later tests
 * read the running system, using this process and children they start as known subjects, and
 * compare within wide bounds. Children are killed and reaped before the assertions on them, so a
 * failed check leaves none behind. The test on other users needs root and a single thread, since
 * it forks and changes user.
 */
#include "platform/ProcessSamples.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
using Platform::ProcessReading;

// The Uid columns are the real, effective, saved and file system ids. The second alone differs, so
// reading the wrong column shows.
const QByteArray statusRecord = "Name:\tworker\n"
                                "Umask:\t0022\n"
                                "State:\tS (sleeping)\n"
                                "Tgid:\t4242\n"
                                "Pid:\t4242\n"
                                "PPid:\t1\n"
                                "Uid:\t1000\t1001\t1000\t1000\n"
                                "Gid:\t1000\t1000\t1000\t1000\n";

// The command name holds blanks and a closing parenthesis of its own.
const QByteArray statRecord = "4242 (my (odd) name) S 1 4242 4242 0 -1 4194560 1500 0 2 0 "
                              "1234 567 0 0 20 0 1 0 8800 12345678 300 18446744073709551615\n";

// Pss, Rss and the private figures are there as distractors: the expected footprint uses just
// Anonymous and Swap.
const QByteArray smapsRecord =
    "55a9f6248000-7ffd0f1fc000 ---p 00000000 00:00 0                          [rollup]\n"
    "Rss:               52340 kB\n"
    "Pss:               40110 kB\n"
    "Shared_Clean:      12000 kB\n"
    "Private_Dirty:     30000 kB\n"
    "Anonymous:         30100 kB\n"
    "LazyFree:              0 kB\n"
    "AnonHugePages:         0 kB\n"
    "Swap:               2048 kB\n"
    "SwapPss:            1024 kB\n"
    "Locked:                0 kB\n";

const QByteArray meminfoRecord = "MemTotal:       16303136 kB\n"
                                 "MemFree:         1204300 kB\n"
                                 "MemAvailable:    9000000 kB\n"
                                 "Buffers:          300000 kB\n"
                                 "Cached:          6000000 kB\n"
                                 "SwapCached:        10000 kB\n"
                                 "AnonPages:       4000000 kB\n"
                                 "Shmem:            500000 kB\n"
                                 "KReclaimable:     700000 kB\n"
                                 "Slab:             900000 kB\n"
                                 "SReclaimable:     700000 kB\n"
                                 "SUnreclaim:       200000 kB\n"
                                 "KernelStack:       20000 kB\n"
                                 "PageTables:        60000 kB\n"
                                 "Zswap:             80000 kB\n"
                                 "Zswapped:         300000 kB\n";

// The "kB" of procfs means 1024 bytes.
constexpr qint64 KiB = 1024;

// Forks after making sure no other thread could hold a lock the child needs.
bool singleThreaded() {
    // /proc/self/task has one folder for each thread, so a single entry means that the caller is
    // alone.
    return QDir(QStringLiteral("/proc/self/task"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .size() == 1;
}

// Takes a fresh list of processes on each call. No value means the pid is not in that list, which
// LeaveOutOtherUsers relies on.
std::optional<ProcessReading> readingOf(pid_t pid) {
    for (const ProcessReading& reading : Platform::userProcesses())
        if (reading.pid == pid) return reading;
    return std::nullopt;
}

QByteArray selfExecutable() {
    char target[4096];
    // readlink() does not end its result with a NUL, so the length has to be passed on; a failure
    // gives an empty array.
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

// Counts processor time used by the whole process, not time on the clock, so waiting on a busy
// machine adds nothing.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
} // namespace

TEST(ProcfsParsers, ReadRecordedFiles) {
    EXPECT_EQ(Platform::Procfs::effectiveUid(statusRecord), 1001u); // effective, not real
    // A missing Uid line must give no value rather than 0, which is root's id.
    EXPECT_EQ(Platform::Procfs::effectiveUid("Name:\tx\n"), std::nullopt);

    // User and system ticks add up to 1801. The name must end at its last closing parenthesis:
    // ending it at the first one would shift the fields by one and give 0 + 1234.
    EXPECT_EQ(Platform::Procfs::cpuTicks(statRecord), 1234u + 567u);
    EXPECT_EQ(Platform::Procfs::cpuTicks("4242 (cut"), std::nullopt);
    // The name is complete here, but the record ends before the tick fields.
    EXPECT_EQ(Platform::Procfs::cpuTicks("4242 (x) S 1 2"), std::nullopt);

    // 30100 + 2048 = 32148 kB, which is 32,919,552 bytes.
    EXPECT_EQ(Platform::Procfs::footprint(smapsRecord), (30100 + 2048) * KiB);
    EXPECT_EQ(Platform::Procfs::footprint(QByteArray()), std::nullopt); // kernel thread, zombie

    const auto pages = Platform::Procfs::memoryPages(meminfoRecord);
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->appMemory, (4000000 + 500000) * KiB);
    EXPECT_EQ(pages->wired, (200000 + 20000 + 60000) * KiB);
    // Zswap is the memory the compressed pool takes up; Zswapped, 300000 kB, is the size of the
    // data before compression.
    EXPECT_EQ(pages->compressed, 80000 * KiB);
    // The kernel counts Shmem within Cached. It is already part of appMemory, so it is taken off
    // here to avoid counting it twice, leaving 5,800,000 kB.
    EXPECT_EQ(pages->cached, (300000 + 6000000 - 500000) * KiB);

    QByteArray withoutZswap = meminfoRecord;
    // The colon in the pattern keeps the Zswapped line unchanged. A system without the Zswap line
    // has nothing compressed, so 0 is expected rather than a failure.
    withoutZswap.replace("Zswap:", "Other:");
    EXPECT_EQ(Platform::Procfs::memoryPages(withoutZswap)->compressed, 0);
    // Cutting the record before AnonPages leaves out figures that cannot be taken as 0, so there
    // must be no result at all.
    QByteArray truncated = meminfoRecord.left(meminfoRecord.indexOf("AnonPages"));
    EXPECT_EQ(Platform::Procfs::memoryPages(truncated), std::nullopt);
}

TEST(ProcfsParsers, ReadWhereAProcessCameFrom) {
    // The parent is the field right after the state letter, again counted from the end of the
    // name.
    EXPECT_EQ(Platform::Procfs::parentPid(statRecord), 1);
    EXPECT_EQ(Platform::Procfs::parentPid("77 (a) S 4242 77 77 0"), 4242);
    EXPECT_EQ(Platform::Procfs::parentPid("77 (a) S"), std::nullopt);
    EXPECT_EQ(Platform::Procfs::parentPid("77 (a"), std::nullopt);

    // The unit is the innermost path part ending in .scope or .service; slices do not count, nor
    // does a plain folder such as "worker" below a service. The unified "0::" line is preferred to
    // the name=systemd one, which helps out when the former is just "/". Escapes such as \x2d are
    // kept as they stand.
    const struct {
        const char* what;
        QByteArray cgroup;
        QString unit;
    } units[] = {
        {"an application scope",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.gnome.Nautilus-4121.scope\n",
         "app-gnome-org.gnome.Nautilus-4121.scope"},
        {"the innermost unit, below a delegated service",
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.kde.dolphin@0a1b.service/worker\n",
         "app-org.kde.dolphin@0a1b.service"},
        {"an escaped id", "0::/user.slice/app-gnome-google\\x2dchrome-77.scope\n",
         "app-gnome-google\\x2dchrome-77.scope"},
        {"the service manager's own hierarchy where the unified one says nothing",
         "12:pids:/user.slice\n1:name=systemd:/user.slice/user@1000.service/app.slice/"
         "app-xterm-9.scope\n0::/\n",
         "app-xterm-9.scope"},
        {"no unit: slices only", "0::/user.slice/user-1000.slice\n", QString()},
        {"outside any control group of the service manager", "0::/\n", QString()},
        {"nothing readable", QByteArray(), QString()},
    };
    for (const auto& u : units)
        EXPECT_EQ(Platform::Procfs::unit(u.cgroup), u.unit) << u.what;

    // Builds a block laid out like /proc/<pid>/environ, where a NUL ends each variable. It is
    // added by hand because QByteArray(const char*) leaves out the terminator.
    const auto variables = [](std::initializer_list<const char*> list) {
        QByteArray environ;
        for (const char* variable : list)
            environ += QByteArray(variable) + '\0';
        return environ;
    };
    // An empty entry and pid 0 stand for "not set". The pid is expected to be a whole number, so
    // "7x" counts as none rather than as 7.
    const struct {
        const char* what;
        QByteArray environ;
        QString entry;
        qint32 pid;
    } launches[] = {
        {"both set",
         variables({"HOME=/home/a",
                    "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome.gedit.desktop",
                    "GIO_LAUNCHED_DESKTOP_FILE_PID=4121", "LANG=C"}),
         "/usr/share/applications/org.gnome.gedit.desktop", 4121},
        {"the first definition counts",
         variables({"GIO_LAUNCHED_DESKTOP_FILE=/a.desktop", "GIO_LAUNCHED_DESKTOP_FILE=/b.desktop",
                    "GIO_LAUNCHED_DESKTOP_FILE_PID=7", "GIO_LAUNCHED_DESKTOP_FILE_PID=8"}),
         "/a.desktop", 7},
        {"a pid that is no number", variables({"GIO_LAUNCHED_DESKTOP_FILE_PID=7x"}), QString(), 0},
        {"a longer name is another variable", variables({"GIO_LAUNCHED_DESKTOP_FILE_PIDS=7"}),
         QString(), 0},
        {"nothing readable", QByteArray(), QString(), 0},
    };
    for (const auto& l : launches) {
        // A new origin for each case, as readLaunch fills in the object it is given and values
        // from an earlier case could hide a miss.
        Platform::ProcessOrigin origin;
        Platform::Procfs::readLaunch(l.environ, origin);
        EXPECT_EQ(origin.launchedEntry, l.entry) << l.what;
        EXPECT_EQ(origin.launchedPid, l.pid) << l.what;
    }
}

TEST(ProcfsParsers, MapPressureOntoLevels) {
    // The ten-second averages decide: "some" at 9.99 with "full" at 5.00 is still level 1, "some"
    // at 10.00 gives 2, and 60.00 with "full" at 10.00 gives 4. The avg60 of 30.00 in the second
    // case must have no effect.
    const struct {
        QByteArray record;
        std::optional<int> level;
    } cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
         "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         1},
        {"some avg10=9.99 avg60=30.00 avg300=0.00 total=5\n"
         "full avg10=5.00 avg60=0.00 avg300=0.00 total=2\n",
         1},
        {"some avg10=10.00 avg60=1.00 avg300=0.00 total=5\n"
         "full avg10=2.00 avg60=0.00 avg300=0.00 total=2\n",
         2},
        {"some avg10=60.00 avg60=1.00 avg300=0.00 total=5\n"
         "full avg10=10.00 avg60=0.00 avg300=0.00 total=2\n",
         4},
        {"some avg10=15.00 avg60=1.00 avg300=0.00 total=5\n", 2}, // no "full" line
        {"", std::nullopt},
        {"garbage\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::Procfs::pressureLevel(c.record), c.level) << c.record.constData();
}

TEST(ProcessReadings, IncludeThisProcessAndItsChild) {
    const auto self = readingOf(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->executable, selfExecutable());
    EXPECT_FALSE(self->kernelName.isEmpty());
    // The kernel ends a process's comm file with a newline, which must not become part of the
    // name.
    EXPECT_FALSE(self->kernelName.endsWith('\n'));
    // A test program holds at least its heap, and far less than a gigabyte.
    EXPECT_GT(self->footprint, 64 * KiB);
    EXPECT_LT(self->footprint, 1024 * 1024 * KiB);

    pid_t child = 0;
    // posix_spawn takes pointers to non-const characters, so the strings are writable arrays
    // rather than literals.
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    char launched[] = "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/sleeper.desktop";
    char launchedPid[] = "GIO_LAUNCHED_DESKTOP_FILE_PID=1234";
    // This replaces the whole environment, so the launch values found later can come from nowhere
    // else.
    char* environment[] = {launched, launchedPid, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environment), 0);
    // Both readings have to be taken while the child is alive; its procfs entries are gone once it
    // has been reaped.
    const auto reading = readingOf(child);
    const auto lineage = Platform::lineageOf(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->executable.endsWith("/sleep")) << reading->executable.constData();
    EXPECT_EQ(reading->kernelName, "sleep");
    EXPECT_GT(reading->footprint, 0);
    EXPECT_EQ(reading->origin.parent, ::getpid());
    EXPECT_EQ(reading->origin.arguments, (QStringList{"/bin/sleep", "30"}));
    EXPECT_EQ(reading->origin.launchedEntry, "/usr/share/applications/sleeper.desktop");
    EXPECT_EQ(reading->origin.launchedPid, 1234);
    ASSERT_GE(lineage.size(), 2);
    // The lineage starts with the process itself, followed by its parent. Ancestors further up
    // depend on how the tests were started, so they are not compared.
    EXPECT_EQ(lineage.mid(0, 2), (QList<qint32>{child, ::getpid()}));
}

TEST(ProcessReadings, CountCpuTimeInTimebaseUnits) {
    // Burn a tenth of a second so the reading has something to show.
    const double start = processCpuSeconds();
    // volatile keeps the compiler from removing the loop.
    volatile quint64 spin = 0;
    while (processCpuSeconds() - start < 0.1)
        spin = spin + 1;
    const auto self = readingOf(::getpid());
    // Taken after the sample, so it is an upper bound for what the sample can hold.
    const double used = processCpuSeconds(); // reading every process costs CPU time too
    ASSERT_TRUE(self);
    const Platform::CpuTimebase timebase = Platform::cpuTimebase();
    // Units times numerator over denominator are nanoseconds. With ticks of 10 ms the ratio would
    // be 10,000,000, and 10 ticks would come to 0.1 s.
    const double seconds = static_cast<double>(self->cpuUnits) *
                           static_cast<double>(timebase.numerator) /
                           static_cast<double>(timebase.denominator) / 1e9;
    // The margin of 0.05 s on both sides allows for the coarse steps in which the kernel may
    // count.
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, used + 0.05);
}

TEST(ProcessReadings, LeaveOutOtherUsers) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to run a process as another user";
    if (!singleThreaded()) GTEST_SKIP() << "forking needs a single-threaded test process";

    // A child of another user: it exists, but is not one of ours.
    int ready[2];
    // The pipe tells the parent when the child has changed user; looking earlier could still find
    // a process of root.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(ready[0]);
        // Groups and gid go first, as after setuid() the process would no longer have the right to
        // change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so if the child exits without writing, read()
    // returns 0 instead of blocking.
    const bool dropped = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    const bool listed = readingOf(other).has_value();
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(listed);

    // And from the other side: a user who is not root does not see root's processes.
    const pid_t parent = ::getpid();
    const pid_t viewer = ::fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const QList<ProcessReading> readings = Platform::userProcesses();
        // Seeing itself proves that the viewer's list works; without that, an empty list would
        // pass as hiding root's process.
        bool sawSelf = false, sawParent = false;
        for (const ProcessReading& reading : readings) {
            sawSelf = sawSelf || reading.pid == ::getpid();
            sawParent = sawParent || reading.pid == parent;
        }
        ::_exit(!sawSelf ? 2 : sawParent ? 3 : 0);
    }
    int status = 0;
    ::waitpid(viewer, &status, 0);
    // A child ended by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no drop, 2: own process missing, 3: root's listed";
}

TEST(MemoryFigures, AreReadOnThisSystem) {
    const auto total = Platform::installedMemory();
    ASSERT_TRUE(total);
    EXPECT_GT(*total, 0);
    const auto pages = Platform::memoryPages();
    ASSERT_TRUE(pages);
    EXPECT_GT(pages->appMemory, 0);
    // The three figures must not overlap, so together they stay below the installed memory.
    EXPECT_LT(pages->appMemory + pages->wired + pages->compressed, *total);
    const auto swap = Platform::swapFigures();
    ASSERT_TRUE(swap);
    EXPECT_LE(swap->used, swap->total);
    // A kernel without pressure information has no such file, and the level is then not checked.
    if (QFile::exists(QStringLiteral("/proc/pressure/memory"))) {
        const auto level = Platform::memoryPressureLevel();
        ASSERT_TRUE(level);
        EXPECT_TRUE(*level == 1 || *level == 2 || *level == 4);
    }
}
