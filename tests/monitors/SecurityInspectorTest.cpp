/*
 * Checks the two jobs of SecurityInspector: telling from the output of four macOS tools whether a
 * protection is on, and listing what starts in the background on a Linux desktop. FakeRunner
 * answers for the tools from a table. For the list, SystemTree builds a small system below a
 * temporary root, with programs, autostart entries, systemd units and a dpkg database; its items()
 * scans that tree and checks the programs against the packages. Files and environment variables
 * must be in place before items() or find() is called, since each call looks again. Expected lists
 * are compared in order.
 */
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
    // An absent value prints as a bare none, while a program really called none would appear in
    // quotes.
    const auto text = [](const std::optional<QString>& value) {
        return value ? '"' + value->toStdString() + '"' : std::string("none");
    };
    *os << '{' << item.label.toStdString() << ", program " << text(item.program) << ", scope "
        << static_cast<int>(item.scope) << ", signer " << text(item.signer) << ", valid "
        << item.validSignature << ", exists " << item.programExists << ", checkable "
        << item.checkable << ", readable " << item.readable << ", runs as " << text(item.runsAs)
        << '}';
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

// One recorded launch. For the environment it keeps just whether one was passed, not what was in
// it.
struct Call {
    QString executable;
    QStringList arguments;
    double timeout;
    bool environment;
};

// Answers each tool from a table; a tool missing from it cannot be launched, as the runner
// reports it.
struct FakeRunner {
    // Keyed by the executable's full path alone; the arguments play no part in choosing the
    // answer.
    QMap<QString, CommandResult> answers;
    QList<Call> calls;

