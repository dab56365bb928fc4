// Mounted volumes inside a cache folder. Each case runs in a forked child with a private mount
// namespace, so nothing is mounted for the rest of the system; without the right to mount, the
// test is skipped.
#include "cleanup/CleanupEngine.h"

#include <QDir>
#include <QFile>

#include "Isolation.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int skipped = mountRefused;
const QString cachePath = QStringLiteral(".npm/_cacache");

Target npmTarget() {
    for (const Target& target : Catalog::targets())
        if (target.id == QStringLiteral("npm")) return target;
    return {};
}

bool bindMount(const QString& source, const QString& target) {
    return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                   nullptr, MS_BIND, nullptr) == 0;
}

// Runs `body` in a child with its own mount table; `prepare` mounts what must be there from
// the start. Exit status 0 when the body holds, `skipped` when mounting is refused.
template <typename Prepare, typename Body> int inMountNamespace(Prepare prepare, Body body) {
    return inPrivateMountNamespace([&] {
        if (!prepare()) return skipped;
        return body() ? 0 : 1;
    });
}

struct Checker {
    bool ok = true;
    void operator()(bool condition, const char* what) {
        if (!condition) fprintf(stderr, "failed: %s\n", what);
        ok = ok && condition;
    }
};

CleanupEngine::Services quietServices(ProcessLister processes) {
    CleanupEngine::Services s;
    s.processes = std::move(processes);
    s.run = [](const QString&, const QStringList&, double, const std::optional<Environment>&) {
        return CommandResult{-1, QStringLiteral("no commands here"), false};
    };
    s.disk = [] { return DiskStatus{}; };
    s.toolEnvironment = [] { return Environment{}; };
    return s;
}
} // namespace

// A folder that holds a volume cannot be measured completely, so it is left as it is.
TEST(CleanupEngineMounts, AFolderHoldingAMountIsNotTouched) {
    TestHome home;
    home.write(cachePath + "/plain/file", 4096);
    home.mkdir(cachePath + "/bind");
    home.write("outside/kept", 4096);

    const int status = inMountNamespace(
        [&] { return bindMount(home("outside"), home(cachePath + "/bind")); },
        [&] {
            Checker check;
            const CleanupItem item = CleanupEngine(quietServices([] {
                                         return QStringList{};
                                     })).run(CleanAction::cache(npmTarget()), home.path());
            check(item.outcome == CleanupItem::Outcome::skipped, "skipped");
            check(item.bytes == 0, "no bytes");
            check(item.notes == QStringList{QStringLiteral("Nested volume skipped.")}, "note");
            check(home.exists(cachePath + "/plain/file"), "plain content kept");
            check(home.exists(cachePath + "/bind/kept"), "mounted content kept");
            return check.ok;
        });
    if (status == skipped) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(home.exists("outside/kept"));
}

// Volumes mounted after the folder was measured, while the cleanup runs: the removal stays on
// the cache folder's own volume, and everything else is still cleaned.
TEST(CleanupEngineMounts, VolumesMountedDuringTheCleanupArePreserved) {
    TestHome home;
    home.write(cachePath + "/index/a", 4096);
    home.write(cachePath + "/content/deep/b", 8192);
    home.mkdir(cachePath + "/late");
    home.write(cachePath + "/nested/before", 4096);
    home.mkdir(cachePath + "/nested/inner/mnt");
    home.write("canary/file", 4096);
    home.symlink(home("canary"), cachePath + "/link");
    home.write("outside/kept", 4096);
    home.write("other-outside/kept", 4096);

    const int status = inMountNamespace(
        [] { return true; },
        [&] {
            Checker check;
            const qint64 before = SafeFS::measure(home.path(), cachePath).bytes;
            bool mounted = false;
            // The first process check happens after the measurement, just before the first
            // removal: that is where the volumes appear.
            const ProcessLister lister = [&]() -> std::optional<QStringList> {
                if (!mounted) {
                    mounted = true;
                    check(bindMount(home("outside"), home(cachePath + "/late")), "mount late");
                    check(bindMount(home("other-outside"), home(cachePath + "/nested/inner/mnt")),
                          "mount nested");
                }
                return QStringList{};
            };
            const CleanupItem item = CleanupEngine(quietServices(lister))
                                         .run(CleanAction::cache(npmTarget()), home.path());
            const Measurement after = SafeFS::measure(home.path(), cachePath);

            check(item.outcome == CleanupItem::Outcome::partial, "partial");
            check(item.notes.contains(QStringLiteral("late: Nested volume preserved.")),
                  "late note");
            check(item.notes.contains(QStringLiteral("nested: Nested volume preserved.")),
                  "nested note");
            check(item.notes.last() == QStringLiteral("Nested volume skipped."), "after note");
            check(item.notes.size() == 3, "three notes");
            check(item.bytes == before - after.bytes && item.bytes > 0, "bytes");
            check(QFileInfo(home(cachePath)).isDir(), "folder kept");
            check(!home.exists(cachePath + "/index") && !home.exists(cachePath + "/content") &&
                      !home.exists(cachePath + "/link"),
                  "other entries removed");
            check(home.exists(cachePath + "/late/kept"), "late mount content kept");
            check(home.exists(cachePath + "/nested/inner/mnt/kept"), "nested mount content kept");
            check(home.exists("canary/file"), "canary kept");
            if (!check.ok) fprintf(stderr, "notes: %s\n", qPrintable(item.notes.join(" | ")));
            return check.ok;
        });
    if (status == skipped) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(home.exists("outside/kept"));
    EXPECT_TRUE(home.exists("other-outside/kept"));
}
