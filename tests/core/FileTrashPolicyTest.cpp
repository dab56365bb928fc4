/*
 * Checks which files may go to the Trash and that a move takes only the file that was listed. The
 * rule tests build temporary homes and compare the verdicts on files and folders with tables of
 * expected reasons. The move tests record a file's path, device and inode as a scan would, change
 * something afterwards, and then call trash(). Some run in a child process without root's
 * privileges, because root would pass the permission and ownership limits being tested, and report
 * their result through its exit status.
 */
#include "core/FileTrashPolicy.h"

#include "core/FolderWalk.h"
#include "core/SafeFS.h"
#include "platform/Trash.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace FileTrashPolicy;

// A home laid out with personal, protected and project folders and links between them.
struct PolicyHome {
    TestHome home;
    // A separate temporary folder, so links that lead here leave the home for real.
    TestHome elsewhere; // outside home

    PolicyHome() {
        // The tables below rely on these exact spellings. "documents" and "Documents" are two
        // different folders here, which needs a file system that tells case apart.
        for (const char* file : {"report.pdf",
                                 "Library/x.pdf",
                                 "Library/Caches/c.pdf",
                                 "documents/x.pdf",
                                 "Documents/report.pdf",
                                 "Documents/Movie.MP4",
                                 "Documents/tool.sh",
                                 "Documents/README",
                                 "Documents/.a.pdf",
                                 "Documents/.hidden/a.pdf",
                                 "Documents/site/node_modules/x.zip",
                                 "Documents/Build/out.zip",
                                 "Documents/Library/x.pdf",
                                 "Pictures/Photos Library.photoslibrary/resources/a.jpg",
                                 "Music/Song.band/take.aiff",
                                 "Documents/app/.git/HEAD",
                                 "Documents/app/a.pdf",
                                 "Documents/app/deep/er/b.pdf",
                                 "Documents/web/package.json",
                                 "Documents/web/x.zip",
                                 "Documents/ios/Thing.xcodeproj/project.pbxproj",
                                 "Documents/ios/shot.png",
                                 "Documents/win/App.SLN",
                                 "Documents/win/manual.pdf",
                                 "Documents/plain/photo.jpg",
                                 "Documents/dangling/movie.mov",
                                 "Documents/linkedmarker/song.mp3",
                                 "Downloads/run.pdf",
                                 "Downloads/setup.zip/inner.txt",
                                 "Videos/clip.mkv",
                                 "Downloads/src.tar.gz",
                                 "Downloads/backup.tgz",
                                 "Downloads/logs.xz",
                                 "Downloads/data.bz2",
                                 "Downloads/pack.tar.zst",
                                 "Downloads/raspios.img",
                                 "Documents/sheet.ods",
                                 "Documents/slides.odp",
                                 "Downloads/Tool.AppImage",
                                 "Downloads/tool.deb",
                                 "Downloads/installer.run",
                                 "Downloads/setup.exe"})
            home.write(QString::fromLatin1(file), 16);
        // Empty, but it has to exist: the kernel can resolve "Desktop/../Documents" only through a
        // real folder.
        home.mkdir("Desktop");
        elsewhere.write("x.pdf", 16);
        // The link sits in a personal folder under a harmless name, but its target lies in
        // Library. The next one, alias.pdf, leads to a file that is allowed.
        home.symlink(home("Library/x.pdf"), "Documents/link.pdf");
        home.symlink(home("Documents/report.pdf"), "Documents/alias.pdf");
        home.symlink(elsewhere.path(), "Documents/outside");
        home.symlink(home("Library/Caches"), "Documents/caches");
        // Movies is itself a link to Library, so a path below it looks personal until the link is
        // resolved.
        home.symlink(home("Library"), "Movies");
        // The target is not created anywhere, so this project marker is a link to nothing. The
        // marker in linkedmarker leads to a real package.json and therefore counts.
        home.symlink(home("nothing/package.json"), "Documents/dangling/package.json");
        home.symlink(home("Documents/web/package.json"), "Documents/linkedmarker/package.json");
    }
    QString operator()(const QString& relative) const { return home(relative); }
};

struct RuleCase {
    const char* path; // below home unless it starts with "/"
    // Without a value the path is allowed; otherwise this is the exact reason that must be
    // returned.
    std::optional<QString> reason;
};
} // namespace