    CommandRunner runner() {
        // The returned function captures `this`, so the FakeRunner has to outlive it.
        return [this](const QString& executable, const QStringList& arguments, double timeout,
                      const std::optional<Environment>& environment) {
            // Recorded before the lookup, so a tool that can't be launched still counts as called.
            calls.append({executable, arguments, timeout, environment.has_value()});
            if (answers.contains(executable)) return answers.value(executable);
            // This text holds none of the on or off phrases that are searched for, which is how a
            // failed launch ends up as an unknown state.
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
    // Hexadecimal text, the form in which a dpkg md5sums file keeps its checksums.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QByteArray entry(const QByteArray& keys) {
    // The second group has an Exec of its own. A reader that ran on past [Desktop Entry] would
    // take /usr/bin/other or see the key twice.
    return "# written by hand\n[Desktop Entry]\nType=Application\n" + keys +
           "\n[Desktop Action Other]\nExec=/usr/bin/other\n";
}

QByteArray service(const QByteArray& execStart) {
    // The command under test comes first and a second one follows, so a reader that kept the last
    // ExecStart would report /usr/bin/second.
    return "[Unit]\nDescription=Example\n\n[Service]\nType=simple\nExecStart=" + execStart +
           "\nExecStart=/usr/bin/second\n\n[Install]\nWantedBy=multi-user.target\n";
}

void makeFifo(const QString& path) {
    // mkfifo does not create missing folders. The pipe has no writer, so a plain open for reading
    // would block: code that opens it without looking at its type hangs the test.
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
}

// A system tree below a temporary root: the user's home inside it, /bin linked to usr/bin as on
// this system, and the package database's folder. The session's variables that say where things
// are and which desktop runs are cleared; a test sets those it needs.
struct SystemTree {
    // The guards below are members and so are constructed before the constructor's body clears the
    // variables.
    TestHome root;
    EnvGuard config{"XDG_CONFIG_HOME"};
    EnvGuard configDirs{"XDG_CONFIG_DIRS"};
    EnvGuard desktop{"XDG_CURRENT_DESKTOP"};
    EnvGuard runtime{"XDG_RUNTIME_DIR"};
    EnvGuard data{"XDG_DATA_HOME"};
    EnvGuard dataDirs{"XDG_DATA_DIRS"};

    SystemTree() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP",
                                 "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            qunsetenv(name);
        root.mkdir("usr/bin");
        // The link makes one program reachable by two paths, so the package check has to see bin/x
        // and usr/bin/x as the same file.
        root.symlink("usr/bin", "bin");
        root.mkdir("var/lib/dpkg/info");
    }
    // Turns a path relative to the tree into a full one below the temporary root.
    QString operator()(const QString& relative) const { return root(relative); }
    QByteArray bytes(const QString& relative) const { return root(relative).toUtf8(); }

    QString program(const QString& relative, const QByteArray& content = "#!/bin/sh\n") const {
        // The mode set below makes the file executable, which a bare name in Exec or ExecStart
        // needs in order to be found on the search path.
        const QString path = root.writeText(relative, content);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    // A package that installed `files` (absolute), with the checksums given for some of them.
    void package(const QString& name, const QStringList& files,
                 const QMap<QString, QByteArray>& sums) const {
        // The list starts with the "/." line that dpkg writes for the root folder. The names after
        // it include the temporary root, as the callers pass them.
        QByteArray list = "/.\n";
        for (const QString& file : files)
            list += file.toUtf8() + '\n';
        // A name may carry its architecture: good-tool:amd64 gives good-tool:amd64.list, while the
        // signer expected from it is plain good-tool.
        root.writeText("var/lib/dpkg/info/" + name + ".list", list);
        QByteArray md5sums;
        // Two spaces separate checksum and path, and the path drops its leading slash:
        // "/usr/bin/x" is written as "usr/bin/x".
        for (auto it = sums.cbegin(); it != sums.cend(); ++it)
            md5sums += it.value() + "  " + it.key().mid(1).toUtf8() + '\n';
        root.writeText("var/lib/dpkg/info/" + name + ".md5sums", md5sums);
    }
    SecurityInspector::LaunchPlaces places() const {
        // Reads the XDG variables at the time of the call, so a test that sets one does so before
        // items() or find().
        auto places = SecurityInspector::launchPlaces(root("home"), root.path());
        // Replaces the search path so that a bare name is looked up in the tree and not among the
        // machine's own programs. The relative folder in front must not disturb the search.
        places.searchPath = {QStringLiteral("relative/bin"), root("usr/local/bin"),
                             root("usr/bin")};
        return places;
    }
    QList<LaunchItem> items() const {
        // The signature check gets the same root, so it reads the package lists made by package()
        // and not those of the machine.
        return SecurityInspector::launchItems(places(), [this](const QStringList& programs) {
            return SecurityInspector::packageSignatures(programs, root.path());
        });
    }
    // The listed item of that label, or nothing.
    std::optional<LaunchItem> find(const QString& label) const {
        // Scans the whole tree on each call and returns the first item with the label, so a test
        // that uses find() keeps its labels distinct.
        for (const LaunchItem& item : items())
            if (item.label == label) return item;
        return std::nullopt;
    }
    // A service of the vendor's folder, enabled for the system by a link in `target`.wants.
    void enable(const QString& name, const QByteArray& unit,
                const QString& target = QStringLiteral("multi-user.target")) const {
        // A null unit writes no file and adds just the link, for a unit that is already there. An
        // empty one is not null and writes an empty file.
        if (!unit.isNull()) root.writeText("lib/systemd/system/" + name, unit);
        // The link's name, not its target's, is what becomes the item's label and path.
        root.symlink(root("lib/systemd/system/" + name),
                     "etc/systemd/system/" + target + ".wants/" + name);
    }
};

LaunchItem item(const QString& label, const QString& path, std::optional<QString> program,
                Scope scope, std::optional<QString> signer, bool valid, bool exists,
                bool checkable = true) {
    // `readable` is no parameter here and keeps its default; unreadable() is the helper that
    // clears it.
    return {label, path, program, scope, signer, std::nullopt, valid, exists, checkable};
}

// An item listed by its path alone: it could not be read, so nothing in it was checked.
LaunchItem unreadable(const QString& label, const QString& path, Scope scope) {
    // No program, no signer and all checks false: facts about an item whose content is unknown
    // must not look like findings.
    LaunchItem found = item(label, path, std::nullopt, scope, std::nullopt, false, false, false);
    found.readable = false;
    return found;
}

void expectItems(const QList<LaunchItem>& items, const QList<LaunchItem>& expected) {
    // Runs to the longer of the two lists, so with three expected and two found, index 2 is
    // reported as missing. Comparison is by position: one item too few in the middle makes the
    // later ones differ as well.
    for (qsizetype i = 0; i < std::max(items.size(), expected.size()); ++i) {
        if (i >= items.size()) {
            ADD_FAILURE() << "missing " << expected.at(i).plistPath.toStdString();
        } else if (i >= expected.size()) {
            ADD_FAILURE() << "unexpected " << items.at(i).plistPath.toStdString();
        } else {
            EXPECT_EQ(items.at(i), expected.at(i)) << items.at(i).plistPath.toStdString();
        }
    }
}
} // namespace

TEST(SecurityInspector, ParsesToolOutputs) {
    // The off text wins when both are present, as in the third case, and letter case doesn't
    // matter. With neither text the state is unknown, so a custom configuration is not taken for
    // either answer.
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
    // "Stealth mode disabled" contains the off text. With State = 1 the number settles it as on;
    // without a number the same line turns the result to off. State = 7 is not a known mode, so
    // the word enabled decides, while State = 3 comes without either word and stays unknown.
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
        // Only the firewall has an answer. The other three fail to launch, yet each still yields a
        // status, which keeps the firewall at index 1.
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
    // Had the number counted here, State = 1 would have made this on.
    tools.answers = {{"/usr/bin/fdesetup", {0, "FileVault is Off. (State = 1)\n", false}}};
    EXPECT_EQ(SecurityInspector::protections(tools.runner()).at(0).state, State::off);
}

TEST(SecurityInspector, RunsTheFourToolsInOrder) {
    FakeRunner tools;
    // The mixed states show that each answer lands at its own tool's place in the list.
    tools.answers = {
        {"/usr/bin/fdesetup", {0, fileVaultOn, false}},
        {"/usr/libexec/ApplicationFirewall/socketfilterfw", {0, firewallOff, false}},
        // The state is read from the output alone, whatever the exit status or time-out.
        {"/usr/sbin/spctl", {15, gatekeeperOn, true}},
        {"/usr/bin/csrutil", {1, sipOff, false}},
    };
    const auto statuses = SecurityInspector::protections(tools.runner());
    EXPECT_EQ(states(statuses), (QList<State>{State::on, State::off, State::on, State::off}));

    // Both the paths and the arguments are compared, since FakeRunner itself would answer whatever
    // arguments it was given.
    const QList<std::pair<QString, QStringList>> expectedCalls{
        {"/usr/bin/fdesetup", {"status"}},
        {"/usr/libexec/ApplicationFirewall/socketfilterfw", {"--getglobalstate"}},
        {"/usr/sbin/spctl", {"--status"}},
        {"/usr/bin/csrutil", {"status"}},
    };
    // Stops the test when the counts differ, because the loop uses the expected index on the
    // recorded calls.
    ASSERT_EQ(tools.calls.size(), expectedCalls.size());
    for (qsizetype i = 0; i < expectedCalls.size(); ++i) {
        EXPECT_EQ(tools.calls.at(i).executable, expectedCalls.at(i).first);
        EXPECT_EQ(tools.calls.at(i).arguments, expectedCalls.at(i).second);
        EXPECT_EQ(tools.calls.at(i).timeout, 15.0);
        EXPECT_FALSE(tools.calls.at(i).environment);
    }

    // In the order in which the tools are called, so index i means the same protection in all
    // three lists.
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
    // One tool that answers among three that don't: a failed launch must not spoil the others'
    // results.
    tools.answers = {{"/usr/bin/fdesetup", {0, fileVaultOff, false}}};
    EXPECT_EQ(states(SecurityInspector::protections(tools.runner())),
              (QList<State>{State::off, State::unknown, State::unknown, State::unknown}));

    // None of the tools exists on this system, so the real runner fails to launch each one.
    for (const QString tool :
         {"/usr/bin/fdesetup", "/usr/libexec/ApplicationFirewall/socketfilterfw", "/usr/sbin/spctl",
          "/usr/bin/csrutil"})
        if (QFile::exists(tool)) GTEST_SKIP() << tool.toStdString() << " exists here";
    // The loop above skips the test where one of the tools is present, because the result would
    // then depend on that machine's settings.
    EXPECT_EQ(states(SecurityInspector::protections()), QList<State>(4, State::unknown));
}

TEST(SecurityInspector, ListsTheBackgroundItemsOfTheThreeScopes) {
    SystemTree tree;
    // The same bytes go into the file and into the package's checksum, so this program counts as
    // valid.
    const QByteArray okBytes = "#!/bin/sh\necho ok\n";
    const QString ok = tree.program("usr/bin/packaged-ok", okBytes);
    // The package's checksum further down is of other content. The signer is therefore known but
    // the signature is not valid.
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
    // The list above names the file below bin and the entry's program resolves below usr/bin; here
    // both name the same path.
    tree.package("changed-tool", {changed}, {{changed, md5("#!/bin/sh\noriginal\n")}});
    tree.package("daemon-pkg", {daemon}, {{daemon, md5(daemonBytes.toUtf8())}});
    tree.package("unsummed-pkg", {unsummed}, {});
    // The checksum is that of zero bytes. A check that took the pipe for an empty file would find
    // a match, whereas the expected item is not valid.
    tree.package("fifo-pkg", {fifo}, {{fifo, md5("")}});
    // Sorts before the other lists, so a scan that stopped or blocked at it would find no packages
    // at all.
    makeFifo(tree("var/lib/dpkg/info/aaa-stuck.list"));

    // The leading letters fix the order of the items within this folder, which the expected list
    // relies on.
    const QString user = "home/.config/autostart/";
    tree.root.writeText(user + "a-named.desktop",
                        entry("Name=Tray\\sHelper\nName[de]=Helfer\nExec=packaged-ok --tray %U"));
    // The path is quoted and has to lose its quotes. Without a Name the file name serves as the
    // label.
    tree.root.writeText(user + "b-unnamed.desktop", entry("Exec=\"" + changed.toUtf8() + "\" -q"));
    // A program that is not found keeps the name it was written with and is marked as not
    // existing.
    tree.root.writeText(user + "c-missing.desktop", entry("Name=Gone\nExec=no-such-program %U"));
    tree.root.writeText(user + "d-hidden.desktop",
                        entry("Name=Off\nHidden=true\nExec=packaged-ok"));
    tree.root.writeText("elsewhere/linked.desktop",
                        entry("Name=Linked\nExec=" + unpackaged.toUtf8()));
    // Entries may be links. The item carries the link's path, with the name and program read from
    // the target.
    tree.root.symlink(tree("elsewhere/linked.desktop"), user + "e-link.desktop");
    makeFifo(tree(user + "f-fifo.desktop"));
    // The comment line alone is 1,048,576 bytes, so the entry with its keys is larger than that;
    // it is expected as unreadable, not cut short.
    tree.root.writeText(user + "g-big.desktop",
                        entry("Name=Big\nExec=packaged-ok\n# " + QByteArray(1 << 20, 'x')));
    // An application entry without Exec stays in the list, with no program.
    tree.root.writeText(user + "h-no-exec.desktop", entry("Name=Nothing"));
    // Not expected in the list: this entry of another type, the file with the suffix in capitals,
    // the folder named like an entry, and the dangling link.
    tree.root.writeText(user + "i-link-type.desktop",
                        "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
    tree.root.writeText(user + "j.DESKTOP", entry("Name=Capitals\nExec=packaged-ok"));
    tree.root.mkdir(user + "k-folder.desktop");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    tree.root.writeText(user + "l-damaged.desktop", QByteArray("\0\xff[Desktop\n=\n==\n[", 16));
    tree.root.symlink(tree("nowhere.desktop"), user + "m-dangling.desktop");
    // With a slash in it the name is a path and not looked up on the search path. It stays as
    // written and counts as not existing.
    tree.root.writeText(user + "n-relative.desktop", entry("Name=Relative\nExec=bin/tool"));

    // The user's hidden entry also switches off the one of the same name for all users.
    tree.root.writeText("etc/xdg/autostart/d-hidden.desktop",
                        entry("Name=Shadowed\nExec=packaged-ok"));
    // The program is the pipe from above, which exists and belongs to a package but can't be
    // verified.
    tree.root.writeText("etc/xdg/autostart/z-shared.desktop",
                        entry("Name=Shared\nExec=" + fifo.toUtf8()));

    const QString units = "lib/systemd/system/";
    // The "-" in front is a systemd prefix that says to ignore failure; it has to come off before
    // the path is used.
    tree.root.writeText(units + "daemon.service", service("-" + daemon.toUtf8() + " --serve"));
    // A target groups units and runs no program, so it is not expected in the list although it is
    // enabled.
    tree.root.writeText(units + "remote-fs.target", "[Unit]\nDescription=Remote\n");
    // Without Unit= a timer starts the service of its own name. The item is nightly.timer, and its
    // program comes from nightly.service, with the "!!" removed and the bare name looked up.
    tree.root.writeText(units + "nightly.timer", "[Timer]\nOnCalendar=daily\n");
    tree.root.writeText(units + "nightly.service", service("!!unpackaged --now"));
    // The named service doesn't exist. The timer is listed all the same, without a program.
    tree.root.writeText(units + "orphan.timer", "[Timer]\nUnit=gone.service\n");
    // A unit names another unit, never a file elsewhere.
    tree.root.writeText("elsewhere/evil.service", service(ok.toUtf8()));
    // If the path were followed, the item would show packaged-ok. The expected item has no
    // program.
    tree.root.writeText(units + "escape.timer", "[Timer]\nUnit=../../../elsewhere/evil.service\n");
    tree.root.writeText(units + "getty@.service", service("-" + tree.bytes("sbin/agetty") + " %I"));
    // With Accept=yes systemd starts an instance of the template listen@.service for each
    // connection, so the program is read from the template and not from a listen.service.
    tree.root.writeText(units + "listen.socket", "[Socket]\nListenStream=1234\nAccept=yes\n");
    // After "@" the second word is the name the program is given as its argument zero; the program
    // itself is still the first word.
    tree.root.writeText(units + "listen@.service", service("@" + ok.toUtf8() + " listen"));
    const QString wants = "etc/systemd/system/";
    // daemon.service is enabled in two targets but expected once, with the path below
    // graphical.target.wants, which sorts before multi-user.target.wants.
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
    // A pipe instead of a link: it must neither block the scan nor become an item.
    makeFifo(tree(wants + "multi-user.target.wants/stuck.service"));
    // The manager takes only links from these folders.
    tree.root.writeText(wants + "multi-user.target.wants/loose.service", service(ok.toUtf8()));
    // The folder's name doesn't end as one that enables units does, so its content is ignored.
    tree.root.writeText(wants + "not-wants/other.service", service(ok.toUtf8()));

    const QString systemWants = tree(wants);
    // The order is part of the check: the user's entries by file name, then those for all users,
    // then the system's units by folder and name.
    const QList<LaunchItem> expected{
        item("Tray Helper", tree(user + "a-named.desktop"), ok, Scope::user, "good-tool", true,
             true),
        item("b-unnamed.desktop", tree(user + "b-unnamed.desktop"), changed, Scope::user,
             "changed-tool", false, true),
        item("Gone", tree(user + "c-missing.desktop"), "no-such-program", Scope::user, {}, false,
             false),
        item("Linked", tree(user + "e-link.desktop"), unpackaged, Scope::user, {}, false, true),
        // Whatever can't be read is listed as it is, never left out.
        unreadable("f-fifo.desktop", tree(user + "f-fifo.desktop"), Scope::user),
        unreadable("g-big.desktop", tree(user + "g-big.desktop"), Scope::user),
        item("Nothing", tree(user + "h-no-exec.desktop"), {}, Scope::user, {}, false, false),
        unreadable("l-damaged.desktop", tree(user + "l-damaged.desktop"), Scope::user),
        item("Relative", tree(user + "n-relative.desktop"), "bin/tool", Scope::user, {}, false,
             false),
        item("Shared", tree("etc/xdg/autostart/z-shared.desktop"), fifo, Scope::allUsers,
             "fifo-pkg", false, true),
        item("getty@tty1.service", systemWants + "getty.target.wants/getty@tty1.service",
             tree("sbin/agetty"), Scope::system, {}, false, false),
        item("daemon.service", systemWants + "graphical.target.wants/daemon.service", daemon,
             Scope::system, "daemon-pkg", true, true),
        item("listen.socket", systemWants + "sockets.target.wants/listen.socket", ok, Scope::system,
             "good-tool", true, true),
        item("escape.timer", systemWants + "timers.target.wants/escape.timer", {}, Scope::system,
             {}, false, false),
        item("nightly.timer", systemWants + "timers.target.wants/nightly.timer", unpackaged,
             Scope::system, {}, false, true),
        item("orphan.timer", systemWants + "timers.target.wants/orphan.timer", {}, Scope::system,
             {}, false, false),
    };
    expectItems(tree.items(), expected);

    // The package without a checksum for the program: installed by it, but not verifiable.
    const auto unsummedSignature = SecurityInspector::signature(unsummed, tree.root.path());
    // The result exists because the package lists the file; the missing checksum shows in the two
    // flags below.
    ASSERT_TRUE(unsummedSignature);
    EXPECT_EQ(unsummedSignature->signer, "unsummed-pkg");
    EXPECT_FALSE(unsummedSignature->valid);
    EXPECT_FALSE(unsummedSignature->verifiable);
    // A program that no package installed and a path where nothing exists both give no signature.
    EXPECT_FALSE(SecurityInspector::signature(unpackaged, tree.root.path()));
    EXPECT_FALSE(SecurityInspector::signature(tree("usr/bin/none"), tree.root.path()));
}

TEST(SecurityInspector, LooksInThisSystemsPlaces) {
    EnvGuard config("XDG_CONFIG_HOME");
    EnvGuard configDirs("XDG_CONFIG_DIRS");
    // With both variables unset the defaults apply: .config in the home folder and /etc/xdg.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_DIRS");
    using Kind = SecurityInspector::LaunchFolder::Kind;
    struct Folder {
        QString path;
        Scope scope;
        Kind kind;
    };
    const auto expectFolders = [](const SecurityInspector::LaunchPlaces& places,
                                  const QList<Folder>& folders) {
        // The assertion leaves just this lambda, before the loop could index past the end of the
        // shorter list.
        ASSERT_EQ(places.folders.size(), folders.size());
        for (qsizetype i = 0; i < folders.size(); ++i) {
            SCOPED_TRACE(folders.at(i).path.toStdString());
            EXPECT_EQ(places.folders.at(i).path, folders.at(i).path);
            EXPECT_EQ(places.folders.at(i).scope, folders.at(i).scope);
            EXPECT_EQ(places.folders.at(i).kind, folders.at(i).kind);
        }
    };
    // The user's own first, then those of all users, then the system's.
    expectFolders(SecurityInspector::launchPlaces("/home/someone"),
                  {{"/home/someone/.config/autostart", Scope::user, Kind::desktopEntries},
                   {"/home/someone/.config/systemd/user", Scope::user, Kind::userUnits},
                   {"/etc/xdg/autostart", Scope::allUsers, Kind::desktopEntries},
                   {"/etc/systemd/user", Scope::allUsers, Kind::userUnits},
                   {"/etc/systemd/system", Scope::system, Kind::systemUnits}});
    // Every folder of the desktop's configuration path, in its order, each once.
    qputenv("XDG_CONFIG_HOME", "/srv/cfg");
    // The relative folder is dropped and "/opt/xdg/" is the same as "/opt/xdg", so two folders
    // remain, in the order given. The root "/r" goes before the folders of all users and of the
    // system, but not before the user's /srv/cfg.
    qputenv("XDG_CONFIG_DIRS", "/opt/xdg:relative:/etc/xdg:/opt/xdg/");
    expectFolders(SecurityInspector::launchPlaces("/home/someone", "/r"),
                  {{"/srv/cfg/autostart", Scope::user, Kind::desktopEntries},
                   {"/srv/cfg/systemd/user", Scope::user, Kind::userUnits},
                   {"/r/opt/xdg/autostart", Scope::allUsers, Kind::desktopEntries},
                   {"/r/etc/xdg/autostart", Scope::allUsers, Kind::desktopEntries},
                   {"/r/etc/systemd/user", Scope::allUsers, Kind::userUnits},
                   {"/r/etc/systemd/system", Scope::system, Kind::systemUnits}});

    const auto places = SecurityInspector::launchPlaces("/home/someone");
    // These lists hold more than is named here, so the test asks whether a folder is among them
    // and not for the whole list.
    EXPECT_TRUE(places.unitSearchPath.contains("/usr/bin"));
    EXPECT_TRUE(places.systemUnits.folders().contains("/lib/systemd/system"));
    EXPECT_TRUE(places.userUnits.folders().contains("/usr/lib/systemd/user"));
    // The system's manager works with root's home and the user's manager with the user's own, so a
    // home specifier in a unit gives different paths for the two.
    EXPECT_EQ(places.systemSpecifiers.home, "/root");
    EXPECT_EQ(places.userSpecifiers.home, "/home/someone");
}

TEST(SecurityInspector, AServiceRunsWhatTheManagerWouldRun) {
    SystemTree tree;
    // `good` lies on the search path and `evil` outside it. Where both occur in a case, the one
    // expected tells which lines were taken into account.
    const QString good = tree.program("usr/bin/good");
    const QString evil = tree.program("opt/evil");
    const QString spaced = tree.program("opt/with space/run");
    const QByteArray evilBytes = evil.toUtf8();
    const QString etc = "etc/systemd/system/";
    const QString lib = "lib/systemd/system/";
    // An empty ExecStart= clears the commands collected so far: good, empty, evil leaves evil. A
    // drop-in needs that line to replace a command, and one that sets only Nice leaves the program
    // as it was. Quotes, "\x20" for a space and a line continued past a comment all have to lead
    // to the plain path. An empty `unit` marks the instance whose files are all given as drop-ins.
    const struct {
        const char* name;
        QByteArray unit;
        QList<std::pair<QString, QByteArray>> dropIns; // below the root
        QString program;
    } cases[] = {
        {"reset.service", "[Service]\nExecStart=\nExecStart=" + evilBytes + "\n", {}, evil},
        {"reset-again.service",
         "[Service]\nExecStart=" + good.toUtf8() + "\nExecStart=\nExecStart=" + evilBytes + "\n",
         {},
         evil},
        // Several commands of a one-shot service run in turn; the first is shown.
        {"several.service",
         "[Service]\nType=oneshot\nExecStart=+" + good.toUtf8() + " -d\nExecStart=" + evilBytes +
             "\n",
         {},
         good},
        {"rejected-first.service",
         "[Service]\nExecStart=relative/tool\nExecStart=" + evilBytes + "\n",
         {},
         evil},
        {"dropped-in.service",
         "[Service]\nExecStart=" + good.toUtf8() + "\n",
         {{etc + "dropped-in.service.d/override.conf",
           "[Service]\nExecStart=\nExecStart=" + evilBytes + "\n"}},
         evil},
        {"dropped-in-runtime.service",
         "[Service]\nExecStart=" + good.toUtf8() + "\n",
         {{"run/systemd/system/dropped-in-runtime.service.d/x.conf",
           "[Service]\nExecStart=\nExecStart=" + evilBytes + "\n"}},
         evil},
        // The vendor's drop-in is applied, and one of the same name in /etc replaces it.
        {"vendor-dropped.service",
         "[Service]\nExecStart=" + good.toUtf8() + "\n",
         {{lib + "vendor-dropped.service.d/10-x.conf",
           "[Service]\nExecStart=\nExecStart=" + evilBytes + "\n"},
          {etc + "vendor-dropped.service.d/10-x.conf", "[Service]\nNice=5\n"}},
         good},
        {"template@one.service",
         "",
         {{lib + "template@.service", "[Service]\nExecStart=" + good.toUtf8() + " %i\n"},
          {lib + "template@.service.d/x.conf",
           "[Service]\nExecStart=\nExecStart=" + evilBytes + "\n"}},
         evil},
        {"continued.service",
         "[Service]\nExecStart=\\\n    " + evilBytes + " \\\n# a comment\n    --flag\n",
         {},
         evil},
        {"single-quoted.service", "[Service]\nExecStart='" + evilBytes + "' --flag\n", {}, evil},
        {"double-quoted.service",
         "[Service]\nExecStart=-\"" + spaced.toUtf8() + "\" x\n",
         {},
         spaced},
        {"escaped.service",
         "[Service]\nExecStart=" + spaced.toUtf8().replace(" ", "\\x20") + "\n",
         {},
         spaced},
        {"bare-name.service", "[Service]\nExecStart=@good good-name --x\n", {}, good},
    };
    for (const auto& c : cases) {
        if (!c.unit.isEmpty()) tree.root.writeText(lib + c.name, c.unit);
        for (const auto& [path, content] : c.dropIns)
            tree.root.writeText(path, content);
        tree.root.symlink(tree(lib + (c.unit.isEmpty() ? "template@.service" : c.name)),
                          etc + "multi-user.target.wants/" + c.name);
    }
    // The getty autologin override: an instance's drop-in replaces its template's program.
    tree.root.writeText(lib + "getty@.service", "[Service]\nExecStart=-/sbin/agetty -o '-p' %I\n");
    // The folder bears the instance's name, tty1, so this override doesn't touch the template's
    // other instances.
    tree.root.writeText(etc + "getty@tty1.service.d/autologin.conf",
                        "[Service]\nExecStart=\nExecStart=-" + evilBytes +
                            " --autologin root %I\n");
    tree.root.symlink(tree(lib + "getty@.service"), etc + "getty.target.wants/getty@tty1.service");

    // Runs after all units are written, so each is found among the others and drop-ins must not
    // leak from one to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = tree.find(c.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->program, c.program);
        // Every case points to a program in the tree, so a path still carrying a quote, prefix or
        // escape would fail here too.
        EXPECT_TRUE(found->programExists);
        // The path is that of the enabling link, not of the unit file it leads to.
        EXPECT_EQ(found->plistPath, tree(etc + "multi-user.target.wants/" + c.name));
    }
    const auto getty = tree.find("getty@tty1.service");
    ASSERT_TRUE(getty);
    EXPECT_EQ(getty->program, evil);
}

TEST(SecurityInspector, FindsWhatIsEnabledWhereverTheManagersLook) {
    SystemTree tree;
    const QString tool = tree.program("usr/bin/tool");
    const QByteArray runTool = "[Service]\nExecStart=" + tool.toUtf8() + "\n";
    const QString etc = "etc/systemd/system/";
    // A unit required, or upheld, is started as one wanted is.
    tree.enable("required.service", runTool, "multi-user.target");
    // This unit is now enabled in two folders. It is expected once, below
    // local-fs.target.requires, which sorts before multi-user.target.wants.
    tree.root.symlink(tree("lib/systemd/system/required.service"),
                      etc + "local-fs.target.requires/required.service");
    tree.root.writeText("lib/systemd/system/upheld.service", runTool);
    tree.root.symlink(tree("lib/systemd/system/upheld.service"),
                      etc + "multi-user.target.upholds/upheld.service");
    // The user's own unit, and units enabled for every user's manager.
    const QString userUnits = "home/.config/systemd/user/";
    tree.root.writeText(userUnits + "sync.service", runTool);
    // The unit file and the link that enables it sit below the same user folder; only the link
    // makes it an item.
    tree.root.symlink(tree(userUnits + "sync.service"),
                      userUnits + "default.target.wants/sync.service");
    // No Accept= here, so the socket starts the service of its own name, agent.service.
    tree.root.writeText("usr/lib/systemd/user/agent.socket", "[Socket]\nListenStream=%t/agent\n");
    tree.root.writeText("usr/lib/systemd/user/agent.service", runTool);
    tree.root.symlink(tree("usr/lib/systemd/user/agent.socket"),
                      "etc/systemd/user/sockets.target.wants/agent.socket");
    // Enabled for the user and for everyone: one item, the user's.
    tree.root.symlink(tree(userUnits + "sync.service"),
                      "etc/systemd/user/default.target.wants/sync.service");
    // Autostart entries from every folder of the configuration path; the first of a name wins.
    qputenv("XDG_CONFIG_DIRS", "/opt/xdg:/etc/xdg");
    // The variable is set after SystemTree has cleared it and before items() reads it. /opt/xdg
    // comes first in it, so First is expected and Second is not.
    tree.root.writeText("opt/xdg/autostart/shared.desktop", entry("Name=First\nExec=tool"));
    tree.root.writeText("etc/xdg/autostart/shared.desktop", entry("Name=Second\nExec=tool"));
    tree.root.writeText("etc/xdg/autostart/other.desktop", entry("Name=Other\nExec=tool"));
    // The user's own folder comes before those of the configuration path, so Mine replaces Theirs.
    tree.root.writeText("opt/xdg/autostart/mine.desktop", entry("Name=Theirs\nExec=tool"));
    tree.root.writeText("home/.config/autostart/mine.desktop", entry("Name=Mine\nExec=tool"));

    // Seven items from eleven links and entries: each name that occurs twice within a kind of
    // source is listed once, at the place that counts first.
    const QList<LaunchItem> expected{
        item("Mine", tree("home/.config/autostart/mine.desktop"), tool, Scope::user, {}, false,
             true),
        item("sync.service", tree(userUnits + "default.target.wants/sync.service"), tool,
             Scope::user, {}, false, true),
        item("First", tree("opt/xdg/autostart/shared.desktop"), tool, Scope::allUsers, {}, false,
             true),
        item("Other", tree("etc/xdg/autostart/other.desktop"), tool, Scope::allUsers, {}, false,
             true),
        item("agent.socket", tree("etc/systemd/user/sockets.target.wants/agent.socket"), tool,
             Scope::allUsers, {}, false, true),
        item("required.service", tree(etc + "local-fs.target.requires/required.service"), tool,
             Scope::system, {}, false, true),
        item("upheld.service", tree(etc + "multi-user.target.upholds/upheld.service"), tool,
             Scope::system, {}, false, true),
    };
    expectItems(tree.items(), expected);
}

TEST(SecurityInspector, WhatDoesNotStartIsNotListed) {
    // In $XDG_CURRENT_DESKTOP the names are tried in order. For ubuntu:GNOME with
    // OnlyShowIn=ubuntu and NotShowIn=GNOME, ubuntu matches first and the entry starts. With no
    // desktop set, OnlyShowIn matches nothing and NotShowIn excludes nothing.
    const struct {
        const char* what;
        const char* desktop; // $XDG_CURRENT_DESKTOP; null: not set
        QByteArray keys;
        bool listed;
    } cases[] = {
        {"switched off in GNOME's way", "GNOME", "X-GNOME-Autostart-enabled=false", false},
        {"switched on in GNOME's way", "GNOME", "X-GNOME-Autostart-enabled=true", true},
        {"hidden", nullptr, "Hidden=true", false},
        {"only for this desktop", "ubuntu:GNOME", "OnlyShowIn=GNOME;", true},
        {"only for another desktop", "ubuntu:GNOME", "OnlyShowIn=KDE;XFCE;", false},
        {"not for this desktop", "ubuntu:GNOME", "NotShowIn=GNOME;", false},
        {"not for another desktop", "ubuntu:GNOME", "NotShowIn=KDE;", true},
        {"the first desktop named decides", "ubuntu:GNOME", "OnlyShowIn=ubuntu;\nNotShowIn=GNOME;",
         true},
        {"only for a desktop, none running", nullptr, "OnlyShowIn=GNOME;", false},
        {"not for a desktop, none running", nullptr, "NotShowIn=GNOME;", true},
        {"names compare exactly", "gnome", "OnlyShowIn=GNOME;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, so no entry or desktop setting carries over from the one
        // before.
        SystemTree tree;
        const QString tool = tree.program("usr/bin/tool");
        // Has to follow the construction of the tree, whose constructor clears this variable.
        if (c.desktop) qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        tree.root.writeText("home/.config/autostart/a.desktop",
                            entry("Name=Entry\nExec=tool\n" + c.keys));
        // The user's entry replaces the one of the same name for all users, started or not.
        tree.root.writeText("etc/xdg/autostart/a.desktop", entry("Name=Shared\nExec=tool"));
        const QList<LaunchItem> items = tree.items();
        QStringList labels;
        for (const LaunchItem& found : items)
            labels.append(found.label);
        // Compares the whole list: when Entry doesn't start, Shared must not appear in its place.
        EXPECT_EQ(labels, c.listed ? QStringList{"Entry"} : QStringList{});
    }

    // A masked unit never starts: its file is a link to /dev/null or empty, or the link that
    // would enable it is one.
    SystemTree tree;
    const QString tool = tree.program("usr/bin/tool");
    const QByteArray runTool = "[Service]\nExecStart=" + tool.toUtf8() + "\n";
    // All three are enabled in the same way; unmasked.service is left alone to show that the other
    // two are missing because of their masks.
    for (const char* name : {"masked.service", "emptied.service", "unmasked.service"})
        tree.enable(name, runTool);
    // The file in /etc goes before the vendor's file of the same name, so the intact copy in lib
    // must not be used instead.
    tree.root.symlink("/dev/null", "etc/systemd/system/masked.service");
    tree.root.writeText("etc/systemd/system/emptied.service", "");
    tree.root.writeText("lib/systemd/system/link-masked.service", runTool);
    // Here the unit file is intact and the enabling link itself leads to /dev/null.
    tree.root.symlink("/dev/null",
                      "etc/systemd/system/multi-user.target.wants/link-masked.service");
    tree.root.writeText("lib/systemd/system/masked-timer.timer", "[Timer]\nOnCalendar=daily\n");
    tree.root.writeText("lib/systemd/system/masked-timer.service", runTool);
    // Masks the timer alone. Its service could still run, but nothing in the tree would start it.
    tree.root.symlink("/dev/null", "etc/systemd/system/masked-timer.timer");
    tree.root.symlink(tree("lib/systemd/system/masked-timer.timer"),
                      "etc/systemd/system/timers.target.wants/masked-timer.timer");
    // A user's entry that is a link to /dev/null starts nothing, and hides nothing either: not
    // every session reads it as switching the other off.
    tree.root.symlink("/dev/null", "home/.config/autostart/shared.desktop");
    tree.root.writeText("etc/xdg/autostart/shared.desktop", entry("Name=Shared\nExec=tool"));
    QStringList labels;
    for (const LaunchItem& found : tree.items())
        labels.append(found.label);
    // Shared comes from the entry for all users. Of the five units, only the one without a mask
    // remains.
    EXPECT_EQ(labels, (QStringList{"Shared", "unmasked.service"}));
}

TEST(SecurityInspector, ProgramsStartedThroughEnvAreCheckedAsEnvRunsThem) {
    SystemTree tree;
    // env itself has to exist in the tree, because several cases expect it to be the program
    // reported.
    tree.program("usr/bin/env");
    const QString app = tree.program("opt/app/run");
    const QString tool = tree.program("usr/bin/tool");
    // Has the same file name as the tool in usr/bin, so the case that sets PATH shows whether
    // env's own PATH was used for the lookup.
    const QString other = tree.program("opt/bin/tool");
    const QString env = tree("usr/bin/env");
    const QString sh = tree.program("usr/bin/sh");
    const QByteArray a = app.toUtf8();
    // Assignments and options before the program are passed over, including the operand of -u and
    // --unset. -C changes the folder first, so app/run below opt is opt/app/run, and -S splits one
    // quoted string into words. An option that is unknown, ambiguous or lacks its operand means
    // that env starts nothing else.
    const struct {
        QByteArray exec;
        QString program;
    } cases[] = {
        {"env VAR=1 " + a + " --flag", app},
        {env.toUtf8() + " A=1 B=2 tool %U", tool},
        {"env -i PATH=" + tree.bytes("opt/bin") + " tool", other},
        {"env -u HOME -- " + a, app},
        {"env -uHOME -0v " + a, app},
        {"env --unset=HOME --ignore-env " + a, app},
        {"env --unset HOME " + a, app},
        {"env -C " + tree.bytes("opt") + " app/run", app},
        {"env --chdir=" + tree.bytes("opt") + " app/run", app},
        {"env -S '" + a + " --flag'", app},
        {"env \"--split-string=A=1 " + a + "\"", app},
        {"env env A=1 " + a, app},
        // env that runs nothing is itself what starts.
        {"env FOO=1", env},
        {"env --version " + a, env},
        {"env -Z " + a, env},
        {"env --un " + a, env}, // ambiguous: --unset or --u…?
        {"env -u", env},
        // Other general tools are what they are.
        {"sh -c '" + a + "'", sh},
    };
    // The number is padded to two digits, 00 to 17, so that sorting by file name keeps the order
    // of the cases. Unpadded, 10 would come before 2 and items.at(i) would be the wrong item.
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        tree.root.writeText(
            QStringLiteral("home/.config/autostart/%1.desktop").arg(i, 2, 10, QChar('0')),
            entry("Exec=" + cases[i].exec));
    // A unit's env is found in the unit's search path, its program in env's.
    tree.enable("wrapped.service", "[Service]\nExecStart=/usr/bin/env FOO=1 tool --x\n");
    const QList<LaunchItem> items = tree.items();
    // One item for each case and one for the unit.
    ASSERT_EQ(items.size(), qsizetype(std::size(cases)) + 1);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].exec.toStdString());
        EXPECT_EQ(items.at(i).program, cases[i].program);
    }
    // Units of the system come after the user's entries, which is why this one is last.
    EXPECT_EQ(items.last().label, "wrapped.service");
    EXPECT_EQ(items.last().program, tool);
}

