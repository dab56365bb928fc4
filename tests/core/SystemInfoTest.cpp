/*
 * Runs real shell scripts, small programs and a pipe-filling helper through SystemInfo::run and
 * runIn, then checks the result, the time taken and, through /proc, whether the processes they
 * started are gone. Scripts that start helpers write their pids to a file in a temporary home, and
 * that file is how a test knows whom to look for once the call has returned. Tests that call
 * endCommands do so inside inChild, because its effect lasts for the rest of the process. The
 * tests at the end cover the app-in-use message, the process list, disk figures, the tool
 * environment and the tool search.
 */
#include "core/SystemInfo.h"

#include "Isolation.h"
#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {
// Without env the command inherits this process's environment; an Environment passed here replaces
// it. The time-out is in seconds.
CommandResult sh(const QString& script, double timeout = 10,
                 const std::optional<Environment>& env = std::nullopt) {
    return SystemInfo::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeout, env);
}

// Running (not ended, not a zombie waiting for its new parent to reap it). A killed process
// needs a moment to die, so this looks again for up to a second.
bool processAlive(pid_t pid) {
    // Twenty looks 50 ms apart make the second. The first look that finds the process gone returns
    // at once, so only a process that stays alive costs the full wait.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that has been reaped has no /proc entry, so a failed open means it is gone.
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        // The command name stands in parentheses and may itself hold blanks or a ')', so the last
        // ')' is the one that ends it. In "42 (a) b) S 1" the state S is two places after it.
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
    // The pauses make the three writes arrive apart. A runner that collected the two streams one
    // after the other would give one, three, two.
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
    // tr turns each zero byte into one letter, so the size of the result in characters can be
    // compared with the cap. Status 0 also shows that tr could write to its end: the runner has to
    // go on reading and dropping what is over the cap, or the writer would block on a full pipe.
    const CommandResult result =
        sh(QStringLiteral("head -c 10000000 /dev/zero | tr '\\0' 'a'"), 30);
    EXPECT_EQ(result.status, 0);
    // Kept below the cap plus at most one read chunk, and far below what was written.
    EXPECT_GE(result.output.size(), SystemInfo::outputCap);
    EXPECT_LT(result.output.size(), SystemInfo::outputCap + 70'000);
}

TEST(CommandRunner, ReplacesTheEnvironmentOnlyWhenGiven) {
    // This changes the environment of the test process itself, so it is undone at the end of the
    // test. The checks in between are EXPECTs, which let the test reach that line even when they
    // fail.
    qputenv("VELTRY_TEST_MARKER", "inherited");
    const CommandResult inherited = SystemInfo::run(QStringLiteral("/usr/bin/env"), {}, 10);
    EXPECT_TRUE(inherited.output.contains(QStringLiteral("VELTRY_TEST_MARKER=inherited")));

    const CommandResult replaced =
        SystemInfo::run(QStringLiteral("/usr/bin/env"), {}, 10, Environment{{"ONLY", "this"}});
    // Besides what was given, only the command's own mark.
    QStringList lines = replaced.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // removeIf returns how many lines it took out, so one step counts the marks and leaves the
    // rest for the exact comparison below.
    const qsizetype marks = lines.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("VELTRY_COMMAND=")); });
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(lines, QStringList{QStringLiteral("ONLY=this")});
    qunsetenv("VELTRY_TEST_MARKER");
}

TEST(CommandRunner, EachCommandCarriesAMarkOfItsOwn) {
    // Lets a shell print the variable as the command sees it; trimmed() takes off the newline that
    // echo adds.
    const auto markOf = [](const std::optional<Environment>& environment) {
        const CommandResult result = SystemInfo::run(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $VELTRY_COMMAND")},
            10, environment);
        return result.output.trimmed();
    };
    // A mark this process was given itself is never handed on in place of the command's own.
    qputenv("VELTRY_COMMAND", "inherited");
    const QString first = markOf(std::nullopt);
    const QString second = markOf(std::nullopt);
    // A value the caller asks for by name gives way to the command's own mark as well.
    const QString given = markOf(Environment{{"VELTRY_COMMAND", "given"}, {"PATH", "/bin"}});
    qunsetenv("VELTRY_COMMAND");
    for (const QString& mark : {first, second, given}) {
        EXPECT_FALSE(mark.isEmpty());
        EXPECT_NE(mark, QStringLiteral("inherited"));
        EXPECT_NE(mark, QStringLiteral("given"));
    }
    // Both calls had the same environment, so a difference shows that the mark belongs to the call
    // and not to the process.
    EXPECT_NE(first, second);
    EXPECT_NE(second, given);
}

