#include "core/SystemInfo.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {
CommandResult sh(const QString& script, double timeout = 10,
                 const std::optional<Environment>& env = std::nullopt) {
    return SystemInfo::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeout, env);
}

// Running (not ended, not a zombie waiting for its new parent to reap it). A killed process
// needs a moment to die, so this looks again for up to a second.
bool processAlive(pid_t pid) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size()) return false;
        const char state = line.at(close + 2);
        if (state == 'Z' || state == 'X') return false;
        ::usleep(50'000);
    }
    return true;
}
} // namespace

TEST(CommandRunner, MergesOutputAndErrorInArrivalOrder) {
    const CommandResult result =
        sh(QStringLiteral("echo one; sleep 0.1; echo two >&2; sleep 0.1; echo three"));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, QStringLiteral("one\ntwo\nthree\n"));
}

TEST(CommandRunner, ReportsExitStatus) {
    const CommandResult result = sh(QStringLiteral("exit 3"));
    EXPECT_EQ(result.status, 3);
    EXPECT_TRUE(result.failed());
}

TEST(CommandRunner, CapsOutputOfAChattyCommand) {
    const CommandResult result =
        sh(QStringLiteral("head -c 10000000 /dev/zero | tr '\\0' 'a'"), 30);
    EXPECT_EQ(result.status, 0);
    // Kept below the cap plus at most one read chunk, and far below what was written.
    EXPECT_GE(result.output.size(), SystemInfo::outputCap);
    EXPECT_LT(result.output.size(), SystemInfo::outputCap + 70'000);
}

TEST(CommandRunner, ReplacesTheEnvironmentOnlyWhenGiven) {
    qputenv("VELTRY_TEST_MARKER", "inherited");
    const CommandResult inherited = SystemInfo::run(QStringLiteral("/usr/bin/env"), {}, 10);
    EXPECT_TRUE(inherited.output.contains(QStringLiteral("VELTRY_TEST_MARKER=inherited")));

    const CommandResult replaced =
        SystemInfo::run(QStringLiteral("/usr/bin/env"), {}, 10, Environment{{"ONLY", "this"}});
    EXPECT_EQ(replaced.output, QStringLiteral("ONLY=this\n"));
    qunsetenv("VELTRY_TEST_MARKER");
}

TEST(CommandRunner, RunsInTheGivenFolderWithNullInput) {
    TestHome home;
    const CommandResult where = SystemInfo::runIn(home.path(), QStringLiteral("/bin/pwd"), {}, 10);
    EXPECT_EQ(where.output.trimmed(), home.path());
    // cat reading the null device ends at once with nothing.
    const CommandResult input = SystemInfo::run(QStringLiteral("/bin/cat"), {}, 5);
    EXPECT_EQ(input.status, 0);
    EXPECT_FALSE(input.timedOut);
    EXPECT_EQ(input.output, QString());
}

TEST(CommandRunner, LaunchFailureGivesMinusOneWithTheReason) {
    for (const char* exe : {"/nonexistent/tool", "relative/tool"}) {
        const CommandResult result = SystemInfo::run(QString::fromLatin1(exe), {}, 5);
        EXPECT_EQ(result.status, -1) << exe;
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(result.output.contains(QStringLiteral("No such file or directory")))
            << result.output.toStdString();
    }
}

TEST(CommandRunner, InvalidUtf8IsRepaired) {
    const CommandResult result = sh(QStringLiteral("printf 'a\\377b'"));
    EXPECT_EQ(result.output, QStringLiteral("a\uFFFDb"));
}

TEST(CommandRunner, TimeOutBoundsTheWholeCall) {
    TestHome home;
    struct Case {
        const char* name;
        QString script;
    };
    // Each writes the pids it starts, so the test can check nothing outlived the call.
    const QString pids = home(QStringLiteral("pids"));
    const Case cases[] = {
        {"plain sleep", QStringLiteral("echo $$ > %1; echo started; sleep 30").arg(pids)},
        {"ignores SIGTERM",
         QStringLiteral("trap '' TERM; echo $$ > %1; echo started; while :; do sleep 1; done")
             .arg(pids)},
        {"background child holds the pipe",
         QStringLiteral("sleep 30 & echo $! > %1; echo $$ >> %1; echo started; wait").arg(pids)},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const CommandResult result = sh(c.script, 0.5);
        const qint64 elapsed = timer.elapsed();
        EXPECT_TRUE(result.timedOut) << c.name;
        EXPECT_TRUE(result.output.startsWith(QStringLiteral("started"))) << c.name;
        EXPECT_LT(elapsed, 4500) << c.name;
        QFile file(pids);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            EXPECT_FALSE(processAlive(line.trimmed().toInt())) << c.name << " pid " << line.data();
        }
    }
}

