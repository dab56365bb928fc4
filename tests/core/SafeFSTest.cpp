/*
 * Runs SafeFS against real folder trees and checks both what it returns and what is left on disk
 * afterwards. A test builds its tree under a TestHome, works out the expected bytes from the
 * blocks the filesystem allocated, calls a measuring or removing function, then looks at the files
 * again. Folders called canary lie outside the target, so a followed link shows up as extra bytes
 * or a lost file. Permission cases do their work in a callback whose number comes back as a
 * status, and race cases keep a second thread renaming folders while SafeFS runs.
 */
#include "core/SafeFS.h"
#include "core/Catalog.h"
#include "core/JunkKind.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Relative to the home and four components long. The tests use it as a root that removeChildren
// accepts, and the link test at the end of the race group splits it at each slash to plant a link
// at every level.
const QString iosRoot = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
// Domain of the refusals that come from SafeFS's own rules, here with codes 1, 5, 6 and 7.
// Refusals caused by a link on the way carry an errno value as their code instead.
const QString safetyDomain = QStringLiteral("Veltry.Safety");

// The lookup result is dereferenced without a check, so the id must be one that JunkKind knows.
JunkKind kind(const char* id) {
    return *JunkKind::byId(QString::fromLatin1(id));
}

// Gives the space a file takes on disk, not its length. st_blocks counts units of 512 bytes on
// Linux whatever the filesystem's block size: a 10'000-byte file on 4096-byte blocks takes 3
// blocks, which is 24 units or 12'288 bytes. lstat reads a link itself rather than its target.
qint64 allocated(const QString& path) {
    // Zeroed first, so a path that lstat cannot read yields 0 instead of leftover memory.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return static_cast<qint64>(info.st_blocks) * 512;
}

// While it lives, another thread keeps swapping the folder `swap` for a symbolic link to
// `canary`, the folder waiting at `aside` meanwhile.
class LinkSwapper {
public:
    // The thread starts inside the initializer list, so swapping is already under way when the
    // constructor returns. The folder at swap must exist by then, and nothing may be waiting at
    // aside.
    LinkSwapper(const QString& swap, const QString& aside, const QString& canary)
        : swap_(QFile::encodeName(swap)), aside_(QFile::encodeName(aside)),
          canary_(QFile::encodeName(canary)), thread_([this] { run(); }) {}
    // The flag is read only at the top of the loop, so a swap in progress still runs through its
    // unlink and its rename back before join returns.
    ~LinkSwapper() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            // This rename fails once a removal has taken the folder away. The round is then
            // skipped, so a link is planted only after the real folder has moved aside.
            if (::rename(swap_.constData(), aside_.constData()) == 0) {
                ::symlink(canary_.constData(), swap_.constData());
                // Gives the walking thread a chance to run into the link before it is taken down
                // again.
                std::this_thread::yield();
                ::unlink(swap_.constData());
                ::rename(aside_.constData(), swap_.constData());
            }
            // The same chance with the real folder in place, so that a walk can enter it and have
            // it swapped underneath.
            std::this_thread::yield();
        }
    }

    const QByteArray swap_, aside_, canary_;
    // Written by the destroying thread and read by the swapping one, hence atomic.
    std::atomic<bool> stop_{false};
    // Must stay the last member. Members are initialised in the order they are declared, so the
    // paths and the flag are ready before run() first reads them.
    std::thread thread_;
};
} // namespace

// Both functions are checked here on text alone. No folder is created, so the verdicts cannot
// depend on what exists on disk.
TEST(SafeFSPaths, ComponentsAndRelativeToHome) {
    struct Case {
        const char* relative;
        bool ok;
    };
    // A path passes when each piece between slashes is neither empty nor exactly "." or "..". A
    // leading, trailing or doubled slash produces an empty piece, which is why "/a", "a/" and
    // "a//b" fail, while "..." is an ordinary name and passes.
    const Case components[] = {
        {"Library/Caches", true},
        {"a", true},
        {"", false},
        {"/a", false},
        {"a/", false},
        {"a//b", false},
        {"a/./b", false},
        {"a/../b", false},
        {".", false},
        {"..", false},
        {"...", true},
        {".hidden/x", true},
    };
    for (const Case& c : components) {
        const auto result = SafeFS::components(QString::fromLatin1(c.relative));
        EXPECT_EQ(result.has_value(), c.ok) << c.relative;
        // An error can be read only from a result that holds no value, so accepted paths skip
        // these checks.
        if (!c.ok) {
            EXPECT_EQ(result.error().domain, safetyDomain);
            EXPECT_EQ(result.error().code, 1);
            EXPECT_EQ(result.error().description, QStringLiteral("Unsafe path rejected."));
        }
    }
    EXPECT_EQ(*SafeFS::components("Library/Application Support/x"),
              (QStringList{"Library", "Application Support", "x"}));

    struct Relative {
        const char* path;
        const char* home;
        std::optional<QString> expected;
    };
    // A trailing slash is tolerated on the home but not on the path. "/home/user2/x" begins with
    // the letters of "/home/u", so it shows that the match has to end at a slash. The home itself
    // has no relative part and gives nothing.
    const Relative relatives[] = {
        {"/home/u/Library/Caches", "/home/u", QStringLiteral("Library/Caches")},
        {"/home/u/Library/Caches", "/home/u/", QStringLiteral("Library/Caches")},
        {"/home/u", "/home/u", std::nullopt},
        {"/home/u/", "/home/u", std::nullopt},
        {"/home/user2/x", "/home/u", std::nullopt},
        {"/home/u/a/", "/home/u", std::nullopt},
        {"/home/u/a//b", "/home/u", std::nullopt},
        {"/home/u/a/../b", "/home/u", std::nullopt},
        {"/home/u/./b", "/home/u", std::nullopt},
        {"/elsewhere/x", "/home/u", std::nullopt},
    };
    for (const Relative& r : relatives)
        EXPECT_EQ(SafeFS::relativeToHome(r.path, r.home), r.expected) << r.path << " in " << r.home;
}

