/*
 * Moves real files into the Trash of a temporary home and checks what the disk holds after a
 * success, a name clash or a refusal. A test first builds a Moving, which makes the source folder
 * and keeps a descriptor of it, then writes its files, and then calls moveToTrashAt with that
 * descriptor, the entry's name and the device and inode it expects to find. The information files
 * are read back afterwards, and the deletion time is a constant so that their text can be compared
 * byte for byte.
 */
#include "platform/Trash.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Must agree with the DeletionDate=2024-03-01T12:34:56 line that the first test expects.
const QDateTime deleted(QDate(2024, 3, 1), QTime(12, 34, 56));

// Owns the folder descriptor from constructor to destructor. A copy would close the same
// descriptor a second time, so a test keeps its one instance as a local.
struct Moving {
    TestHome home;
    int folder = -1;
    explicit Moving(const QString& relativeFolder) {
        home.mkdir(relativeFolder);
        // O_PATH gives a descriptor that names the folder without opening it for reading, which is
        // enough as the base of calls relative to a descriptor.
        folder = ::open(QFile::encodeName(home(relativeFolder)).constData(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~Moving() { ::close(folder); }

    // Uses lstat, so a link would be identified as itself and not as its target. The result is not
    // checked and info starts zeroed, so a missing entry such as gone.pdf still yields an identity
    // to pass on.
    Platform::EntryIdentity identity(const QString& relative) const {
        struct stat info {};
        ::lstat(QFile::encodeName(home(relative)).constData(), &info);
        return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
    }
    Result<QString> move(const QByteArray& name, const QString& relative) {
        return Platform::moveToTrashAt(folder, name, home(relative), home.path(),
                                       identity(relative), deleted);
    }
    // A missing file and an empty one both give an empty array, so isEmpty() covers either.
    QByteArray info(const QString& name) const {
        QFile file(home(".local/share/Trash/info/" + name + ".trashinfo"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
} // namespace

TEST(TrashMove, WritesTheInformationFileAndMovesUnderTheSameName) {
    Moving m("Documents/Ünterlagen");
    m.home.write("Documents/Ünterlagen/Q3 report.pdf", 16);
    const Result<QString> moved = m.move("Q3 report.pdf", "Documents/Ünterlagen/Q3 report.pdf");
    ASSERT_TRUE(moved) << moved.error().description.toStdString();
    EXPECT_EQ(*moved, m.home(".local/share/Trash/files/Q3 report.pdf"));
    EXPECT_FALSE(m.home.exists("Documents/Ünterlagen/Q3 report.pdf"));
    EXPECT_EQ(QFileInfo(*moved).size(), 16);
    // The home part is encoded at run time because the temporary path varies. In the fixed part Ü
    // is the two UTF-8 bytes C3 9C, the space becomes %20, and slashes stay as they are.
    EXPECT_EQ(
        m.info("Q3 report.pdf"),
        "[Trash Info]\nPath=" + QFile::encodeName(m.home("Documents/")).toPercentEncoding("/") +
            "%C3%9Cnterlagen/Q3%20report.pdf\nDeletionDate=2024-03-01T12:34:56\n");
    // The folders the Trash needed were made for this user only.
    for (const char* folder : {".local", ".local/share", ".local/share/Trash",
                               ".local/share/Trash/files", ".local/share/Trash/info"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(m.home(folder)).constData(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST(TrashMove, ANameTakenInTheTrashGetsANumberAndALongNameIsCut) {
    Moving m("Documents");
    m.home.write(".local/share/Trash/files/report.pdf", 1);            // its information is lost
    m.home.write(".local/share/Trash/info/report.2.pdf.trashinfo", 1); // claimed
    m.home.write("Documents/report.pdf", 16);
    const Result<QString> moved = m.move("report.pdf", "Documents/report.pdf");
    ASSERT_TRUE(moved);
    // Either half of a pair blocks a name: report.pdf is taken in files, report.2.pdf in info
    // alone, so 3 is the first number free in both.
    EXPECT_EQ(QFileInfo(*moved).fileName(), "report.3.pdf");
    EXPECT_FALSE(m.info("report.3.pdf").isEmpty());
    EXPECT_EQ(QFileInfo(m.home(".local/share/Trash/files/report.pdf")).size(), 1);
    EXPECT_FALSE(m.home.exists(".local/share/Trash/info/report.pdf.trashinfo"));

    // 250 bytes of name: its information file's name would not fit.
    const QString longName = QString(123, QChar(0x00e9)) + "xyzz.pdf"; // 246 + 8 bytes
    // The 254 bytes fit the usual limit of 255 for a name, but with the 10 bytes of .trashinfo
    // they would make 264.
    m.home.write("Documents/" + longName, 16);
    const Result<QString> cut = m.move(QFile::encodeName(longName), "Documents/" + longName);
    ASSERT_TRUE(cut) << cut.error().description.toStdString();
    const QByteArray stored = QFile::encodeName(QFileInfo(*cut).fileName());
    EXPECT_LE(stored.size() + 10, 255);
    EXPECT_TRUE(stored.endsWith(".pdf"));
    // A cut through the two bytes of an é would decode to a replacement character, which encodes
    // to other bytes than those stored.
    EXPECT_TRUE(QString::fromUtf8(stored).toUtf8() == stored); // no half character
    EXPECT_FALSE(m.info(QFileInfo(*cut).fileName()).isEmpty());
}

TEST(TrashMove, ATrashReachedThroughALinkIsRefused) {
    Moving m("Documents");
    TestHome elsewhere;
    m.home.mkdir(".local/share");
    m.home.symlink(elsewhere.path(), ".local/share/Trash");
    m.home.write("Documents/report.pdf", 16);
    const Result<QString> moved = m.move("report.pdf", "Documents/report.pdf");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, Platform::trashFolderCode);
    EXPECT_TRUE(m.home.exists("Documents/report.pdf"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(TrashMove, AnEntryOtherThanTheOneExpectedGoesBack) {
    Moving m("Documents");
    m.home.write("Documents/report.pdf", 16);
    m.home.write("Documents/other.pdf", 8);
    // The name says report.pdf but the identity is that of other.pdf, as if the entry had been
    // swapped after it was looked at.
    const Result<QString> moved =
        Platform::moveToTrashAt(m.folder, "report.pdf", m.home("Documents/report.pdf"),
                                m.home.path(), m.identity("Documents/other.pdf"), deleted);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().code, Platform::notTheEntryCode);
    // The sizes differ, 16 against 8 bytes, so this also shows which of the two files stands under
    // the name.
    EXPECT_EQ(QFileInfo(m.home("Documents/report.pdf")).size(), 16);
    EXPECT_TRUE(QDir(m.home(".local/share/Trash/files")).isEmpty());
    EXPECT_TRUE(QDir(m.home(".local/share/Trash/info")).isEmpty());

    const Result<QString> gone = m.move("gone.pdf", "Documents/gone.pdf");
    ASSERT_FALSE(gone);
    // For a failed system call the code is the errno value itself. The information file made for
    // the attempt must be gone too, as the next check shows.
    EXPECT_EQ(gone.error().code, ENOENT);
    EXPECT_TRUE(QDir(m.home(".local/share/Trash/info")).isEmpty());
}
