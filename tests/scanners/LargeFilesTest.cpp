/*
 * Checks the search for large files from the ordering rule up to the model behind the list, on
 * real files in a temporary home. largeFileBefore defines the order, LargeFileRanking keeps the
 * best entries by it, and LargeFileScanner walks the folders on one or more threads and feeds the
 * ranking, so the tests compare its result with a list sorted by the same function. Helpers take
 * sizes and identities from lstat or fstat rather than from the scanner. The model tests run on
 * executors driven by hand: work queued by scan() or trash() runs when the background queue is
 * drained, and its outcome is published when the main queue is drained after it.
 */
#include "scanners/LargeFiles.h"

#include "platform/Clipboard.h"
#include "platform/Descriptors.h"
#include "platform/PersonalFolders.h"

#include "Isolation.h"
#include "SteppingClock.h"
#include "TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <random>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// GoogleTest finds this through the namespace of LargeFile, so it must stay outside the unnamed
// namespace below.
inline void PrintTo(const LargeFile& file, std::ostream* os) {
    *os << file.path.toStdString() << " (" << file.allocated << "/" << file.logical << ")";
}

namespace {
// Returned by a child process that may not mount, so that its parent skips the test instead of
// failing it.
constexpr int refused = mountRefused;
// Serves as user and group id, for files that belong to someone else and for a scan without root's
// rights.
constexpr uid_t nobody = 65534;

qint64 allocated(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // st_blocks counts units of 512 bytes whatever the block size of the file system is.
    return static_cast<qint64>(info.st_blocks) * 512;
}

// How a scan lists a file at `path` whose status is `info`.
LargeFile listedAs(const QString& path, const struct stat& info) {
    return LargeFile{path,
                     static_cast<qint64>(info.st_blocks) * 512,
                     static_cast<qint64>(info.st_size),
                     static_cast<quint64>(info.st_dev),
                     static_cast<quint64>(info.st_ino),
                     std::nullopt};
}

LargeFile onDisk(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return listedAs(path, info);
}

void chmodAt(const QString& path, mode_t mode) {
    // In a helper ASSERT returns from the helper alone: the test is marked as failed but runs on.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A file of `logical` bytes of which only `written` at its end are stored.
QString sparse(const TestHome& home, const QString& relative, qint64 logical, qint64 written) {
    const QString path = home.write(relative, 0);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    const QByteArray data(written, 'x');
    // Writes the tail and leaves a hole before it. With 32 MiB and 4096 bytes the offset is
    // 33554432 - 4096 = 33550336. With nothing to write, ftruncate alone sets the size and the
    // whole file is a hole.
    if (written > 0) ::pwrite(fd, data.constData(), data.size(), logical - written);
    ::ftruncate(fd, logical);
    ::close(fd);
    return path;
}

LargeScanResult scan(const TestHome& home, int limit = 100,
                     const ScanCancellation& cancellation = ScanCancellation(),
                     WorkerPool* pool = &WorkerPool::shared()) {
    // The home is both the folder to walk and the home the rules refer to. A null pool walks on
    // the calling thread.
    return LargeFileScanner::scan(home.path(), limit, home.path(), cancellation, {},
                                  SystemClock::shared(), pool);
}

// A scan on the calling thread whose receiver asks it to stop once `examined` files are done.
LargeScanResult scanStoppingAfter(const TestHome& home, qint64 examined) {
    ScanCancellation stop;
    SteppingClock clock(1.0);
    return LargeFileScanner::scan(
        home.path(), 100, home.path(), stop,
        [&](qint64 done, qint64, const QList<LargeFile>&) {
            // Compares with >= because the count grows by a whole folder between reports and may
            // pass the number. The callback runs within the walk on this thread, so the stop takes
            // effect before another folder is read.
            if (done >= examined) stop.cancel();
        },
        clock, nullptr);
}

QStringList relativePaths(const TestHome& home, const QList<LargeFile>& files) {
    QStringList out;
    // Cuts off the home's path and the slash after it.
    for (const LargeFile& file : files)
        out.append(file.path.mid(home.path().size() + 1));
    return out;
}

} // namespace

TEST(LargeFileOrder, AllocatedThenSizeThenCodePointsOfTheComposedPath) {
    struct Case {
        LargeFile a, b;
        // Both false means that neither comes first, so the order treats the two as equal. Both
        // directions are asked because a comparison used for sorting may not answer yes to both.
        bool aFirst, bFirst;
    };
    // The numbers are allocated and then logical bytes: in the first case 8192 beats 4096 although
    // the file is shorter and its path later. U+1F600 is stored in UTF-16 as a pair starting with
    // D83D, which is below FFFD, so comparing units would turn the fourth case round. In the last
    // case both names compose to é and the following z and a decide.
    const Case cases[] = {
        {{"/z", 8192, 1}, {"/a", 4096, 9999}, true, false},
        {{"/z", 4096, 2000}, {"/a", 4096, 1000}, true, false},
        {{"/h/B", 4096, 1000}, {"/h/a", 4096, 1000}, true, false},
        // By code point, not UTF-16 unit: U+FFFD comes before U+1F600.
        {{"/h/\ufffd", 4096, 1000}, {"/h/\U0001F600", 4096, 1000}, true, false},
        // Both normal forms of a name are the same name.
        {{"/h/e\u0301", 4096, 1000}, {"/h/\u00e9", 4096, 1000}, false, false},
        {{"/h/\u00e9a", 4096, 1000}, {"/h/e\u0301z", 4096, 1000}, true, false},
        {{"/h/x", 4096, 1000}, {"/h/x", 4096, 1000}, false, false},
        // The common part is skipped, but never into a character that composes with what follows.
        {{"/h/ae\u0301/x", 4096, 1000}, {"/h/a\u00e9/x", 4096, 1000}, false, false},
        {{"/h/ex", 4096, 1000}, {"/h/e\u0301x", 4096, 1000}, true, false},
        {{"/h/e\u0301", 4096, 1000}, {"/h/e", 4096, 1000}, false, true},
        {{"/h/\u00e9z", 4096, 1000}, {"/h/e\u0301a", 4096, 1000}, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(largeFileBefore(c.a, c.b), c.aFirst) << c.a.path.toStdString();
        EXPECT_EQ(largeFileBefore(c.b, c.a), c.bFirst) << c.b.path.toStdString();
    }
}

TEST(LargeFileRanking, KeepsTheFirstHundredInListOrderWhateverTheOrderOffered) {
    LargeFileRanking ranking(100);
    // Equal sizes, offered in descending path order: they end up in ascending order.
    for (int i = 99; i >= 0; --i)
        ranking.offer({QStringLiteral("/h/f%1").arg(i, 3, 10, QLatin1Char('0')), 4096, 1000});
    ASSERT_EQ(ranking.files().size(), 100);
    EXPECT_TRUE(ranking.full());
    EXPECT_EQ(ranking.files().first().path, "/h/f000");
    EXPECT_EQ(ranking.files().last().path, "/h/f099");

    // Full: a tie in both sizes enters only with a smaller path; smaller files stay out.
    EXPECT_TRUE(ranking.wouldEnter(4096, 1000));
    EXPECT_FALSE(ranking.wouldEnter(4096, 999));
    EXPECT_FALSE(ranking.wouldEnter(4095, 99999));
    // Neither of these two gets in: /h/zz ties in size but sorts after /h/f099, and the other has
    // one allocated byte less, which its larger logical size cannot make up for.
    ranking.offer({"/h/zz", 4096, 1000});
    ranking.offer({"/h/smaller", 4095, 99999});
    EXPECT_EQ(ranking.files().last().path, "/h/f099");
    // Sorts before /h/f000 at equal sizes, so it becomes the first entry and /h/f099 falls out.
    ranking.offer({"/h/a", 4096, 1000});
    EXPECT_EQ(ranking.files().first().path, "/h/a");
    EXPECT_EQ(ranking.files().last().path, "/h/f098");
    EXPECT_EQ(ranking.files().size(), 100);

    // A larger size at equal allocation enters and pushes the last one out.
    ranking.offer({"/h/z", 4096, 1001});
    EXPECT_EQ(ranking.files().first().path, "/h/z");
    EXPECT_EQ(ranking.files().last().path, "/h/f097");
    ranking.offer({"/h/big", 8192, 1});
    EXPECT_EQ(ranking.files().first().path, "/h/big");
    EXPECT_EQ(ranking.files().last().path, "/h/f096");
    EXPECT_EQ(ranking.files().size(), 100);
    EXPECT_TRUE(std::is_sorted(ranking.files().begin(), ranking.files().end(), largeFileBefore));

    // The same files offered in other orders give the same list, names that differ only in
    // their normal form included.
    QList<LargeFile> offered;
    // 100 of the 300 files have 12288 allocated bytes, 50 of them with 1001 logical bytes and 50
    // with 1000. With the two names added below that makes 102, so the cut at 100 falls among
    // equal sizes, where the path has to decide.
    for (int i = 0; i < 300; ++i)
        offered.append(
            {QStringLiteral("/h/%1/g%2").arg(i % 7).arg(i), 4096LL * (i % 3 + 1), 1000 + i % 2});
    // largeFileBefore sees no difference between these two, so the ranking needs a further rule
    // for them, or the list would depend on which was offered first.
    offered.append({"/h/e\u0301", 12288, 1001});
    offered.append({"/h/\u00e9", 12288, 1001});
    QList<LargeFile> first;
    for (unsigned seed = 0; seed < 20; ++seed) {
        // The seed is the loop counter, so a failing order can be repeated.
        std::mt19937 shuffle(seed);
        std::shuffle(offered.begin(), offered.end(), shuffle);
        LargeFileRanking again(100);
        for (const LargeFile& file : offered)
            again.offer(file);
        if (seed == 0) first = again.files();
        EXPECT_EQ(again.files(), first) << seed;
    }

    // With a limit of 0 the ranking is full while empty, so offer() has no last entry to compare
    // with.
    LargeFileRanking none(0);
    none.offer({"/h/a", 4096, 1});
    EXPECT_TRUE(none.files().isEmpty());
}

TEST(LargeFileScanner, ListsOnlyFilesTheTrashRulesAllowAndCountsEveryRegularFile) {
    TestHome home;
    struct Case {
        QString path;
        qint64 bytes;
        // Whether the file must appear in the result. It can be false while examined is true: a
        // regular file in a walked folder is counted even when the rules refuse it.
        bool listed;
        bool examined;
    };
    // The refused but counted files fail on their own account: no extension, a script, a hidden
    // name, no content, an execute bit, or lying in the home itself. Those not counted lie in
    // folders that are never walked. A package.json hides everything beside it, a project bundle
    // hides b.pdf next to it, and lower-case documents is not the personal folder.
    const QList<Case> cases = {
        {"Documents/report.pdf", 8192, true, true},
        {"Documents/Movie.MP4", 16384, true, true},
        {"Downloads/archive.zip", 12288, true, true},
        {"Pictures/a/b/c/d/e/f/g/h/i/j/k/l/photo.jpg", 4096, true, true}, // no depth limit
        {"Documents/notes", 4096, false, true},
        {"Documents/tool.sh", 4096, false, true},
        {"Documents/.hidden.pdf", 4096, false, true},
        {"Documents/empty.pdf", 0, false, true},
        {"Documents/owner-x.pdf", 4096, false, true},
        {"Documents/group-x.pdf", 4096, false, true},
        {"Documents/other-x.pdf", 4096, false, true},
        {"top.pdf", 4096, false, true}, // in home itself: not a personal folder
        {"Documents/site/package.json", 10, false, false},
        {"Documents/site/video.mp4", 4096, false, false},
        {"Documents/app/Tool.xcodeproj/a.pdf", 4096, false, false},
        {"Documents/app/b.pdf", 4096, false, false},
        {"Documents/.cache/a.pdf", 4096, false, false},
        {"Documents/Build/out.zip", 4096, false, false},
        {"Documents/Library/a.pdf", 4096, false, false},
        {"Pictures/P.photoslibrary/a.jpg", 4096, false, false},
        {"Library/big.zip", 65536, false, false},
        {"documents/x.pdf", 65536, false, false},
        {".local/share/Trash/files/x.pdf", 65536, false, false},
    };
    qint64 examined = 0;
    QStringList listed;
    // Files directly in home are never listed; what is learned from them about their kind of
    // name must not hide the same kind inside the personal folders.
    for (int i = 0; i < 30; ++i)
        home.write(QStringLiteral("loose%1.pdf").arg(i), 4096);
    examined += 30;
    for (const Case& c : cases) {
        home.write(c.path, c.bytes);
        if (c.examined) ++examined;
        if (c.listed) listed.append(c.path);
    }
    // Each of the three modes sets a single execute bit, for the owner, the group and the others
    // in turn. Any one of them is enough to keep a file off the list.
    chmodAt(home("Documents/owner-x.pdf"), 0744);
    chmodAt(home("Documents/group-x.pdf"), 0654);
    chmodAt(home("Documents/other-x.pdf"), 0645);
    home.symlink(home("Documents/report.pdf"), "Documents/link.pdf"); // not a regular file
    // Like the link, the pipe is not a regular file, so neither adds to the expected count.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home("Documents/pipe.pdf")).constData(), 0644), 0);
    // Only root can give a file to another user. That file is counted but must not be listed, and
    // its size would put it first.
    if (runningAsRoot()) {
        home.write("Documents/theirs.pdf", 65536);
        ASSERT_EQ(
            ::chown(QFile::encodeName(home("Documents/theirs.pdf")).constData(), nobody, nobody),
            0);
        ++examined;
    }

    const LargeScanResult result = scan(home);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.examined, examined);
    // A refusal by the rules is not a failure to read, so nothing counts as skipped.
    EXPECT_EQ(result.skipped, 0);
    EXPECT_EQ(result.volumesSkipped, 0);
    EXPECT_FALSE(result.cancelled);
    QList<LargeFile> expected;
    for (const QString& path : listed)
        expected.append(onDisk(home(path)));
    std::sort(expected.begin(), expected.end(), largeFileBefore);
    // Compares the whole entries in order, with sizes as lstat reports them.
    EXPECT_EQ(result.files, expected);
}

TEST(LargeFileScanner, RanksByAllocatedBytesAndKeepsTheLimit) {
    TestHome home;
    home.write("Documents/dense.zip", 16384);
    home.write("Documents/small.zip", 8192);
    // 32 MiB long with 4096 bytes stored; the next file is 64 MiB long with nothing stored. By
    // logical size these two would lead the list.
    sparse(home, "Documents/partly.iso", 32 << 20, 4096);
    sparse(home, "Documents/hollow.iso", 64 << 20, 0);
    const QStringList order = {"Documents/dense.zip", "Documents/small.zip", "Documents/partly.iso",
                               "Documents/hollow.iso"};
    // Makes sure the file system stores holes as holes, since otherwise the expected order would
    // not hold.
    ASSERT_GT(allocated(home("Documents/small.zip")), allocated(home("Documents/partly.iso")));

    EXPECT_EQ(relativePaths(home, scan(home).files), order);
    const LargeScanResult limited = scan(home, 3);
    EXPECT_EQ(relativePaths(home, limited.files), order.mid(0, 3));
    // The limit shortens the list, not the count: all four files were looked at.
    EXPECT_EQ(limited.examined, 4);
    EXPECT_EQ(limited.files[2].logical, 32 << 20);
}

TEST(LargeFileScanner, RootThatCannotBeOpened) {
    TestHome home;
    home.write("Documents/a.pdf", 4096);
    home.symlink(home.path(), "link");
    struct Case {
        QString root;
        const char* error;
    };
    const Case cases[] = {
        {home("missing"), "No such file or directory"},
        {home("link"), "Not a directory"}, // a link to home is not followed
        {home("Documents/a.pdf"), "Not a directory"},
    };
    for (const Case& c : cases) {
        // The last argument shown is an empty receiver, and the scanner must manage without one.
        // Clock and pool are left at their defaults.
        const LargeScanResult result =
            LargeFileScanner::scan(c.root, 100, home.path(), ScanCancellation(), {});
        EXPECT_EQ(result.error, QString::fromLatin1(c.error)) << c.root.toStdString();
        EXPECT_TRUE(result.files.isEmpty());
        // None of the three counts is negative, so a sum of 0 means that each is 0.
        EXPECT_EQ(result.examined + result.skipped + result.volumesSkipped, 0);
    }
}

TEST(LargeFileScanner, StopBeforeAndDuringTheWalk) {
    TestHome home;
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f < 3; ++f)
            home.write(QStringLiteral("Documents/d%1/f%2.pdf").arg(d).arg(f), 4096);