TEST(SafeFSMeasure, ResultTable) {
    TestHome home;
    // Expected sums come from lstat rather than from the lengths written, because the space a file
    // takes depends on the filesystem's block size.
    const qint64 a = allocated(home.write("Library/Caches/app/a.bin", 10'000));
    const qint64 b = allocated(home.write("Library/Caches/app/sub/b.bin", 70'000));
    // Far larger than the files inside app, so following either link below would change the sum
    // clearly.
    home.write("outside/big.bin", 500'000);
    home.symlink(home("outside"), "Library/Caches/app/link-to-outside");
    home.symlink(home("outside/big.bin"), "Library/Caches/app/file-link");
    home.write("Library/Caches/file-in-place", 100);
    home.symlink(home("Library/Caches/app"), "Library/Caches/linked-app");
    home.symlink(home("Library/Caches"), "Library/LinkedCaches");
    // Two names for one file inside the folder count twice.
    home.write("Library/Caches/hard/one", 20'000);
    ASSERT_EQ(::link(QFile::encodeName(home("Library/Caches/hard/one")).constData(),
                     QFile::encodeName(home("Library/Caches/hard/two")).constData()),
              0);
    // Both names share one inode, so the blocks read through one name hold for the other, and the
    // table expects 2 * hard.
    const qint64 hard = allocated(home("Library/Caches/hard/one"));
    // A sparse file counts its allocated blocks, not its length.
    {
        home.mkdir("Library/Caches/sparse");
        // The inner scope closes the file before its blocks are read.
        QFile sparse(home("Library/Caches/sparse/s"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(50'000'000));
    }
    const qint64 sparse = allocated(home("Library/Caches/sparse/s"));
    // Confirms that the filesystem left the hole unallocated. Otherwise this case could not tell
    // allocated blocks from length.
    ASSERT_LT(sparse, 1'000'000);

    const QString notFolder = QStringLiteral("Cannot inspect: Not a directory");
    // A link in the folder's place, or on the way to it, is never followed, and says so.
    const QString loop =
        QStringLiteral("Cannot inspect: It is a link to another place, which Veltry never follows.");
    struct Case {
        const char* relative;
        Measurement expected;
    };
    // The expected sums hold regular files only: neither the folders' own blocks nor those of the
    // links are added. A missing folder, at whatever depth, is a plain zero without an issue,
    // while a file or a link in the folder's place is a zero with one, so a caller can tell
    // "nothing there" from "could not look".
    const Case cases[] = {
        {"Library/Caches/app", {a + b, std::nullopt}},
        {"Library/Caches/missing", {0, std::nullopt}},
        {"Missing/deeper/still", {0, std::nullopt}},
        {"Library/Caches/file-in-place", {0, notFolder}},
        {"Library/Caches/linked-app", {0, loop}},
        {"Library/LinkedCaches/app", {0, loop}},
        {"Library/Caches/hard", {2 * hard, std::nullopt}},
        {"Library/Caches/sparse", {sparse, std::nullopt}},
        {"", {0, QStringLiteral("Cannot inspect: Unsafe path rejected.")}},
        {"Library/../Library", {0, QStringLiteral("Cannot inspect: Unsafe path rejected.")}},
    };
    for (const Case& c : cases) {
        // Both walks are held to the same table, including the exact wording of the issue.
        EXPECT_EQ(SafeFS::measure(home.path(), c.relative), c.expected) << c.relative;
        EXPECT_EQ(SafeFS::measureParallel(home.path(), c.relative), c.expected) << c.relative;
    }
}

namespace {
// A tree whose level i holds widths[i] subfolders in each folder above it, and `files` files of
// varied sizes in every folder; returns the allocated bytes it holds.
qint64 shapedTree(const TestHome& home, const QString& root, const std::vector<int>& widths,
                  int files) {
    qint64 total = 0;
    // Runs on across all folders, so sizes cycle through 1000 to 8000 bytes and then 0. Every
    // ninth file is empty.
    int serial = 0;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const QString&, std::size_t)> grow = [&](const QString& at,
                                                                std::size_t level) {
        // Needed for folders that get no files, such as the root of the "empty" shape.
        home.mkdir(at);
        for (int f = 0; f < files; ++f)
            total +=
                allocated(home.write(at + QStringLiteral("/f%1").arg(f), 1000 * (++serial % 9)));
        // Checked after the files are written, so the deepest folders hold files too. Widths {3,
        // 2} with 3 files give 1 + 3 + 6 = 10 folders and 30 files.
        if (level == widths.size()) return;
        for (int w = 0; w < widths[level]; ++w)
            grow(at + QStringLiteral("/d%1").arg(w), level + 1);
    };
    grow(root, 0);
    return total;
}
} // namespace

TEST(SafeFSParallel, EqualsTheSerialWalkOnEveryShape) {
    struct Shape {
        const char* name;
        std::vector<int> widths;
        int files;
    };
    // The shapes share out work very differently. "wide" has 1 + 8 + 48 + 192 = 249 folders,
    // "flat" puts 300 side by side under one root, and "chain" is a single line of 41 folders that
    // offers no siblings to hand to another worker.
    const Shape shapes[] = {
        {"wide", {8, 6, 4}, 3}, {"deep", {1, 2, 1, 2, 2, 2, 2, 1, 2}, 2},
        {"flat", {300}, 1},     {"chain", std::vector<int>(40, 1), 2},
        {"empty", {}, 0},
    };
    // Pools of several sizes split the same trees at different places.
    WorkerPool one(1), few(3), many(16);
    // The three pools serve all the shapes in turn, so a pool also has to work again after an
    // earlier walk has ended.
    for (const Shape& shape : shapes) {
        TestHome home;
        const qint64 expected = shapedTree(home, "tree", shape.widths, shape.files);
        home.symlink(home("tree"), "tree/loop"); // never followed
        // The serial walk is first checked against the independently counted bytes, and only then
        // serves as the reference for the parallel one. Each pool size repeats the walk five times
        // because the scheduling differs between runs.
        const Measurement serial = SafeFS::measure(home.path(), "tree");
        EXPECT_EQ(serial, (Measurement{expected, std::nullopt})) << shape.name;
        for (WorkerPool* pool : {&one, &few, &many})
            for (int round = 0; round < 5; ++round)
                EXPECT_EQ(SafeFS::measureParallel(home.path(), "tree", *pool), serial)
                    << shape.name << " with " << pool->size() << " workers";
    }
}

TEST(SafeFSParallel, UnreadableFoldersGiveAnIssueExactlyWhenTheSerialWalkDoes) {
    // Handing files to another user and switching to that user both need root, and root itself is
    // not held back by permission bits, so the unreadable folders would be readable to it.
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to another user";
    TestHome home;
    shapedTree(home, "tree", {4, 3, 2}, 2);
    shapedTree(home, "clean", {4, 3, 2}, 2);
    home.write("tree/d1/d2/locked/hidden", 9000);
    home.write("tree/d3/d0/listonly/a", 9000); // names readable, entries not
    ::chown(QFile::encodeName(home.path()).constData(), 65534, 65534);
    // The iterator yields what lies below the home but not the home itself, which is why that is
    // handed over separately just before. lchown changes an entry itself, even if it is a link.
    QDirIterator it(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534);
    ::chmod(QFile::encodeName(home("tree/d1/d2/locked")).constData(), 0);
    ::chmod(QFile::encodeName(home("tree/d3/d0/listonly")).constData(), 0644);

    // Giving up root cannot be undone, so it happens in a child. The returned number tells what
    // went wrong: 1 the walks differ, 2 the user could not be switched, 3 an issue is present or
    // absent where it should not be, 4 to 6 a wrong text or result for one kind of problem, and 0
    // is success.
    const int status = inChild([&] {
        // The group goes first: once the user is no longer root, the process may not change its
        // group any more.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        WorkerPool pool(6); // the parent's workers do not exist in this child
        for (const char* root : {"tree", "clean", "tree/d1/d2", "tree/d3/d0/listonly"}) {
            const Measurement serial = SafeFS::measure(home.path(), root);
            for (int round = 0; round < 10; ++round) {
                const Measurement parallel = SafeFS::measureParallel(home.path(), root, pool);
                // Bytes must match exactly, but issues are compared only by presence. "tree"
                // contains both a locked folder and one whose entries cannot be inspected, so the
                // text may depend on which of them is met first.
                if (parallel.bytes != serial.bytes ||
                    parallel.issue.has_value() != serial.issue.has_value()) {
                    fprintf(stderr, "%s: %lld %s against %lld %s\n", root,
                            static_cast<long long>(parallel.bytes),
                            qPrintable(parallel.issue.value_or("-")),
                            static_cast<long long>(serial.bytes),
                            qPrintable(serial.issue.value_or("-")));
                    return 1;
                }
            }
            const bool clean = QByteArray(root) == "clean";
            // "clean" must have no issue and the other three roots must have one. Equality is
            // therefore the wrong outcome: an issue on "clean" compares true with true and returns
            // 3.
            if (serial.issue.has_value() == clean) return 3;
        }
        // One kind of problem gives the same text either way.
        const Measurement locked = SafeFS::measure(home.path(), "tree/d1/d2");
        if (locked.issue != QStringLiteral("Some folders could not be inspected.")) return 4;
        if (SafeFS::measureParallel(home.path(), "tree/d1/d2", pool) != locked) return 5;
        // Mode 0644 lacks the execute bit, so the names can be listed but not inspected. The file
        // inside adds nothing to the bytes, and the issue speaks of files rather than folders.
        const Measurement unlisted =
            SafeFS::measureParallel(home.path(), "tree/d3/d0/listonly", pool);
        if (unlisted != Measurement{0, QStringLiteral("Some files could not be inspected.")})
            return 6;
        return 0;
    });
    ::chmod(QFile::encodeName(home("tree/d1/d2/locked")).constData(), 0700);
    ::chmod(QFile::encodeName(home("tree/d3/d0/listonly")).constData(), 0700);
    EXPECT_EQ(status, 0);
}

// While the walks run, another thread keeps moving a subfolder out of the measured tree and back.
// Either walk sees it whole or not at all, and reports a problem only when it did not.
TEST(SafeFSParallel, AVanishingSubfolderCountsWholeOrNotAtAll) {
    TestHome home;
    // Taken before the moving subfolder is added, so rest is exactly what remains while that
    // subfolder is away. shapedTree names its own folders d0, d1 and so on, so "going" collides
    // with none of them.
    const qint64 rest = shapedTree(home, "tree", {3, 3, 2}, 2);
    const qint64 sub = shapedTree(home, "tree/d1/d0/going", {3, 2}, 3);
    const qint64 full = rest + sub;
    const QByteArray inside = QFile::encodeName(home("tree/d1/d0/going"));
    const QByteArray outside = QFile::encodeName(home("aside"));
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        while (!stop) {
            // A rename moves the folder with all its contents in one step, so its name is either
            // there with everything below it or absent.
            if (::rename(inside.constData(), outside.constData()) == 0) {
                std::this_thread::yield();
                ::rename(outside.constData(), inside.constData());
            }
            std::this_thread::yield();
        }
    });
    WorkerPool pool(6);
    int whole = 0, without = 0;
    for (int round = 0; round < 300; ++round) {
        // Each round makes two measurements, the serial one first, and both are finished before
        // the loop body looks at them.
        for (const Measurement& m : {SafeFS::measure(home.path(), "tree"),
                                     SafeFS::measureParallel(home.path(), "tree", pool)}) {
            if (m.bytes == full) {
                EXPECT_EQ(m.issue, std::nullopt);
                ++whole;
            } else {
                // Leaves no room for a sum in between: rest plus only some of the subfolder's
                // files fails here.
                ASSERT_EQ(m.bytes, rest) << round;
                // An issue is allowed but not required, because a walk that lists the parent while
                // the folder is away has nothing to report. Both texts are accepted, as the folder
                // may vanish at different moments of the walk.
                if (m.issue) {
                    EXPECT_TRUE(m.issue == QStringLiteral("Some files could not be inspected.") ||
                                m.issue == QStringLiteral("Some folders could not be inspected."))
                        << m.issue->toStdString();
                }
                ++without;
            }
        }
    }
    stop = true;
    mover.join();
    EXPECT_GT(whole + without, 0);
}

// While the walks run, another thread keeps swapping a subfolder for a link to a large folder
// outside. Nothing outside is ever counted.
TEST(SafeFSParallel, SwappedInLinksAreNeverMeasured) {
    TestHome home;
    const qint64 tree = shapedTree(home, "tree", {3, 3}, 2);
    // This is 4 MiB, while the check below allows 1 MiB above the tree. That slack covers the
    // small file in swap, and one followed link would exceed it.
    home.write("canary/big", 4 << 20);
    home.mkdir("tree/d2/swap");
    home.write("tree/d2/swap/f", 100);
    // Declared after home, so it is destroyed first and its thread has ended before the home goes
    // away.
    const LinkSwapper racer(home("tree/d2/swap"), home("aside"), home("canary"));
    WorkerPool pool(6);
    for (int round = 0; round < 300; ++round) {
        for (const Measurement& m : {SafeFS::measure(home.path(), "tree"),
                                     SafeFS::measureParallel(home.path(), "tree", pool)})
            ASSERT_LT(m.bytes, tree + (1 << 20)) << round;
    }
}

TEST(SafeFSMeasure, VeryDeepTreeDoesNotCrash) {
    TestHome home;
    // Deeper than the descriptor limit allows to hold open at once.
    const int depth = 1500;
    // The chain is built relative to open folders, so no long path is ever passed along, and a
    // step holds at most three descriptors: the current folder, the next one and the file.
    int fd = ::open(QFile::encodeName(home.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::mkdirat(fd, "deep", 0700), 0);
    int current = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(current, "d", 0700), 0);
        const int next = ::openat(current, "d", O_RDONLY | O_DIRECTORY);
        const int file = ::openat(current, "f", O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::write(file, "xxxx", 4), 4);
        ::close(file);
        ::close(current);
        // The next folder was opened before the current one was closed, which keeps a way down at
        // every step.
        current = next;
    }
    ::close(current);
    const Measurement full = SafeFS::measure(home.path(), "deep");
    EXPECT_EQ(full.issue, std::nullopt);
    // The files lie in "deep" and the 1499 folders below it, and the last folder is empty. At one
    // 4096-byte block for each 4-byte file that makes 1500 * 4096 = 6'144'000 bytes, so the test
    // relies on a filesystem that allocates in blocks of that size.
    EXPECT_EQ(full.bytes, depth * 4096LL);

    // With a tight descriptor limit the walk reports the folders it could not open.
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Both results are stored and checked only after the limit is back, so the checks themselves
    // do not run short of descriptors.
    const Measurement limited = SafeFS::measure(home.path(), "deep");
    const Measurement limitedParallel = SafeFS::measureParallel(home.path(), "deep");
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(limited.issue, QStringLiteral("Some folders could not be inspected."));
    EXPECT_GT(limited.bytes, 0);
    EXPECT_LT(limited.bytes, full.bytes);
    // Handed-over pieces of the chain let go of the levels above them, so the parallel walk may
    // get through; when it does not, it says so.
    if (limitedParallel.issue) {
        EXPECT_EQ(limitedParallel.issue, QStringLiteral("Some folders could not be inspected."));
        EXPECT_LT(limitedParallel.bytes, full.bytes);
    } else {
        EXPECT_EQ(limitedParallel, full);
    }
    // With the normal limit back, the parallel walk must see the whole chain again, so the
    // shortage may leave no lasting effect.
    EXPECT_EQ(SafeFS::measureParallel(home.path(), "deep"), full);

    // Removal of the same tree stays iterative too.
    home.mkdir(iosRoot);
    // Moves the finished chain below a root that removeChildren accepts, instead of building 1500
    // levels a second time.
    ASSERT_EQ(::rename(QFile::encodeName(home("deep")).constData(),
                       QFile::encodeName(home(iosRoot + "/deep")).constData()),
              0);
    const auto notes = SafeFS::removeChildren(home.path(), iosRoot, {"deep"}, [] { return true; });
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->isEmpty()) << notes->join("|").toStdString();
    EXPECT_FALSE(home.exists(iosRoot + "/deep"));
}

TEST(SafeFSParallel, WithFewDescriptorsTheWalkFinishesAndSaysWhatItMissed) {
    TestHome home;
    // This makes 1 + 12 + 96 + 288 = 397 folders with one file each, enough branches to keep eight
    // workers opening folders at the same time.
    const qint64 expected = shapedTree(home, "tree", {12, 8, 3}, 1);
    WorkerPool pool(8);
    // Counted after the pool has started, so that descriptors it may hold are included. With 10 in
    // use and 2 to spare, the limit below becomes 12.
    const int inUse = static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files).size());
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    for (int spare : {2, 6, 12, 40}) {
        rlimit tight = old;
        tight.rlim_cur = static_cast<rlim_t>(inUse + spare);
        // The limit is tight only during the walk itself and is restored before the result is
        // examined.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        const Measurement m = SafeFS::measureParallel(home.path(), "tree", pool);
        ::setrlimit(RLIMIT_NOFILE, &old);
        // Every folder holds a file, so a folder left out is bytes missing.
        if (m.issue) {
            EXPECT_EQ(m.issue, QStringLiteral("Some folders could not be inspected.")) << spare;
            EXPECT_LT(m.bytes, expected) << spare;
        } else {
            EXPECT_EQ(m.bytes, expected) << spare;
        }
    }
    // The same pool must still deliver the full result after the starved runs, without an issue.
    EXPECT_EQ(SafeFS::measureParallel(home.path(), "tree", pool), (Measurement{expected, {}}));
}

