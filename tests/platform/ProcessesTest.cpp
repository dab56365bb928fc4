/*
 * Checks how running programs are named so that tools run by an interpreter are found under their
 * own names. The first tests cover the text rules one by one: which executables are interpreters,
 * which argument is the script, and which names a rewritten process title gives. The last two
 * start real processes and look for them in runningExecutables(). One of these also passes the
 * list on to SystemInfo, to see that a running npm blocks the npm target.
 */
#include "platform/Processes.h"

#include "RunningProcess.h"
#include "TestHome.h"

#include "core/Catalog.h"
#include "core/SystemInfo.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
// Lays the arguments out as in /proc/<pid>/cmdline, with a NUL after each one, the last included.
QByteArray commandLine(std::initializer_list<const char*> arguments) {
    QByteArray line;
    for (const char* argument : arguments)
        line += QByteArray(argument) + '\0';
    return line;
}

// A script that waits on its standard input; the same text runs under every shell.
QString waitingScript(const TestHome& home, const QString& name) {
    const QString path = home.writeText(name, "read line\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}
} // namespace

TEST(Processes, InterpretersAreKnownByTheirFileNameWithOrWithoutAVersion) {
    struct Case {
        const char* executable;
        bool interpreter;
    };
    // The file name alone counts, in any case and with an optional version: python3.11 matches,
    // but python3-config and nodemon do not. The folder plays no part, so yarn below /opt/bash is
    // no interpreter.
    const Case cases[] = {
        {"/usr/bin/node", true},
        {"nodejs", true},
        {"/usr/bin/python3.11", true},
        {"python", true},
        {"/usr/bin/python3", true},
        {"/usr/bin/ruby3.1", true},
        {"/usr/bin/perl", true},
        {"/usr/bin/dash", true},
        {"/usr/bin/bash", true},
        {"sh", true},
        {"/USR/BIN/PYTHON3", true},
        {"/usr/bin/python3-config", false},
        {"/usr/bin/nodemon", false},
        {"/usr/bin/zsh", true},
        {"/usr/bin/fish", true},
        {"/usr/bin/mksh", true},
        {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", true},
        {"/usr/bin/env", true},
        {"/usr/bin/mono", true},
        {"/usr/bin/javac", false},
        {"/usr/bin/envsubst", false},
        {"/usr/bin/pip", false},
        {"/usr/bin/shellcheck", false},
        {"/opt/bash/bin/yarn", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::isInterpreter(QString::fromUtf8(c.executable)), c.interpreter)
            << c.executable;
}

TEST(Processes, TheScriptIsTheFirstArgumentThatIsNoOption) {
    struct Case {
        const char* what;
        QByteArray commandLine;
        std::optional<QString> script;
    };
    // The name is the last part of the path in lower case, so /usr/bin/Pip3 gives pip3. The case
    // without a final separator passes its length, 4 + 1 + 9 = 14 bytes, because the literal would
    // otherwise be cut at the NUL inside it.
    const Case cases[] = {
        {"a shell script", commandLine({"/bin/sh", "/tmp/x/pip"}), "pip"},
        {"options before the script, lower-cased",
         commandLine({"python3", "-u", "-s", "/usr/bin/Pip3", "install", "x"}), "pip3"},
        {"a long option",
         commandLine(
             {"node", "--max-old-space-size=4096", "/home/a/.nvm/versions/node/v20/bin/npm", "ci"}),
         "npm"},
        {"a relative script", commandLine({"perl", "tool.pl"}), "tool.pl"},
        {"no final separator", QByteArray("ruby\0/opt/brew", 14), "brew"},
        {"empty arguments are passed over", commandLine({"bash", "", "yarn"}), "yarn"},
        {"only options", commandLine({"bash", "-l"}), std::nullopt},
        {"the interpreter alone", commandLine({"node"}), std::nullopt},
        {"nothing at all", QByteArray(), std::nullopt},
        {"a folder has no file name", commandLine({"sh", "/tmp/x/"}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::scriptName(c.commandLine), c.script) << c.what;
}

TEST(Processes, ARewrittenTitleGivesTheNamesOfItsFirstWords) {
    struct Case {
        const char* what;
        QByteArray commandLine;
        QByteArray processName;
        QStringList names;
    };
    // The first word of the title and that of the process name are both taken, without duplicates:
    // "yarn install" with the process name "node" gives yarn and node. "npm exec node -" is 15
    // characters long, the most the kernel keeps of a process name. A command line with a script,
    // or with nothing but options after the interpreter, does not have its title split this way.
    const Case cases[] = {
        {"npm's title, padded with NULs",
         QByteArray("npm exec node -e x") + QByteArray(40, '\0'),
         "npm exec node -",
         {"npm"}},
        {"a title naming the tool by its path",
         QByteArray("/home/a/.nvm/versions/node/v20/bin/NPX create-app\0"),
         "npx create-app",
         {"npx"}},
        {"a one-word title", QByteArray("npm\0", 4), "npm", {"npm"}},
        {"a process name that differs from the title",
         commandLine({"yarn install"}),
         "node",
         {"yarn", "node"}},
        {"a script keeps its own name, and no title rule applies",
         commandLine({"node", "/usr/bin/npm", "install"}),
         "npm install",
         {"npm"}},
        {"options and then nothing", commandLine({"python3", "-i"}), "python3", {}},
        {"nothing readable", QByteArray(), QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::interpretedNames(c.commandLine, c.processName), c.names) << c.what;
}

TEST(Processes, ARunningNpmIsSeenThroughTheTitleItSets) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) GTEST_SKIP() << "node is not installed";
    const auto npm = std::find_if(Catalog::targets().cbegin(), Catalog::targets().cend(),
                                  [](const Target& t) { return t.id == QLatin1String("npm"); });
    ASSERT_NE(npm, Catalog::targets().cend());

    // npm's own title, and one no other process on the machine has.
    const QString unique = QStringLiteral("tool") + QUuid::createUuid().toString(QUuid::Id128);
    QProcess npmLike, other;
    const auto titled = [&node](QProcess& process, const QString& title) {
        // The script prints "titled" after setting its title, so waiting for that output ensures
        // the new title is in place before the list is read. Resuming standard input keeps node
        // running until it is killed.
        process.start(node, {QStringLiteral("-e"),
                             QStringLiteral("process.title = '%1'; console.log('titled');"
                                            "process.stdin.resume();")
                                 .arg(title)});
        return process.waitForStarted() && process.waitForReadyRead(10'000) &&
               process.readAll().startsWith("titled");
    };
    ASSERT_TRUE(titled(npmLike, QStringLiteral("npm exec node -e x")));
    ASSERT_TRUE(titled(other, unique + QStringLiteral(" run --fast")));

    const auto running = Platform::runningExecutables();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->contains(unique));
    EXPECT_TRUE(running->contains(QStringLiteral("npm")));
    // Uses the list read above, so the title has to pass through both the process list and the
    // target's own process names.
    const auto blocked = SystemInfo::blocked(npm->processes, running);
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->contains(QStringLiteral("npm"))) << blocked->toStdString();
    for (QProcess* process : {&npmLike, &other}) {
        // kill() returns at once; waitForFinished() waits until the process has really ended.
        process->kill();
        process->waitForFinished();
    }
}

TEST(Processes, TheListHoldsTheScriptsThatInterpretersRun) {
    TestHome home;
    const QString npx = waitingScript(home, "bin/npx");
    // Written with a capital, yet expected as "yarn" below, since names are compared in lower
    // case.
    const QString yarn = waitingScript(home, "bin/Yarn");
    // Not an interpreter: the file it reads is no script it runs. Its name is this test's own,
    // as other processes on the machine may run anything.
    const QString read = QStringLiteral("read-") + QUuid::createUuid().toString(QUuid::Id128);
    waitingScript(home, "bin/" + read);
    RunningProcess shell("/bin/sh", {npx});
    RunningProcess bash("/bin/bash", {"-e", yarn});
    // tail -f keeps running with the file's path among its arguments, just as a shell does with
    // its script.
    RunningProcess reader("/usr/bin/tail", {"-f", home("bin/" + read)});
    ASSERT_TRUE(shell.started() && bash.started() && reader.started());

    const auto running = Platform::runningExecutables();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->contains("npx"));
    EXPECT_TRUE(running->contains("yarn"));
    EXPECT_TRUE(running->contains("/usr/bin/tail"));
    // The path given to tail must not be taken for a script, although tail itself is listed.
    EXPECT_FALSE(running->contains(read));
}