TEST(SecurityInspector, NothingIsHiddenBySizeOrDamage) {
    SystemTree tree;
    const QString tool = tree.program("usr/bin/tool");
    const QByteArray runTool = "[Service]\nExecStart=" + tool.toUtf8() + "\n";
    const QString user = "home/.config/autostart/";
    // An entry over the size limit still starts where the session reads it whole.
    tree.root.writeText(user + "big.desktop",
                        entry("Name=Big\nExec=tool\n# " + QByteArray(1100 * 1000, 'x')));
    // The byte 0xff can't occur in UTF-8, so the path can't be shown as it is.
    tree.root.writeText(user + "binary.desktop", entry("Name=Binary\nExec=/usr/bin/\xff"));
    // One line that is neither a group, a comment nor a key with a value is enough to make the
    // entry unreadable.
    tree.root.writeText(user + "junk.desktop", entry("Name=Junk\nExec=tool\nnot a key"));
    // Launchers disagree on which of two values counts.
    tree.root.writeText(user + "twice.desktop", entry("Name=Twice\nExec=tool\nExec=/tmp/evil"));
    // The same value given twice leaves no doubt about what runs, so this entry is read as usual.
    tree.root.writeText(user + "same-twice.desktop", entry("Name=Same\nExec=tool\nExec=tool"));
    makeFifo(tree(user + "piped.desktop"));
    // A damaged entry does not take the place of the one of its name for all users.
    tree.root.writeText("etc/xdg/autostart/junk.desktop", entry("Name=Shared\nExec=tool"));

    const QString etc = "etc/systemd/system/";
    const QString wants = etc + "multi-user.target.wants/";
    // Puts a sound copy in lib; the oversized one in /etc below takes its place. The result must
    // be unreadable and not a quiet return to the copy in lib.
    tree.enable("big.service", runTool);
    QFile big(tree.root.writeText(etc + "big.service", runTool));
    // One byte over the limit, and the start of the file is a valid unit. Reading just the first
    // part would therefore give a plausible program.
    ASSERT_TRUE(big.resize(Platform::Units::fileLimit + 1));
    tree.enable("binary.service", "[Service]\nExecStart=/usr/bin/\xfe\n");
    tree.enable("dropped.service", runTool);
    // The unit itself can be read, but a drop-in might replace its program. As this one can't be
    // read, the item is unreadable as a whole.
    makeFifo(tree(etc + "dropped.service.d/override.conf"));
    tree.enable("later.timer", "[Timer]\nOnCalendar=daily\n", "timers.target");
    // The timer is sound and the service it starts is not, so the timer's item is the one marked
    // unreadable.
    tree.root.writeText("lib/systemd/system/later.service", "[Service]\nExecStart=\xff\n");

    // Both junk.desktop files appear: the user's as unreadable and the shared one as a normal
    // item.
    const QList<LaunchItem> expected{
        unreadable("big.desktop", tree(user + "big.desktop"), Scope::user),
        unreadable("binary.desktop", tree(user + "binary.desktop"), Scope::user),
        unreadable("junk.desktop", tree(user + "junk.desktop"), Scope::user),
        unreadable("piped.desktop", tree(user + "piped.desktop"), Scope::user),
        item("Same", tree(user + "same-twice.desktop"), tool, Scope::user, {}, false, true),
        unreadable("twice.desktop", tree(user + "twice.desktop"), Scope::user),
        item("Shared", tree("etc/xdg/autostart/junk.desktop"), tool, Scope::allUsers, {}, false,
             true),
        unreadable("big.service", tree(wants + "big.service"), Scope::system),
        unreadable("binary.service", tree(wants + "binary.service"), Scope::system),
        unreadable("dropped.service", tree(wants + "dropped.service"), Scope::system),
        unreadable("later.timer", tree(etc + "timers.target.wants/later.timer"), Scope::system),
    };
    expectItems(tree.items(), expected);
}