TEST(SafeFSRemoveChildren, RulesAndNotes) {
    // Two levels of failure are told apart in this test: a root that is refused fails the whole
    // call, while a problem with a single name becomes a note in a call that succeeds.
    TestHome home;
    home.write(iosRoot + "/16.0 (20A362)/Symbols/big", 10'000);
    home.write(iosRoot + "/17.0/keep", 100);
    home.write("canary/precious", 100);
    home.symlink(home("canary"), iosRoot + "/16.0 (20A362)/Symbols/link");
    home.symlink(home("canary"), iosRoot + "/linked");

    const auto always = [] { return true; };
    // Only the four device-support roots are allowed.
    const auto refused =
        SafeFS::removeChildren(home.path(), "Library/Developer/Xcode/DerivedData", {"x"}, always);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Error{safetyDomain, 5, "Folder is not on the cleanup allowlist."}));

    // In a C string this name would end at the null character and mean the existing folder "17.0".
    // Rejecting it is what keeps 17.0/keep in place, as checked below.
    const QString nul = QStringLiteral("17.0") + QChar(0) + QStringLiteral("x");
    const auto unsafe =
        SafeFS::removeChildren(home.path(), iosRoot, {"", "a/b", ".", "..", nul}, always);
    ASSERT_TRUE(unsafe);
    // One note for each name, in the order given. The empty name leaves nothing before the colon.
    EXPECT_EQ(*unsafe, (QStringList{": unsafe name rejected", "a/b: unsafe name rejected",
                                    ".: unsafe name rejected", "..: unsafe name rejected",
                                    nul + ": unsafe name rejected"}));
    EXPECT_TRUE(home.exists(iosRoot + "/17.0/keep"));

    int asked = 0;
    // This callback answers true for "go on". Its first answer is 1 > 5, which is false, so the
    // call stops there. A count of 1 shows that ".." was rejected without asking and that "17.0"
    // was never reached.
    const auto stopped = SafeFS::removeChildren(
        home.path(), iosRoot, {"..", "16.0 (20A362)", "17.0"}, [&] { return ++asked > 5; });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, (QStringList{"..: unsafe name rejected",
                                     "Stopped because an associated app started or process "
                                     "inspection failed."}));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(home.exists(iosRoot + "/16.0 (20A362)/Symbols/big"));

    // "gone" does not exist and produces no note: a name that is already absent counts as done.
    const auto removed =
        SafeFS::removeChildren(home.path(), iosRoot, {"16.0 (20A362)", "linked", "gone"}, always);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->isEmpty()) << removed->join("|").toStdString();
    EXPECT_FALSE(home.exists(iosRoot + "/16.0 (20A362)"));
    EXPECT_FALSE(home.exists(iosRoot + "/linked")); // the link itself, not what it points to
    EXPECT_TRUE(home.exists("canary/precious"));
    EXPECT_TRUE(home.exists(iosRoot + "/17.0/keep"));

    // A root reached through a link is refused before anything is removed.
    TestHome other;
    // The part below real/Xcode matches the rest of the allowed path, so following the link would
    // lead straight to an existing 1.0 folder. The refusal therefore cannot come from a missing
    // folder.
    other.write("real/Xcode/iOS DeviceSupport/1.0/x", 10);
    other.mkdir("Library/Developer");
    other.symlink(other("real/Xcode"), "Library/Developer/Xcode");
    const auto viaLink = SafeFS::removeChildren(other.path(), iosRoot, {"1.0"}, always);
    ASSERT_FALSE(viaLink);
    // Opening a link as a folder without following it may fail with either of these errno values,
    // so both are accepted.
    EXPECT_TRUE(viaLink.error().code == ENOTDIR || viaLink.error().code == ELOOP);
    EXPECT_TRUE(other.exists("real/Xcode/iOS DeviceSupport/1.0/x"));
}

