/*
 * Walks a real temporary tree and compares what the walk met with a plain recursive listing of the
 * same tree. writeTree() builds the tree and returns the expected strings. Recorder is the visitor
 * the walk calls back, from several threads when it has a pool, and it writes its strings in the
 * same form, so the two sets can be compared whole. The walk is tried without a pool, with pools
 * of two sizes, with spare threads and with a stop part-way. One test leaves the walk out and
 * checks that a subfolder is not opened once its name stands for something else.
 */
#include "core/FolderWalk.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>

namespace {
// Records every entry met, with the position it was given, and walks every subfolder.
struct Recorder {
    using Job = QString; // the folder's path below the root
    struct Folder {
        QList<QByteArray> names; // the folder's names as listed, to check positions against
    };
    struct Local {
        int entries = 0;
    };

    // Guards `met` and `tasks`, which the walk's threads write. The tests read both without it,
    // but only after the walk has been waited for or destroyed.
    std::mutex lock;
    QList<QString> met; // "folder/name@position"
    int tasks = 0;
    // A negative value means no limit. It is set before the walk starts and read from its threads.
    std::atomic<int> stopAfter{-1};
    std::atomic<int> entries{0};

    Local begin(const Job&) { return {}; }
    bool listed(int, const Job&, SafeFS::FolderNames& names, int failed, Folder& folder, Local&) {
        // The names are copied so that entry() can compare by position without depending on how
        // long `names` stays valid.
        for (qsizetype i = 0; i < names.size(); ++i)
            folder.names.append(QByteArray(names.at(i), names.length(i)));
        return failed == 0;
    }
    std::optional<Job> entry(int fd, const Job& job, Folder& folder, const char* name,
                             qsizetype index, SafeFS::EntryInfo& seen, Local& local) {
        ++local.entries;
        ++entries;
        {
            // The block ends before entryAt(), so the lock is not held during a file system call.
            // The "!" marks a name that differs from the one listed at that position; no expected
            // string ends that way, so a wrong index fails the set comparison. An index out of
            // range gives an empty name and is marked too.
            std::lock_guard guard(lock);
            met.append(job + QLatin1Char('/') + QString::fromUtf8(name) + QLatin1Char('@') +
                       QString::number(index) +
                       (folder.names.value(index) == name ? QString() : QStringLiteral("!")));
        }
        const auto found = SafeFS::entryAt(fd, name);
        // Files, links and entries that have vanished give no job, so nothing below them is
        // walked. The expected set has nothing below tree/mix/loop, so a link must not count as a
        // folder here.
        if (!found || !found->isFolder()) return std::nullopt;
        // What was seen goes back with the job, so that the later open can be held against it, as
        // openSubfolder() does with its last argument.
        seen = *found;
        return job + QLatin1Char('/') + QString::fromUtf8(name);
    }
    // This text has no "@position", so it matches no expected string and a folder that could not
    // be opened fails the full comparisons.
    void unopened(const Job& job, Local&) {
        std::lock_guard guard(lock);
        met.append(job + QStringLiteral(" unopened"));
    }
    void done(const Job&, Folder&, int, Local&) {}
    // With stopAfter at 40 this turns true at the 40th entry counted over all threads. Entries
    // under way on other threads may still be recorded after that.
    bool stopped(Local&) const {
        const int after = stopAfter.load();
        return after >= 0 && entries.load() >= after;
    }
    void end(Local&&) {
        std::lock_guard guard(lock);
        ++tasks;
    }
};

int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

// Every entry of the tree below `root`, as the recorder writes it (positions in listing order).
QSet<QString> everyEntry(const QString& root) {
    // The names are read through the same FolderNames as in the walk, so the positions agree as
    // long as the tree is left unchanged in between. A std::function is used because the lambda
    // has to call itself.
    QSet<QString> out;
    std::function<void(const QString&, const QString&)> list = [&](const QString& at,
                                                                   const QString& label) {
        const int fd = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_DIRECTORY);
        SafeFS::FolderNames names;
        names.read(fd);
        ::close(fd);
        // The descriptor is already closed here, so the recursion holds none open however deep the
        // chain goes. Links are listed but not followed; otherwise tree/mix/loop, which points
        // back at the tree, would never end.
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString name = QString::fromUtf8(names.at(i));
            out.insert(label + QLatin1Char('/') + name + QLatin1Char('@') + QString::number(i));
            if (QFileInfo(at + QLatin1Char('/') + name).isDir() &&
                !QFileInfo(at + QLatin1Char('/') + name).isSymLink())
                list(at + QLatin1Char('/') + name, label + QLatin1Char('/') + name);
        }
    };
    list(root, QStringLiteral("."));
    return out;
}