TEST(CommandRunner, RunsInTheGivenFolderWithNullInput) {
    TestHome home;
    // /bin/pwd prints the folder with symbolic links resolved, so the comparison needs home.path()
    // to be free of them.
    const CommandResult where = SystemInfo::runIn(home.path(), QStringLiteral("/bin/pwd"), {}, 10);
    EXPECT_EQ(where.output.trimmed(), home.path());
    // cat reading the null device ends at once with nothing.
    const CommandResult input = SystemInfo::run(QStringLiteral("/bin/cat"), {}, 5);
    EXPECT_EQ(input.status, 0);
    EXPECT_FALSE(input.timedOut);
    // An empty and a null QString compare equal, so this accepts either.
    EXPECT_EQ(input.output, QString());
}

TEST(CommandRunner, LaunchFailureGivesMinusOneWithTheReason) {
    // A missing absolute path and a relative one must fail alike. The reason comes back in output,
    // and -1 cannot be mistaken for an exit status, which lies between 0 and 255.
    for (const char* exe : {"/nonexistent/tool", "relative/tool"}) {
        const CommandResult result = SystemInfo::run(QString::fromLatin1(exe), {}, 5);
        EXPECT_EQ(result.status, -1) << exe;
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(result.output.contains(QStringLiteral("No such file or directory")))
            << result.output.toStdString();
    }
}

TEST(CommandRunner, InvalidUtf8IsRepaired) {
    // printf reads \377 as octal for the byte 0xFF, which never occurs in UTF-8. That one byte
    // becomes one replacement character and its neighbours stay.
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
    // $$ is the pid of the shell and $! that of its last background child. The first write of each
    // script uses >, which replaces the pids of the case before, as all cases share one file. In
    // the third case the child holds a copy of the pipe's write end, so ending the shell alone
    // would not bring the end of output.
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
        // This is the half second of the time-out plus four seconds for ending the processes, well
        // below the 30 seconds that waiting for the sleeps would take.
        EXPECT_LT(elapsed, 4500) << c.name;
        QFile file(pids);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The newline after the last pid leaves an empty piece behind the split, which would
            // turn into pid 0.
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
    // The cases cover both ways out of the call, the time-out and the command's own exit, each
    // with few and with many writers. SIGTERM is ignored only in the cases with two writers.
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
        // The filler takes the number of writers, the file for the pids and whether to stay or
        // leave, with ignore-term as an optional fourth argument.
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

        // Writers that go on after the command has left must not turn its normal exit into a
        // time-out.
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
        // Trimming before the split drops the last newline, so no empty piece needs skipping here.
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
    // The subshell in parentheses exits at once and leaves its sleep without a parent in the
    // script. The first sleep keeps the pipe open, so the end of output would not come for 20
    // seconds. The second has let go of the pipe, so the output ends while a helper still runs.
    // The third inherits the ignored SIGTERM, since ignored signals stay ignored across exec.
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
        // The bound is well below the 20 seconds of the sleeps, so waiting for a helper to finish
        // by itself would fail here.
        EXPECT_LT(timer.elapsed(), 4000);
        QFile file(pids);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(processAlive(file.readAll().trimmed().toInt()));
    }
}

namespace {
// Pids a script wrote, one a line, once all of them are there.
QList<pid_t> writtenPids(const QString& file, int count) {
    // Looks 200 times, 10 ms apart, for about two seconds in all. A file that is missing or still
    // holds too few pids counts as not ready.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            QList<pid_t> pids;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty()) pids.append(line.trimmed().toInt());
            if (pids.size() >= count) return pids;
        }
        ::usleep(10'000);
    }
    // Running out of time gives an empty list and not a partial one, so callers have to check for
    // it before they loop over the pids.
    return {};
}