    ScanCancellation before;
    before.cancel();
    // The flag is set before the call, so not even the first folder may be counted.
    const LargeScanResult stopped = scan(home, 100, before);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.examined, 0);
    EXPECT_TRUE(stopped.files.isEmpty());

    // On one thread the walk stops right where its receiver asked: every folder reports, and
    // the receiver stops once two folders are done.
    const LargeScanResult partial = scanStoppingAfter(home, 6);
    EXPECT_TRUE(partial.cancelled);
    // Two folders of three files each out of the 18 files in all. What was found until then is
    // kept in the result.
    EXPECT_EQ(partial.examined, 6);
    EXPECT_EQ(partial.files.size(), 6);
}

TEST(LargeFileScanner, EveryWorkerStopsSoonAfterTheStop) {
    TestHome home;
    const int folders = 40, files = 50;
    // 40 folders of 50 files make 2,000. The files are empty, which keeps them off the list but
    // not out of the count.
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < files; ++f)
            home.write(QStringLiteral("Documents/d%1/f%2.pdf").arg(d).arg(f), 0);
    for (int round = 0; round < 5; ++round) {
        ScanCancellation cancellation;
        SteppingClock clock(1.0);
        qint64 atStop = -1;
        const LargeScanResult partial = LargeFileScanner::scan(
            home.path(), 100, home.path(), cancellation,
            [&](qint64 examined, qint64, const QList<LargeFile>&) {
                // Waits until at least one folder's worth is counted and then asks once; later
                // reports must not move atStop.
                if (examined < files || atStop >= 0) return;
                atStop = examined;
                cancellation.cancel();
            },
            clock);
        EXPECT_TRUE(partial.cancelled);
        // The final count takes in everything already reported, so it cannot be below the number
        // at the stop.
        EXPECT_GE(partial.examined, atStop);
        // How far the other workers get while the stop is on its way depends on the machine's
        // load; that every worker honours the flag shows in the walk stopped before it starts.
        EXPECT_LE(partial.examined, folders * files) << round;
    }
}

