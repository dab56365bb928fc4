/*
 * Checks how data files are read, moved aside and replaced on disk, and how a write that fails is
 * kept for a later try. The first tests call the file functions on a temporary home filled with
 * ordinary files, links and other entries. The PendingWrite tests replace the disk with callbacks
 * that report success or refusal, so retries and a second thread can be steered exactly. The last
 * test joins both halves: a DataFile meets a folder that refuses writes, then accepts them.
 */
#include "core/DataFile.h"

#include "OddEntries.h"
#include "RefusedWrites.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace {
// Returns empty bytes both for an empty file and for one that cannot be opened, so only a
// comparison with non-empty content proves that the file is there.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(DataFile, ReadsOnlyARegularFileAndMarksAnythingElseUnreadable) {
    TestHome home;
    const QString outside = home.writeText("outside.json", "[1]");
    {
        bool unreadable = false;
        EXPECT_EQ(readDataFile(home("missing.json"), unreadable), std::nullopt);
        // A missing file gives no data and leaves the flag false. That is how a first start is
        // told apart from an entry that is present but cannot be used.
        EXPECT_FALSE(unreadable);
        home.writeText("plain.json", "[2]");
        EXPECT_EQ(readDataFile(home("plain.json"), unreadable), QByteArray("[2]"));
        home.writeText("empty.json", "");
        EXPECT_EQ(readDataFile(home("empty.json"), unreadable), QByteArray());
        EXPECT_FALSE(unreadable);
    }
    for (const OddEntry& entry : oddEntries()) {
        SCOPED_TRACE(entry.name);
        // The index comes from the entry's distance to the first element, which works only because
        // oddEntries() refers to the same container each time.
        const QString name = QStringLiteral("odd-%1.json").arg(&entry - &oddEntries().front());
        entry.make(home, name, outside);
        // Starts as false for each entry, so a flag set by an earlier one cannot satisfy the
        // check.
        bool unreadable = false;
        EXPECT_EQ(readDataFile(home(name), unreadable), std::nullopt);
        EXPECT_TRUE(unreadable);
    }
    EXPECT_EQ(readFile(outside), "[1]");
}

TEST(DataFile, KeepingAsideTakesTheNextFreeNameAndNeverReplacesOne) {
    TestHome home;
    home.writeText("history.json", "newest damage");
    home.writeText("history.json.unreadable", "older damage");
    home.writeText("history.json.unreadable.1/inside", "a folder in the way");
    home.symlink(home("nowhere"), "history.json.unreadable.2");

    // A file, a folder and a link to nothing hold the first three names. The dangling link counts
    // as taken too, so the damaged file ends up at ".unreadable.3".
    EXPECT_TRUE(keepDataFileAside(home("history.json")));
    EXPECT_FALSE(home.exists("history.json"));
    EXPECT_EQ(readFile(home("history.json.unreadable")), "older damage");
    EXPECT_EQ(readFile(home("history.json.unreadable.1/inside")), "a folder in the way");
    EXPECT_EQ(linkTarget(home("history.json.unreadable.2")), home("nowhere"));
    EXPECT_EQ(readFile(home("history.json.unreadable.3")), "newest damage");

    // Whatever the entry is, it moves whole; a free path needs no move.
    home.writeText("history.json/inside", "x");
    EXPECT_TRUE(keepDataFileAside(home("history.json")));
    EXPECT_EQ(readFile(home("history.json.unreadable.4/inside")), "x");
    // The previous call has already emptied the path. Success here means the name is free, and no
    // ".5" may appear.
    EXPECT_TRUE(keepDataFileAside(home("history.json")));
    EXPECT_FALSE(home.exists("history.json.unreadable.5"));
}

TEST(DataFile, WritingReplacesALinkItselfAndLeavesItsTargetAlone) {
    TestHome home;
    const QString outside = home.writeText("elsewhere/target.json", "not ours");
    home.symlink(outside, "data/history.json");
    home.symlink(home("elsewhere/absent.json"), "data/free-space.json");

    // One link has a target and the other points to nothing. A write that followed them would
    // change target.json or create absent.json.
    for (const char* name : {"data/history.json", "data/free-space.json"}) {
        SCOPED_TRACE(name);
        bool keepAside = false;
        writeDataFile(home(name), "[3]", keepAside);
        EXPECT_TRUE(isRegularFile(home(name)));
        EXPECT_EQ(readFile(home(name)), "[3]");
    }
    EXPECT_EQ(readFile(outside), "not ours");
    EXPECT_FALSE(home.exists("elsewhere/absent.json"));
    // Nothing but the two files is left in the folder: no temporary file stays behind.
    EXPECT_EQ(QDir(home("data"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"free-space.json", "history.json"}));
}