TEST(SecurityInspector, SystemUnitsSayWhoTheirProgramRunsAs) {
    SystemTree tree;
    const QString tool = tree.program("usr/bin/tool");
    const QByteArray t = tool.toUtf8();
    // An absent value stands for root, whether no user is named, root is named, or an empty User=
    // takes an earlier one back. Of two users the last counts. DynamicUser alone gives "dynamic",
    // but a name in User= goes before it.
    const struct {
        const char* name;
        QByteArray service;
        std::optional<QString> runsAs;
    } cases[] = {
        {"plain.service", "ExecStart=" + t, std::nullopt},
        {"named.service", "ExecStart=" + t + "\nUser=daemon-user", "daemon-user"},
        {"numbered.service", "ExecStart=" + t + "\nUser=1234", "1234"},
        {"root.service", "ExecStart=" + t + "\nUser=root", std::nullopt},
        {"reset.service", "ExecStart=" + t + "\nUser=someone\nUser=", std::nullopt},
        {"last.service", "ExecStart=" + t + "\nUser=first\nUser=second", "second"},
        {"dynamic.service", "ExecStart=" + t + "\nDynamicUser=yes", "dynamic"},
        {"dynamic-named.service", "ExecStart=" + t + "\nDynamicUser=yes\nUser=worker", "worker"},
        // "+" and "!" run the program with the manager's own credentials; "!!" does not here.
        {"elevated.service", "ExecStart=+" + t + "\nUser=man", std::nullopt},
        {"own-credentials.service", "ExecStart=!" + t + "\nUser=man", std::nullopt},
        {"ambient.service", "ExecStart=!!" + t + "\nUser=timesync", "timesync"},
        {"instance@alice.service", "ExecStart=" + t + "\nUser=%i", "alice"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString file = name.contains('@') ? QStringLiteral("instance@.service") : name;
        tree.root.writeText("lib/systemd/system/" + file, "[Service]\n" + c.service + "\n");
        tree.root.symlink(tree("lib/systemd/system/" + file),
                          "etc/systemd/system/multi-user.target.wants/" + name);
    }
    // The user's manager runs everything as the user.
    const QString userUnits = "home/.config/systemd/user/";
    // Names a user on purpose; the check at the end expects it to be left out for a unit of the
    // user's manager.
    tree.root.writeText(userUnits + "mine.service", "[Service]\nExecStart=" + t + "\nUser=other\n");
    tree.root.symlink(tree(userUnits + "mine.service"),
                      userUnits + "default.target.wants/mine.service");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = tree.find(c.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->runsAs, c.runsAs);
        // The prefixes "+", "!" and "!!" must affect the user alone and be gone from the program's
        // path.
        EXPECT_EQ(found->program, tool);
    }
    const auto mine = tree.find("mine.service");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->scope, Scope::user);
    EXPECT_FALSE(mine->runsAs);
}