TEST(LargeFileScanner, SameFilesAndCountsAsOneListOfEveryFileOnATreeOfEqualSizes) {
    TestHome home;
    // Few distinct sizes, so that ties in both sizes fall on the boundary of the hundred.
    QList<LargeFile> every;
    // 24 folders of 15 files make 360. Sizes are 4096, 8192 or 12288, less one byte for every
    // other file, which leaves the allocation as it is on 4 KiB blocks. 120 files then take 12288
    // bytes, 60 of them with 12288 logical bytes and 60 with 12287, so entry 100 lies within the
    // second group.
    for (int d = 0; d < 24; ++d) {
        for (int f = 0; f < 15; ++f) {
            const QString path =
                home(QStringLiteral("Documents/p%1/q%2/f%3.pdf").arg(d % 4).arg(d).arg(f));
            home.write(path.mid(home.path().size() + 1), (f % 3 + 1) * 4096 - (d + f) % 2);
            every.append(onDisk(path));
        }
    }
    // Breaks a tie by the stored path where largeFileBefore sees no difference, which gives a
    // total order and so one possible result.
    std::sort(every.begin(), every.end(), [](const LargeFile& a, const LargeFile& b) {
        if (largeFileBefore(a, b)) return true;
        return !largeFileBefore(b, a) && a.path < b.path;
    });
    const QList<LargeFile> expected = every.mid(0, 100);
    // Entries 100 and 101 must tie in both sizes. Otherwise the path would play no part in the cut
    // and the test would show less than it should.
    ASSERT_EQ(expected.last().allocated, every.at(100).allocated);
    ASSERT_EQ(expected.last().logical, every.at(100).logical);

    WorkerPool one(1), few(3), many(16);
    // No pool, then 1, 3 and 16 workers, five rounds each: threads interleave differently from run
    // to run, and the list must not.
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &one, &few, &many}) {
        for (int round = 0; round < 5; ++round) {
            const LargeScanResult result = scan(home, 100, ScanCancellation(), pool);
            EXPECT_EQ(result.files, expected) << (pool ? pool->size() : 0);
            EXPECT_EQ(result.examined, every.size());
            EXPECT_EQ(result.skipped, 0);
            EXPECT_EQ(result.volumesSkipped, 0);
            EXPECT_FALSE(result.cancelled);
        }
    }
}

