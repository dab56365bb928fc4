/*
 * Exercises the listing of device backups below a home folder and the moving of one backup to the
 * Trash, using temporary homes with real files. The listing tests build backup folders on disk,
 * call deviceBackups and compare the records it returns. The trash tests hand a DeviceBackup to
 * trash, mostly with a Recorder as the mover, so a refusal can be told from a move by the error
 * code and by the paths recorded. Code 20 marks a path of the wrong form, code 21 a well-formed
 * path with no real folder behind it. Permission checks run through unprivileged, because root
 * ignores mode bits.
 */
#include "scanners/PersonalData.h"

#include "core/Plist.h"
#include "core/SafeFS.h"

#include "TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Relative to home: the writing helpers and SafeFS take it in this form, while home(...) gives the
// absolute form that DeviceBackup::folder holds.
const QString root = QStringLiteral("Library/Application Support/MobileSync/Backup");
// Stands between product type and version when both are known; with just one of them, the expected
// text has no separator.
const QString bullet = QStringLiteral(" \u2022 ");

QString backup(const QString& name) {
    return root + QLatin1Char('/') + name;
}

// Entries are inserted as they are, so they must already be well-formed XML.
QByteArray xmlInfo(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n" +
           entries + "</dict></plist>\n";
}

// A binary Info.plist: a non-text "Device Name", a display name, a version only and a date
// stored as text.
QByteArray binaryInfo() {
    plist_t dict = plist_new_dict();
    // The dict takes ownership of each node set into it, so freeing the dict at the end frees the
    // values too.
    plist_dict_set_item(dict, "Device Name", plist_new_uint(7));
    plist_dict_set_item(dict, "Display Name", plist_new_string("Work iPad"));
    plist_dict_set_item(dict, "Product Version", plist_new_string("16.1"));
    plist_dict_set_item(dict, "Last Backup Date", plist_new_string("2024-03-05"));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // Copies the bytes, so the library's buffer can be released before the array is returned.
    QByteArray out(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(dict);
    return out;
}

// Holds both names with different values, so a test can tell that "Device Name" wins over "Display
// Name".
const QByteArray fullInfo =
    xmlInfo("<key>Device Name</key><string>Anna's iPhone</string>\n"
            "<key>Display Name</key><string>Anna</string>\n"
            "<key>Product Type</key><string>iPhone15,2</string>\n"
            "<key>Product Version</key><string>17.4</string>\n"
            "<key>Last Backup Date</key><date>2024-03-05T10:20:30Z</date>\n");

// Plays the part of the Trash without touching the disk. The mover it hands out keeps a pointer to
// the Recorder, so the Recorder must outlive it and stay in place.
struct Recorder {
    QStringList moved;
    std::optional<Error> failure;

    TrashMover mover() {
        return [this](const QString& path) -> Result<void> {
            // Noted before the failure is returned, so an empty list proves that the mover was not
            // called at all.
            moved.append(path);
            if (failure) return std::unexpected(*failure);
            return {};
        };
    }
};

// Runs `body` without root's powers: in a forked child as an unprivileged user who owns the
// home, or directly when the tests already run unprivileged. Returns the body's exit code.
int unprivileged(const TestHome& home, const std::function<int()>& body) {
    // Here the body runs in the test process itself. In the forked case its changes to captured
    // variables are lost with the child, so a body has to report through its return value, within
    // the 0 to 255 that an exit status can carry.
    if (!runningAsRoot()) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        ::lchown(QFile::encodeName(home.path()).constData(), nobody, nobody);
        // Links are neither followed by the iterator nor by lchown, so ownership changes stay
        // inside the home.
        QDirIterator it(home.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody);
        // The group has to change first, as the process may no longer do so once it has given up
        // root's user id. Leaving through _exit skips exit handlers and destructors, so the child
        // does not tear down objects that the parent still uses.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 99 means the child was ended by a signal, and 90 that it could not drop its rights; the body
    // below uses 0 to 3, so the outcomes stay distinct.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
} // namespace

TEST(DeviceBackups, ReadsEveryFolderLargestFirst) {
    TestHome home;
    home.writeText(backup("AAA/Info.plist"), fullInfo);
    // Sizes fall in steps of 100,000 bytes from AAA to CCC, far more than the small Info.plist
    // files add, so the expected order is AAA, BBB, CCC, DDD.
    home.write(backup("AAA/Manifest.db"), 400'000);
    home.writeText(backup("BBB/Info.plist"), binaryInfo());
    home.write(backup("BBB/00/0a1b"), 300'000);
    home.write(backup("CCC/Manifest.db"), 200'000); // no Info.plist
    home.writeText(backup("DDD/Info.plist"),
                   xmlInfo("<key>Product Type</key><string>iPad13,4</string>\n"
                           "<key>Last Backup Date</key><string>yesterday</string>\n"));
    // Left out: hidden entries, plain files and links, even to a real backup.
    home.writeText(backup(".hidden/Info.plist"), fullInfo);
    home.write(backup("notes.txt"), 10);
    home.symlink(home(backup("AAA")), backup("link"));

    const QList<DeviceBackup> found = PersonalData::deviceBackups(home.path());
    // Measured separately because the total also covers Info.plist and so differs from the size
    // written here.
    const auto bytes = [&](const char* name) {
        return SafeFS::measureParallel(home.path(), backup(QString::fromLatin1(name))).bytes;
    };
    // The name falls back in steps: BBB's "Device Name" is the number 7, so "Display Name" is
    // used, and CCC and DDD have neither and get "Unknown device". A date stored as text counts as
    // no date, whether it reads "2024-03-05" or "yesterday".
    const QList<DeviceBackup> expected = {
        {home(backup("AAA")), "Anna's iPhone", "iPhone15,2" + bullet + "iOS 17.4",
         QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), QTimeZone::utc()), bytes("AAA")},
        {home(backup("BBB")), "Work iPad", "iOS 16.1", std::nullopt, bytes("BBB")},
        {home(backup("CCC")), "Unknown device", "", std::nullopt, bytes("CCC")},
        {home(backup("DDD")), "Unknown device", "iPad13,4", std::nullopt, bytes("DDD")},
    };
    EXPECT_EQ(found, expected);
    // Guards against both measurements being wrong alike, for example zero. On an empty list
    // value(0) yields a default record instead of reading out of bounds.
    EXPECT_GE(found.value(0).bytes, 400'000);
    // The records must be identical, so the extra slash may not show up in the folder paths.
    EXPECT_EQ(PersonalData::deviceBackups(home.path() + QLatin1Char('/')), expected);
}

TEST(DeviceBackups, EqualSizesKeepListingOrder) {
    TestHome home;
    for (const char* name : {"b1", "b2", "b3", "b4"})
        home.write(backup(name) + "/data", 8'192);
    home.write(backup("big/data"), 100'000);

    QStringList listed;
    {
        // The order in which a directory yields its names depends on the file system, so it is
        // read here and not written down as a constant.
        const int fd = *SafeFS::openDirectory(home.path(), root);
        const QList<QByteArray> names = *SafeFS::names(fd);
        for (const QByteArray& name : names)
            if (name != "big") listed.append(home(backup(QString::fromUtf8(name))));
        ::close(fd);
    }
    QStringList order;
    for (const DeviceBackup& b : PersonalData::deviceBackups(home.path()))
        order.append(b.folder);
    // "big" comes first by size and the four ties follow as listed; a sort that is not stable
    // could shuffle them.
    EXPECT_EQ(order, QStringList{home(backup("big"))} + listed);
}

TEST(DeviceBackups, NameThatIsNotValidTextIsLeftOut) {
    // Its text form would name the other folder, which could then be measured or trashed in its
    // place.
    TestHome home;
    // U+FFFD is the character that undecodable bytes turn into, so this valid name equals the text
    // form of the raw one made next.
    home.write(backup(QStringLiteral("\uFFFD/data")), 100);
    const QByteArray raw = QFile::encodeName(home(root)) + "/\xff";
    // Made with a raw system call, since a QString cannot carry the byte 0xff, which is not valid
    // in UTF-8.
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    const QList<DeviceBackup> found = PersonalData::deviceBackups(home.path());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].folder, home(backup(QStringLiteral("\uFFFD"))));
}

TEST(DeviceBackups, InfoThatIsNotASmallRegularFileIsUnreadable) {
    TestHome home;
    // The target is a good plist, so a result with the fallbacks can only come from the link being
    // refused.
    home.writeText(QStringLiteral("elsewhere/Info.plist"), fullInfo);
    home.symlink(home(QStringLiteral("elsewhere/Info.plist")), backup("link/Info.plist"));
    home.mkdir(backup("fifo"));
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home(backup("fifo/Info.plist"))).constData(), 0644), 0);
    home.mkdir(backup("folder/Info.plist"));
    // Starts like a binary plist but has no valid content after that, so it is recognised and then
    // fails to parse.
    home.writeText(backup("garbage/Info.plist"), "bplist00 damaged");
    // A valid plist with an array on top, where the reader needs a dict to look up its keys.
    home.writeText(backup("array/Info.plist"),
                   "<plist version=\"1.0\"><array><string>Device Name</string></array></plist>");
    // Parses fine, but is far larger than any Info.plist.
    const QByteArray huge = fullInfo + QByteArray(Plist::defaultMaxBytes, '\n');
    // Shows that the content itself is fine, which leaves the size as the reason for the refusal
    // below.
    ASSERT_TRUE(Plist::parse(huge).has_value());
    home.writeText(backup("huge/Info.plist"), huge);

    const QList<DeviceBackup> found = PersonalData::deviceBackups(home.path());
    // An unreadable Info.plist costs a backup its details but not its place in the list.
    ASSERT_EQ(found.size(), 6);
    for (const DeviceBackup& b : found) {
        EXPECT_EQ(b.deviceName, QStringLiteral("Unknown device")) << b.folder.toStdString();
        EXPECT_EQ(b.product, QString()) << b.folder.toStdString();
        EXPECT_EQ(b.lastBackup, std::nullopt) << b.folder.toStdString();
    }
}