TEST(SecurityInspector, ReadsSignaturesOnlyOfReadablePrograms) {
    SystemTree tree;
    const QString program = tree.program("usr/bin/agent");
    // This entry and c.desktop name the same program, once bare and once by its path. The program
    // of b.desktop doesn't exist.
    tree.root.writeText("home/.config/autostart/a.desktop", entry("Exec=agent"));
    tree.root.writeText("home/.config/autostart/b.desktop", entry("Exec=/no/such/tool"));
    tree.root.writeText("home/.config/autostart/c.desktop", entry("Exec=" + program.toUtf8()));
    // One element for each call of the signature function, holding the programs it was asked
    // about.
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
    // The signer and team are passed on even though the signature given above is not valid.
    EXPECT_FALSE(items.at(0).validSignature);
    // Its program was not asked about, so there is no signer to show.
    EXPECT_FALSE(items.at(1).signer);
    EXPECT_EQ(items.at(2).signer, "Example Packager");
}

TEST(SecurityInspector, WhatOnlyRootCanReadIsNotCheckable) {
    // Root can read a file whatever its mode, so the test needs a file owned by root and a body
    // that runs as another user.
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to make a file another user cannot read";
    // The program stays root's; the entries go to the unprivileged user.
    TestHome system;
    const QString program = system.writeText("sbin/daemon", "#!/bin/sh\n");
    // The other user must be able to pass through both folders, or the program would seem not to
    // exist. Mode 0700 on the program itself then closes only its content.
    for (const QString& path : {system.path(), system("sbin")})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ::chmod(QFile::encodeName(program).constData(), 0700);
    SystemTree tree;
    ::chmod(QFile::encodeName(tree.root.path()).constData(), 0755);
    tree.root.writeText("home/.config/autostart/d.desktop", entry("Exec=" + program.toUtf8()));
    // An entry its own user can't read is listed as it is.
    const QString closed =
        tree.root.writeText("home/.config/autostart/e.desktop", entry("Exec=" + program.toUtf8()));
    ::chmod(QFile::encodeName(closed).constData(), 0);

    // The body reports through its return value, with a different number for each failure; the
    // message at the end of the test explains them.
    const int status = withoutPrivileges(tree.root.path(), [&] {
        int asked = 0;
        const auto items = SecurityInspector::launchItems(tree.places(), [&](const QStringList&) {
            ++asked;
            // Would give a valid signature if it were asked. `asked` must stay 0, since the
            // program can't be read by this user.
            return QHash<QString, SecurityInspector::Signature>{{program, {"x", "y", true}}};
        });
        if (items.size() != 2) return 2;
        const LaunchItem& found = items.first();
        // The program is seen to exist but is not checkable, which keeps a file that is closed to
        // the user apart from one that is missing.
        const bool ok = found.programExists && !found.checkable && !found.signer &&
                        !found.validSignature && asked == 0;
        if (!ok) return 3;
        // The entry with mode 0 is the second by name, so it is the last item.
        return items.last() == unreadable("e.desktop", closed, Scope::user) ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "99: no drop, 2: item missing, 3: wrong facts, 4: unreadable entry";
}