TEST(LargeFileScanner, HomeReachedThroughALinkGivesTheSameList) {
    // Through a link the walk cannot trust its paths to be exact, so the rules look every
    // folder up by path instead of by descriptor; the answers must not differ.
    TestHome home;
    home.write("Documents/a.pdf", 40960);
    home.write("Documents/app/package.json", 10);
    // Larger than the files expected in the list, as is the one in the hidden folder, so a rule
    // that failed would show at the very top.
    home.write("Documents/app/b.pdf", 81920);
    home.write("Documents/.hidden/c.pdf", 81920);
    home.write("Documents/plain/d.mov", 20480);
    TestHome other;
    // The home folder itself is opened without following a link, so the link is one level up.
    other.symlink(QFileInfo(home.path()).path(), "up");
    // For a home at /x/h this is other/up/h, where up links to /x. The last component is the real
    // folder, so it can still be opened without following a link.
    const QString linked = other("up/" + QFileInfo(home.path()).fileName());
    const LargeScanResult direct = scan(home);
    const LargeScanResult viaLink =
        LargeFileScanner::scan(linked, 100, linked, ScanCancellation(), {});
    EXPECT_EQ(relativePaths(home, direct.files),
              QStringList({"Documents/a.pdf", "Documents/plain/d.mov"}));
    QStringList relative;
    // Cut by the length of the linked path, since the results carry the path that was passed in.
    for (const LargeFile& file : viaLink.files)
        relative.append(file.path.mid(linked.size() + 1));
    EXPECT_EQ(relative, relativePaths(home, direct.files));
    EXPECT_EQ(viaLink.examined, direct.examined);
    EXPECT_EQ(viaLink.skipped, direct.skipped);
}

// Moves forward a tenth of a second at each reading and remembers the last reading.
class TenthsClock final : public Clock {
public:
    // The first call returns the start time, the next one 100 ms more, so five further readings
    // make up half a second. The lock is needed because several workers may read the clock at
    // once.
    QDateTime now() const override {
        std::lock_guard guard(mutex_);
        last_ = next_;
        next_ = next_.addMSecs(100);
        return last_;
    }
    // Does not move the clock on, so the receiver can ask for the time without disturbing the
    // intervals under test.
    QDateTime last() const {
        std::lock_guard guard(mutex_);
        return last_;
    }

private:
    // Mutable because now() is const in Clock but has to advance the state.
    mutable std::mutex mutex_;
    mutable QDateTime next_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    mutable QDateTime last_;
};

TEST(LargeFileScanner, ReportsFromOnePlaceAtMostEveryHalfSecond) {
    TestHome home;
    // 30 folders of 70 files make 2,100 to count. One file in each has content, so a report can
    // hold at most 30 files.
    for (int d = 0; d < 30; ++d)
        for (int f = 0; f < 70; ++f)
            home.write(QStringLiteral("Documents/d%1/f%2.pdf").arg(d).arg(f), f == 0 ? 4096 : 0);
    home.write("Library/skipped.pdf", 4096); // a folder the rules refuse is never walked
    WorkerPool many(16);
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &many}) {
        TenthsClock clock;
        // Counts the receivers running at this moment. A value other than 0 on entry means that
        // two reports overlap.
        std::atomic<int> inside{0};
        bool overlapped = false;
        QList<QDateTime> times;
        QList<qint64> examined;
        const LargeScanResult result = LargeFileScanner::scan(
            home.path(), 100, home.path(), ScanCancellation(),
            [&](qint64 count, qint64 skipped, const QList<LargeFile>& files) {
                if (inside.fetch_add(1) != 0) overlapped = true;
                // The receiver is not told the time, so it takes the last reading handed out.
                times.append(clock.last());
                examined.append(count);
                EXPECT_EQ(skipped, 0);
                EXPECT_LE(files.size(), 30);
                inside.fetch_sub(1);
            },
            clock, pool);
        EXPECT_FALSE(overlapped);
        // Stops the test on too few reports, since first() and the comparison of neighbours need
        // some.
        ASSERT_GE(times.size(), 3);
        // The first reading reports; then at least half a second between two reports.
        EXPECT_EQ(times.first(), QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
        for (qsizetype i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i - 1].msecsTo(times[i]), 500);
            // Workers finish in no fixed order, yet the reported count must never go back.
            EXPECT_GE(examined[i], examined[i - 1]);
        }
        // Folders finished after the last report appear in the result alone, so the two counts may
        // differ.
        EXPECT_LE(examined.last(), result.examined);
        EXPECT_EQ(result.examined, 30 * 70);
    }
}