// Children of this process that ended and were never reaped.
int zombieChildren() {
    int zombies = 0;
    // Names that are not pids are not filtered out here; they drop out below, when their stat file
    // cannot be read or does not fit.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        // The listing includes ".", and /proc/./stat is the system-wide file, which has no process
        // name in parentheses.
        if (close < 0) continue;
        // The fields after the name begin with the state and the parent's pid: "77 (sh) Z 50 ..."
        // gives "Z" and "50", which counts only if this process is 50.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) == "Z" && fields.at(1).toInt() == ::getpid())
            ++zombies;
    }
    return zombies;
}

// Ways a helper leaves its command's process group behind; each writes the pid to be ended to
// the file named by $1 and keeps running.
struct Escape {
    const char* name;
    const char* script;
};
// Each script ends in & so that the command itself can go on. Where exec is used, sleep takes over
// the pid that was just written. In the last script, env -i strips the command's mark from the
// sleep, and the pid written is that of the sleep, while its parent shell keeps the mark and waits
// for it.
const Escape escapes[] = {
    {"setsid", "setsid sh -c 'echo $$ >> \"$1\"; exec sleep 30' sh \"$1\" &"},
    {"setpgid", "perl -e 'setpgrp(0, 0); open(F, \">>\", $ARGV[0]); print F \"$$\\n\"; "
                "close(F); sleep 30' \"$1\" &"},
    {"double fork plus setsid",
     "( ( setsid sh -c 'echo $$ >> \"$1\"; exec sleep 30' sh \"$1\" & ) & )"},
    {"ignores SIGTERM",
     "setsid sh -c 'trap \"\" TERM; echo $$ >> \"$1\"; while :; do sleep 1; done' sh \"$1\" &"},
    {"a child started with a cleaned environment",
     "setsid sh -c 'env -i /bin/sleep 30 & echo $! >> \"$1\"; wait' sh \"$1\" &"},
};

// The loop waits until the file is not empty, and the scripts append to it. A caller that checks
// the pids therefore needs a new file for each run, or the loop would pass at once on an old pid.
CommandResult escaping(const Escape& escape, const QString& pids, const QString& then,
                       double timeout) {
    // The command goes on once its helper has written its pid.
    const QString script = QString::fromUtf8(escape.script) +
                           QStringLiteral("\nwhile [ ! -s \"$1\" ]; do sleep 0.01; done\n") + then;
    // After -c and the script, sh takes the next argument as $0 and the one after it as $1. The
    // extra "sh" fills $0 so that the file name arrives as $1.
    return SystemInfo::run(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), script, QStringLiteral("sh"), pids}, timeout);
}
} // namespace

TEST(CommandRunner, HelpersThatLeftTheGroupAreEndedWhenTheCommandEndsOrTimesOut) {
    struct Ending {
        const char* name;
        QString then; // what the command does once its helper runs
        double timeout;
        // Also decides whether the time-out counts towards the time allowed below: 1.5 seconds
        // give 7500 ms, while a command that ends by itself gets 6000 ms whatever its time-out.
        bool timedOut;
    };
    const Ending endings[] = {
        {"the command ends", QStringLiteral("echo done"), 60, false},
        {"the command times out", QStringLiteral("echo done; sleep 30"), 1.5, true},
    };
    for (const Ending& ending : endings) {
        for (const Escape& escape : escapes) {
            SCOPED_TRACE(std::string(ending.name) + ", " + escape.name);
            TestHome home;
            const QString pids = home(QStringLiteral("pids"));
            QElapsedTimer timer;
            timer.start();
            const CommandResult result = escaping(escape, pids, ending.then, ending.timeout);
            EXPECT_EQ(result.timedOut, ending.timedOut);
            EXPECT_TRUE(result.output.startsWith(QStringLiteral("done"))) << result.output.toStdString();
            // Its time-out, the grace after SIGTERM and the kill, with room to spare.
            EXPECT_LT(timer.elapsed(), ending.timeout * 1000 * ending.timedOut + 6000);
            const QList<pid_t> helpers = writtenPids(pids, 1);
            // Without this an empty list would skip the loop below and pass without having checked
            // a helper.
            ASSERT_FALSE(helpers.isEmpty());
            for (const pid_t helper : helpers)
                EXPECT_FALSE(processAlive(helper)) << "pid " << helper;
        }
    }
    // Checked once after all ten runs, so a child that one of them ended but did not reap shows up
    // here.
    EXPECT_EQ(zombieChildren(), 0);
}