TEST(SafeFSRemoveChildren, FailureInsideAFolderStopsThatFolderOnly) {
    TestHome home;
    // This folder gets mode 0500 below: it can be entered and listed, but without the write
    // permission its file cannot be unlinked.
    home.write(iosRoot + "/a/locked/x", 10);
    home.write(iosRoot + "/b/y", 10);
    ::chmod(QFile::encodeName(home(iosRoot + "/a/locked")).constData(), 0500);
    // Run as an ordinary user because root would ignore the missing write permission. 3 means an
    // unexpected number of notes and 4 a different text.
    const int status = withoutPrivileges(home.path(), [&] {
        const auto notes =
            SafeFS::removeChildren(home.path(), iosRoot, {"a", "b"}, [] { return true; });
        // Exactly one note: "a" fails as a whole under its own name, and "b" is still removed
        // without a word.
        if (!notes || notes->size() != 1) return 3;
        if (notes->at(0) != QStringLiteral("a: Permission denied")) return 4;
        return 0;
    });
    ::chmod(QFile::encodeName(home(iosRoot + "/a/locked")).constData(), 0700);
    EXPECT_EQ(status, 0) << "99: could not drop privileges";
    EXPECT_TRUE(home.exists(iosRoot + "/a/locked/x"));
    EXPECT_FALSE(home.exists(iosRoot + "/b"));
}