TEST(FileTrashRules, RestrictionTable) {
    PolicyHome home;
    // In the case "Documents/caches/../x.pdf" the link leads to Library/Caches, its parent is
    // Library, and the result is Library/x.pdf, which is refused. Shortening the text first would
    // give Documents/x.pdf and hide that. Project markers are searched for upwards, so
    // Documents/app/deep/er/b.pdf is refused because of the .git two folders above its own.
    const RuleCase cases[] = {
        {"Documents/report.pdf", std::nullopt},
        {"Documents/Movie.MP4", std::nullopt},
        {"Documents/plain/photo.jpg", std::nullopt},
        {"Documents/not-there-yet.pdf", std::nullopt},
        {"Documents/alias.pdf", std::nullopt}, // resolves to an allowed file
        {"Desktop/../Documents/report.pdf", std::nullopt},
        // Placement
        {"report.pdf", notOrdinaryReason},
        {"Library/x.pdf", notOrdinaryReason},
        {"documents/x.pdf", notOrdinaryReason},
        {"Documents/.a.pdf", notOrdinaryReason},
        {"Documents/.hidden/a.pdf", notOrdinaryReason},
        {"Documents/tool.sh", notOrdinaryReason},
        {"Documents/README", notOrdinaryReason},
        // Protected folders and packages
        {"Documents/site/node_modules/x.zip", protectedFolderReason},
        {"Documents/Build/out.zip", protectedFolderReason},
        {"Documents/Library/x.pdf", protectedFolderReason},
        {"Pictures/Photos Library.photoslibrary/resources/a.jpg", protectedFolderReason},
        {"Music/Song.band/take.aiff", protectedFolderReason},
        // Project folders, found on the file's folder or any folder above it
        {"Documents/app/a.pdf", protectedFolderReason},
        {"Documents/app/deep/er/b.pdf", protectedFolderReason},
        {"Documents/web/x.zip", protectedFolderReason},
        {"Documents/ios/shot.png", protectedFolderReason},
        {"Documents/win/manual.pdf", protectedFolderReason},
        {"Documents/linkedmarker/song.mp3", protectedFolderReason},
        {"Documents/dangling/movie.mov", std::nullopt}, // a marker link to nothing is no marker
        // This system's folders and kinds; nothing executable
        {"Videos/clip.mkv", std::nullopt},
        {"Downloads/src.tar.gz", std::nullopt},
        {"Downloads/backup.tgz", std::nullopt},
        {"Downloads/logs.xz", std::nullopt},
        {"Downloads/data.bz2", std::nullopt},
        {"Downloads/pack.tar.zst", std::nullopt},
        {"Downloads/raspios.img", std::nullopt},
        {"Documents/sheet.ods", std::nullopt},
        {"Documents/slides.odp", std::nullopt},
        {"Downloads/Tool.AppImage", notOrdinaryReason},
        {"Downloads/tool.deb", notOrdinaryReason},
        {"Downloads/installer.run", notOrdinaryReason},
        {"Downloads/setup.exe", notOrdinaryReason},
        // Symbolic links are followed before any rule applies
        {"Documents/link.pdf", notOrdinaryReason},
        {"Movies/x.pdf", notOrdinaryReason},
        {"Documents/outside/x.pdf", outsideHomeReason},
        {"Documents/caches/../x.pdf", notOrdinaryReason}, // the kernel's "..", not the text's
        {"Documents/caches/c.pdf", notOrdinaryReason},
        // Outside home
        {"/etc/x.pdf", outsideHomeReason},
        {"relative/Documents/x.pdf", outsideHomeReason},
    };
    for (const RuleCase& c : cases) {
        // Absolute paths and the one that begins with "relative/" are passed on unchanged; the
        // rest are placed below the temporary home. A relative path has no place in the home and
        // is refused as outside it.
        const QString path = c.path[0] == '/' ? QString::fromLatin1(c.path)
                             : QByteArray(c.path).startsWith("relative/")
                                 ? QString::fromLatin1(c.path)
                                 : home(QString::fromLatin1(c.path));
        // Turning both sides into text makes a mismatch print the two reasons, with "allowed"
        // standing for no reason.
        EXPECT_EQ(restriction(path, home.home.path()).value_or("allowed").toStdString(),
                  c.reason.value_or("allowed").toStdString())
            << c.path;
    }
    EXPECT_EQ(restriction(home.elsewhere("x.pdf"), home.home.path()), outsideHomeReason);
    // A home given through a link resolves the same way.
    home.elsewhere.symlink(home.home.path(), "home-link");
    // The home is given through a link while the file's path is direct. Both have to be resolved
    // before they are compared, or the file would seem to lie outside home.
    EXPECT_EQ(restriction(home("Documents/report.pdf"), home.elsewhere("home-link")), std::nullopt);
    EXPECT_EQ(
        restriction(home.elsewhere("home-link/Documents/web/x.zip"), home.elsewhere("home-link")),
        protectedFolderReason);
}