TEST(LargeFileScanner, UnreadableFoldersAndEntriesCountAsInaccessible) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to another user";
    TestHome home;
    home.write("Documents/ok/a.pdf", 4096);
    home.write("Documents/locked/a.pdf", 4096);
    home.write("Documents/listonly/a.pdf", 4096);
    home.write("Documents/listonly/b.pdf", 4096);
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), nobody, nobody), 0);
    // The whole tree changes owner, so that the child below owns the files and only the permission
    // bits stand in its way.
    while (it.hasNext())
        ASSERT_EQ(::chown(QFile::encodeName(it.next()).constData(), nobody, nobody), 0);
    chmodAt(home("Documents/locked"), 0);
    // Without the search bit the two names can be read but not their status. Each counts as
    // inaccessible, and with the locked folder, whose content is unknown and which counts once,
    // that makes the 3 expected below.
    chmodAt(home("Documents/listonly"), 0644); // names readable, entries not

    const int status = inChild([&] {
        // The order matters: after setuid the process would no longer have the right to change its
        // groups. Root's own rights must go because root ignores permission bits.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            return 3;
        WorkerPool pool(4); // the parent's workers do not exist in this child
        const LargeScanResult result = scan(home, 100, ScanCancellation(), &pool);
        // The child reports through its exit status: 1 for wrong counts, 2 for the wrong file, 3
        // when the rights could not be given up. The numbers go to stderr because the status
        // cannot carry them.
        if (result.examined != 1 || result.skipped != 3 || result.files.size() != 1) {
            fprintf(stderr, "examined %lld skipped %lld kept %lld\n",
                    static_cast<long long>(result.examined), static_cast<long long>(result.skipped),
                    static_cast<long long>(result.files.size()));
            return 1;
        }
        return result.files[0].path == home("Documents/ok/a.pdf") ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(LargeFileScanner, OtherVolumesAreNotEnteredNorInaccessible) {
    TestHome home;
    home.write("Documents/here.pdf", 4096);
    home.mkdir("Documents/disk");
    home.mkdir("Documents/bound");
    home.write("Documents/source/there.pdf", 8192);
    const int status = inPrivateMountNamespace([&] {
        // A tmpfs has a device number of its own, so the change of volume shows there.
        if (::mount("tmpfs", QFile::encodeName(home("Documents/disk")).constData(), "tmpfs", 0,
                    "size=4m") != 0)
            return refused;
        // A bind mount within one file system keeps the device number, so comparing numbers would
        // not reveal it. Entering it would list there.pdf a second time under Documents/bound.
        if (::mount(QFile::encodeName(home("Documents/source")).constData(),
                    QFile::encodeName(home("Documents/bound")).constData(), nullptr, MS_BIND,
                    nullptr) != 0)
            return refused;
        // Larger than the other files, so it would lead the list if the walk entered the volume.
        home.write("Documents/disk/big.pdf", 65536);
        WorkerPool pool(4); // the parent's workers do not exist in this child
        const LargeScanResult result = scan(home, 100, ScanCancellation(), &pool);
        // The two mounts count as skipped volumes and not as inaccessible folders, and two regular
        // files remain.
        const bool ok = relativePaths(home, result.files) ==
                            QStringList({"Documents/source/there.pdf", "Documents/here.pdf"}) &&
                        result.examined == 2 && result.skipped == 0 && result.volumesSkipped == 2;
        return ok ? 0 : 1;
    });
    if (status == refused) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
}

TEST(LargeFileScanner, NameThatTextCannotHoldIsNotListed) {
    // "clip\xff.mp4" reads as "clip\ufffd.mp4", the name of another file: listing it would
    // offer that other file to the Trash.
    TestHome home;
    home.write("Documents/clip\ufffd.mp4", 4096);
    // Put together from bytes, because a QString cannot carry the byte 0xff through to the file
    // name.
    const QByteArray raw = QFile::encodeName(home("Documents")) + "/clip\xff.mp4";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sixteen times the size of its neighbour, so it would come first if it were listed.
    ASSERT_EQ(::write(fd, QByteArray(65536, 'x').constData(), 65536), 65536);
    ::close(fd);
    const LargeScanResult result = scan(home);
    ::unlink(raw.constData()); // the temporary folder's clean-up cannot name it
    // Both files are counted although one of them cannot be listed.
    EXPECT_EQ(result.examined, 2);
    ASSERT_EQ(result.files.size(), 1);
    // The entry must carry the sizes of the file that really has this name, not those of the other
    // one.
    EXPECT_EQ(result.files[0], onDisk(home("Documents/clip\ufffd.mp4")));
}

namespace {
// `levels` folders "d" one inside the other below `relative`, made through descriptors since
// their paths pass the system's limit. `atLevel` may put entries in the folder of each level
// (1 for the first "d").
void deepChain(const TestHome& home, const QString& relative, int levels,
               const std::function<void(int fd, int level)>& atLevel) {
    home.mkdir(relative);
    int fd = ::open(QFile::encodeName(home(relative)).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= levels; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        // The child folder is opened from its parent's descriptor before the parent is closed, so
        // no more than two descriptors of the chain are open at a time.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        // The callback borrows fd: it may create entries in it but must leave it open, as the next
        // level starts from it.
        atLevel(fd, level);
    }
    ::close(fd);
}

// Writes a file into the open folder `fd`; how a scan would list it at `path`.
LargeFile writeAt(int fd, const char* name, qint64 bytes, const QString& path = QString()) {
    // O_EXCL makes an existing name an error, so a file made earlier cannot be overwritten
    // unnoticed.
    const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    const QByteArray data(bytes, 'x');
    EXPECT_EQ(::write(file, data.constData(), data.size()), data.size());
    struct stat info {};
    ::fstat(file, &info);
    ::close(file);
    // The path is a label for the expected entry and is not used to reach the file. Callers leave
    // it empty when the file must not be listed.
    return listedAs(path, info);
}

QString chainPath(const QString& root, int level, const QString& name) {
    // With level 2 and the name f.pdf this gives root/d/d/f.pdf, in step with the levels deepChain
    // counts from 1.
    QString path = root;
    for (int i = 0; i < level; ++i)
        path += QStringLiteral("/d");
    return path + QLatin1Char('/') + name;
}
} // namespace

// The rules' verdict travels down the walk: a file 3,000 folders down costs what one at the top
// does, and a project halfway down still hides everything below it.
TEST(LargeFileScanner, ATreeThreeThousandFoldersDeepIsScannedToTheEnd) {
    // The deep walk needs many open folders at once. The test asks for 6,200 descriptors, two for
    // each of the 3,000 levels and 200 to spare, and fails here where the limit cannot be raised
    // that far.
    ASSERT_GE(Platform::raiseDescriptorLimit(), 2 * 3000 + 200);
    TestHome home;
    constexpr int levels = 3000;
    QList<LargeFile> expected;
    // Puts files at levels 1000, 2000 and 3000 with 4096, 8192 and 12288 bytes, so the deepest is
    // the largest of this chain.
    deepChain(home, "Documents/a", levels, [&](int fd, int level) {
        if (level % 1000 == 0)
            expected.append(writeAt(fd, "f.pdf", 4096LL * (level / 1000),
                                    chainPath(home("Documents/a"), level, "f.pdf")));
    });
    // The file at level 1000 lies above the project folder at 1500 and is listed. The one at 2000
    // lies below it and, with 24576 bytes, would come first if the verdict were lost on the way
    // down.
    deepChain(home, "Documents/b", levels, [&](int fd, int level) {
        if (level == 1000)
            expected.append(
                writeAt(fd, "f.mkv", 4096 * 5, chainPath(home("Documents/b"), level, "f.mkv")));
        if (level == 1500) writeAt(fd, "package.json", 2);
        if (level == 2000) writeAt(fd, "f.mkv", 4096 * 6);
    });
    std::sort(expected.begin(), expected.end(), largeFileBefore);
    ASSERT_EQ(expected.size(), 4);
    // After the 20480 bytes of the second chain comes the file from level 3000. This also confirms
    // that the file system stored the data in the expected size.
    ASSERT_EQ(expected[1].allocated, 3 * 4096);

    WorkerPool few(3);
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &few}) {
        const LargeScanResult result = scan(home, 100, ScanCancellation(), pool);
        EXPECT_EQ(result.files, expected);
        EXPECT_EQ(result.examined, 4); // the project folder and what lies below it are not walked
        EXPECT_EQ(result.skipped, 0);
        EXPECT_FALSE(result.cancelled);
    }

    // A stop deep down returns at once with what was found so far.
    const LargeScanResult stopped = scanStoppingAfter(home, 2);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.examined, 2);
}

