#include "platform/Processes.h"

#include "RunningProcess.h"
#include "TestHome.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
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
    const Case cases[] = {
        {"/usr/bin/node", true},       {"nodejs", true},
        {"/usr/bin/python3.11", true}, {"python", true},
        {"/usr/bin/python3", true},    {"/usr/bin/ruby3.1", true},
        {"/usr/bin/perl", true},       {"/usr/bin/dash", true},
        {"/usr/bin/bash", true},       {"sh", true},
        {"/USR/BIN/PYTHON3", true},    {"/usr/bin/python3-config", false},
        {"/usr/bin/nodemon", false},   {"/usr/bin/zsh", false},
        {"/usr/bin/pip", false},       {"/usr/bin/shellcheck", false},
        {"/opt/bash/bin/yarn", false}, {"", false},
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

TEST(Processes, TheListHoldsTheScriptsThatInterpretersRun) {
    TestHome home;
    const QString npx = waitingScript(home, "bin/npx");
    const QString yarn = waitingScript(home, "bin/Yarn");
    // Not an interpreter: the file it reads is no script it runs. Its name is this test's own,
    // as other processes on the machine may run anything.
    const QString read = QStringLiteral("read-") + QUuid::createUuid().toString(QUuid::Id128);
    waitingScript(home, "bin/" + read);
    RunningProcess shell("/bin/sh", {npx});
    RunningProcess bash("/bin/bash", {"-e", yarn});
    RunningProcess reader("/usr/bin/tail", {"-f", home("bin/" + read)});
    ASSERT_TRUE(shell.started() && bash.started() && reader.started());

    const auto running = Platform::runningExecutables();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->contains("npx"));
    EXPECT_TRUE(running->contains("yarn"));
    EXPECT_TRUE(running->contains("/usr/bin/tail"));
    EXPECT_FALSE(running->contains(read));
}
