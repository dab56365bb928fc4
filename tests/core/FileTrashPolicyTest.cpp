#include "core/FileTrashPolicy.h"

#include "platform/Trash.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using namespace FileTrashPolicy;

// A home laid out with personal, protected and project folders and links between them.
struct PolicyHome {
    TestHome home;
    TestHome elsewhere; // outside home

    PolicyHome() {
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
                                 "Downloads/setup.zip/inner.txt"})
            home.write(QString::fromLatin1(file), 16);
        home.mkdir("Desktop");
        elsewhere.write("x.pdf", 16);
        home.symlink(home("Library/x.pdf"), "Documents/link.pdf");
        home.symlink(home("Documents/report.pdf"), "Documents/alias.pdf");
        home.symlink(elsewhere.path(), "Documents/outside");
        home.symlink(home("Library/Caches"), "Documents/caches");
        home.symlink(home("Library"), "Movies");
        home.symlink(home("nothing/package.json"), "Documents/dangling/package.json");
        home.symlink(home("Documents/web/package.json"), "Documents/linkedmarker/package.json");
    }
    QString operator()(const QString& relative) const { return home(relative); }
};

struct RuleCase {
    const char* path; // below home unless it starts with "/"
    std::optional<QString> reason;
};
} // namespace

TEST(FileTrashRules, RestrictionTable) {
    PolicyHome home;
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
        const QString path = c.path[0] == '/' ? QString::fromLatin1(c.path)
                             : QByteArray(c.path).startsWith("relative/")
                                 ? QString::fromLatin1(c.path)
                                 : home(QString::fromLatin1(c.path));
        EXPECT_EQ(restriction(path, home.home.path()).value_or("allowed").toStdString(),
                  c.reason.value_or("allowed").toStdString())
            << c.path;
    }
    EXPECT_EQ(restriction(home.elsewhere("x.pdf"), home.home.path()), outsideHomeReason);
    // A home given through a link resolves the same way.
    home.elsewhere.symlink(home.home.path(), "home-link");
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
        {"Documents/outside", false},
    };
    for (const Case& c : cases) {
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
    home.write("Documents/git/.git/HEAD", 10);
    home.write("Documents/node/package.json", 2);
    home.write("Documents/elsewhere/Cargo.toml", 2);
    home.symlink(home("Documents/elsewhere/Cargo.toml"), "Documents/linked/Cargo.toml");
    home.symlink(home("nothing/go.mod"), "Documents/dangling/go.mod");
    home.mkdir("Documents/plain");
    for (const Case& c : cases)
        home.write(QString::fromLatin1(c.folder) + "/a.pdf", 16);
    for (const Case& c : cases)
        ASSERT_EQ(::chmod(QFile::encodeName(home(QString::fromLatin1(c.folder))).constData(), 0311),
                  0);

    const int status = withoutPrivileges(home.path(), [&] {
        int failures = 0;
        for (const Case& c : cases) {
            const QString folder = home(QString::fromLatin1(c.folder));
            if (::opendir(QFile::encodeName(folder).constData()) != nullptr) return 98;
            const bool byPath = directoryAllowed(folder, home.path());
            const int fd = ::open(QFile::encodeName(folder).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const bool byDescriptor = fd >= 0 && directoryAllowedAt(folder, home.path(), fd);
            if (fd >= 0) ::close(fd);
            const bool fileAllowed = !restriction(folder + "/a.pdf", home.path());
            if (byPath != c.allowed || byDescriptor != c.allowed || fileAllowed != c.allowed) {
                fprintf(stderr, "%s: by path %d, by descriptor %d, file %d, want %d\n", c.folder,
                        byPath, byDescriptor, fileAllowed, c.allowed);
                ++failures;
            }
        }
        return failures;
    });
    for (const Case& c : cases)
        ::chmod(QFile::encodeName(home(QString::fromLatin1(c.folder))).constData(), 0755);
    EXPECT_EQ(status, 0) << "98: the folder could be listed, 99: could not drop privileges";
}

namespace {
// Records what would have gone to the Trash.
struct RecordingMover {
    QStringList moved;
    std::optional<Error> failure;
    TrashMover mover() {
        return [this](const QString& path) -> Result<QString> {
            if (failure) return std::unexpected(*failure);
            moved.append(path);
            return QStringLiteral("/trash/") + QFileInfo(path).fileName();
        };
    }
};
} // namespace

TEST(FileTrash, ChecksTheRulesAndTheFileItself) {
    PolicyHome home;
    home.home.mkdir("Documents/folder.zip");
    struct Case {
        const char* path;
        mode_t mode; // 0: leave as written
        std::optional<Error> error;
    };
    const Error tooTechnical{ErrorDomain::trash, protectedCode, notOrdinaryReason};
    const Error inProject{ErrorDomain::trash, protectedCode, protectedFolderReason};
    const Error notOwnRegular{ErrorDomain::trash, notOwnRegularFileCode, notOwnRegularFileText};
    const Case cases[] = {
        {"Documents/report.pdf", 0644, std::nullopt},
        {"Documents/Movie.MP4", 0600, std::nullopt},
        {"Library/x.pdf", 0644, tooTechnical},
        {"Documents/web/x.zip", 0644, inProject},
        {"Documents/alias.pdf", 0, notOwnRegular}, // the link itself is not a regular file
        {"Documents/folder.zip", 0, notOwnRegular},
        {"Downloads/run.pdf", 0744, notOwnRegular},
        {"Documents/plain/photo.jpg", 0654, notOwnRegular},
        {"Documents/Movie.MP4", 0645, notOwnRegular},
        {"Documents/missing.pdf", 0,
         Error{ErrorDomain::posix, ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT))}},
    };
    for (const Case& c : cases) {
        const QString path = home(QString::fromLatin1(c.path));
        if (c.mode) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0) << c.path;
        }
        RecordingMover recorder;
        const Result<void> result = trash(path, home.home.path(), recorder.mover());
        if (c.error) {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error(), *c.error) << c.path;
            EXPECT_TRUE(recorder.moved.isEmpty()) << c.path;
        } else {
            EXPECT_TRUE(result) << c.path;
            EXPECT_EQ(recorder.moved, QStringList{path}) << c.path;
        }
    }
}

