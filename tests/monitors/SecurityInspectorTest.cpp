#include "monitors/SecurityInspector.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <grp.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using State = ProtectionStatus::State;
using Scope = LaunchItem::Scope;

// What the four tools print, as recorded.
const QString fileVaultOn = "FileVault is On.\n";
const QString fileVaultOff = "FileVault is Off.\n";
const QString firewallOn = "Firewall is enabled. (State = 1)\n";
const QString firewallOff = "Firewall is disabled. (State = 0)\n";
const QString gatekeeperOn = "assessments enabled\n";
const QString gatekeeperOff = "assessments disabled\n";
const QString sipOn = "System Integrity Protection status: enabled.\n";
const QString sipOff = "System Integrity Protection status: disabled.\n";

struct Call {
    QString executable;
    QStringList arguments;
    double timeout;
    bool environment;
};

// Answers each tool from a table; a tool missing from it cannot be launched, as the runner
// reports it.
struct FakeRunner {
    QMap<QString, CommandResult> answers;
    QList<Call> calls;

    CommandRunner runner() {
        return [this](const QString& executable, const QStringList& arguments, double timeout,
                      const std::optional<Environment>& environment) {
            calls.append({executable, arguments, timeout, environment.has_value()});
            if (answers.contains(executable)) return answers.value(executable);
            return CommandResult{
                -1, "Could not launch " + executable + ": No such file or directory.", false};
        };
    }
};

QList<State> states(const QList<ProtectionStatus>& statuses) {
    QList<State> result;
    for (const ProtectionStatus& status : statuses)
        result.append(status.state);
    return result;
}