// A removal asked to stop ends between two entries at any depth: what was reached is gone, the
// rest stays whole, nothing counts as failed, and the freed bytes are those of the removed files.
TEST(SafeFSRemove, AStopEndsTheRemovalBetweenEntriesAndCountsWhatWentSoFar) {
    struct Case {
        const char* what;
        int allowed; // answers "go on" before the first "stop"
    };
    // The tree has 16 files in 4 folders. Seven answers of "go on" end somewhere inside it, and a
    // million is more than the removal can ask for, so that case runs to the end.
    const Case cases[] = {{"before the first entry", 0},
                          {"inside a deep folder", 7},
                          {"never", 1'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        qint64 total = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                total += allocated(home.write(QStringLiteral("cache/a/b%1/f%2").arg(i).arg(j), 5000));
        home.mkdir("cache");
        // The removal works on an open parent folder and the name of an entry in it. The
        // descriptor still belongs to the test, which closes it after the call.
        const int fd = ::open(QFile::encodeName(home("cache")).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int asked = 0;
        // Here true means stop. With allowed at 0 the first question already gives 1 > 0 and
        // stops, and with 7 the eighth one does.
        SafeFS::Removal removal{[&] { return ++asked > c.allowed; }};
        const auto removed = SafeFS::remove(fd, "a", &removal);
        ::close(fd);
        // A stop is not a failure: the call succeeds, and only removal.stopped shows that it ended
        // early.
        ASSERT_TRUE(removed) << removed.error().description.toStdString();
        const qint64 left = SafeFS::measure(home.path(), "cache").bytes;
        // Compares the removal's own count with an independent measurement of what is still on
        // disk.
        EXPECT_EQ(removal.freed, total - left);
        EXPECT_EQ(removal.stopped, c.allowed < 1'000'000);
        EXPECT_EQ(home.exists("cache/a"), removal.stopped);
        if (c.allowed == 0) {
            EXPECT_EQ(left, total);
        }
        // Only "some gone, some left" is required, because which files go first depends on the
        // order in which the folder lists them.
        if (c.allowed == 7) {
            EXPECT_GT(removal.freed, 0);
            EXPECT_GT(left, 0);
        }
        // Once stopped, it stays stopped.
        if (removal.stopped) {
            EXPECT_TRUE(removal.stop());
        }
    }

    // The device-support roots and build folders stop the same way.
    TestHome home;
    home.write(iosRoot + "/1.0/x", 5000);
    home.write(iosRoot + "/2.0/y", 5000);
    SafeFS::Removal roots{[] { return true; }};
    // The two callbacks have opposite meanings: the fourth argument returns true to go on, the one
    // in roots returns true to stop. The stop wins before anything is removed and adds no note.
    const auto notes =
        SafeFS::removeChildren(home.path(), iosRoot, {"1.0", "2.0"}, [] { return true; }, &roots);
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->isEmpty());
    EXPECT_TRUE(roots.stopped);
    EXPECT_TRUE(home.exists(iosRoot + "/1.0/x"));
    home.write("code/app/package.json", 10);
    home.write("code/app/node_modules/a/index.js", 5000);
    SafeFS::Removal build{[] { return true; }};
    // This also returns success although the folder is still there, so a caller that needs to know
    // whether it is gone has to look at stopped.
    ASSERT_TRUE(SafeFS::removeProjectFolder(home.path(), "code/app/node_modules",
                                            kind("node_modules"), &build));
    EXPECT_TRUE(build.stopped);
    EXPECT_TRUE(home.exists("code/app/node_modules/a/index.js"));
}

TEST(SafeFSRemoveProjectFolder, ConfirmsNameAndMarker) {
    TestHome home;
    const JunkKind node = kind("node_modules");
    home.write("top/node_modules/x", 10);
    // A marker and a build folder directly in the home. Name and marker both fit, yet the first
    // case expects a refusal, so a build folder has to sit inside a project folder below the home.
    home.write("package.json", 2);
    home.write("node_modules/y", 10);
    home.write("p1/node_modules/x", 10); // no marker
    home.write("p2/node_modules/x", 10); // marker is a folder
    home.mkdir("p2/package.json");
    home.write("p3/node_modules/x", 10); // marker is a link
    home.write("elsewhere/package.json", 2);
    home.symlink(home("elsewhere/package.json"), "p3/package.json");
    home.write("p4/package.json", 2); // a file carries the folder's name
    home.write("p4/node_modules", 10);
    home.write("p5/package.json", 2); // the build folder is a link
    home.write("canary/keep", 10);
    home.symlink(home("canary"), "p5/node_modules");
    home.write("p6/package.json", 2);
    home.write("p6/node_modules/deep/er/file", 1000);
    home.write("canary2/keep", 10);
    home.symlink(home("canary2"), "p6/node_modules/deep/link");

    const QString mismatch = QStringLiteral("Folder no longer matches node_modules.");
    const QString noMarker =
        QStringLiteral("Project marker is missing, so this is not treated as a build folder.");
    struct Case {
        const char* relative;
        std::optional<Error> expected;
    };
    // The codes show the order of the checks. A path with ".." fails with 1. "p1/other" has
    // neither the right name nor a marker and gives 6, so the name comes before the marker. A file
    // or a link in the folder's place also gives 6, even beside a valid marker. Code 7 is left for
    // a missing marker or one that is not a regular file.
    const Case cases[] = {
        {"node_modules", Error{safetyDomain, 6, mismatch}},
        {"p1/other", Error{safetyDomain, 6, mismatch}},
        {"p1/node_modules", Error{safetyDomain, 7, noMarker}},
        {"p2/node_modules", Error{safetyDomain, 7, noMarker}},
        {"p3/node_modules", Error{safetyDomain, 7, noMarker}},
        {"p4/node_modules", Error{safetyDomain, 6, mismatch}},
        {"p5/node_modules", Error{safetyDomain, 6, mismatch}},
        {"p/../p6/node_modules", Error{safetyDomain, 1, "Unsafe path rejected."}},
        {"p6/node_modules", std::nullopt},
        {"p6/node_modules", std::nullopt}, // already gone is not a failure
    };
    // The cases share one home and run in table order: the second "p6/node_modules" relies on the
    // first having removed it.
    for (const Case& c : cases) {
        const auto result = SafeFS::removeProjectFolder(home.path(), c.relative, node);
        if (c.expected) {
            ASSERT_FALSE(result) << c.relative;
            EXPECT_EQ(result.error(), *c.expected) << c.relative;
        } else {
            EXPECT_TRUE(result) << c.relative << ": " << result.error().description.toStdString();
        }
    }
    EXPECT_TRUE(home.exists("node_modules/y"));
    EXPECT_TRUE(home.exists("p1/node_modules/x"));
    EXPECT_TRUE(home.exists("p4/node_modules"));
    EXPECT_TRUE(home.exists("canary/keep"));
    EXPECT_TRUE(home.exists("canary2/keep"));
    EXPECT_FALSE(home.exists("p6/node_modules"));
    EXPECT_TRUE(home.exists("p6/package.json"));

    // Other kinds: any of several markers counts.
    home.write("g/settings.gradle.kts", 1);
    home.write("g/.gradle/cache", 10);
    EXPECT_TRUE(SafeFS::removeProjectFolder(home.path(), "g/.gradle", kind("gradle")));
    EXPECT_FALSE(home.exists("g/.gradle"));
}

// While the walker removes a tree, another thread keeps swapping a folder inside it for a link to
// a canary outside. Whatever the interleaving, the canary must survive.
TEST(SafeFSRace, SymlinkSwapsNeverReachOutside) {
    TestHome home;
    home.write("canary/a/precious", 100);
    home.write("canary/b", 100);
    // A time budget rather than a fixed number of rounds, since which interleavings occur is a
    // matter of chance.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        // Odd rounds go through removeChildren with a fresh name such as "16.1" or "16.3", even
        // rounds through removeProjectFolder, which needs the package.json marker written below.
        const bool project = rounds % 2 == 0;
        const QString base = project ? QStringLiteral("proj/node_modules")
                                     : iosRoot + QStringLiteral("/16.%1").arg(rounds);
        if (project) home.write("proj/package.json", 1);
        for (int i = 0; i < 20; ++i)
            home.write(base + QStringLiteral("/swap/f%1").arg(i), 10);
        // The same relative name exists in the canary. A walker that listed the real folder and
        // then looked the name up through the link would hit canary/a/precious.
        home.write(base + "/swap/a/precious", 10);
        {
            // The scope ends the swapping thread before the canary is checked and the leftovers
            // are cleared.
            const LinkSwapper racer(home(base + "/swap"), home(base + "/aside"), home("canary"));
            // Results are ignored on purpose: a removal disturbed by the swaps may fail or
            // succeed, and only the canary's survival counts.
            if (project) {
                (void)SafeFS::removeProjectFolder(home.path(), base, kind("node_modules"));
            } else {
                (void)SafeFS::removeChildren(home.path(), iosRoot,
                                             {QStringLiteral("16.%1").arg(rounds)},
                                             [] { return true; });
            }
        }
        ASSERT_TRUE(home.exists("canary/a/precious")) << "round " << rounds;
        ASSERT_TRUE(home.exists("canary/b")) << "round " << rounds;
        // Clears what a disturbed removal left behind, such as the folder parked at aside. Project
        // rounds reuse the same path, so leftovers would otherwise get in the way of the next
        // swap.
        QDir(home(project ? "proj" : iosRoot)).removeRecursively();
    }
    // At least two rounds, so that both kinds of removal have run.
    EXPECT_GT(rounds, 1);
}