TEST(CommandRunner, AtTheEndOfTheProcessHelpersThatLeftTheGroupEndToo) {
    for (const Escape& escape : escapes) {
        SCOPED_TRACE(escape.name);
        TestHome home;
        const QString pids = home(QStringLiteral("pids"));
        // The lambda's result comes back as the status: 1 means the helper never reported or the
        // call did not count as timed out, 2 that a helper survived, 0 that all went well.
        const int status = inChild([&] {
            CommandResult running;
            // The thread writes running and the main thread reads it only after join(), so no lock
            // is needed.
            std::thread caller([&] { running = escaping(escape, pids, QStringLiteral("sleep 30"), 60);
            });
            // endCommands() must come after the helper has left its group and written its pid, or
            // there would be nothing to look for.
            const QList<pid_t> helpers = writtenPids(pids, 1);
            SystemInfo::endCommands();
            caller.join();
            if (helpers.isEmpty() || !running.timedOut) return 1;
            for (const pid_t helper : helpers)
                if (processAlive(helper)) return 2;
            return 0;
        });
        EXPECT_EQ(status, 0);
    }
}

TEST(CommandRunner, WhatTheCommandDidNotStartIsNeverSignalled) {
    // Started beside the commands, as the desktop starts what it opens for the program: one
    // plain, one that even carries a mark of its own, one in a session of its own.
    QProcess plain, marked, session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A variable of the right name with a foreign value must not be enough to make a process a
    // target.
    environment.insert(QStringLiteral("VELTRY_COMMAND"), QStringLiteral("someone-else"));
    marked.setProcessEnvironment(environment);
    plain.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    marked.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    session.start(QStringLiteral("/usr/bin/setsid"),
                  {QStringLiteral("/bin/sleep"), QStringLiteral("30")});
    for (QProcess* process : {&plain, &marked, &session})
        ASSERT_TRUE(process->waitForStarted());

    TestHome home;
    // All three bystanders are running before the first command starts, so the clean-up after each
    // escape has the chance to hit them.
    for (const Escape& escape : escapes) {
        SCOPED_TRACE(escape.name);
        const CommandResult result =
            escaping(escape, home(QStringLiteral("pids")), QStringLiteral("echo done"), 60);
        EXPECT_EQ(result.status, 0);
    }
    // Ends one command by time-out too, so that both ways of ending are tried beside the
    // bystanders.
    const CommandResult late = sh(QStringLiteral("sleep 30"), 0.3);
    EXPECT_TRUE(late.timedOut);
    for (QProcess* process : {&plain, &marked, &session}) {
        // state() is only what QProcess has noticed so far, so /proc is asked as well. That check
        // uses its full second for each process, as all three should be alive.
        EXPECT_EQ(process->state(), QProcess::Running);
        EXPECT_TRUE(processAlive(static_cast<pid_t>(process->processId())));
        process->kill();
        // Waiting reaps the process and keeps the QProcess from being destroyed while its process
        // still runs.
        process->waitForFinished();
    }
}

TEST(CommandRunner, ZeroTimeOutEndsACommandThatIsStillRunning) {
    // Zero is a limit like any other and does not mean to wait without end.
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
        // The script creates the file after its echo, so once the file exists the word checked
        // below has already been written.
        while (!QFileInfo::exists(started))
            std::this_thread::yield();
        // The timer runs on through both commands, so the later one is held to 9000 ms counted
        // from here and not from its own start.
        QElapsedTimer timer;
        timer.start();
        SystemInfo::endCommands();
        caller.join();
        if (!running.timedOut || !running.output.startsWith(QStringLiteral("started"))) return 1;
        if (timer.elapsed() > 4500) return 2;
        // Once endCommands() has been called, a new command is ended early too and reports a
        // time-out, although its own 60 seconds are far from over.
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
        // No value means the list could not be had, which blocks with a message of its own; an
        // empty list would be a known answer.
        std::optional<QStringList> processes;
        // No value means that nothing stands in the way.
        std::optional<QString> expected;
    };
    const QString tail = QStringLiteral(". Quit these apps and scan again.");
    // A name is compared with what follows the last slash and must match whole or be followed by a
    // blank, so xcode does not match xcodebuild. The message shows the name of the process found,
    // hence "google chrome renderer" for "google chrome". For b, a, d, c and a second a, sorting
    // and dropping repeats gives a, b, c, d, of which the first three are shown.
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
    // readlink() adds no terminating zero, so the length it returns is passed on to fromUtf8.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    // The list holds full paths in lower case, so the path is lowered before it is looked up.
    EXPECT_TRUE(list->contains(QString::fromUtf8(exe, n).toLower()));
}

