// Nested volumes inside measured and cleaned folders. Each case runs in a forked child with a
// private mount namespace, so nothing is mounted for the rest of the system; without the right
// to mount, the test is skipped.
#include "core/JunkKind.h"
#include "core/SafeFS.h"

#include <QFile>

#include "Isolation.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Has to differ from 0 to 3, which the bodies below return as outcomes, or a failed check would be
// reported as a skipped test.
constexpr int skipped = mountRefused;

// Mounts a tmpfs and a bind of "outside" over two folders under the device-support root, then runs
// the body. The caller must have created both folders and "outside" beforehand, because a mount
// needs an existing target. The result is 0 if the body returned true, 1 if it returned false, 3
// if the file in the tmpfs could not be written, and skipped if mounting was refused.
template <typename Body> int inMountNamespace(const TestHome& home, Body body) {
    return inPrivateMountNamespace([&] {
        const QByteArray tmpfs =
            QFile::encodeName(home("Library/Developer/Xcode/iOS DeviceSupport/tmpfs"));
        const QByteArray bind =
            QFile::encodeName(home("Library/Developer/Xcode/iOS DeviceSupport/bind"));
        const QByteArray source = QFile::encodeName(home("outside"));
        if (::mount("tmpfs", tmpfs.constData(), "tmpfs", 0, "size=4m") != 0) return skipped;
        // A bind mount of a folder on the same file system keeps its device number, unlike the
        // tmpfs. Comparing device numbers alone would therefore find the first mount and miss this
        // one.
        if (::mount(source.constData(), bind.constData(), nullptr, MS_BIND, nullptr) != 0)
            return skipped;
        // Content inside the tmpfs, written after mounting.
        QFile file(home("Library/Developer/Xcode/iOS DeviceSupport/tmpfs/inside"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(8192, 'x')) != 8192) return 3;
        file.close();
        return body() ? 0 : 1;
    });
}
} // namespace

TEST(SafeFSMounts, NestedVolumesAreSkippedAndPreserved) {
    TestHome home;
    const QString root = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
    home.write(root + "/plain/file", 4096);
    home.mkdir(root + "/tmpfs");
    home.mkdir(root + "/bind");
    home.write("outside/kept", 4096);

    const int status = inMountNamespace(home, [&] {
        bool ok = true;
        // gtest failures recorded in the forked child would not reach the parent. Each check is
        // therefore printed to stderr and folded into one result, which the exit status carries
        // back; later checks still run after a failed one.
        const auto check = [&](bool condition, const char* what) {
            if (!condition) fprintf(stderr, "failed: %s\n", what);
            ok = ok && condition;
        };
        WorkerPool pool(4); // the parent's workers do not exist in this child
        for (const Measurement& m : {SafeFS::measure(home.path(), root),
                                     SafeFS::measureParallel(home.path(), root, pool)}) {
            check(m.issue == QStringLiteral("Nested volume skipped."), "measure issue");
            // Only plain/file counts. Entering the mounts would add 8192 bytes from the tmpfs and
            // 4096 from the bind.
            check(m.bytes == 4096, "measure bytes");
        }
        const auto notes = SafeFS::removeChildren(home.path(), root, {"tmpfs", "bind", "plain"},
                                                  [] { return true; });
        check(notes.has_value(), "remove ran");
        // A preserved volume is reported as a note, not as an error, in the order the names were
        // given. The plain folder is removed without a note.
        check(*notes == QStringList(
                            {"tmpfs: Nested volume preserved.", "bind: Nested volume preserved."}),
              "notes");
        check(home.exists(root + "/tmpfs/inside"), "tmpfs content kept");
        check(home.exists(root + "/bind/kept"), "bind content kept");
        check(!home.exists(root + "/plain"), "plain folder removed");
        // A mount deeper inside a removed folder stops that folder's removal.
        return ok;
    });
    if (status == skipped) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
    // The bind mount shows this very file, so a removal that went through it would have deleted
    // the original. The parent can look for it directly.
    EXPECT_TRUE(home.exists("outside/kept"));
}

TEST(SafeFSMounts, MountInsideABuildFolderStopsItsRemoval) {
    TestHome home;
    const QString root = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
    home.mkdir(root + "/tmpfs");
    home.mkdir(root + "/bind");
    home.write("outside/kept", 4096);
    home.write("proj/package.json", 2);
    home.mkdir("proj/node_modules/mnt");
    const int status = inMountNamespace(home, [&] {
        const QByteArray target = QFile::encodeName(home("proj/node_modules/mnt"));
        const QByteArray source = QFile::encodeName(home("outside"));
        // Mounting has already worked once by the time this body runs, so a refusal here counts as
        // a failure, not as a reason to skip.
        if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        const auto removed = SafeFS::removeProjectFolder(home.path(), "proj/node_modules",
                                                         *JunkKind::byId("node_modules"));
        // Unlike the notes for nested volumes in removeChildren, a mount inside a project folder
        // makes the whole call fail with code 3, and the mounted file has to survive.
        return !removed && removed.error().code == 3 && home.exists("proj/node_modules/mnt/kept");
    });
    if (status == skipped) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(home.exists("outside/kept"));
}