TEST(SafeFSRace, LinkAtEachLevelOfTheOpenedPathIsRefused) {
    const QStringList levels = iosRoot.split('/');
    for (int level = 0; level < levels.size(); ++level) {
        TestHome home;
        // The real tree lives outside; one level of the path is a link into it.
        const QString inside = levels.mid(0, level).join('/');
        // At level 2, inside is "Library/Developer" and rest is "Xcode/iOS DeviceSupport". The
        // real tree then lies under canary/Xcode, and Library/Developer/Xcode is a link to it, so
        // the full path would resolve if links were followed.
        const QString rest = levels.mid(level).join('/');
        home.write("canary/" + rest + "/1.0/precious", 100);
        // At level 0 the link sits directly in the home, so there is no parent folder to create.
        if (!inside.isEmpty()) home.mkdir(inside);
        home.symlink(home("canary/" + levels.at(level)),
                     inside.isEmpty() ? levels.at(level) : inside + "/" + levels.at(level));
        const auto result =
            SafeFS::removeChildren(home.path(), iosRoot, {"1.0"}, [] { return true; });
        // The whole call must fail, not merely add a note for "1.0".
        ASSERT_FALSE(result) << level;
        EXPECT_TRUE(result.error().code == ENOTDIR || result.error().code == ELOOP) << level;
        EXPECT_TRUE(home.exists("canary/" + rest + "/1.0/precious")) << level;
        // Measuring the same path must report an issue too, not the silent zero of a missing
        // folder.
        EXPECT_TRUE(SafeFS::measure(home.path(), iosRoot).issue->startsWith("Cannot inspect: "));
    }
}