// The Trash rules read a folder's entries from the walk's own listing: each folder the walk
// enters is opened once.
TEST(LargeFileScanner, EachFolderIsOpenedOnce) {
    TestHome home;
    home.write("Documents/plain/a.pdf", 4096);
    home.write("Documents/plain/sub/b.pdf", 4096);
    home.write("Documents/project/package.json", 2);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watches are set after the files were written, so that opening them for writing is not
    // recorded.
    for (const char* folder :
         {"Documents", "Documents/plain", "Documents/plain/sub", "Documents/project"})
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(home(folder)).constData(), IN_OPEN),
                  0);
    // Runs on this thread, so all events are in the queue when the call returns.
    const LargeScanResult result = scan(home, 100, ScanCancellation(), nullptr);
    EXPECT_EQ(result.files.size(), 2);
    int opened = 0;
    // Aligned because the bytes are read as inotify_event structures.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        // The descriptor does not block: once the queue is empty read() returns -1 and the loop
        // ends.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An open of sub is reported twice, by its own watch without a name and by its
            // parent's watch with one. Counting events without a name takes each folder once and
            // leaves out files.
            if (event->len == 0 && (event->mask & IN_OPEN)) ++opened; // the folder itself
            // Events vary in length: the name follows the structure and len is its size with
            // padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // One for each watched folder. The project is among them, since it has to be opened for its
    // package.json to be seen.
    EXPECT_EQ(opened, 4);
}

// The personal folders are the user's own, localised or moved; those outside home are not walked.
TEST(LargeFileScanner, LooksInThePersonalFoldersOfTheUsersFolderSettings) {
    TestHome home;
    TestHome elsewhere;
    // Sets three of the folders; those not mentioned keep their usual names. The music folder is
    // moved outside the home, which must drop it and not bring back the usual Music.
    home.writeText(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                             "XDG_VIDEOS_DIR=\"$HOME/Medien/Filme\"\n"
                                             "XDG_MUSIC_DIR=\"" +
                                                 QFile::encodeName(elsewhere.path()) + "\"\n");
    home.write("Medien/Filme/reise.mkv", 6 * 4096);
    home.write("Bilder/Alben/strand.jpg", 5 * 4096);
    home.write("Downloads/ubuntu.iso", 4 * 4096);
    home.write("Downloads/src.tar.gz", 3 * 4096);
    home.write("Medien/hörbuch.mp3", 8 * 4096); // only on the way to a personal folder
    home.write("Pictures/alt.jpg", 8 * 4096);   // no longer the pictures folder
    home.write("Videos/alt.mkv", 8 * 4096);
    home.write("Music/song.mp3", 8 * 4096); // the music folder lies outside home
    const LargeScanResult result = scan(home);
    EXPECT_EQ(relativePaths(home, result.files),
              QStringList({"Medien/Filme/reise.mkv", "Bilder/Alben/strand.jpg",
                           "Downloads/ubuntu.iso", "Downloads/src.tar.gz"}));
    // The four listed files and the one directly in Medien, which is counted because the walk
    // passes through that folder to reach Filme.
    EXPECT_EQ(result.examined, 5);
    EXPECT_EQ(result.rules.personalFolders,
              QStringList({"Desktop", "Documents", "Downloads", "Bilder", "Medien/Filme"}));
}

TEST(LargeFileList, TabSeparatedWithHeader) {
    const QString header = "Rank\tOn disk (bytes)\tFile size (bytes)\tPath";
    EXPECT_EQ(largeFileList({}), header);
    // Rows are joined by line breaks in front of them, so the text does not end with one. Ranks
    // start at 1.
    EXPECT_EQ(largeFileList({{"/Users/a/x.zip", 4096, 1000}}),
              header + "\n1\t4096\t1000\t/Users/a/x.zip");
    // The prefix /System/Volumes/Data is taken off at the start of a path and only as whole folder
    // names: in the second path it stands further in, and in the third Datacenter merely begins
    // like it.
    EXPECT_EQ(largeFileList({{"/System/Volumes/Data/Users/a/b.mov", 8192, 123456789012},
                             {"/home/u/Documents/System/Volumes/Data/c.pdf", 4096, 1},
                             {"/System/Volumes/Datacenter/d.pdf", 0, 0}}),
              header + "\n1\t8192\t123456789012\t/Users/a/b.mov" +
                  "\n2\t4096\t1\t/home/u/Documents/System/Volumes/Data/c.pdf" +
                  "\n3\t0\t0\t/System/Volumes/Datacenter/d.pdf");
}