TEST(DeviceBackups, MissingOrUnreachableFolderGivesNothing) {
    TestHome none;
    EXPECT_TRUE(PersonalData::deviceBackups(none.path()).isEmpty());

    // Here the last part of the backup path is a link, and in the next case the first part is.
    // Both lead to a folder that exists, so following links anywhere on the way would give a
    // result.
    TestHome linkedRoot;
    linkedRoot.writeText(QStringLiteral("real/AAA/Info.plist"), fullInfo);
    linkedRoot.symlink(linkedRoot(QStringLiteral("real")), root);
    EXPECT_TRUE(PersonalData::deviceBackups(linkedRoot.path()).isEmpty());

    TestHome linkedLibrary;
    linkedLibrary.writeText(QStringLiteral("lib/Application Support/MobileSync/Backup/AAA/x"), "");
    linkedLibrary.symlink(linkedLibrary(QStringLiteral("lib")), QStringLiteral("Library"));
    EXPECT_TRUE(PersonalData::deviceBackups(linkedLibrary.path()).isEmpty());
}

TEST(DeviceBackups, PermissionsAreRespected) {
    TestHome home;
    home.writeText(backup("AAA/Info.plist"), fullInfo);
    home.write(backup("AAA/data"), 20'000);
    const QString info = home(backup("AAA/Info.plist"));
    const QString folder = home(root);
    const QString path = home.path();
    // Each failing step returns its own number, so the exit code tells which check failed.
    const int code = unprivileged(home, [&] {
        // An Info.plist that cannot be read gives the fallbacks, the backup is still listed.
        ::chmod(QFile::encodeName(info).constData(), 0);
        const QList<DeviceBackup> found = PersonalData::deviceBackups(path);
        if (found.size() != 1 || found[0].deviceName != QLatin1String("Unknown device")) return 1;
        if (found[0].bytes < 20'000) return 2;
        // A backup folder that cannot be opened gives an empty list.
        ::chmod(QFile::encodeName(folder).constData(), 0);
        // The answer is kept until the modes are restored, since the body may be running on the
        // test's own home, which still has to be cleaned up.
        const bool empty = PersonalData::deviceBackups(path).isEmpty();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(info).constData(), 0644);
        return empty ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

TEST(DeviceBackupTrash, RefusesAnythingButAPlainChildFolder) {
    TestHome home;
    home.write(backup("AAA/data"), 100);
    home.write(backup("AAA/sub/data"), 100);
    home.write(backup("file"), 100);
    home.symlink(home(backup("AAA")), backup("link"));
    home.write(QStringLiteral("Other/AAA/data"), 100);

    struct Case {
        QString folder;
        int code;
    };
    const QString base = home(root);
    // Code 20 is about the form of the path: the backup root, a slash and one plain name. So
    // "/../Backup/AAA" is refused although it leads to a real backup, and "X/AAA" catches a prefix
    // test that forgets the slash. The last three have the right form but are missing, a link or a
    // file, which gives 21.
    const Case cases[] = {
        {base + "/AAA/sub", 20},
        {base, 20},
        {base + "/", 20},
        {base + "/.", 20},
        {base + "/..", 20},
        {base + "/../Backup/AAA", 20},
        {base + "//AAA", 20},
        {base + "X/AAA", 20},
        {home(QStringLiteral("Other/AAA")), 20},
        {QStringLiteral("/Library/Application Support/MobileSync/Backup/AAA"), 20},
        {QString(), 20},
        {base + "/gone", 21},
        {base + "/link", 21},
        {base + "/file", 21},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        // Only the path is filled in, so the refusal cannot depend on the other fields.
        DeviceBackup target;
        target.folder = c.folder;
        const auto result = PersonalData::trash(target, home.path(), recorder.mover());
        ASSERT_FALSE(result.has_value()) << c.folder.toStdString();
        EXPECT_EQ(result.error().domain, QStringLiteral("Veltry.Safety"));
        EXPECT_EQ(result.error().code, c.code) << c.folder.toStdString();
        EXPECT_EQ(result.error().description,
                  c.code == 20 ? QStringLiteral("That folder isn't a device backup.")
                               : QStringLiteral("The backup is missing or isn't a folder."));
        EXPECT_TRUE(recorder.moved.isEmpty()) << c.folder.toStdString();
    }
    EXPECT_TRUE(home.exists(backup("AAA/sub/data")));
}

TEST(DeviceBackupTrash, RefusesABackupReachedThroughALink) {
    TestHome home;
    home.write(QStringLiteral("real/AAA/data"), 100);
    // Stops one level short of the backup root, whose name is then taken by the link.
    home.mkdir(QStringLiteral("Library/Application Support/MobileSync"));
    home.symlink(home(QStringLiteral("real")), root);
    Recorder recorder;
    DeviceBackup target;
    target.folder = home(backup("AAA"));
    const auto result = PersonalData::trash(target, home.path(), recorder.mover());
    ASSERT_FALSE(result.has_value());
    // The text of the path is in order, so this is 21 and not 20: the link shows up only on disk.
    EXPECT_EQ(result.error().code, 21);
    EXPECT_TRUE(recorder.moved.isEmpty());
}

TEST(DeviceBackupTrash, MovesAListedBackupAndPassesMoverErrorsOn) {
    TestHome home;
    home.writeText(backup("AAA/Info.plist"), fullInfo);
    const QList<DeviceBackup> found = PersonalData::deviceBackups(home.path());
    ASSERT_EQ(found.size(), 1);

    Recorder recorder;
    EXPECT_TRUE(PersonalData::trash(found[0], home.path(), recorder.mover()).has_value());
    EXPECT_EQ(recorder.moved, QStringList{home(backup("AAA"))});

    const Error refused{QStringLiteral("QFileDevice"), 5, QStringLiteral("Permission denied")};
    recorder.failure = refused;
    // The recorder moved nothing before, so the same backup is still there for a second attempt,
    // now with a trailing slash on home.
    const auto failed =
        PersonalData::trash(found[0], home.path() + QLatin1Char('/'), recorder.mover());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), refused);
}

TEST(DeviceBackupTrash, DefaultMoverPutsTheFolderInTheHomeTrash) {
    TestHome home;
    home.write(backup("AAA/data"), 100);
    DeviceBackup target;
    target.folder = home(backup("AAA"));
    // Without a mover argument the real one runs, so this test does change the disk.
    const auto result = PersonalData::trash(target, home.path());

    ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();
    EXPECT_FALSE(home.exists(backup("AAA")));
    EXPECT_TRUE(home.exists(QStringLiteral(".local/share/Trash/files/AAA/data")));
    // With its description, so the file manager can put it back.
    EXPECT_TRUE(home.exists(QStringLiteral(".local/share/Trash/info/AAA.trashinfo")));
}

TEST(DeviceBackupTrash, AFolderOnTheWaySwappedForALinkNeverMovesAnythingOutsideHome) {
    TestHome home, outside;
    // The outside backup holds data and has its identity noted below, so its disappearance can be
    // noticed.
    outside.write("MobileSync/Backup/AAA/data", 100);
    home.mkdir(backup("AAA"));
    home.symlink(outside("MobileSync"), "Library/Application Support/MobileSync-link");
    const QByteArray decoy = QFile::encodeName(outside("MobileSync/Backup/AAA"));
    struct stat decoyInfo {};
    ASSERT_EQ(::lstat(decoy.constData(), &decoyInfo), 0);
    // Held open so that the swaps and checks work relative to this folder, whatever the names
    // below it point to at the time.
    const int support = ::open(QFile::encodeName(home("Library/Application Support")).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(support, 0);

    // The folder above the backup root keeps trading places with a link to a folder outside
    // home that holds a backup of the same name.
    std::atomic<bool> done{false};
    // RENAME_EXCHANGE swaps both names in one step, so each name exists at every moment and is
    // either the real folder or the link, with no gap between.
    std::thread swapper([&] {
        while (!done.load())
            ::renameat2(support, "MobileSync", support, "MobileSync-link", RENAME_EXCHANGE);
    });
    DeviceBackup target;
    target.folder = home(backup("AAA"));
    int moved = 0;
    bool outsideMoved = false;
    // Many rounds give the swap a chance to fall between the checks and the move; one escape
    // settles the matter and ends the loop.
    for (int round = 0; round < 1000 && !outsideMoved; ++round) {
        // The chosen backup, inside home wherever the swaps left the real folder.
        for (const char* name : {"MobileSync", "MobileSync-link"}) {
            struct stat entry {};
            const QByteArray where = QByteArray(name) + "/Backup";
            // Without following links, this picks the name that is the real folder right now. If a
            // swap slips in before the mkdirat calls, they meet existing folders outside and
            // change nothing. They also fail harmlessly when the backup is still in place.
            if (::fstatat(support, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(entry.st_mode))
                continue;
            ::mkdirat(support, where.constData(), 0700);
            ::mkdirat(support, (where + "/AAA").constData(), 0700);
        }
        // A refusal is a fair result in any single round, so just the successes are counted.
        if (PersonalData::trash(target, home.path())) ++moved;
        struct stat now {};
        // The inode is compared as well, because a folder of the same name could have been made
        // again after a move.
        outsideMoved = ::lstat(decoy.constData(), &now) != 0 || now.st_ino != decoyInfo.st_ino;
    }
    // The thread must have ended before the descriptor it uses is closed.
    done = true;
    swapper.join();
    ::close(support);
    EXPECT_FALSE(outsideMoved) << "a backup outside home went to the Trash";
    // Without this, a trash call that refused every round would pass the test.
    EXPECT_GT(moved, 0);
}