TEST(SystemFacts, DiskFiguresOfAnExistingAndAMissingFolder) {
    const DiskStatus here = SystemInfo::diskAt(QDir::tempPath());
    EXPECT_GT(here.total, 0);
    EXPECT_GE(here.available, here.free);
    const DiskStatus missing = SystemInfo::diskAt(QStringLiteral("/nonexistent/folder"));
    // A folder that does not exist gives the default figures and not an error.
    EXPECT_EQ(missing, DiskStatus{});
}

TEST(ToolEnvironment, SearchListThenInheritedPath) {
    const QString home = QStringLiteral("/home/u");
    const QString fixed = QStringLiteral(
        "/opt/homebrew/bin:/usr/local/bin:/home/u/Library/pnpm:/home/u/.local/share/pnpm:"
        "/home/u/.volta/bin:/home/u/.local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    // With no PATH to inherit, the result is the fixed list alone, with no colon at its end.
    const Environment none = SystemInfo::toolEnvironment(home, {{"LANG", "C"}});
    EXPECT_EQ(none.value("PATH"), fixed);
    EXPECT_EQ(none.value("HOME"), home);
    EXPECT_EQ(none.value("LANG"), QStringLiteral("C"));
    // The empty pieces of "/x::/usr/bin:" are dropped, since an empty entry in PATH stands for the
    // current folder. /usr/bin is kept although the fixed list already has it. The home passed in
    // wins over an inherited HOME.
    const Environment some =
        SystemInfo::toolEnvironment(home, {{"PATH", "/x::/usr/bin:"}, {"HOME", "/elsewhere"}});
    EXPECT_EQ(some.value("PATH"), fixed + QStringLiteral(":/x:/usr/bin"));
    EXPECT_EQ(some.value("HOME"), home);
}

TEST(FindTool, SearchPathThenNodeVersionsInPlainTextOrder) {
    TestHome home;
    // Writes a small script and then gives its owner execute permission, without which findTool
    // would pass it over.
    const auto makeTool = [&](const QString& relative) {
        QFile::setPermissions(home.writeText(relative, "#!/bin/sh\n"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const Environment env{{"PATH", home("bin") + QStringLiteral(":") + home("other")}};
    // Neither folder of PATH exists yet, nor does a Node version, so the search finds nothing and
    // gives no value.
    EXPECT_EQ(SystemInfo::findTool("tool", env, home.path()), std::nullopt);

    // In text order v18.19.0 comes before v20.11.0 and v8.17.0 comes last, because 1 < 2 < 8
    // decides at the first digit. The last one is taken, so the tool comes from v8.17.0 although
    // 20 is the higher number.
    for (const char* v : {"v18.19.0", "v20.11.0", "v8.17.0"})
        makeTool(QStringLiteral(".nvm/versions/node/%1/bin/tool").arg(QLatin1String(v)));
    EXPECT_EQ(SystemInfo::findTool("tool", env, home.path()),
              home(".nvm/versions/node/v8.17.0/bin/tool"));

    // A folder of the name and a file without execute permission are not tools.
    home.mkdir("bin/tool");
    home.writeText("other/tool", "not executable");
    EXPECT_EQ(SystemInfo::findTool("tool", env, home.path()),
              home(".nvm/versions/node/v8.17.0/bin/tool"));

    // No Node version has a tool2, so the hit comes from PATH, and from its second folder, as the
    // first holds none.
    makeTool("other/tool2");
    EXPECT_EQ(SystemInfo::findTool("tool2", env, home.path()), home("other/tool2"));
}