// Holds the home, the executors and the clock that a model refers to. Nothing moves until a test
// drains the queues, so the states in between can be checked without waiting.
class LargeFilesModelTest : public ::testing::Test {
protected:
    // tool.sh is counted but refused by the rules, which is why the tests expect 3 files checked
    // and 2 on the list.
    LargeFilesModelTest() {
        home.write("Documents/a.pdf", 8192);
        home.write("Documents/b.zip", 4096);
        home.write("Documents/tool.sh", 4096);
    }

    // The services point at members of the fixture, so a model must not outlive it. The tests keep
    // theirs as locals.
    LargeFilesModel::Services services(const Clock* clock = nullptr) {
        LargeFilesModel::Services s;
        s.home = home.path();
        s.trashChanged = [this] { ++trashRefreshes; };
        s.clock = clock ? clock : &clock_;
        s.background = &background;
        s.main = &main;
        return s;
    }

    void finishScan() {
        // The background goes first, as its work is what posts results to the main queue.
        background.drain();
        main.drain();
    }

    // What the home's Trash holds.
    QStringList trashed() const {
        // Hidden files are included, so that nothing in the Trash can go unnoticed.
        return QDir(home(".local/share/Trash/files")).entryList(QDir::Files | QDir::Hidden);
    }

    TestHome home;
    ManualExecutor background, main;
    FakeClock clock_;
    int trashRefreshes = 0;
};

TEST_F(LargeFilesModelTest, ScanPublishesThenCompletes) {
    LargeFilesModel model(services());
    EXPECT_EQ(model.status(), LargeFilesModel::initialStatus);
    // There is nothing to stop before the first scan.
    EXPECT_EQ(model.cancellation(), nullptr);

    model.scan();
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.scanned());
    EXPECT_EQ(model.status(), "Scanning…");
    const ScanCancellationPtr first = model.cancellation();
    ASSERT_NE(first, nullptr);
    model.scan(); // ignored while busy
    EXPECT_EQ(model.cancellation(), first);
    // The second call must neither queue another walk nor replace the flag of the first one.
    EXPECT_EQ(background.pending(), 1u);

    finishScan();
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.scanned());
    EXPECT_EQ(model.status(), "Scan complete • 3 files checked • top 2");
    EXPECT_EQ(relativePaths(home, model.files()),
              QStringList({"Documents/a.pdf", "Documents/b.zip"}));

    // A second scan starts afresh, publishing in this order.
    model.trash(model.files().first());
    finishScan();
    QStringList published;
    QObject::connect(&model, &LargeFilesModel::filesChanged, [&] { published << "files"; });
    QObject::connect(&model, &LargeFilesModel::busyChanged, [&] { published << "busy"; });
    QObject::connect(&model, &LargeFilesModel::scannedChanged, [&] { published << "scanned"; });
    QObject::connect(&model, &LargeFilesModel::trashedBytesChanged,
                     [&] { published << "trashedBytes"; });
    QObject::connect(&model, &LargeFilesModel::statusChanged, [&] { published << "status"; });
    model.scan();
    // Nothing was drained since scan(), so all five signals were sent from within the call itself.
    // A change of their order would show here.
    EXPECT_EQ(published, QStringList({"files", "busy", "scanned", "trashedBytes", "status"}));
    EXPECT_TRUE(model.files().isEmpty());
    EXPECT_EQ(model.trashedBytes(), 0);
    // Every scan has its own flag; stopping an old one must not affect the new one.
    EXPECT_NE(model.cancellation(), first);
}

TEST_F(LargeFilesModelTest, StatusTexts) {
    struct Case {
        const char* what;
        std::function<void(LargeFilesModel&)> before; // after scan() starts, before the walk
        QString status;
    };
    // Both cases step in while the walk is still queued, so the stopped one reports 0 files and
    // the other finds no folder to open.
    const Case cases[] = {
        {"stopped", [](LargeFilesModel& m) { m.cancellation()->cancel(); },
         "Stopped, partial results • 0 files checked • top 0"},
        {"home gone", [this](LargeFilesModel&) { QDir(home.path()).removeRecursively(); },
         "Could not scan: No such file or directory"},
    };
    for (const Case& c : cases) {
        LargeFilesModel model(services());
        model.scan();
        c.before(model);
        finishScan();
        EXPECT_EQ(model.status(), c.status) << c.what;
        // A stopped or failed scan counts as scanned too, and the model must be free for another.
        EXPECT_TRUE(model.scanned()) << c.what;
        EXPECT_FALSE(model.busy()) << c.what;
    }
}

TEST_F(LargeFilesModelTest, CountsUseTheLocalesGrouping) {
    // Empty files without an extension are counted and not listed. With the fixture's three they
    // make 1,203, enough for a grouping sign.
    for (int i = 0; i < 1200; ++i)
        home.write(QStringLiteral("Music/n%1").arg(i), 0);
    SteppingClock clock(1.0);
    LargeFilesModel model(services(&clock));
    QStringList progress;
    QObject::connect(&model, &LargeFilesModel::statusChanged,
                     [&] { progress.append(model.status()); });
    model.scan();
    background.drain();
    // Holds back the last queued task, so that the list has only progress texts when it is
    // checked. main.drain() below then brings the completion text.
    while (main.pending() > 1)
        main.runOne();
    const QString suffix = QStringLiteral(" files checked • 0 inaccessible");
    ASSERT_GE(progress.size(), 2); // "Scanning…", then the counts
    for (const QString& status : progress.mid(1)) {
        ASSERT_TRUE(status.endsWith(suffix)) << status.toStdString();
        const QString count = status.chopped(suffix.size());
        bool number = false;
        // The grouping comma has to go before the number can be parsed. Formatting the value again
        // with the default locale must give back the same text.
        const qint64 value = QString(count).remove(QLatin1Char(',')).toLongLong(&number);
        EXPECT_TRUE(number) << status.toStdString();
        EXPECT_EQ(count, QLocale().toString(value)) << status.toStdString();
    }
    main.drain();
    EXPECT_EQ(model.status(), "Scan complete • 1,203 files checked • top 2");
}