TEST(SafeFSTrash, EmptiesFilesAndInfoWithoutFollowingLinks) {
    TestHome home;
    const QString trash = QStringLiteral(".local/share/Trash");
    home.write(trash + "/files/report.pdf", 5000);
    home.write(trash + "/files/folder/inner/deep.txt", 100);
    home.write(trash + "/info/report.pdf.trashinfo", 50);
    home.write(trash + "/expunged/old", 50);
    home.write("canary/precious", 100);
    home.symlink(home("canary"), trash + "/files/link-to-canary");
    home.symlink(home("canary"), trash + "/files/folder/inner/link");
    // A name that is not valid UTF-8 is still removed exactly.
    const QByteArray odd = QFile::encodeName(home(trash + "/files")) + "/bad\xff\xfename";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const SafeFS::TrashEmptying emptied = SafeFS::emptyTrash(home.path(), trash);
    ASSERT_TRUE(emptied.emptied()) << emptied.failure->toStdString();
    // Counts the entries directly inside the three folders: four in files, one in info and one in
    // expunged. The contents of "folder" go with it and are not counted separately.
    EXPECT_EQ(emptied.removed, 6);
    EXPECT_EQ(emptied.left, 0);
    // The folders themselves must remain. Hidden and System are part of the filter so that dot
    // files and broken links would also be noticed.
    for (const char* part : {"files", "info", "expunged"}) {
        EXPECT_TRUE(QDir(home(trash + "/" + part)).exists()) << part;
        EXPECT_TRUE(
            QDir(home(trash + "/" + part))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << part;
    }
    EXPECT_TRUE(home.exists("canary/precious"));

    // A Trash that was never created is already empty; one reached through a link is refused.
    TestHome fresh;
    EXPECT_TRUE(SafeFS::emptyTrash(fresh.path(), trash).emptied());
    // Laid out like a Trash, so following the link would find a files folder and empty it.
    fresh.write("elsewhere/files/keep", 10);
    fresh.mkdir(".local/share");
    fresh.symlink(fresh("elsewhere"), trash);
    const SafeFS::TrashEmptying refused = SafeFS::emptyTrash(fresh.path(), trash);
    EXPECT_FALSE(refused.emptied());
    EXPECT_EQ(refused.removed, 0);
    EXPECT_TRUE(fresh.exists("elsewhere/files/keep"));
}

// The file manager's cache of folder sizes, and anything else beside the three folders, goes with
// the rest: the Trash folder measures exactly what emptying removes, so an emptied Trash measures
// nothing.
TEST(SafeFSTrash, TheWholeTrashFolderIsWhatEmptyingRemoves) {
    TestHome home;
    const QString trash = QStringLiteral(".local/share/Trash");
    home.write(trash + "/files/report.pdf", 5000);
    home.write(trash + "/info/report.pdf.trashinfo", 50);
    home.writeText(trash + "/directorysizes", "4096 1700000000 report.pdf\n");
    home.write(trash + "/metadata", 30);
    home.write("canary/precious", 100);
    home.symlink(home("canary"), trash + "/link-to-canary");
    // Makes sure there was something to measure, so that the zero after emptying means something.
    ASSERT_GT(SafeFS::measure(home.path(), trash).bytes, 0);

    const SafeFS::TrashEmptying emptied = SafeFS::emptyTrash(home.path(), trash);
    ASSERT_TRUE(emptied.emptied()) << emptied.failure->toStdString();
    // The two files in files and info, plus directorysizes, metadata and the link, which counts as
    // one entry while its target stays.
    EXPECT_EQ(emptied.removed, 5);
    EXPECT_EQ(SafeFS::measure(home.path(), trash), (Measurement{0, {}}));
    // "expunged" was not there before and must not appear. The list is sorted by name, so the
    // order is fixed.
    EXPECT_EQ(QDir(home(trash)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot),
              (QStringList{"files", "info"}));
    EXPECT_TRUE(home.exists("canary/precious"));

    // Emptying an empty Trash removes nothing.
    const SafeFS::TrashEmptying again = SafeFS::emptyTrash(home.path(), trash);
    EXPECT_TRUE(again.emptied());
    EXPECT_EQ(again.removed, 0);
}

// Asked to stop, emptying ends between two entries; the descriptions of the items still in files/
// stay, so the file manager still shows them and can put them back.
TEST(SafeFSTrash, AStopLeavesTheRestWithTheirDescriptions) {
    TestHome home;
    const QString trash = QStringLiteral(".local/share/Trash");
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        home.write(trash + "/files/" + name, 5000);
        home.write(trash + "/info/" + name + ".trashinfo", 50);
    }
    home.writeText(trash + "/directorysizes", "x\n");
    // Stops once the first item has gone.
    const auto filesLeft = [&] { return QDir(home(trash + "/files")).entryList(QDir::Files).size(); };
    const SafeFS::TrashEmptying result =
        SafeFS::emptyTrash(home.path(), trash, [&] { return filesLeft() < 3; });
    // A stop is a third outcome beside success and failure: not emptied, but with no failure set
    // either.
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.emptied());
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.removed, 1);
    // Which of the three went first depends on the order of the folder listing, so the remaining
    // names are read back from disk.
    const QStringList files = QDir(home(trash + "/files")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files)
        EXPECT_TRUE(home.exists(trash + "/info/" + name + ".trashinfo")) << name.toStdString();
    // The size cache is still there, so it must not be cleared before the items in files.
    EXPECT_TRUE(home.exists(trash + "/directorysizes"));
}

