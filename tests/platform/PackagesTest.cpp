/*
 * Checks the lookup of installed files in a dpkg info folder built below a temporary root. Lists
 * name the package that holds a path, and the md5sums file beside a list may add a checksum. The
 * fixtures mix good entries with ones to be passed over, and a single find() call is compared with
 * the full expected result.
 */
#include "platform/Packages.h"

#include "TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
const QByteArray sumA = "0123456789abcdef0123456789abcdef";
const QByteArray sumB = "fedcba9876543210fedcba9876543210";
} // namespace

TEST(PackageDatabase, FindsThePackageAndChecksumOfEachListedFile) {
    TestHome root;
    const QString info = "var/lib/dpkg/info/";
    root.writeText(info + "alpha:amd64.list", "/.\n/usr\n/usr/bin\n/usr/bin/shared\n/usr/bin/a\n");
    // For usr/bin/shared the line without a checksum is passed over, the upper-case sum is
    // reported in lower case, and the later sumB does not replace it.
    root.writeText(info + "alpha:amd64.md5sums", sumA +
                                                     "  usr/bin/a\n"
                                                     "not a checksum  usr/bin/shared\n" +
                                                     sumA.toUpper() + "  usr/bin/shared\n" + sumB +
                                                     " usr/bin/shared\n");
    // A later package listing the same file does not take it over.
    root.writeText(info + "beta.list", "/usr/bin/shared\n/usr/bin/b\n/usr/sbin/b\n");
    root.writeText(info + "beta.md5sums", sumB + "  usr/bin/shared\n" + sumB + "  usr/sbin/b\n");
    // Lists the database cannot read quickly are left out.
    ::mkfifo(QFile::encodeName(root(info + "0-stuck.list")).constData(), 0644);
    QFile huge(root.writeText(info + "1-huge.list", "/usr/bin/b\n"));
    // One byte over the limit is enough to have the list left out; if it were read, it would
    // compete with beta for /usr/bin/b.
    ASSERT_TRUE(huge.resize(Platform::PackageDatabase::listLimit + 1)); // sparse
    root.writeText(info + "gamma.conffiles", "/usr/bin/c\n");

    const auto found = Platform::PackageDatabase(root.path())
                           .find({"/usr/bin/a", "/usr/bin/shared", "/usr/bin/b", "/usr/sbin/b",
                                  "/usr/bin/c", "usr/bin/a", "/usr/bin"});
    const struct {
        const char* path;
        const char* package;
        std::optional<QByteArray> md5;
    } cases[] = {
        {"/usr/bin/a", "alpha", sumA},        {"/usr/bin/shared", "alpha", sumA},
        {"/usr/bin/b", "beta", std::nullopt}, {"/usr/sbin/b", "beta", sumB},
        {"/usr/bin", "alpha", std::nullopt},
    };
    // Seven paths are asked for and five found: /usr/bin/c is in no list, and usr/bin/a lacks the
    // leading slash.
    EXPECT_EQ(found.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(found.contains(c.path));
        EXPECT_EQ(found.value(c.path).package, c.package);
        EXPECT_EQ(found.value(c.path).md5, c.md5);
    }

    EXPECT_TRUE(Platform::PackageDatabase(root("missing")).find({"/usr/bin/a"}).isEmpty());
    EXPECT_EQ(Platform::PackageDatabase("/").infoFolder(), "/var/lib/dpkg/info");
}