TEST(FileTrashRules, DirectoryAllowedTable) {
    PolicyHome home;
    struct Case {
        const char* path;
        bool allowed;
    };
    // A verdict here covers the folder's place and the markers directly inside it, not markers
    // further up. That is why Documents/app is refused while Documents/app/deep passes, although a
    // file in deep would still be refused.
    const Case cases[] = {
        {"Documents", true},
        {"Documents/plain", true},
        {"Desktop", true},
        {"Downloads/not-there", true}, // cannot be listed: no project files
        {"", false},                   // home itself
        {"documents", false},
        {"Library", false},
        {"Documents/.hidden", false},
        {"Documents/Library", false},
        {"Documents/site/node_modules", false},
        {"Pictures/Photos Library.photoslibrary", false},
        {"Downloads/setup.zip", true}, // an archive-named folder is no package
        {"Documents/app", false},
        {"Documents/app/deep", true}, // the marker is above; restriction walks up for that
        {"Documents/web", false},
        {"Documents/ios", false},
        {"Documents/win", false},
        {"Movies", false},
        {"Videos", true},
        {"Documents/outside", false},
    };
    for (const Case& c : cases) {
        // An empty entry stands for the home itself, which is not a personal folder and must not
        // be allowed.
        const QString path = *c.path ? home(QString::fromLatin1(c.path)) : home.home.path();
        EXPECT_EQ(directoryAllowed(path, home.home.path()), c.allowed) << c.path;
    }
}

