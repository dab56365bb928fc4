#include "core/DataFile.h"

#include "OddEntries.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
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
        EXPECT_FALSE(unreadable);
        home.writeText("plain.json", "[2]");
        EXPECT_EQ(readDataFile(home("plain.json"), unreadable), QByteArray("[2]"));
        home.writeText("empty.json", "");
        EXPECT_EQ(readDataFile(home("empty.json"), unreadable), QByteArray());
        EXPECT_FALSE(unreadable);
    }
    for (const OddEntry& entry : oddEntries()) {
        SCOPED_TRACE(entry.name);
        const QString name = QStringLiteral("odd-%1.json").arg(&entry - &oddEntries().front());
        entry.make(home, name, outside);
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
    EXPECT_TRUE(keepDataFileAside(home("history.json")));
    EXPECT_FALSE(home.exists("history.json.unreadable.5"));
}

TEST(DataFile, WritingReplacesALinkItselfAndLeavesItsTargetAlone) {
    TestHome home;
    const QString outside = home.writeText("elsewhere/target.json", "not ours");
    home.symlink(outside, "data/history.json");
    home.symlink(home("elsewhere/absent.json"), "data/free-space.json");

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