// A wide folder, a deep chain and a mix below home/tree, so that work is handed over at every
// depth; returns every entry of it.
QSet<QString> writeTree(TestHome& home) {
    // The tree comes to 462 entries: 3 folders at the top, 200 files in wide, 60 folders with 2
    // files each in chain (180), and 6 + 36 folders, 36 files and the link in mix (79). The stop
    // tests need a total far above their limits of 40 and 60.
    for (int i = 0; i < 200; ++i)
        home.write(QStringLiteral("tree/wide/f%1").arg(i), 1);
    QString chain = QStringLiteral("tree/chain");
    for (int level = 0; level < 60; ++level) {
        chain += QStringLiteral("/c%1").arg(level);
        home.write(chain + QStringLiteral("/a"), 1);
        home.write(chain + QStringLiteral("/b"), 1);
    }
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            home.write(QStringLiteral("tree/mix/a%1/b%2/f").arg(a).arg(b), 1);
    home.symlink(home("tree"), "tree/mix/loop");
    return everyEntry(home("tree"));
}
} // namespace

TEST(FolderWalk, MeetsEveryEntryOnceAtItsPlaceAndLeavesNoDescriptorOpen) {
    TestHome home;
    const QSet<QString> expected = writeTree(home);

    WorkerPool one(1), many(16);
    const int before = openDescriptors();
    // The cast gives the list one element type; a bare nullptr beside two pointers would not
    // compile. A null pool runs the walk without workers.
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &one, &many}) {
        // How the threads interleave differs from run to run, so each pool gets ten rounds.
        for (int round = 0; round < 10; ++round) {
            Recorder recorder;
            {
                // The walk holds on to the recorder, so the recorder is declared outside this
                // block and outlives it.
                SafeFS::FolderWalk<Recorder> walk(recorder, pool);
                walk.add(SafeFS::Descriptor(::open(QFile::encodeName(home("tree")).constData(),
                                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                         QStringLiteral("."));
                walk.wait();
            }
            // A set drops duplicates, so an entry met twice shows up as a list longer than the set
            // made from it.
            const QSet<QString> met(recorder.met.begin(), recorder.met.end());
            EXPECT_EQ(recorder.met.size(), met.size()) << "an entry met twice";
            EXPECT_EQ(met, expected);
            if (!pool) {
                EXPECT_EQ(recorder.tasks, 1);
            }
            EXPECT_EQ(openDescriptors(), before);
        }
    }

    // Stopped part-way, the walk still closes everything it opened.
    for (int round = 0; round < 10; ++round) {
        Recorder recorder;
        recorder.stopAfter = 40;
        {
            // There is no wait() here: the walk is destroyed while it may still be running, and
            // its end has to be complete before `met` is read below.
            SafeFS::FolderWalk<Recorder> walk(recorder, &many);
            walk.add(SafeFS::Descriptor(::open(QFile::encodeName(home("tree")).constData(),
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                     QStringLiteral("."));
        }
        EXPECT_LT(recorder.met.size(), expected.size());
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(FolderWalk, ASubfolderSwappedAfterItWasExaminedIsNotEntered) {
    TestHome home;
    home.write("tree/sub/inside", 1);
    home.write("elsewhere/secret", 1);
    const int parent = ::open(QFile::encodeName(home("tree")).constData(), O_RDONLY | O_DIRECTORY);
    // `seen` is taken once and used for all three opens. The first must succeed, as the folder is
    // still the one examined.
    const auto seen = SafeFS::entryAt(parent, "sub");
    ASSERT_TRUE(seen);
    EXPECT_GE(SafeFS::openSubfolder(parent, "sub", *seen).get(), 0);
    // Replaced by another folder, or by a link to one, between the look and the open.
    ASSERT_EQ(::rename(QFile::encodeName(home("tree/sub")).constData(),
                       QFile::encodeName(home("old")).constData()),
              0);
    ASSERT_EQ(::rename(QFile::encodeName(home("elsewhere")).constData(),
                       QFile::encodeName(home("tree/sub")).constData()),
              0);
    EXPECT_LT(SafeFS::openSubfolder(parent, "sub", *seen).get(), 0);
    // Moves the other folder away again to free the name for the link.
    ASSERT_EQ(::rename(QFile::encodeName(home("tree/sub")).constData(),
                       QFile::encodeName(home("elsewhere")).constData()),
              0);
    // The link leads to the very folder that was examined, now named old. Comparing the identity
    // of what the name leads to would therefore not be enough; the link itself has to be refused.
    home.symlink(home("old"), "tree/sub");
    EXPECT_LT(SafeFS::openSubfolder(parent, "sub", *seen).get(), 0);
    ::close(parent);
}

namespace {
// A pacing that always wants its most workers, as on a disk that makes every worker wait.
struct AlwaysWaiting : SafeFS::WalkPacing {
    using WalkPacing::WalkPacing;
    int workers() const override { return most(); }
    int update(const SafeFS::Stretch&) override { return most(); }
};

// The recorder, also counting the entries met on spare threads.
struct SpareRecorder : Recorder {
    std::atomic<int> onSpare{0};
    // This hides the base method rather than overriding it. It is called because the walk is
    // instantiated with SpareRecorder itself, so passing a FolderWalk<Recorder> would count
    // nothing.
    std::optional<Job> entry(int fd, const Job& job, Folder& folder, const char* name,
                             qsizetype index, SafeFS::EntryInfo& seen, Local& local) {
        // Linux thread names have at most 15 characters and a terminator. The comparison depends
        // on the exact name the pool gives its spare threads.
        char thread[16] = {};
        pthread_getname_np(pthread_self(), thread, sizeof thread);
        if (qstrcmp(thread, "veltry.spare") == 0) ++onSpare;
        return Recorder::entry(fd, job, folder, name, index, seen, local);
    }
};
} // namespace

TEST(FolderWalk, OnSpareThreadsTooEveryEntryIsMetOnceAndEveryDescriptorCloses) {
    TestHome home;
    const QSet<QString> expected = writeTree(home);
    const auto open = [&] {
        return SafeFS::Descriptor(::open(QFile::encodeName(home("tree")).constData(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    };

    WorkerPool pool(1, {}, 12);
    AlwaysWaiting pacing(2, 2 + pool.spare());
    const int before = openDescriptors();
    // Summed over all rounds, since a single round may finish before a spare thread gets to an
    // entry.
    int onSpare = 0;
    for (int round = 0; round < 10; ++round) {
        SpareRecorder recorder;
        {
            SafeFS::FolderWalk<SpareRecorder> walk(recorder, &pool, &pacing);
            walk.add(open(), QStringLiteral("."));
            walk.wait();
        }
        const QSet<QString> met(recorder.met.begin(), recorder.met.end());
        EXPECT_EQ(recorder.met.size(), met.size()) << "an entry met twice";
        EXPECT_EQ(met, expected);
        EXPECT_EQ(openDescriptors(), before);
        // The count is shared by all walks in the process, so it returns to zero only when each
        // walk gives back what it added.
        EXPECT_EQ(SafeFS::heldByWalks.load(), 0);
        onSpare += recorder.onSpare.load();
    }
    EXPECT_GT(onSpare, 0) << "the spare threads were never used";

    // Stopped part-way, the walk still closes everything it opened.
    for (int round = 0; round < 10; ++round) {
        SpareRecorder recorder;
        recorder.stopAfter = 60;
        {
            SafeFS::FolderWalk<SpareRecorder> walk(recorder, &pool, &pacing);
            walk.add(open(), QStringLiteral("."));
        }
        EXPECT_LT(recorder.met.size(), expected.size());
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(SafeFS::heldByWalks.load(), 0);
    }

    // With the descriptors the walks hold at the budget, no spare thread is taken on.
    const int budget = SafeFS::spareDescriptorBudget();
    // Stands in for other walks holding that many descriptors. The same amount has to come off
    // afterwards, or later walks in this process would find the budget used up.
    SafeFS::heldByWalks += budget;
    SpareRecorder recorder;
    {
        SafeFS::FolderWalk<SpareRecorder> walk(recorder, &pool, &pacing);
        walk.add(open(), QStringLiteral("."));
        walk.wait();
    }
    SafeFS::heldByWalks -= budget;
    EXPECT_EQ(recorder.onSpare.load(), 0);
    // Doing without spare threads may cost time but no entries: the ordinary workers still meet
    // the whole tree.
    const QSet<QString> met(recorder.met.begin(), recorder.met.end());
    EXPECT_EQ(met, expected);
}