// An entry that cannot be removed does not stop the others: everything else goes, the entry and
// its description stay, and the first failure and the count of what is left are reported.
TEST(SafeFSTrash, GoesOnPastAnEntryItCannotRemove) {
    TestHome home;
    const QString trash = QStringLiteral(".local/share/Trash");
    for (const char* name : {"a.pdf", "locked", "z.pdf"}) {
        home.write(trash + "/info/" + name + ".trashinfo", 50);
        // "locked" gets a description here but no plain file, because its item is the folder
        // written next.
        if (QByteArray(name) != "locked") home.write(trash + "/files/" + name, 5000);
    }
    home.write(trash + "/files/locked/kept", 100);
    // A description without an item in files. It has nothing to describe and is expected to go,
    // unlike the one for "locked".
    home.write(trash + "/info/orphan.trashinfo", 50);
    home.write(trash + "/expunged/old", 50);
    // As an unprivileged user, nothing inside a folder without write permission can go.
    ::chmod(QFile::encodeName(home(trash + "/files/locked")).constData(), 0555);

    const int status = withoutPrivileges(home.path(), [&] {
        const SafeFS::TrashEmptying result = SafeFS::emptyTrash(home.path(), trash);
        if (result.emptied()) return 3;
        // The failure names the item in files, not the file "kept" deeper inside that actually
        // could not be unlinked.
        if (*result.failure != QStringLiteral("locked: Permission denied")) {
            fprintf(stderr, "failure: %s\n", qPrintable(*result.failure));
            return 4;
        }
        // Removed are a.pdf, z.pdf, their two descriptions, the orphan and expunged/old, which
        // makes six. Only the locked folder counts as left, and the description kept along with it
        // does not.
        if (result.left != 1 || result.removed != 6) {
            fprintf(stderr, "left %lld removed %lld\n", static_cast<long long>(result.left),
                    static_cast<long long>(result.removed));
            return 5;
        }
        return 0;
    });
    ::chmod(QFile::encodeName(home(trash + "/files/locked")).constData(), 0755);
    EXPECT_EQ(status, 0) << "99: could not drop privileges, 3: reported as emptied, 4: another "
                            "failure, 5: other counts";
    EXPECT_FALSE(home.exists(trash + "/files/a.pdf"));
    EXPECT_FALSE(home.exists(trash + "/files/z.pdf"));
    EXPECT_FALSE(home.exists(trash + "/info/a.pdf.trashinfo"));
    EXPECT_FALSE(home.exists(trash + "/info/z.pdf.trashinfo"));
    EXPECT_FALSE(home.exists(trash + "/info/orphan.trashinfo"));
    EXPECT_FALSE(home.exists(trash + "/expunged/old"));
    // What could not go keeps its description, so the Trash still shows it and can put it back.
    EXPECT_TRUE(home.exists(trash + "/files/locked/kept"));
    EXPECT_TRUE(home.exists(trash + "/info/locked.trashinfo"));
}