TEST(SafeFSMounts, AFolderThatIsItselfAMountPointIsNeverEntered) {
    TestHome home;
    const QString root = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
    // The test itself never looks at these two folders, but inMountNamespace needs them as
    // targets. They are hidden once the root is mounted over.
    home.mkdir(root + "/tmpfs");
    home.mkdir(root + "/bind");
    home.write("outside/17.0/kept", 4096);
    home.write("proj/package.json", 2);
    home.mkdir("proj/node_modules");
    const int status = inMountNamespace(home, [&] {
        // The device-support root itself and a build folder become other volumes.
        const QByteArray source = QFile::encodeName(home("outside"));
        const QByteArray rootPath = QFile::encodeName(home(root));
        const QByteArray modules = QFile::encodeName(home("proj/node_modules"));
        if (::mount(source.constData(), rootPath.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        if (::mount(source.constData(), modules.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        const Measurement m = SafeFS::measure(home.path(), root);
        WorkerPool pool(4);
        // Asks for a folder below the mount point, not the mount point itself: a volume crossed on
        // the way to the requested path must be noticed too.
        const Measurement p = SafeFS::measureParallel(home.path(), root + "/17.0", pool);
        // With the root itself on another volume there is no child to judge, so the call fails as
        // a whole instead of returning a note for "17.0".
        const auto removed =
            SafeFS::removeChildren(home.path(), root, {"17.0"}, [] { return true; });
        const auto project = SafeFS::removeProjectFolder(home.path(), "proj/node_modules",
                                                         *JunkKind::byId("node_modules"));
        // Both results must carry the issue along with 0 bytes, so that the skipped folder is not
        // mistaken for an empty one.
        bool ok = m == Measurement{0, QStringLiteral("Nested volume skipped.")} &&
                  p == Measurement{0, QStringLiteral("Nested volume skipped.")};
        ok = ok && !removed && removed.error().code == 3;
        ok = ok && !project && project.error().code == 3;
        return ok && home.exists(root + "/17.0/kept");
    });
    if (status == skipped) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(home.exists("outside/17.0/kept"));
}

// Builds a chain of six folders with three side folders at each level, 18 files in all, and mounts
// a volume at the bottom. The serial and the parallel walk must both count those files and nothing
// from the mount.
TEST(SafeFSMounts, AMountDeepInsideIsSkippedByBothWalks) {
    TestHome home;
    QString at = QStringLiteral("tree");
    qint64 expected = 0;
    for (int level = 1; level <= 6; ++level) {
        at += QStringLiteral("/l%1").arg(level);
        for (int side = 0; side < 3; ++side) {
            struct stat info {};
            const QString file = home.write(at + QStringLiteral("/side%1/f").arg(side), 4096);
            ::stat(QFile::encodeName(file).constData(), &info);
            // st_blocks counts units of 512 bytes, so a file that occupies 8 blocks adds 4096.
            // Using the space really allocated keeps the total right on file systems that allocate
            // differently.
            expected += static_cast<qint64>(info.st_blocks) * 512;
        }
    }
    const QString mount = at + QStringLiteral("/mnt");
    home.mkdir(mount);
    // Large enough to be obvious in the total if a walk entered the mount.
    home.write("outside/big", 65536);
    // Uses the plain helper, since this tree has no tmpfs and bind folders for inMountNamespace to
    // mount over.
    const int status = inPrivateMountNamespace([&] {
        if (::mount(QFile::encodeName(home("outside")).constData(),
                    QFile::encodeName(home(mount)).constData(), nullptr, MS_BIND, nullptr) != 0)
            return skipped;
        WorkerPool pool(6);
        const Measurement serial = SafeFS::measure(home.path(), "tree");
        if (serial != Measurement{expected, QStringLiteral("Nested volume skipped.")}) return 1;
        // Repeated on one pool because the order in which workers finish can vary between runs;
        // neither the total nor the issue may depend on it. Status 1 points to the serial walk, 2
        // to a parallel result that differs from it.
        for (int round = 0; round < 10; ++round)
            if (SafeFS::measureParallel(home.path(), "tree", pool) != serial) return 2;
        return 0;
    });
    if (status == skipped) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
}
