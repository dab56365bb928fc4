/*
 * Checks how the text of the kernel's mount table becomes a list of sources and mount points.
 * Fixed lines go through the parser first, covering octal escapes, incomplete lines and order. The
 * last test makes a real tmpfs mount and reads it back through the live table, so the kernel's own
 * escaping is tested together with the decoding.
 */
#include "platform/Mounts.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using Platform::MountedFileSystem;

TEST(MountTable, DecodesTheKernelsEscapes) {
    struct Case {
        const char* line;
        const char* source;
        const char* mountPoint;
    };
    // The doubled backslashes are C++ escapes: "\\040" is the four characters \040 in the table.
    // Octal 040 is 32, a blank, and octal 134 is 92, a backslash. \400 would be 256, too large for
    // one byte, so it stays as written.
    const Case cases[] = {
        {"/dev/sda1 / ext4 rw,relatime 0 0", "/dev/sda1", "/"},
        {"tm\\040src\\043x\\134y /mnt/a\\040b#c\\134d tmpfs rw 0 0", "tm src#x\\y",
         "/mnt/a b#c\\d"},
        {"src /mnt/tab\\011and\\012line tmpfs rw 0 0", "src", "/mnt/tab\tand\nline"},
        // A decoded backslash is never decoded again: the name really is "\040".
        {"src /mnt/\\134040 tmpfs rw 0 0", "src", "/mnt/\\040"},
        // Not an escape: too short, not octal, or beyond one byte.
        {"src /mnt/\\04 tmpfs rw 0 0", "src", "/mnt/\\04"},
        {"src /mnt/\\089 tmpfs rw 0 0", "src", "/mnt/\\089"},
        {"src /mnt/\\400x tmpfs rw 0 0", "src", "/mnt/\\400x"},
        {"src /mnt/end\\ tmpfs rw 0 0", "src", "/mnt/end\\"},
        // UTF-8 names, and a byte that is not UTF-8 replaced.
        {"src /mnt/caf\\303\\251 tmpfs rw 0 0", "src", "/mnt/café"},
        {"src /mnt/bad\\377 tmpfs rw 0 0", "src", "/mnt/bad\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QList<MountedFileSystem> table = Platform::parseMountTable(QByteArray(c.line) + '\n');
        // Stops here on a wrong count, because front() needs a list that is not empty.
        ASSERT_EQ(table.size(), 1);
        EXPECT_EQ(table.front().source, QString::fromUtf8(c.source));
        EXPECT_EQ(table.front().mountPoint, QString::fromUtf8(c.mountPoint));
    }
}

TEST(MountTable, KeepsOrderAndSkipsIncompleteLines) {
    const QByteArray table = "proc /proc proc rw 0 0\n"
                             "\n"
                             "lonely\n"
                             "sysfs /sys sysfs rw 0 0\n"
                             "last /mnt/no-newline tmpfs rw 0 0";
    // The empty line and the one with a single word give no entry, but a last line without a
    // newline still counts.
    const QList<MountedFileSystem> expected{
        {"proc", "/proc"}, {"sysfs", "/sys"}, {"last", "/mnt/no-newline"}};
    EXPECT_EQ(Platform::parseMountTable(table), expected);
}

// A real mount with awkward names, made in a private mount namespace of a child process so the
// machine's table is never touched.
TEST(MountTable, ReadsAMountOfThisProcess) {
    if (!runningAsRoot()) GTEST_SKIP() << "mounting needs root";
    TestHome home;
    const QString point = home(QStringLiteral("a b#c\\d"));
    // The folder has to exist before something can be mounted on it.
    ASSERT_TRUE(QDir().mkpath(point));
    const QByteArray pointBytes = QFile::encodeName(point);

    const int status = inPrivateMountNamespace([&] {
        if (::mount("veltry src#x\\y", pointBytes.constData(), "tmpfs", 0, nullptr) != 0)
            return mountRefused;
        const auto table = Platform::mountedFileSystems();
        if (!table) return 2;
        // The names are passed to mount() unescaped, so finding them again needs every escape the
        // kernel added to be undone.
        const MountedFileSystem wanted{QStringLiteral("veltry src#x\\y"), point};
        return table->contains(wanted) ? 0 : 3;
    });
    if (status == mountRefused) GTEST_SKIP() << "mounting refused here";
    EXPECT_EQ(status, 0) << "2: table unreadable, 3: mount missing or misread";
}