TEST(FileTrash, TheMoversFailurePassesOnUnchanged) {
    PolicyHome home;
    RecordingMover recorder;
    recorder.failure = Error{QStringLiteral("QFileDevice"), 5, QStringLiteral("Disk full")};
    const Result<void> result =
        trash(home("Documents/report.pdf"), home.home.path(), recorder.mover());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *recorder.failure);
}

TEST(FileTrash, OnlyTheUsersOwnFilesMove) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    TestHome home;
    const QString theirs = home.write("Documents/theirs.pdf", 16);
    const QString mine = home.write("Documents/mine.pdf", 16);
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    for (const QString& folder : {home.path(), home("Documents")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(mine).constData(), user, group), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(2);
        RecordingMover recorder;
        const Result<void> refused = trash(theirs, home.path(), recorder.mover());
        const bool theirsRefused = !refused && refused.error().code == notOwnRegularFileCode &&
                                   refused.error().domain == ErrorDomain::trash &&
                                   recorder.moved.isEmpty();
        const bool mineMoved =
            trash(mine, home.path(), recorder.mover()) && recorder.moved == QStringList{mine};
        ::_exit((theirsRefused ? 0 : 4) | (mineMoved ? 0 : 8));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop privileges, 4: another user's file "
                                         "was not refused, 8: the user's own file did not move";
}

namespace {
// Points the freedesktop Trash at a temporary home, and the current folder at a scratch
// folder, for one test.
class ScopedTrashHome {
public:
    ScopedTrashHome(const QString& home, const QString& dataHome)
        : oldHome_(qgetenv("HOME")), oldData_(qgetenv("XDG_DATA_HOME")),
          hadData_(qEnvironmentVariableIsSet("XDG_DATA_HOME")), oldCurrent_(QDir::currentPath()) {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        QDir::setCurrent(current.path());
    }
    ~ScopedTrashHome() {
        QDir::setCurrent(oldCurrent_);
        qputenv("HOME", oldHome_);
        if (hadData_)
            qputenv("XDG_DATA_HOME", oldData_);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TestHome current;

private:
    QByteArray oldHome_;
    QByteArray oldData_;
    bool hadData_;
    QString oldCurrent_;
};
} // namespace

TEST(FileTrash, MovesIntoTheFreedesktopTrashOfAFreshHome) {
    TestHome home; // no .local/share yet
    const QString file = home.write("Documents/report.pdf", 16);
    ScopedTrashHome scoped(home.path(), home(".local/share"));

    QString movedTo;
    const Result<void> result = trash(file, home.path(), [&](const QString& path) {
        auto moved = Platform::moveToTrash(path);
        if (moved) movedTo = *moved;
        return moved;
    });
    ASSERT_TRUE(result) << result.error().description.toStdString();
    EXPECT_FALSE(home.exists("Documents/report.pdf"));
    EXPECT_EQ(movedTo.toStdString(), home(".local/share/Trash/files/report.pdf").toStdString());
    EXPECT_TRUE(home.exists(".local/share/Trash/info/report.pdf.trashinfo"));
    EXPECT_TRUE(QDir(scoped.current.path()).isEmpty());

    const Result<QString> missing = Platform::moveToTrash(home("Documents/gone.pdf"));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().description.isEmpty());
}

TEST(FileTrash, AMoveThatMissesTheTrashIsUndoneAndFails) {
    TestHome home;
    const QString file = home.write("Documents/report.pdf", 16, 'r');
    home.write("blocker", 1); // a file where the data folder would have to be
    ScopedTrashHome scoped(home.path(), home("blocker/share"));

    const Result<QString> moved = Platform::moveToTrash(file);
    ASSERT_FALSE(moved);
    EXPECT_FALSE(moved.error().description.isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), 16);
    EXPECT_TRUE(QDir(scoped.current.path()).isEmpty());
}