TEST_F(LargeFilesModelTest, TrashMovesInTheBackgroundThenRemovesTheRowOrPublishesTheError) {
    LargeFilesModel model(services());
    model.scan();
    // The file is built by hand because the list is still empty during the scan.
    model.trash(LargeFile{home("Documents/b.zip"), 4096, 4096}); // busy: ignored
    finishScan();
    EXPECT_TRUE(trashed().isEmpty());
    ASSERT_EQ(model.files().size(), 2);
    // Copies, since the model's own rows change as files are moved.
    const LargeFile a = model.files()[0], b = model.files()[1];

    // The Trash cannot be made: the row stays and the reason is shown.
    home.write(".local", 1);
    // .local is now a plain file where a folder is needed, which is the cause of the ENOTDIR text
    // expected below.
    QSignalSpy moving(&model, &LargeFilesModel::movingChanged);
    model.trash(a);
    // Nothing happens on this thread but the request.
    EXPECT_TRUE(model.moving());
    EXPECT_TRUE(QFileInfo::exists(a.path));
    // The list still holds both rows, so it is the move in progress that makes the model ignore
    // these two calls.
    model.trash(b); // one move at a time
    model.scan();   // nor a scan meanwhile
    EXPECT_FALSE(model.busy());
    finishScan();
    EXPECT_FALSE(model.moving());
    // Once on and once off. The ignored request for b must not cause a signal.
    EXPECT_EQ(moving.count(), 2);
    EXPECT_EQ(model.trashError(),
              "The Trash folder could not be opened: " + QString::fromLocal8Bit(strerror(ENOTDIR)));
    EXPECT_EQ(model.files().size(), 2);
    EXPECT_EQ(model.trashedBytes(), 0);
    // The callback is for a changed Trash, so a failed move must not call it.
    EXPECT_EQ(trashRefreshes, 0);
    EXPECT_TRUE(QFileInfo::exists(a.path));
    EXPECT_TRUE(QFileInfo::exists(b.path));
    QFile::remove(home(".local"));

    // The rules refuse before anything moves.
    chmodAt(b.path, 0755);
    // The execute bits were set after the scan had listed b, so the rules have to be applied again
    // at the time of the move.
    model.trash(b);
    finishScan();
    EXPECT_TRUE(trashed().isEmpty());
    EXPECT_EQ(model.trashError(),
              QString("Only regular files owned by you can be moved to Trash."));

    QSignalSpy cleared(&model, &LargeFilesModel::trashErrorChanged);
    model.clearTrashError();
    EXPECT_FALSE(model.trashError().has_value());
    EXPECT_EQ(cleared.count(), 1);

    model.trash(a);
    finishScan();
    EXPECT_EQ(trashed(), QStringList({"a.pdf"}));
    // b is still listed although its move was refused earlier: a row leaves the list only with its
    // file.
    EXPECT_EQ(model.files(), QList<LargeFile>({b}));
    // Adds up allocated bytes, the space taken on disk, and not the logical size.
    EXPECT_EQ(model.trashedBytes(), a.allocated);
    EXPECT_EQ(trashRefreshes, 1);
    EXPECT_FALSE(model.trashError().has_value());
}

TEST_F(LargeFilesModelTest, PersonalFoldersAreReadOffThisThreadAndAgainForEachScan) {
    home.writeText(".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    LargeFilesModel model(services());
    // Building a model must not touch the disk or queue any work; until the settings are read it
    // offers the default folders.
    EXPECT_EQ(background.pending(), 0u);
    EXPECT_EQ(model.personalFolders(), Platform::defaultPersonalFolders());
    QSignalSpy changed(&model, &LargeFilesModel::personalFoldersChanged);
    model.readPersonalFolders();
    model.readPersonalFolders();
    // The second request finds the first still waiting and adds nothing.
    EXPECT_EQ(background.pending(), 1u);
    EXPECT_EQ(model.personalFolders(), Platform::defaultPersonalFolders());
    finishScan();
    // The videos folder stands last in the list, so constLast() picks out the one that was set.
    EXPECT_EQ(model.personalFolders().constLast(), "Filme");
    EXPECT_EQ(changed.count(), 1);

    home.writeText(".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");
    home.write("Clips/a.mkv", 4096);
    // No separate read is asked for: the scan itself takes in the changed settings.
    model.scan();
    finishScan();
    EXPECT_EQ(model.personalFolders().constLast(), "Clips");
    // a.pdf has 8192 bytes. The other two tie at 4096, so the path decides and Clips comes before
    // Documents.
    EXPECT_EQ(relativePaths(home, model.files()),
              QStringList({"Documents/a.pdf", "Clips/a.mkv", "Documents/b.zip"}));
}

TEST_F(LargeFilesModelTest, CopyListGoesToTheInstalledClipboard) {
    LargeFilesModel model(services());
    model.scan();
    finishScan();
    model.copyList(); // nothing installed: nothing happens
    QString copied;
    Platform::installClipboard([&](const QString& text) { copied = text; });
    model.copyList();
    // Taken out right after use, since the installed function refers to the local variable copied.
    Platform::installClipboard({});
    EXPECT_EQ(copied, largeFileList(model.files()));
    // A header and two rows have two line breaks between them and none at the end.
    EXPECT_EQ(copied.count('\n'), 2);
}

TEST_F(LargeFilesModelTest, ModelGoneWhileItsWalkRuns) {
    auto model = std::make_unique<LargeFilesModel>(services());
    model->scan();
    // Kept by the test, so that the flag can still be read once the model is gone.
    const ScanCancellationPtr cancellation = model->cancellation();
    model.reset();
    // The destructor sets the flag, so a walk that is queued or running ends early instead of
    // working for nobody.
    EXPECT_TRUE(cancellation->isCancelled());
    finishScan(); // publishes nowhere
    // The queued walk ran after all, and whatever it posted must have been dropped or done without
    // touching the destroyed model.
    EXPECT_EQ(main.pending(), 0u);
}

TEST_F(LargeFilesModelTest, SystemExecutorsDeliverOnTheModelsThread) {
    LargeFilesModel::Services s = services();
    // Null executors select the real ones, so this scan runs in the background without being
    // drained by hand.
    s.background = nullptr;
    s.main = nullptr;
    LargeFilesModel model(s);
    QSignalSpy done(&model, &LargeFilesModel::scannedChanged);
    model.scan();
    // wait() runs the event loop of this thread, which is what lets the result arrive here. The
    // 10,000 ms are an upper limit; it returns as soon as the signal comes.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(model.status(), "Scan complete • 3 files checked • top 2");
}
