#include "monitors/SecurityInspector.h"

#include "EnvGuard.h"
#include "Isolation.h"
#include "TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

#include <sys/stat.h>

// A background item in a failure message.
void PrintTo(const LaunchItem& item, std::ostream* os) {
    const auto text = [](const std::optional<QString>& value) {
        return value ? '"' + value->toStdString() + '"' : std::string("none");
    };
    *os << '{' << item.label.toStdString() << ", program " << text(item.program) << ", scope "
        << static_cast<int>(item.scope) << ", signer " << text(item.signer) << ", valid "
        << item.validSignature << ", exists " << item.programExists << ", checkable "
        << item.checkable << '}';
}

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

QByteArray md5(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray entry(const QByteArray& keys) {
    return "# written by hand\n[Desktop Entry]\nType=Application\n" + keys +
           "\n[Desktop Action Other]\nExec=/usr/bin/other\n";
}

QByteArray service(const QByteArray& execStart) {
    return "[Unit]\nDescription=Example\n\n[Service]\nType=simple\nExecStart=" + execStart +
           "\nExecStart=/usr/bin/second\n\n[Install]\nWantedBy=multi-user.target\n";
}

void makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
}

// A system tree below a temporary root: the user's home inside it, /bin linked to usr/bin as on
// this system, and the package database's folder.
struct SystemTree {
    TestHome root;
    EnvGuard config{"XDG_CONFIG_HOME"};

    SystemTree() {
        qunsetenv("XDG_CONFIG_HOME");
        root.mkdir("usr/bin");
        root.symlink("usr/bin", "bin");
        root.mkdir("var/lib/dpkg/info");
    }
    QString operator()(const QString& relative) const { return root(relative); }
    QByteArray bytes(const QString& relative) const { return root(relative).toUtf8(); }