QByteArray plistXml(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

QByteArray binaryPlist(const QByteArray& body) {
    const QByteArray xml = plistXml(body);
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    const QByteArray binary(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(node);
    return binary;
}

QByteArray agent(const QByteArray& label, const QByteArray& programPart) {
    QByteArray body = "<dict>";
    if (!label.isEmpty()) body += "<key>Label</key><string>" + label + "</string>";
    return plistXml(body + programPart + "<key>RunAtLoad</key><true/></dict>");
}

QByteArray arguments(const QList<QByteArray>& list) {
    QByteArray xml = "<key>ProgramArguments</key><array>";
    for (const QByteArray& entry : list)
        xml += "<string>" + entry + "</string>";
    return xml + "</array>";
}

bool singleThreaded() {
    return QDir(QStringLiteral("/proc/self/task"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .size() == 1;
}
} // namespace

TEST(SecurityInspector, ParsesToolOutputs) {
    const struct {
        QString output;
        QString on;
        QString off;
        State state;
    } cases[] = {
        {fileVaultOn, "FileVault is On", "FileVault is Off", State::on},
        {fileVaultOff, "FileVault is On", "FileVault is Off", State::off},
        {"FileVault is On.\nFileVault is Off.\n", "FileVault is On", "FileVault is Off",
         State::off},
        {firewallOn, "enabled", "disabled", State::on},
        {firewallOff, "enabled", "disabled", State::off},
        {"FIREWALL IS ENABLED.", "enabled", "disabled", State::on},
        {"fileVault IS on.", "FileVault is On", "FileVault is Off", State::on},
        {gatekeeperOff, "assessments enabled", "assessments disabled", State::off},
        {sipOn, "status: enabled", "status: disabled", State::on},
        {"System Integrity Protection status: unknown (Custom Configuration).", "status: enabled",
         "status: disabled", State::unknown},
        {"", "enabled", "disabled", State::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecurityInspector::parse(c.output, c.on, c.off), c.state)
            << c.output.toStdString();
}

// The firewall tool states its mode as a number; that number decides when it is there.
TEST(SecurityInspector, ReadsTheFirewallsStatedMode) {
    const struct {
        const char* output;
        State state;
    } cases[] = {
        {"Firewall is blocking all non-essential incoming connections. (State = 2)\n", State::on},
        {"Firewall is enabled. (State = 1)\n", State::on},
        {"Firewall is disabled. (State = 0)\n", State::off},
        {"Firewall is enabled. (State = 1)\nStealth mode disabled\n", State::on},
        {"Firewall is enabled. (state=1)\nlogging disabled\n", State::on},
        {"Firewall is disabled. (State = 0)\nsomething enabled\n", State::off},
        // No stated mode, or one this version does not know: the texts decide.
        {"Firewall is enabled.\n", State::on},
        {"Firewall is enabled.\nStealth mode disabled\n", State::off},
        {"Firewall is in a new mode. (State = 3)\n", State::unknown},
        {"Firewall is enabled. (State = 7)\n", State::on},
        {"(State = )\n", State::unknown},
        {"", State::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        FakeRunner tools;
        tools.answers = {{"/usr/libexec/ApplicationFirewall/socketfilterfw",
                          {0, QString::fromLatin1(c.output), false}}};
        const auto statuses = SecurityInspector::protections(tools.runner());
        ASSERT_EQ(statuses.size(), 4);
        EXPECT_EQ(statuses.at(1).id, QStringLiteral("firewall"));
        EXPECT_EQ(statuses.at(1).state, c.state);
    }
    // Only the firewall states its mode so; the other tools are read by their texts alone.
    FakeRunner tools;
    tools.answers = {{"/usr/bin/fdesetup", {0, "FileVault is Off. (State = 1)\n", false}}};
    EXPECT_EQ(SecurityInspector::protections(tools.runner()).at(0).state, State::off);
}

TEST(SecurityInspector, RunsTheFourToolsInOrder) {
    FakeRunner tools;
    tools.answers = {
        {"/usr/bin/fdesetup", {0, fileVaultOn, false}},
        {"/usr/libexec/ApplicationFirewall/socketfilterfw", {0, firewallOff, false}},
        // The state is read from the output alone, whatever the exit status or time-out.
        {"/usr/sbin/spctl", {15, gatekeeperOn, true}},
        {"/usr/bin/csrutil", {1, sipOff, false}},
    };
    const auto statuses = SecurityInspector::protections(tools.runner());
    EXPECT_EQ(states(statuses), (QList<State>{State::on, State::off, State::on, State::off}));

    const QList<std::pair<QString, QStringList>> expectedCalls{
        {"/usr/bin/fdesetup", {"status"}},
        {"/usr/libexec/ApplicationFirewall/socketfilterfw", {"--getglobalstate"}},
        {"/usr/sbin/spctl", {"--status"}},
        {"/usr/bin/csrutil", {"status"}},
    };
    ASSERT_EQ(tools.calls.size(), expectedCalls.size());
    for (qsizetype i = 0; i < expectedCalls.size(); ++i) {
        EXPECT_EQ(tools.calls.at(i).executable, expectedCalls.at(i).first);
        EXPECT_EQ(tools.calls.at(i).arguments, expectedCalls.at(i).second);
        EXPECT_EQ(tools.calls.at(i).timeout, 15.0);
        EXPECT_FALSE(tools.calls.at(i).environment);
    }

    const QStringList ids{"filevault", "firewall", "gatekeeper", "sip"};
    const QStringList names{"FileVault", "Firewall", "Gatekeeper", "System Integrity Protection"};
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses.at(i).id, ids.at(i));
        EXPECT_EQ(statuses.at(i).name, names.at(i));
        EXPECT_FALSE(statuses.at(i).whatItDoes.isEmpty());
        EXPECT_FALSE(statuses.at(i).ifYouLeaveItOff.isEmpty());
    }
    EXPECT_EQ(statuses.at(0).settingsURL,
              "x-apple.systempreferences:com.apple.preference.security?FileVault");
    EXPECT_TRUE(statuses.at(3).settingsURL.startsWith("https://"));
    EXPECT_TRUE(statuses.at(3).settingsURL.endsWith("/102149"));
}

TEST(SecurityInspector, ToolsThatCannotStartAreUnknown) {
    FakeRunner tools;
    tools.answers = {{"/usr/bin/fdesetup", {0, fileVaultOff, false}}};
    EXPECT_EQ(states(SecurityInspector::protections(tools.runner())),
              (QList<State>{State::off, State::unknown, State::unknown, State::unknown}));

    // None of the tools exists on this system, so the real runner fails to launch each one.
    for (const QString tool :
         {"/usr/bin/fdesetup", "/usr/libexec/ApplicationFirewall/socketfilterfw", "/usr/sbin/spctl",
          "/usr/bin/csrutil"})
        if (QFile::exists(tool)) GTEST_SKIP() << tool.toStdString() << " exists here";
    EXPECT_EQ(states(SecurityInspector::protections()), QList<State>(4, State::unknown));
}

TEST(SecurityInspector, ListsLaunchItemsFolderByFolder) {
    TestHome home;
    const QString program = home.writeText("bin/agent", "#!/bin/sh\n");
    const QByteArray programPath = program.toUtf8();
    home.writeText("user/b.plist", agent("com.example.b", arguments({programPath, "--serve"})));
    home.writeText("user/a.plist",
                   binaryPlist("<dict><key>Label</key><string>com.example.a</string>"
                               "<key>Program</key><string>/no/such/tool</string>"
                               "<key>ProgramArguments</key><array><string>" +
                               programPath + "</string></array></dict>"));
    home.writeText("user/c.plist", agent("", arguments({})));
    home.writeText("user/d.plist", agent("com.example.d", "<key>ProgramArguments</key><array>"
                                                          "<integer>1</integer></array>"));
    home.writeText("user/e.plist",
                   plistXml("<dict><key>Label</key><integer>5</integer>"
                            "<key>Program</key><string>~/bin/agent</string></dict>"));
    home.writeText("user/F.PLIST", agent("com.example.f", arguments({programPath})));
    home.writeText("user/g.plist.bak", agent("com.example.g", arguments({programPath})));
    home.writeText("user/garbage.plist", "not a property list");
    home.writeText("user/list.plist", plistXml("<array><string>x</string></array>"));
    home.writeText("elsewhere/linked.plist", agent("com.example.linked", ""));
    home.symlink(home("elsewhere/linked.plist"), "user/h.plist");
    home.writeText("shared/z.plist", agent("com.example.shared", arguments({programPath})));
    home.writeText("daemons/y.plist", agent("com.example.daemon", ""));

    const auto items = SecurityInspector::launchItems({{home("user"), Scope::user},
                                                       {home("missing"), Scope::user},
                                                       {home("shared"), Scope::allUsers},
                                                       {home("daemons"), Scope::system}});
    const QList<LaunchItem> expected{
        {"com.example.a",
         home("user/a.plist"),
         "/no/such/tool",
         Scope::user,
         {},
         {},
         false,
         false,
         true},
        {"com.example.b", home("user/b.plist"), program, Scope::user, {}, {}, false, true, true},
        {"c.plist", home("user/c.plist"), {}, Scope::user, {}, {}, false, false, true},
        {"com.example.d", home("user/d.plist"), {}, Scope::user, {}, {}, false, false, true},
        {"e.plist", home("user/e.plist"), "~/bin/agent", Scope::user, {}, {}, false, false, true},
        {"com.example.linked", home("user/h.plist"), {}, Scope::user, {}, {}, false, false, true},
        {"com.example.shared",
         home("shared/z.plist"),
         program,
         Scope::allUsers,
         {},
         {},
         false,
         true,
         true},
        {"com.example.daemon",
         home("daemons/y.plist"),
         {},
         Scope::system,
         {},
         {},
         false,
         false,
         true},
    };
    ASSERT_EQ(items.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(items.at(i), expected.at(i)) << items.at(i).plistPath.toStdString();
}

TEST(SecurityInspector, TakesSignatureFactsOfReadablePrograms) {
    TestHome home;
    const QString program = home.writeText("bin/agent", "#!/bin/sh\n");
    home.writeText("agents/signed.plist", agent("signed", arguments({program.toUtf8()})));
    home.writeText("agents/missing.plist", agent("missing", arguments({"/no/such/tool"})));
    QStringList examined;
    const auto altered = [&](const QString& path) -> std::optional<SecurityInspector::Signature> {
        examined.append(path);
        return SecurityInspector::Signature{"Developer ID Application: Example", "AB12CD34EF",
                                            false};
    };
    const auto items = SecurityInspector::launchItems({{home("agents"), Scope::user}}, altered);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(examined, QStringList{program});
    EXPECT_EQ(items.at(1).label, "signed");
    EXPECT_EQ(items.at(1).signer, "Developer ID Application: Example");
    EXPECT_EQ(items.at(1).teamID, "AB12CD34EF");
    EXPECT_FALSE(items.at(1).validSignature); // signed, but altered since
    EXPECT_FALSE(items.at(0).signer);

    // Programs carry no signatures here.
    EXPECT_FALSE(SecurityInspector::signature(program));
    EXPECT_TRUE(SecurityInspector::launchItems({{home("agents"), Scope::user}}).at(1).signer ==
                std::nullopt);
}

TEST(SecurityInspector, ProgramsOnlyRootCanReadAreNotCheckable) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to look as another user";
    if (!singleThreaded()) GTEST_SKIP() << "forking needs a single-threaded test process";
    TestHome home;
    const QString program = home.writeText("bin/daemon", "#!/bin/sh\n");
    home.writeText("daemons/d.plist", agent("com.example.root", arguments({program.toUtf8()})));
    for (const QString& path : {home.path(), home("bin"), home("daemons")})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(home("daemons/d.plist")).constData(), 0644);
    ::chmod(QFile::encodeName(program).constData(), 0700);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        int examined = 0;
        const auto items =
            SecurityInspector::launchItems({{home("daemons"), Scope::system}}, [&](const QString&) {
                ++examined;
                return std::optional(SecurityInspector::Signature{"x", "y", true});
            });
        if (items.size() != 1) ::_exit(2);
        const LaunchItem& item = items.first();
        const bool ok = item.programExists && !item.checkable && !item.signer && !item.teamID &&
                        !item.validSignature && examined == 0;
        ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no drop, 2: item missing, 3: wrong facts";
}

TEST(SecurityInspector, FindsNoLaunchFoldersOnThisSystem) {
    TestHome home;
    const auto folders = SecurityInspector::launchFolders(home.path());
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders.at(0).path, home("Library/LaunchAgents"));
    EXPECT_EQ(folders.at(0).scope, Scope::user);
    EXPECT_EQ(folders.at(1).path, "/Library/LaunchAgents");
    EXPECT_EQ(folders.at(2).path, "/Library/LaunchDaemons");
    EXPECT_EQ(folders.at(2).scope, Scope::system);
    if (QFile::exists("/Library")) GTEST_SKIP() << "/Library exists here";
    EXPECT_TRUE(SecurityInspector::launchItems(home.path()).isEmpty());
}