TEST(PendingWrite, AFailedWriteStaysUntilATryOrANewerVersionSucceeds) {
    PendingWrite file;
    QStringList written;
    bool refuses = true;
    // The callback's result is the outcome of the write. The name is copied, while the refusal
    // switch is held by reference, so a version already handed over can fail now and succeed
    // later.
    auto version = [&](const char* name) {
        return [&written, &refuses, name] {
            if (refuses) return false;
            written.append(name);
            return true;
        };
    };
    EXPECT_FALSE(file.pending());
    file.set(version("first"));
    file.write();
    EXPECT_TRUE(file.pending()); // refused, and kept
    file.write();
    EXPECT_TRUE(file.pending()); // still refused
    refuses = false;
    file.write();
    EXPECT_FALSE(file.pending());
    EXPECT_EQ(written, QStringList{"first"});

    // A newer version replaces a refused one; the older is never written after it.
    refuses = true;
    // "second" is refused once and then replaced by "third" before the next try, so it must not
    // show up in the list.
    file.set(version("second"));
    file.write();
    file.set(version("third"));
    refuses = false;
    file.finish(); // the last try
    EXPECT_EQ(written, (QStringList{"first", "third"}));
    EXPECT_FALSE(file.pending());
    // A version that was written is dropped, so another call does not run it again.
    file.write(); // nothing is left
    EXPECT_EQ(written.size(), 2);
}

TEST(PendingWrite, AWriteUnderWayTakesTheNewestVersionAndNobodyElseWaitsForIt) {
    PendingWrite file;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    QStringList written;
    auto record = [&](const char* name) {
        std::lock_guard guard(lock);
        written.append(name);
    };
    // Signals that the write has begun, then blocks until the test lets it go on. This holds the
    // writer inside its callback.
    file.set([&] {
        started.set_value();
        released.wait();
        record("held");
        return true;
    });
    std::thread writer([&] { file.write(); });
    // Without this wait the next set() could replace the held version before the writer had picked
    // it up.
    started.get_future().wait();

    // While the writer holds its write, a newer version is handed over: this thread does not
    // wait, and the writer takes it next.
    file.set([&] {
        record("second");
        return true;
    });
    file.set([&] {
        record("newest");
        return true;
    });
    // Has to return at once. The release comes further down in this same thread, so waiting for
    // the writer here would hang the test.
    file.write();
    EXPECT_TRUE(file.pending());
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(written.isEmpty());
    }
    // Once released, the held version completes and "newest" follows it. "second" was replaced
    // while it waited and is not run.
    release.set_value();
    file.finish();
    writer.join();
    // The writer has been joined, so the list can be read without the lock.
    EXPECT_EQ(written, (QStringList{"held", "newest"}));
    EXPECT_FALSE(file.pending());
}

TEST(DataFile, AWriteTheFolderRefusesLeavesTheOldFileAndSucceedsOnceItAccepts) {
    TestHome home;
    home.writeText("data/history.json", "[1]");
    // The body runs without privileges because root could write to the folder despite its
    // permissions. Status 99 means they could not be dropped, and the test is skipped.
    const int status = checkedWithoutPrivileges(home.path(), [&] {
        DataFile file(home("data/history.json"));
        EXPECT_EQ(file.read(), QByteArray("[1]"));
        ASSERT_TRUE(refuseWrites(home("data")));
        bool keepAside = false;
        EXPECT_FALSE(writeDataFile(home("data/history.json"), "[2]", keepAside));
        file.set([] { return QByteArray("[3]"); });
        file.write();
        EXPECT_TRUE(file.pending());
        EXPECT_EQ(readFile(home("data/history.json")), "[1]");
        ASSERT_TRUE(refuseWrites(home("data"), false));
        // No new version is set in between: this call retries the content that was refused
        // earlier.
        file.write();
        EXPECT_FALSE(file.pending());
        EXPECT_EQ(readFile(home("data/history.json")), "[3]");
        // Nothing of the refused tries is left behind.
        EXPECT_EQ(QDir(home("data")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"history.json"});
    });
    if (status == 99) GTEST_SKIP() << "privileges could not be dropped";
    EXPECT_EQ(status, 0);
}
