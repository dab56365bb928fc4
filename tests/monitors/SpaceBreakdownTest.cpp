#include "monitors/SpaceBreakdown.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Sizes = QMap<QString, qint64>;

// Readable failures: the keys with their bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const Sizes& sizes, std::ostream* out) {
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        *out << "\n  " << it.key().toStdString() << " = " << it.value();
}
QT_END_NAMESPACE

namespace {

constexpr qint64 big = 1'200'000; // comfortably over the threshold once allocated

// Allocated bytes of one file, as the walker counts them.
qint64 allocated(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return -1;
    return static_cast<qint64>(info.st_blocks) * 512;
}
qint64 allocated(const QString& path) {
    return allocated(QFile::encodeName(path));
}

struct BreakdownTest : ::testing::Test {
    TestHome home;

    // Writes a file and returns the bytes it occupies on disk.
    qint64 file(const QString& relative, qint64 bytes = big) const {
        return allocated(home.write(relative, bytes));
    }

    // A file whose name is raw bytes, which the text helpers cannot express.
    static qint64 rawFile(const QByteArray& path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        const QByteArray bytes(big, 'x');
        const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
        ::close(fd);
        return written ? allocated(path) : -1;
    }
};

TEST_F(BreakdownTest, ExpandsThisSystemsContainersAndGuardsProtectedFoldersBehindAccess) {
    const Sizes always{
        {"(files)", file("notes.bin")},
        {"Videos", file("Videos/a.mkv") + file("Videos/deep/b/c/d/e.webm")},
        {".cache/pip", file(".cache/pip/wheel")},
        {".cache/(files)", file(".cache/loose")},
        {".local/bin", file(".local/bin/tool")},
        {".local/share/Steam", file(".local/share/Steam/steamapps/common/game/data")},
        {".local/share/(files)", file(".local/share/recently-used.xbel")},
        {".config/Code", file(".config/Code/User/workspaceStorage/x")},
        {".var/app/org.mozilla.firefox", file(".var/app/org.mozilla.firefox/cache/x")},
        {".var/(files)", file(".var/loose")},
        {"snap/firefox", file("snap/firefox/common/x")},
        {"Developer/project", file("Developer/project/build")},
        {"Developer/.Trash", file("Developer/.Trash/old")},
        // The other system's containers are ordinary folders here.
        {"Library", file("Library/Caches/Homebrew/x") + file("Library/Mail/V10/box")},
    };
    const Sizes protectedOnes{
        {"Desktop", file("Desktop/shot.png")},
        {"Downloads", file("Downloads/disk.img")},
        {"Documents/Thesis", file("Documents/Thesis/draft")},
        {"Documents/(files)", file("Documents/loose")},
    };
    // The Trash is measured elsewhere, in either place.
    file(".Trash/deleted");
    file(".local/share/Trash/files/deleted");
    file(".local/share/tiny/f", 10'000);
    home.mkdir(".cache/empty");

    Sizes withAccess = always;
    withAccess.insert(protectedOnes);
    EXPECT_EQ(SpaceBreakdown::measure(home.path(), true), withAccess);
    EXPECT_EQ(SpaceBreakdown::measure(home.path(), false), always);
}

TEST_F(BreakdownTest, FoldersAndLooseFilesNeedAMillionBytes) {
    struct Case {
        const char* name;
        const char* folder; // loose files of this folder, or a folder measured whole
        const char* file;
        const char* key;
        qint64 bytes;
        bool listed;
    };
    // On a file system with 4 KiB blocks these are the nearest sizes on either side.
    const Case cases[] = {
        {"top-level folder below", "Small", "Small/f", "Small", 244 * 4096, false},
        {"top-level folder above", "Edge", "Edge/f", "Edge", 245 * 4096, true},
        {".local files below", ".local", ".local/f", ".local/(files)", 244 * 4096, false},
        {".local files above", ".local", ".local/f", ".local/(files)", 245 * 4096, true},
        {"home files below", "", "f", "(files)", 244 * 4096, false},
        {"home files above", "", "f", "(files)", 245 * 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome fresh;
        fresh.mkdir(c.folder);
        const qint64 got = allocated(fresh.write(c.file, c.bytes));
        if (got != c.bytes) GTEST_SKIP() << "file system allocates " << got;
        const Sizes sizes = SpaceBreakdown::measure(fresh.path(), true);
        EXPECT_EQ(sizes.contains(c.key), c.listed);
        if (c.listed) {
            EXPECT_EQ(sizes.value(c.key), c.bytes);
        }
        EXPECT_EQ(sizes.size(), c.listed ? 1 : 0);
    }
}

TEST_F(BreakdownTest, SymbolicLinksAddNothing) {
    TestHome outside;
    outside.write("huge/a", 3 * big);
    outside.write("file", 3 * big);
    home.symlink(outside("huge"), "Developer");  // where an expanded folder would be
    home.symlink(outside("huge"), "Linked");     // where a measured folder would be
    home.symlink(outside("file"), "loose-link"); // among loose files
    home.symlink(outside("huge"), ".local/share");
    const qint64 real = file(".local/real");
    EXPECT_EQ(SpaceBreakdown::measure(home.path(), true), (Sizes{{".local/(files)", real}}));
}

TEST(Breakdown, AHomeThatCannotBeOpenedGivesNothing) {
    TestHome base;
    base.write("real/Movies/a", big);
    base.write("plain", big);
    base.symlink(base("real"), "link");
    for (const char* home : {"missing", "plain", "link"}) {
        SCOPED_TRACE(home);
        EXPECT_TRUE(SpaceBreakdown::measure(base(home), true).isEmpty());
    }
    EXPECT_FALSE(SpaceBreakdown::measure(base("real"), true).isEmpty());
}

TEST_F(BreakdownTest, NamesThatAreNotText) {
    // "odd\xff" reads back as "odd\uFFFD", the name of a different folder, which must count
    // once and with its own bytes; a loose file with such a name still counts.
    const QByteArray root = QFile::encodeName(home.path());
    ASSERT_EQ(::mkdir(root + "/odd\xff", 0755), 0);
    rawFile(root + "/odd\xff/f");
    const qint64 lookalike = file("odd\uFFFD/f");
    const qint64 loose = rawFile(root + "/loose\xfe");
    EXPECT_EQ(SpaceBreakdown::measure(home.path(), true),
              (Sizes{{"(files)", loose}, {"odd\uFFFD", lookalike}}));
    // The temporary folder cannot remove what it cannot name.
    ::unlink(root + "/odd\xff/f");
    ::rmdir(root + "/odd\xff");
    ::unlink(root + "/loose\xfe");
}

// Mounts need root and a private mount namespace; the work happens in a child so that nothing
// leaks into the test process.
TEST_F(BreakdownTest, OtherVolumesInsideHomeAreLeftOut) {
    if (!runningAsRoot()) GTEST_SKIP() << "mounting needs root";
    const qint64 movies = file("Movies/a");
    home.mkdir("Mounted");
    home.mkdir("Bound");
    home.mkdir(".cache/Mounted");
    const int status = inPrivateMountNamespace([&] {
        const auto mountTmp = [&](const QString& relative) {
            return ::mount("tmpfs", QFile::encodeName(home(relative)).constData(), "tmpfs", 0,
                           "size=16m") == 0;
        };
        if (!mountTmp("Mounted") || !mountTmp(".cache/Mounted") ||
            ::mount(QFile::encodeName(home("Movies")).constData(),
                    QFile::encodeName(home("Bound")).constData(), nullptr, MS_BIND, nullptr) != 0)
            return mountRefused;
        home.write("Mounted/a", 3 * big);
        home.write(".cache/Mounted/a", 3 * big);
        WorkerPool pool(4); // the parent's workers do not exist in this child
        const Sizes sizes = SpaceBreakdown::measure(home.path(), true, pool);
        return sizes == Sizes{{"Movies", movies}} ? 0 : 1;
    });
    if (status == mountRefused) GTEST_SKIP() << "mounting refused";
    EXPECT_EQ(status, 0);
}

TEST(Breakdown, ExpandedFoldersNeverBecomeKeys) {
    TestHome home;
    for (const QString& folder : SpaceBreakdown::expanded())
        home.write(folder + "/sub/f", big);
    const Sizes sizes = SpaceBreakdown::measure(home.path(), true);
    for (const QString& folder : SpaceBreakdown::walked())
        EXPECT_FALSE(sizes.contains(folder)) << folder.toStdString();
    EXPECT_TRUE(SpaceBreakdown::walked().contains(".var"));
    for (const QString& folder : SpaceBreakdown::expanded())
        EXPECT_TRUE(sizes.contains(folder + "/sub")) << folder.toStdString();
}
} // namespace