TEST(CommandRunner, WritersThatKeepAnEnlargedPipeFullCannotHoldTheCall) {
    struct Case {
        const char* name;
        int writers;
        bool stays; // the command itself waits past its time-out
        bool ignoreTerm;
    };
    const Case cases[] = {
        {"two writers, command stays", 2, true, true},
        {"eight writers, command stays", 8, true, false},
        {"two writers, command leaves", 2, false, true},
        {"eight writers, command leaves", 8, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const QString pids = home(QStringLiteral("pids"));
        QStringList arguments{QString::number(c.writers), pids,
                              QLatin1String(c.stays ? "stay" : "leave")};
        if (c.ignoreTerm) arguments.append(QStringLiteral("ignore-term"));
        // A command that leaves at once is given all the time in the world: its writers alone
        // must not hold the call.
        const double timeout = c.stays ? 2 : 60;
        QElapsedTimer timer;
        timer.start();
        const CommandResult result =
            SystemInfo::run(QStringLiteral(VELTRY_PIPE_FILLER), arguments, timeout);
        const qint64 elapsed = timer.elapsed();

        EXPECT_EQ(result.timedOut, c.stays);
        if (!c.stays) {
            EXPECT_EQ(result.status, 0);
        }
        // The time-out, the grace after SIGTERM and the last read of the pipe, with room to spare.
        EXPECT_LT(elapsed, (c.stays ? 2000 : 0) + 1500 + 1000 + 2500);
        EXPECT_LT(result.output.size(), SystemInfo::outputCap + 70'000);
        EXPECT_GT(result.output.size(), 0);

        QFile file(pids);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        EXPECT_GE(lines.size(), 1);
        for (const QByteArray& line : lines)
            EXPECT_FALSE(processAlive(line.trimmed().toInt())) << "pid " << line.data();
    }
}

TEST(CommandRunner, HelpersThatOutliveAFinishedCommandAreEndedWithIt) {
    TestHome home;
    const QString pids = home(QStringLiteral("pids"));
    struct Case {
        const char* name;
        QString script;
    };
    const Case cases[] = {
        {"holds the pipe", QStringLiteral("(sleep 20 & echo $! > %1); echo done").arg(pids)},
        {"closed its output",
         QStringLiteral("(sleep 20 >/dev/null 2>&1 & echo $! > %1); echo done").arg(pids)},
        {"ignores SIGTERM",
         QStringLiteral("(trap '' TERM; sleep 20 & echo $! > %1); echo done").arg(pids)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const CommandResult result = sh(c.script, 60);
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.output, QStringLiteral("done\n"));
        EXPECT_LT(timer.elapsed(), 4000);
        QFile file(pids);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(processAlive(file.readAll().trimmed().toInt()));
    }
}

TEST(CommandRunner, ZeroTimeOutEndsACommandThatIsStillRunning) {
    const CommandResult result = sh(QStringLiteral("sleep 5"), 0);
    EXPECT_TRUE(result.timedOut);
}

TEST(CommandRunner, AtTheEndOfTheProcessRunningAndLaterCommandsEndAtOnce) {
    TestHome home;
    const QString started = home(QStringLiteral("started"));
    // In a child: the end cannot be taken back.
    const int status = inChild([&] {
        CommandResult running;
        std::thread caller([&] {
            running = sh(QStringLiteral("echo started; : > %1; sleep 30").arg(started), 60);
        });
        while (!QFileInfo::exists(started))
            std::this_thread::yield();
        QElapsedTimer timer;
        timer.start();
        SystemInfo::endCommands();
        caller.join();
        if (!running.timedOut || !running.output.startsWith(QStringLiteral("started"))) return 1;
        if (timer.elapsed() > 4500) return 2;
        const CommandResult later = sh(QStringLiteral("sleep 30"), 60);
        if (!later.timedOut || timer.elapsed() > 9000) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(Blocked, Table) {
    struct Case {
        const char* name;
        QStringList names;
        std::optional<QStringList> processes;
        std::optional<QString> expected;
    };
    const QString tail = QStringLiteral(". Quit these apps and scan again.");
    const Case cases[] = {
        {"no process list",
         {"xcode"},
         std::nullopt,
         QStringLiteral("Process check unavailable; skipped")},
        {"no names", {}, QStringList{"/usr/bin/xcode"}, std::nullopt},
        {"nothing matches", {"xcode"}, QStringList{"/usr/bin/bash", "/sbin/init"}, std::nullopt},
        {"full path matches",
         {"xcode"},
         QStringList{"/applications/xcode.app/contents/macos/xcode"},
         QStringLiteral("In use: xcode") + tail},
        {"prefix is not a match", {"xcode"}, QStringList{"/usr/bin/xcodebuild"}, std::nullopt},
        {"exact other name",
         {"xcodebuild"},
         QStringList{"/usr/bin/xcodebuild"},
         QStringLiteral("In use: xcodebuild") + tail},
        {"name followed by a blank",
         {"google chrome"},
         QStringList{"/opt/chrome/google chrome renderer"},
         QStringLiteral("In use: google chrome renderer") + tail},
        {"sorted",
         {"xcode", "simulator"},
         QStringList{"/a/xcode", "/b/simulator"},
         QStringLiteral("In use: simulator, xcode") + tail},
        {"repeats removed, three kept",
         {"a", "b", "c", "d"},
         QStringList{"/x/b", "/x/a", "/x/d", "/x/c", "/y/a"},
         QStringLiteral("In use: a, b, c") + tail},
        {"bare names from the short form",
         {"pnpm"},
         QStringList{"pnpm"},
         QStringLiteral("In use: pnpm") + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfo::blocked(c.names, c.processes), c.expected) << c.name;
}

TEST(SystemFacts, ProcessListHoldsThisProcess) {
    const auto list = SystemInfo::processes();
    ASSERT_TRUE(list.has_value());
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(list->contains(QString::fromUtf8(exe, n).toLower()));
}

TEST(SystemFacts, DiskFiguresOfAnExistingAndAMissingFolder) {
    const DiskStatus here = SystemInfo::diskAt(QDir::tempPath());
    EXPECT_GT(here.total, 0);
    EXPECT_GE(here.available, here.free);
    const DiskStatus missing = SystemInfo::diskAt(QStringLiteral("/nonexistent/folder"));
    EXPECT_EQ(missing, DiskStatus{});
}

TEST(ToolEnvironment, SearchListThenInheritedPath) {
    const QString home = QStringLiteral("/home/u");
    const QString fixed = QStringLiteral(
        "/opt/homebrew/bin:/usr/local/bin:/home/u/Library/pnpm:/home/u/.local/share/pnpm:"
        "/home/u/.volta/bin:/home/u/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    const Environment none = SystemInfo::toolEnvironment(home, {{"LANG", "C"}});
    EXPECT_EQ(none.value("PATH"), fixed);
    EXPECT_EQ(none.value("HOME"), home);
    EXPECT_EQ(none.value("LANG"), QStringLiteral("C"));
    const Environment some =
        SystemInfo::toolEnvironment(home, {{"PATH", "/x::/usr/bin:"}, {"HOME", "/elsewhere"}});
    EXPECT_EQ(some.value("PATH"), fixed + QStringLiteral(":/x:/usr/bin"));
    EXPECT_EQ(some.value("HOME"), home);
}

TEST(FindTool, SearchPathThenNodeVersionsInPlainTextOrder) {
    TestHome home;
    const auto makeTool = [&](const QString& relative) {
        QFile::setPermissions(home.writeText(relative, "#!/bin/sh\n"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const Environment env{{"PATH", home("bin") + QStringLiteral(":") + home("other")}};
    EXPECT_EQ(SystemInfo::findTool("tool", env, home.path()), std::nullopt);

    for (const char* v : {"v18.19.0", "v20.11.0", "v8.17.0"})
        makeTool(QStringLiteral(".nvm/versions/node/%1/bin/tool").arg(QLatin1String(v)));
    EXPECT_EQ(SystemInfo::findTool("tool", env, home.path()),
              home(".nvm/versions/node/v8.17.0/bin/tool"));

    // A folder of the name and a file without execute permission are not tools.
    home.mkdir("bin/tool");
    home.writeText("other/tool", "not executable");
    EXPECT_EQ(SystemInfo::findTool("tool", env, home.path()),
              home(".nvm/versions/node/v8.17.0/bin/tool"));

    makeTool("other/tool2");
    EXPECT_EQ(SystemInfo::findTool("tool2", env, home.path()), home("other/tool2"));
}