    QString program(const QString& relative, const QByteArray& content = "#!/bin/sh\n") const {
        const QString path = root.writeText(relative, content);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    // A package that installed `files` (absolute), with the checksums given for some of them.
    void package(const QString& name, const QStringList& files,
                 const QMap<QString, QByteArray>& sums) const {
        QByteArray list = "/.\n";
        for (const QString& file : files)
            list += file.toUtf8() + '\n';
        root.writeText("var/lib/dpkg/info/" + name + ".list", list);
        QByteArray md5sums;
        for (auto it = sums.cbegin(); it != sums.cend(); ++it)
            md5sums += it.value() + "  " + it.key().mid(1).toUtf8() + '\n';
        root.writeText("var/lib/dpkg/info/" + name + ".md5sums", md5sums);
    }
    SecurityInspector::LaunchPlaces places() const {
        auto places = SecurityInspector::launchPlaces(root("home"), root.path());
        places.searchPath = {QStringLiteral("relative/bin"), root("usr/local/bin"),
                             root("usr/bin")};
        return places;
    }
    QList<LaunchItem> items() const {
        return SecurityInspector::launchItems(places(), [this](const QStringList& programs) {
            return SecurityInspector::packageSignatures(programs, root.path());
        });
    }
};

LaunchItem item(const QString& label, const QString& path, std::optional<QString> program,
                Scope scope, std::optional<QString> signer, bool valid, bool exists,
                bool checkable = true) {
    return {label, path, program, scope, signer, std::nullopt, valid, exists, checkable};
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

TEST(SecurityInspector, ListsTheBackgroundItemsOfTheThreeScopes) {
    SystemTree tree;
    const QByteArray okBytes = "#!/bin/sh\necho ok\n";
    const QString ok = tree.program("usr/bin/packaged-ok", okBytes);
    const QString changed = tree.program("usr/bin/packaged-changed", "#!/bin/sh\nevil\n");
    const QString unpackaged = tree.program("usr/bin/unpackaged");
    const QString unsummed = tree.program("usr/bin/unsummed");
    const QString daemonBytes = "#!/bin/sh\nserve\n";
    const QString daemon = tree.program("opt/tool/daemon", daemonBytes.toUtf8());
    const QString fifo = tree("usr/bin/fifo-program");
    makeFifo(fifo);
    // The lists name files as the package installed them: /bin is where /usr/bin is.
    tree.package("good-tool:amd64", {tree("bin"), tree("bin/packaged-ok")},
                 {{tree("bin/packaged-ok"), md5(okBytes)}});
    tree.package("changed-tool", {changed}, {{changed, md5("#!/bin/sh\noriginal\n")}});
    tree.package("daemon-pkg", {daemon}, {{daemon, md5(daemonBytes.toUtf8())}});
    tree.package("unsummed-pkg", {unsummed}, {});
    tree.package("fifo-pkg", {fifo}, {{fifo, md5("")}});
    makeFifo(tree("var/lib/dpkg/info/aaa-stuck.list"));

    const QString user = "home/.config/autostart/";
    tree.root.writeText(user + "a-named.desktop",
                        entry("Name=Tray\\sHelper\nName[de]=Helfer\nExec=packaged-ok --tray %U"));
    tree.root.writeText(user + "b-unnamed.desktop", entry("Exec=\"" + changed.toUtf8() + "\" -q"));
    tree.root.writeText(user + "c-missing.desktop", entry("Name=Gone\nExec=no-such-program %U"));
    tree.root.writeText(user + "d-hidden.desktop",
                        entry("Name=Off\nHidden=true\nExec=packaged-ok"));
    tree.root.writeText("elsewhere/linked.desktop",
                        entry("Name=Linked\nExec=" + unpackaged.toUtf8()));
    tree.root.symlink(tree("elsewhere/linked.desktop"), user + "e-link.desktop");
    makeFifo(tree(user + "f-fifo.desktop"));
    tree.root.writeText(user + "g-big.desktop",
                        entry("Name=Big\nExec=packaged-ok\n# " + QByteArray(1 << 20, 'x')));
    tree.root.writeText(user + "h-no-exec.desktop", entry("Name=Nothing"));
    tree.root.writeText(user + "i-link-type.desktop",
                        "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
    tree.root.writeText(user + "j.DESKTOP", entry("Name=Capitals\nExec=packaged-ok"));
    tree.root.mkdir(user + "k-folder.desktop");
    tree.root.writeText(user + "l-damaged.desktop", QByteArray("\0\xff[Desktop\n=\n==\n[", 16));
    tree.root.symlink(tree("nowhere.desktop"), user + "m-dangling.desktop");
    tree.root.writeText(user + "n-relative.desktop", entry("Name=Relative\nExec=bin/tool"));

    // The user's hidden entry also switches off the one of the same name for all users.
    tree.root.writeText("etc/xdg/autostart/d-hidden.desktop",
                        entry("Name=Shadowed\nExec=packaged-ok"));
    tree.root.writeText("etc/xdg/autostart/z-shared.desktop",
                        entry("Name=Shared\nExec=" + fifo.toUtf8()));

    const QString units = "lib/systemd/system/";
    tree.root.writeText(units + "daemon.service", service("-" + daemon.toUtf8() + " --serve"));
    tree.root.writeText(units + "remote-fs.target", "[Unit]\nDescription=Remote\n");
    tree.root.writeText(units + "nightly.timer", "[Timer]\nOnCalendar=daily\n");
    tree.root.writeText(units + "nightly.service", service("!!unpackaged --now"));
    tree.root.writeText(units + "orphan.timer", "[Timer]\nUnit=gone.service\n");
    // A unit names another unit, never a file elsewhere.
    tree.root.writeText("elsewhere/evil.service", service(ok.toUtf8()));
    tree.root.writeText(units + "escape.timer", "[Timer]\nUnit=../../../elsewhere/evil.service\n");
    tree.root.writeText(units + "getty@.service", service("-" + tree.bytes("sbin/agetty") + " %I"));
    tree.root.writeText(units + "listen.socket", "[Socket]\nListenStream=1234\nAccept=yes\n");
    tree.root.writeText(units + "listen@.service", service("@" + ok.toUtf8() + " listen"));
    const QString wants = "etc/systemd/system/";
    for (const auto& [link, unit] : QList<std::pair<QString, QString>>{
             {"multi-user.target.wants/daemon.service", "daemon.service"},
             {"graphical.target.wants/daemon.service", "daemon.service"},
             {"multi-user.target.wants/remote-fs.target", "remote-fs.target"},
             {"timers.target.wants/nightly.timer", "nightly.timer"},
             {"timers.target.wants/escape.timer", "escape.timer"},
             {"timers.target.wants/orphan.timer", "orphan.timer"},
             {"getty.target.wants/getty@tty1.service", "getty@.service"},
             {"sockets.target.wants/listen.socket", "listen.socket"}})
        tree.root.symlink(tree(units + unit), wants + link);
    tree.root.symlink("/dev/null", wants + "multi-user.target.wants/masked.service");
    makeFifo(tree(wants + "multi-user.target.wants/stuck.service"));
    tree.root.writeText(wants + "multi-user.target.wants/loose.service", service(ok.toUtf8()));
    tree.root.writeText(wants + "not-wants/other.service", service(ok.toUtf8()));

    const QString systemWants = tree(wants);
    const QList<LaunchItem> expected{
        item("Tray Helper", tree(user + "a-named.desktop"), ok, Scope::user, "good-tool", true,
             true),
        item("b-unnamed.desktop", tree(user + "b-unnamed.desktop"), changed, Scope::user,
             "changed-tool", false, true),
        item("Gone", tree(user + "c-missing.desktop"), "no-such-program", Scope::user, {}, false,
             false),
        item("Linked", tree(user + "e-link.desktop"), unpackaged, Scope::user, {}, false, true),
        item("Nothing", tree(user + "h-no-exec.desktop"), {}, Scope::user, {}, false, false),
        item("Relative", tree(user + "n-relative.desktop"), "bin/tool", Scope::user, {}, false,
             false),
        item("Shared", tree("etc/xdg/autostart/z-shared.desktop"), fifo, Scope::allUsers,
             "fifo-pkg", false, true),
        item("getty@tty1.service", systemWants + "getty.target.wants/getty@tty1.service",
             tree("sbin/agetty"), Scope::system, {}, false, false),
        item("daemon.service", systemWants + "graphical.target.wants/daemon.service", daemon,
             Scope::system, "daemon-pkg", true, true),
        item("loose.service", systemWants + "multi-user.target.wants/loose.service", ok,
             Scope::system, "good-tool", true, true),
        item("listen.socket", systemWants + "sockets.target.wants/listen.socket", ok, Scope::system,
             "good-tool", true, true),
        item("escape.timer", systemWants + "timers.target.wants/escape.timer", {}, Scope::system,
             {}, false, false),
        item("nightly.timer", systemWants + "timers.target.wants/nightly.timer", unpackaged,
             Scope::system, {}, false, true),
        item("orphan.timer", systemWants + "timers.target.wants/orphan.timer", {}, Scope::system,
             {}, false, false),
    };
    const QList<LaunchItem> items = tree.items();
    for (qsizetype i = 0; i < std::max(items.size(), expected.size()); ++i) {
        if (i >= items.size()) {
            ADD_FAILURE() << "missing " << expected.at(i).plistPath.toStdString();
        } else if (i >= expected.size()) {
            ADD_FAILURE() << "unexpected " << items.at(i).plistPath.toStdString();
        } else {
            EXPECT_EQ(items.at(i), expected.at(i)) << items.at(i).plistPath.toStdString();
        }
    }

    // The package without a checksum for the program: installed by it, but not verifiable.
    const auto unsummedSignature = SecurityInspector::signature(unsummed, tree.root.path());
    ASSERT_TRUE(unsummedSignature);
    EXPECT_EQ(unsummedSignature->signer, "unsummed-pkg");
    EXPECT_FALSE(unsummedSignature->valid);
    EXPECT_FALSE(SecurityInspector::signature(unpackaged, tree.root.path()));
    EXPECT_FALSE(SecurityInspector::signature(tree("usr/bin/none"), tree.root.path()));
}

TEST(SecurityInspector, LooksInThisSystemsPlaces) {
    EnvGuard config("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    const auto places = SecurityInspector::launchPlaces("/home/someone");
    using Kind = SecurityInspector::LaunchFolder::Kind;
    ASSERT_EQ(places.folders.size(), 3);
    const struct {
        QString path;
        Scope scope;
        Kind kind;
    } folders[] = {
        {"/home/someone/.config/autostart", Scope::user, Kind::desktopEntries},
        {"/etc/xdg/autostart", Scope::allUsers, Kind::desktopEntries},
        {"/etc/systemd/system", Scope::system, Kind::enabledUnits},
    };
    for (qsizetype i = 0; i < places.folders.size(); ++i) {
        EXPECT_EQ(places.folders.at(i).path, folders[i].path);
        EXPECT_EQ(places.folders.at(i).scope, folders[i].scope);
        EXPECT_EQ(places.folders.at(i).kind, folders[i].kind);
    }
    EXPECT_TRUE(places.unitSearchPath.contains("/usr/bin"));
    EXPECT_TRUE(places.unitFolders.contains("/lib/systemd/system"));
    EXPECT_EQ(places.unitFolders.first(), "/etc/systemd/system");
    qputenv("XDG_CONFIG_HOME", "/srv/cfg");
    EXPECT_EQ(SecurityInspector::launchPlaces("/home/someone").folders.first().path,
              "/srv/cfg/autostart");
}

TEST(SecurityInspector, ReadsSignaturesOnlyOfReadablePrograms) {
    SystemTree tree;
    const QString program = tree.program("usr/bin/agent");
    tree.root.writeText("home/.config/autostart/a.desktop", entry("Exec=agent"));
    tree.root.writeText("home/.config/autostart/b.desktop", entry("Exec=/no/such/tool"));
    tree.root.writeText("home/.config/autostart/c.desktop", entry("Exec=" + program.toUtf8()));
    QList<QStringList> asked;
    const auto items = SecurityInspector::launchItems(tree.places(), [&](const QStringList& p) {
        asked.append(p);
        return QHash<QString, SecurityInspector::Signature>{
            {program, {"Example Packager", "team", false}}};
    });
    // One question for every program, each once.
    EXPECT_EQ(asked, (QList<QStringList>{{program}}));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).signer, "Example Packager");
    EXPECT_EQ(items.at(0).teamID, "team");
    EXPECT_FALSE(items.at(0).validSignature);
    EXPECT_FALSE(items.at(1).signer);
    EXPECT_EQ(items.at(2).signer, "Example Packager");
}

TEST(SecurityInspector, ProgramsOnlyRootCanReadAreNotCheckable) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to make a file another user cannot read";
    // The program stays root's; the entries go to the unprivileged user.
    TestHome system;
    const QString program = system.writeText("sbin/daemon", "#!/bin/sh\n");
    for (const QString& path : {system.path(), system("sbin")})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(program).constData(), 0700);
    SystemTree tree;
    ::chmod(QFile::encodeName(tree.root.path()).constData(), 0755);
    tree.root.writeText("home/.config/autostart/d.desktop", entry("Exec=" + program.toUtf8()));

    const int status = withoutPrivileges(tree.root.path(), [&] {
        int asked = 0;
        const auto items = SecurityInspector::launchItems(tree.places(), [&](const QStringList&) {
            ++asked;
            return QHash<QString, SecurityInspector::Signature>{{program, {"x", "y", true}}};
        });
        if (items.size() != 1) return 2;
        const LaunchItem& found = items.first();
        const bool ok = found.programExists && !found.checkable && !found.signer &&
                        !found.validSignature && asked == 0;
        return ok ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "99: no drop, 2: item missing, 3: wrong facts";
}