// A folder that may be searched but not listed still shows the markers that stand in it.
TEST(FileTrashRules, MarkersInAFolderThatCannotBeListedAreLookedUpByName) {
    TestHome home;
    struct Case {
        const char* folder;
        bool allowed;
    };
    const Case cases[] = {
        {"Documents/git", false},     {"Documents/node", false}, {"Documents/linked", false},
        {"Documents/dangling", true}, {"Documents/plain", true},
    };
    // Each folder shows one kind of marker: a .git folder, a plain file, a link to a real file,
    // and a link to nothing. The last one counts as no marker, the same as in the plain folder.
    home.write("Documents/git/.git/HEAD", 10);
    home.write("Documents/node/package.json", 2);
    home.write("Documents/elsewhere/Cargo.toml", 2);
    home.symlink(home("Documents/elsewhere/Cargo.toml"), "Documents/linked/Cargo.toml");
    home.symlink(home("nothing/go.mod"), "Documents/dangling/go.mod");
    home.mkdir("Documents/plain");
    // The files are written before the permissions change below, while the folders are still fully
    // open.
    for (const Case& c : cases)
        home.write(QString::fromLatin1(c.folder) + "/a.pdf", 16);
    // 0311 gives the owner write and search but no read. Names inside can be looked up one at a
    // time, yet the folder cannot be listed.
    for (const Case& c : cases)
        ASSERT_EQ(::chmod(QFile::encodeName(home(QString::fromLatin1(c.folder))).constData(), 0311),
                  0);

    // Root ignores these permission bits, so the checks run in a process that has given up its
    // privileges.
    const int status = withoutPrivileges(home.path(), [&] {
        int failures = 0;
        for (const Case& c : cases) {
            const QString folder = home(QString::fromLatin1(c.folder));
            // If the listing succeeds, the markers could be found the ordinary way and the test
            // would prove nothing, so it ends with its own status.
            if (::opendir(QFile::encodeName(folder).constData()) != nullptr) return 98;
            const bool byPath = directoryAllowed(folder, home.path());
            // As a walk that reached the folder sees it: its names could not be read.
            const int fd = ::open(QFile::encodeName(folder).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The verdict from the path alone is still open at this point and asks for the
            // folder's entries. An empty set of names, passed on as incomplete, makes holdsProject
            // look the markers up through the descriptor.
            const FolderVerdict reached = verdictOf(folder, Rules::forHome(home.path()));
            // A failed open or a verdict that asks for no entries yields false, which shows up as
            // a failure in the two folders that should be allowed.
            const bool byDescriptor =
                fd >= 0 && reached.needsEntries() &&
                reached.withEntries(holdsProject(fd, SafeFS::FolderNames(), false)).allowed();
            if (fd >= 0) ::close(fd);
            const bool fileAllowed = !restriction(folder + "/a.pdf", home.path());
            // The check by path, the check by descriptor and the check of a file inside the folder
            // must agree, so that no route allows what another refuses.
            if (byPath != c.allowed || byDescriptor != c.allowed || fileAllowed != c.allowed) {
                fprintf(stderr, "%s: by path %d, by descriptor %d, file %d, want %d\n", c.folder,
                        byPath, byDescriptor, fileAllowed, c.allowed);
                ++failures;
            }
        }
        // At most five, one for each case, so the count cannot be mistaken for 98 or 99.
        return failures;
    });
    // Makes the folders readable again before the temporary home goes out of scope.
    for (const Case& c : cases)
        ::chmod(QFile::encodeName(home(QString::fromLatin1(c.folder))).constData(), 0755);
    EXPECT_EQ(status, 0) << "98: the folder could be listed, 99: could not drop privileges";
}

TEST(FileTrashRules, PersonalFoldersComeFromTheUsersFolderSettings) {
    TestHome home;
    TestHome elsewhere;
    // Covers the forms a setting can take: the home itself, a folder written with $HOME, an
    // absolute path inside home, and an absolute path outside it. No documents folder is set.
    home.writeText(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                             "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                                             "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                             "XDG_VIDEOS_DIR=\"" +
                                                 QFile::encodeName(home("Medien/Filme")) +
                                                 "\"\n"
                                                 "XDG_MUSIC_DIR=\"" +
                                                 QFile::encodeName(elsewhere("Musik")) + "\"\n");
    const Rules rules = Rules::forHome(home.path());
    // Documents comes from its default name, and the absolute video path is stored relative to
    // home. The desktop set to home itself and the music folder outside home are dropped; keeping
    // the first would make the whole home personal.
    EXPECT_EQ(rules.personalFolders,
              QStringList({"Documents", "Downloads", "Bilder", "Medien/Filme"}));

    // A setting replaces the default name, so files in Pictures and Videos are refused even though
    // those are the usual names. Medien only leads to a personal folder and is not one itself, but
    // everything below Medien/Filme is judged by the normal rules.
    const RuleCase cases[] = {
        {"Bilder/urlaub.jpg", std::nullopt},
        {"Bilder/Alben/2023/strand.png", std::nullopt},
        {"Medien/Filme/reise.mkv", std::nullopt},
        {"Documents/brief.pdf", std::nullopt},     // not set: its default name
        {"Medien/hörbuch.mp3", notOrdinaryReason}, // on the way to a personal folder only
        {"Pictures/old.jpg", notOrdinaryReason},   // replaced by Bilder
        {"Videos/old.mkv", notOrdinaryReason},
        {"Music/song.mp3", notOrdinaryReason},   // the user's music lies outside home
        {"Desktop/note.pdf", notOrdinaryReason}, // set to home itself
        {"Medien/Filme/.cache/x.mkv", notOrdinaryReason},
        {"Medien/Filme/build/x.mkv", protectedFolderReason},
    };
    for (const RuleCase& c : cases) {
        // The path holds an umlaut in UTF-8, so reading it as Latin-1 would name a different file.
        home.write(QString::fromUtf8(c.path), 16);
        EXPECT_EQ(restriction(home(QString::fromUtf8(c.path)), home.path())
                      .value_or("allowed")
                      .toStdString(),
                  c.reason.value_or("allowed").toStdString())
            << c.path;
    }
    EXPECT_TRUE(directoryAllowed(home("Medien/Filme"), home.path()));
    EXPECT_FALSE(directoryAllowed(home("Medien"), home.path()));
    EXPECT_FALSE(directoryAllowed(home("Pictures"), home.path()));
    // A project around the personal folder is none of its business; one inside it is.
    home.writeText("Medien/package.json", "{}");
    // The upward search for markers ends at the personal folder. The package.json in Medien is one
    // level above Medien/Filme and is not considered, while the one written next lies inside and
    // is.
    EXPECT_EQ(restriction(home("Medien/Filme/reise.mkv"), home.path()), std::nullopt);
    home.writeText("Medien/Filme/package.json", "{}");
    EXPECT_EQ(restriction(home("Medien/Filme/reise.mkv"), home.path()), protectedFolderReason);
}

namespace {
// The file at `path` as a scan would have listed it.
ListedFile listed(const QString& path) {
    // Uses lstat so that a link is recorded as itself and not as its target. The structure starts
    // zeroed, so a missing file gets device 0 and inode 0 rather than random values.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return {path, static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

// Lists hidden entries and links to nothing as well, so that a stray entry cannot go unnoticed.
// The list is empty while no Trash folder exists yet.
QStringList trashed(const TestHome& home) {
    return QDir(home(".local/share/Trash/files"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
} // namespace

TEST(FileTrash, ChecksTheRulesTheFileAndThatItIsTheOneListed) {
    PolicyHome home;
    home.home.mkdir("Documents/folder.zip");
    const Rules rules = Rules::forHome(home.home.path());
    // Whole errors are compared, with domain, code and text, so a refusal for a different reason
    // does not pass.
    const Error tooTechnical{ErrorDomain::trash, protectedCode, notOrdinaryReason};
    const Error inProject{ErrorDomain::trash, protectedCode, protectedFolderReason};
    const Error notOwnRegular{ErrorDomain::trash, notOwnRegularFileCode, notOwnRegularFileText};
    const Error changed{ErrorDomain::trash, changedCode, changedText};
    struct Case {
        const char* path;
        // Runs between listing and move, the time in which a real file could change after the user
        // has seen it.
        std::function<void(const QString& path)> after; // changes made after the scan
        std::optional<Error> error;
    };
    // Builds a step that sets the given permissions; the mode is copied into it because the step
    // runs later.
    const auto mode = [](mode_t m) {
        return [m](const QString& path) { ::chmod(QFile::encodeName(path).constData(), m); };
    };
    const auto nothing = [](const QString&) {};
    // An execute bit for anyone is enough for a refusal: 0744 has it for the owner, 0654 only for
    // the group. alias.pdf passes the path rules through its target, but the move looks at the
    // entry itself and finds a link. For outside/x.pdf the listed inode is the real one, and it is
    // still refused because the path runs through a link.
    const Case cases[] = {
        {"Documents/report.pdf", mode(0644), std::nullopt},
        {"Documents/Movie.MP4", mode(0600), std::nullopt},
        {"Videos/clip.mkv", nothing, std::nullopt},
        {"Library/x.pdf", nothing, tooTechnical},
        {"Documents/web/x.zip", nothing, inProject},
        {"Documents/alias.pdf", nothing, notOwnRegular}, // the link itself is not a regular file
        {"Documents/folder.zip", nothing, notOwnRegular},
        {"Downloads/run.pdf", mode(0744), notOwnRegular},
        {"Documents/plain/photo.jpg", mode(0654), notOwnRegular},
        {"Documents/linkedmarker/song.mp3", nothing, inProject},
        {"Documents/outside/x.pdf", nothing, changed}, // a link on the way is never followed
        {"Documents/missing.pdf", nothing,
         Error{ErrorDomain::posix, ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))}},
        // Another file under the listed name.
        {"Documents/dangling/movie.mov",
         [](const QString& path) {
             // The new file is made beside the old one and renamed over it. Both exist for a
             // moment, so the new one cannot have been given the old inode number, and the change
             // is certain to show.
             QFile file(path + ".new");
             file.open(QIODevice::WriteOnly);
             file.write("new");
             file.close();
             ::rename(QFile::encodeName(file.fileName()).constData(),
                      QFile::encodeName(path).constData());
         },
         changed},
    };
    for (const Case& c : cases) {
        const QString path = home(QString::fromLatin1(c.path));
        // The identity must be taken before the change below, or the replaced file would be listed
        // as the right one.
        const ListedFile file = listed(path);
        c.after(path);
        // Earlier cases leave their files in the Trash, so a refusal is checked against its
        // content just before the call and not against an empty folder.
        const QStringList before = trashed(home.home);
        const Result<QString> result = trash(file, rules);
        if (c.error) {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error(), *c.error) << c.path;
            EXPECT_EQ(trashed(home.home), before) << c.path;
        } else {
            ASSERT_TRUE(result) << c.path << ": " << result.error().description.toStdString();
            EXPECT_FALSE(QFileInfo(path).exists()) << c.path;
            // The result is the path inside the Trash. The name stays as it was because no two
            // files moved in this test share one.
            EXPECT_EQ(result->toStdString(),
                      home(".local/share/Trash/files/" + QFileInfo(path).fileName()).toStdString());
        }
    }
    // The file outside home is still in place after the case that reached it through a link.
    EXPECT_TRUE(QFileInfo::exists(home.elsewhere("x.pdf")));
}

// The folder the scan listed was replaced by a link to another personal folder: what lies there
// was never shown, so nothing moves.
TEST(FileTrash, AFolderReplacedByALinkAfterTheScanIsRefused) {
    TestHome home;
    // Both files have the same name and size but are different files, and both lie in personal
    // folders. The path rules alone would therefore accept either one.
    home.write("Documents/a/report.pdf", 16, 'a');
    home.write("Pictures/b/report.pdf", 16, 'b');
    const ListedFile file = listed(home("Documents/a/report.pdf"));
    ASSERT_EQ(::rename(QFile::encodeName(home("Documents/a")).constData(),
                       QFile::encodeName(home("Documents/a-old")).constData()),
              0);
    // The listed path now leads to the file in Pictures, while the listed file itself lies in
    // a-old.
    home.symlink(home("Pictures/b"), "Documents/a");
    const Result<QString> result = trash(file, Rules::forHome(home.path()));
    ASSERT_FALSE(result);
    // Refused as changed and not as protected: the place is acceptable, but the file is not the
    // one that was listed.
    EXPECT_EQ(result.error().code, changedCode);
    EXPECT_TRUE(home.exists("Pictures/b/report.pdf"));
    EXPECT_TRUE(home.exists("Documents/a-old/report.pdf"));
    EXPECT_FALSE(home.exists(".local/share/Trash/files/report.pdf"));
}

// While the move runs, another thread keeps exchanging the listed folder with a link to a folder
// outside home that holds a file of the same name. The move may succeed or be refused, but what
// moves is only ever the listed file.
TEST(FileTrash, AFolderSwappedForALinkDuringTheMoveNeverMovesAnythingOutsideHome) {
    // The home and the outside folder share one temporary tree, so a move that went through the
    // link would not be stopped by a file system boundary.
    TestHome tree;
    tree.mkdir("home/Documents/a");
    tree.write("outside/report.pdf", 16, 'o');
    tree.symlink(tree("outside"), "home/Documents/a-link");
    const QString home = tree("home");

    const int status = withoutPrivileges(tree.path(), [&]() -> int {
        constexpr int rounds = 3000;
        const Rules rules = Rules::forHome(home);
        const QByteArray documents = QFile::encodeName(home + "/Documents");
        // The swaps and the search for the real folder both work relative to this descriptor, so
        // it stays open until the swapping thread has ended.
        const int folder = ::open(documents.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return 90;
        const QByteArray decoy = QFile::encodeName(tree("outside/report.pdf"));
        // The identity of the outside file before the first swap. Each round checks that the same
        // inode is still in its place.
        struct stat decoyInfo {};
        if (::lstat(decoy.constData(), &decoyInfo) != 0) return 91;

        std::atomic<bool> done{false};
        std::thread swapper([&] {
            // The exchange is a single step for the kernel, so both names exist at any time. The
            // listed path leads now to the real folder and now through the link.
            while (!done.load())
                ::renameat2(folder, "a", folder, "a-link", RENAME_EXCHANGE);
        });
        int movedOutside = 0, moved = 0, refused = 0, strays = 0;
        for (int round = 0; round < rounds; ++round) {
            // The listed file, in the real folder wherever the swaps left it.
            QByteArray real;
            struct stat info {};
            // Links are not followed here, so only the real folder counts as a directory. A swap
            // between the two checks can show the link both times; the round is then skipped.
            for (const char* name : {"a", "a-link"}) {
                struct stat entry {};
                if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(entry.st_mode))
                    real = documents + '/' + name;
            }
            if (real.isEmpty()) continue; // caught mid-exchange
            const QByteArray file = real + "/report.pdf";
            if (::lstat(file.constData(), &info) != 0) {
                // After a successful move the folder is empty and needs a new file for the next
                // round. O_EXCL makes the call fail if the name is already taken, instead of
                // opening and overwriting what is there.
                const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    (void)::write(fd, "listed", 6);
                    ::close(fd);
                }
                if (::lstat(file.constData(), &info) != 0) continue;
            }
            // The path names "a" even when the real folder is called "a-link" at the moment, just
            // as a scan done earlier would have it.
            const ListedFile entry{home + "/Documents/a/report.pdf",
                                   static_cast<quint64>(info.st_dev),
                                   static_cast<quint64>(info.st_ino)};
            const Result<QString> result = trash(entry, rules);
            result ? ++moved : ++refused;
            struct stat now {};
            // If the outside file is gone or replaced, one such round is enough to decide the
            // result, so the loop ends.
            if (::lstat(decoy.constData(), &now) != 0 || now.st_ino != decoyInfo.st_ino) {
                ++movedOutside;
                break;
            }
            // Whatever reached the Trash is the listed file.
            if (result) {
                struct stat arrived {};
                // The inode stays the same in a rename, so the entry in the Trash must carry the
                // number that was listed.
                if (::lstat(QFile::encodeName(*result).constData(), &arrived) != 0 ||
                    arrived.st_ino != info.st_ino)
                    ++strays;
            }
        }
        // Set before the join, since the other thread runs until it sees the flag.
        done = true;
        swapper.join();
        ::close(folder);
        fprintf(stderr, "%d rounds: %d moved, %d refused, %d moved outside home\n", rounds, moved,
                refused, movedOutside);
        if (movedOutside > 0) return 1;
        if (strays > 0) return 2;
        // If not one move got through, the counts above would be zero without having shown
        // anything, so that counts as a failure as well.
        return moved > 0 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: a file outside home moved, 2: something else than the listed "
                            "file reached the Trash, 3: no move ever got through, 99: could not "
                            "drop privileges";
}

TEST(FileTrash, OnlyTheUsersOwnFilesMove) {
    // Giving files to one user and then acting as that user both require root.
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    TestHome home;
    const QString theirs = home.write("Documents/theirs.pdf", 16);
    const QString mine = home.write("Documents/mine.pdf", 16);
    // Listed while still root. The later change of owner does not alter device or inode, so both
    // files still match their listing.
    const ListedFile theirsListed = listed(theirs), mineListed = listed(mine);
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    // The user owns the folders and may rename anything in them, even the file that still belongs
    // to root. The kernel would allow that move, so the refusal has to come from the ownership
    // check.
    for (const QString& folder : {home.path(), home("Documents")})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user, group), 0);
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), user, group), 0);

    const int status = inChild([&] {
        // Groups go first and the user id last: once the user id is given up, the process may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) return 2;
        const Rules rules = Rules::forHome(home.path());
        const Result<QString> refused = trash(theirsListed, rules);
        const bool theirsRefused = !refused && refused.error().code == notOwnRegularFileCode &&
                                   refused.error().domain == ErrorDomain::trash &&
                                   QFileInfo::exists(theirs);
        const bool mineMoved = trash(mineListed, rules) && !QFileInfo::exists(mine);
        // Each failure has its own bit, so a status of 12 means that both checks failed.
        return (theirsRefused ? 0 : 4) | (mineMoved ? 0 : 8);
    });
    EXPECT_EQ(status, 0) << "2: could not drop privileges, 4: another user's file was not "
                            "refused, 8: the user's own file did not move";
}

TEST(FileTrash, ATrashThatCannotBeMadeLeavesTheFileWhereItWas) {
    TestHome home;
    const QString file = home.write("Documents/report.pdf", 16, 'r');
    // The Trash lies below .local/share, which cannot be created while .local is a file. Opening
    // it fails with ENOTDIR.
    home.write(".local", 1); // a file where the data folder would have to be
    const Result<QString> moved = trash(listed(file), Rules::forHome(home.path()));
    ASSERT_FALSE(moved);
    // The error carries the domain of the platform's Trash code, not the one the rules use for
    // their refusals, so the two kinds of failure can be told apart.
    EXPECT_EQ(moved.error().domain, Platform::trashDomain);
    EXPECT_EQ(moved.error().description,
              "The Trash folder could not be opened: " + QString::fromLocal8Bit(strerror(ENOTDIR)));
    // A missing file would report size 0, so 16 shows that it is still there with its full length.
    EXPECT_EQ(QFileInfo(file).size(), 16);
}
