/*
 * Checks the route from desktop entry files on disk to signals sent to live processes. Entries
 * written into a temporary home are parsed into InstalledApplication values, an ApplicationIndex
 * built from such values decides which entry owns a process, and the grouped RunningApplication is
 * what stillRunning and quitApplication act on. The parsing and ownership tests compare tables of
 * input and expected result, while the quit tests start real children and look at how they ended.
 * Those children must be reaped within the test that started them, and tests that fork directly
 * are skipped when the process has more than one thread.
 */
#include "platform/Applications.h"

#include "RunningProcess.h"
#include "TestHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Platform::ActivationPolicy;
using Platform::ApplicationIndex;
using Platform::InstalledApplication;
using Platform::ProcessImage;
using Platform::ProcessOrigin;
using Platform::RunningApplication;

// The 0755 mode makes the script executable, so it can stand for an installed program. The
// returned path is what tests later expect as an entry's resolved program.
QString makeProgram(const TestHome& home, const QString& relative) {
    const QString path = home.writeText(relative, "#!/bin/sh\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// The kernel keeps one directory per thread under /proc/self/task, so a single entry means that
// only the calling thread exists. This matters before fork, which copies just the calling thread:
// a lock held by another thread would stay locked in the child for good.
bool singleThreaded() {
    return QDir(QStringLiteral("/proc/self/task"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .size() == 1;
}

// Gives the path in the form the kernel reports for a process's executable, which is what entries
// and processes are compared on here. An empty string means that the link could not be read.
QString selfExecutable() {
    char target[4096];
    // readlink adds no terminating zero, so the returned length must go along into the conversion.
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    return length > 0 ? QString::fromUtf8(target, length) : QString();
}

// A child that waits for a signal; with `nobody` it runs as another user.
pid_t pausedChild(bool nobody = false) {
    // The pipe is a handshake: the child writes one byte once it has its final user id, so the
    // caller never gets the pid of a child that is still changing identity.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups, so these must be dropped first. Any failure ends the child before it writes its
        // byte.
        if (nobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        // pause returns after a handled signal, so the loop keeps the child alive until a signal
        // really ends it.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end by now. If the child exits without writing, read
    // therefore sees the end of the pipe and returns 0 instead of blocking, and the caller gets
    // -1. A failed fork gives -1 too.
    const bool ok = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

// The signal that ended the child, 0 when it is still running.
int endingSignal(pid_t pid, bool wait) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 for a live child, which differs from pid and gives 0 here; a
    // failed wait gives 0 as well. A child that exited by itself yields -1. Once an ending is
    // reported the child has been collected, so its pid must not be used again.
    if (::waitpid(pid, &status, wait ? 0 : WNOHANG) != pid) return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end, and it
// removes the zombie.
void reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A signal handler writes this while normal code reads it, which the language allows for a
// volatile sig_atomic_t.
volatile sig_atomic_t terminateSeen = 0;
} // namespace

// Files of the same name in the user and system folders form pairs, and the folder passed first
// wins. A hidden or NoDisplay user copy must remove the pair from the result altogether instead of
// letting the system's entry show through.
TEST(DesktopEntries, BecomeInstalledApplications) {
    TestHome home;
    const QString user = home("user/applications");
    const QString system = home("system/applications");
    const QString editor = makeProgram(home, "bin/editor");
    const QString spaced = makeProgram(home, "opt/My Tools/run tool");
    const QString real = makeProgram(home, "opt/real/viewer");
    // The "shown" entry runs viewer, found as this link in bin, yet its expected program is the
    // link's target. Processes report their real executable, so an unresolved link would not match
    // them.
    home.symlink(real, "bin/viewer");
    makeProgram(home, "bin/notes");
    const QString shell = makeProgram(home, "bin/sh");
    const QString python = makeProgram(home, "bin/python3");
    // The first directory is relative and holds nothing for these entries, so bare names such as
    // editor have to be found through the second.
    const QStringList searchPath{QStringLiteral("relative/bin"), home("bin")};

    const struct {
        QString file;
        QByteArray content;
    } files[] = {
        {system + "/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\n"
                                     "Exec=editor %F\nIcon=accessories-text-editor\n"
                                     "MimeType=text/plain; text/x-csrc;\n"
                                     "[Desktop Action new]\nName=New\nExec=other\n"},
        // The user's copy of an entry replaces the system's.
        {user + "/notes.desktop", "# mine\n[Desktop Entry]\nType = Application\n"
                                  "Name=My Notes\nName[de]=Notizen\nExec=notes\n"
                                  "Icon=/opt/My\\sIcons/notes.svg\n"},
        {system + "/notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n"},
        // A removed entry hides the system's one as well.
        {user + "/gone.desktop", "[Desktop Entry]\nType=Application\nHidden=true\nExec=editor\n"},
        {system + "/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=editor\n"},
        // Helpers and parts of the desktop ask not to be shown, and are not listed; a user's
        // copy that asks so hides the system's entry too.
        {system + "/kde/viewer.desktop", "[Desktop Entry]\nType=Application\nExec=viewer\n"
                                         "NoDisplay=true\n"},
        {user + "/hush.desktop", "[Desktop Entry]\nType=Application\nExec=notes\nNoDisplay=true\n"},
        {system + "/hush.desktop", "[Desktop Entry]\nType=Application\nName=Hush\nExec=notes\n"},
        {system + "/shown.desktop", "[Desktop Entry]\nType=Application\nName=Shown\n"
                                    "Exec=viewer\nNoDisplay=false\n"},
        {system + "/tool.desktop", "[Desktop Entry]\nType=Application\nName=Run\\sTool\n"
                                   "Exec=\"" +
                                       spaced.toUtf8() + "\" --go\n"},
        {system + "/missing.desktop", "[Desktop Entry]\nType=Application\nName=Missing\n"
                                      "Exec=/no/such/program\n"},
        {system + "/relative.desktop", "[Desktop Entry]\nType=Application\nName=Relative\n"
                                       "Exec=bin/editor\n"},
        // A shell or interpreter runs what its first operand says.
        {system + "/shtool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\n"
                                     "Exec=sh -c \"cd ~/tool && npm start\"\n"},
        {system + "/serve.desktop", "[Desktop Entry]\nType=Application\nName=Serve\n"
                                    "Exec=python3 -u -m http.server 8000\n"},
        {system + "/pyfile.desktop", "[Desktop Entry]\nType=Application\nName=Run File\n"
                                     "Exec=python3 %f\n"},
        {system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n"},
        {system + "/readme.txt", "[Desktop Entry]\nType=Application\nExec=editor\n"},
    };
    // writeText takes a path relative to the home, so the home's own path and the slash after it,
    // hence the + 1, are cut off the front.
    for (const auto& f : files)
        home.writeText(f.file.mid(home.path().size() + 1), f.content);

    // The order is part of the contract: the user's folder first, then the system's, sorted by
    // file name within each. An entry whose program cannot be found stays listed with an empty
    // program. The last value is the script given to a shell or interpreter: "python3 -u -m
    // http.server 8000" yields "http.server", while "python3 %f" yields none because the operand
    // is only a placeholder.
    const QList<InstalledApplication> expected{
        {user + "/notes.desktop", "notes", "My Notes", home("bin/notes"), false,
         "/opt/My Icons/notes.svg"},
        {system + "/editor.desktop",
         "editor",
         "Editor",
         editor,
         false,
         "accessories-text-editor",
         {"text/plain", "text/x-csrc"}},
        {system + "/missing.desktop", "missing", "Missing", QString(), false},
        {system + "/pyfile.desktop", "pyfile", "Run File", python, false},
        {system + "/relative.desktop", "relative", "Relative", QString(), false},
        {system + "/serve.desktop", "serve", "Serve", python, false, {}, {}, "http.server"},
        {system + "/shown.desktop", "shown", "Shown", real, false},
        {system + "/shtool.desktop",
         "shtool",
         "Tool",
         shell,
         false,
         {},
         {},
         "cd ~/tool && npm start"},
        {system + "/tool.desktop", "tool", "Run Tool", spaced, false},
    };
    // The middle folder does not exist and must be passed over without disturbing the folders on
    // either side.
    const auto applications =
        Platform::installedApplications({user, home("absent/applications"), system}, searchPath);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(applications.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(applications.at(i), expected.at(i)) << applications.at(i).path.toStdString();
}

// All three names end in .desktop, so the suffix alone would let them in; the kind of file or its
// size has to keep them out.
TEST(DesktopEntries, SkipWhatIsNotAnEntryFile) {
    TestHome home;
    home.mkdir("apps");
    ASSERT_EQ(::mkfifo(QFile::encodeName(home("apps/pipe.desktop")).constData(), 0600), 0);
    home.mkdir("apps/folder.desktop");
    // The name alone takes 2 << 20 = 2097152 bytes, or 2 MiB, and an entry that large is expected
    // to be left out.
    home.writeText("apps/big.desktop",
                   "[Desktop Entry]\nType=Application\nName=" + QByteArray(2 << 20, 'x') + "\n");
    // Would hang on the pipe if it were opened for a blocking read.
    EXPECT_TRUE(Platform::installedApplications({home("apps")}, {}).isEmpty());
}

TEST(DesktopEntries, TellWhetherAnApplicationOpensAScheme) {
    struct Case {
        const char* what;
        QByteArray user, system;
        bool handled;
    };
    // The scheme stands second in the list and is followed by a semicolon, so it is found only if
    // the list is split into its items.
    const QByteArray handler =
        "[Desktop Entry]\nType=Application\nExec=files\nMimeType=inode/directory;"
        "x-scheme-handler/trash;\n";
    // The trashcan row guards against comparing by prefix: "x-scheme-handler/trash" begins that
    // type but is not equal to it. In the row where the user removed the entry, the system's file
    // still lists the scheme, but the hidden copy of the same name takes it away.
    const Case cases[] = {
        {"an entry that lists it", {}, handler, true},
        {"only other types",
         {},
         "[Desktop Entry]\nType=Application\nMimeType=inode/directory\n",
         false},
        {"a longer scheme is another one",
         {},
         "[Desktop Entry]\nType=Application\nMimeType=x-scheme-handler/trashcan;\n",
         false},
        {"the user removed the entry", "[Desktop Entry]\nType=Application\nHidden=true\n", handler,
         false},
        {"no entries at all", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case keeps one case's files.desktop from being read by the next.
        TestHome home;
        home.mkdir("user");
        home.mkdir("system");
        // Empty content means that no file is written, which differs from an empty file: the
        // folder exists but has no entry.
        if (!c.user.isEmpty()) home.writeText("user/files.desktop", c.user);
        if (!c.system.isEmpty()) home.writeText("system/files.desktop", c.system);
        const auto applications =
            Platform::installedApplications({home("user"), home("system")}, {});
        EXPECT_EQ(Platform::handlesScheme(applications, QStringLiteral("trash")), c.handled);
    }
}

TEST(DesktopEntries, SplitExecLinesIntoArguments) {
    // Worked through the two escape layers, the file's text "echo \\"hi\\" \\\\$HOME" first
    // becomes "echo \"hi\" \\$HOME" and then, inside the quotes, echo "hi" \$HOME. Blanks outside
    // quotes separate arguments however many there are, and an unclosed quote runs to the end of
    // the line. A lone quote gives one empty argument, while an empty line gives none.
    // Placeholders such as %F are kept as they are.
    const struct {
        const char* exec;
        QStringList arguments;
    } cases[] = {
        {"editor %F", {"editor", "%F"}},
        {"  sh  -c \"cd ~/tool && npm start\"  ", {"sh", "-c", "cd ~/tool && npm start"}},
        {"\"/opt/My Tools/run\" --go", {"/opt/My Tools/run", "--go"}},
        // The value's own escapes come first, then the quoting's.
        {"sh -c \"echo \\\\\"hi\\\\\" \\\\\\\\$HOME\"", {"sh", "-c", "echo \"hi\" \\$HOME"}},
        {"\"a\\sb\" c", {"a b", "c"}},
        {"run \"unclosed  quote", {"run", "unclosed  quote"}},
        {"\"", {""}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::execArguments(QString::fromUtf8(c.exec)), c.arguments) << c.exec;
}

TEST(ApplicationUnits, NameTheDesktopIdAsTheServiceManagerEscapesIt) {
    // Escaping works on UTF-8 bytes, so the single character é becomes two escapes, \xc3 and \xa9.
    // A dot is escaped only at the start. A slash turns into a plain "-", which is why a real "-"
    // has to be written as \x2d to remain distinct.
    const struct {
        const char* identifier;
        const char* escaped;
    } escapes[] = {
        {"org.gnome.Nautilus", "org.gnome.Nautilus"},
        {"google-chrome", "google\\x2dchrome"},
        {"kde-kate", "kde\\x2dkate"},
        {".hidden", "\\x2ehidden"},
        {"a b\\c", "a\\x20b\\x5cc"},
        {"caf\u00e9", "caf\\xc3\\xa9"},
        {"x/y", "x-y"},
    };
    for (const auto& e : escapes)
        EXPECT_EQ(Platform::unitEscaped(QString::fromUtf8(e.identifier)), e.escaped)
            << e.identifier;

    const struct {
        const char* unit;
        std::optional<QString> id;
    } units[] = {
        {"app-gnome-org.gnome.Nautilus-4121.scope", "org.gnome.Nautilus"},
        {"app-org.kde.konsole-0f3c9a.scope", "org.kde.konsole"},
        {"app-flatpak-org.mozilla.firefox-2290.scope", "org.mozilla.firefox"},
        {"app-gnome-google\\x2dchrome-77.scope", "google\\x2dchrome"},
        {"app-gnome-org.gnome.Nautilus@b1c2.service", "org.gnome.Nautilus"},
        {"app-org.kde.dolphin@0a1b.service", "org.kde.dolphin"},
        {"app-tint2@autostart.service", "tint2"},
        // An id's own "-" is always escaped: more fields are no application unit.
        {"app-gnome-google-chrome-77.scope", std::nullopt},
        {"app-gnome-x-y@1.service", std::nullopt},
        {"app-77.scope", std::nullopt},
        {"app--77.scope", std::nullopt},
        {"app.slice", std::nullopt},
        {"vte-spawn-0c5e.scope", std::nullopt},
        {"session-2.scope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& u : units)
        EXPECT_EQ(Platform::unitApplication(QString::fromUtf8(u.unit)), u.id) << u.unit;
}

namespace {
// Shared by the two ApplicationIndex tests. Three entries start the same editor, one of them
// marked as a helper by its true flag, to exercise the choice among them. Two share the Python
// interpreter, but only one carries a script. The last has an empty program, which must not match
// a process whose executable is unknown.
const QList<InstalledApplication> indexed{
    {"/apps/org.example.Editor.desktop", "org.example.Editor", "Editor", "/opt/editor/editor",
     false},
    {"/apps/helper.desktop", "helper", "Helper", "/opt/editor/editor", true},
    {"/apps/second.desktop", "second", "Second", "/opt/editor/editor", false},
    {"/apps/chat.desktop", "chat", "Chat", "/opt/chat/chat", false},
    {"/apps/google-chrome.desktop", "google-chrome", "Chrome", "/opt/google/chrome/chrome", false},
    {"/apps/org.gnome.Nautilus.desktop", "org.gnome.Nautilus", "Files", "/usr/bin/nautilus", false},
    {"/apps/sleeper.desktop",
     "sleeper",
     "Sleeper",
     "/usr/bin/dash",
     false,
     {},
     {},
     "exec sleep 600"},
    {"/apps/serve.desktop", "serve", "Serve", "/usr/bin/python3.11", false, {}, {}, "http.server"},
    {"/apps/python.desktop", "python", "Python", "/usr/bin/python3.11", false},
    {"/apps/jar.desktop", "jar", "Jar", "/usr/lib/jvm/bin/java", false, {}, {}, "app.jar"},
    {"/apps/none.desktop", "none", "None", QString(), false},
};

// The parent pid is fixed at 0 because the table below passes the line of ancestors to owner
// separately. A launchedPid of 0 means that no launched process was named.
ProcessOrigin origin(QStringList arguments, QString unit = {}, QString entry = {},
                     qint32 launchedPid = 0) {
    return {0, std::move(arguments), std::move(unit), std::move(entry), launchedPid};
}
} // namespace

// The unit is tried before the program: /opt/chat/chat in the Editor's scope belongs to the
// Editor, but in the scope of an application that is not installed it falls back to chat. For a
// shell or interpreter the path is not enough, and the script it runs must be the entry's as well.
TEST(ApplicationIndex, GivesAProcessToAnApplicationOnlyWhenTheSystemSaysSo) {
    const ApplicationIndex index(indexed);
    const struct {
        const char* what;
        QString executable;
        ProcessOrigin origin;
        // The process's own pid comes first, followed by its ancestors upwards. With {10, 9, 7,
        // 1}, a launch pid of 7 is accepted because it is in the list, and 8 is refused.
        QList<qint32> lineage;
        const char* owner; // the desktop id, nullptr for none
    } cases[] = {
        {"the entry's program",
         "/opt/editor/editor",
         origin({"editor"}),
         {10},
         "org.example.Editor"},
        {"a program several entries start: a shown one, then the first",
         "/opt/editor/editor",
         origin({}),
         {10},
         "org.example.Editor"},
        {"a program no entry starts", "/usr/bin/ssh-agent", origin({"ssh-agent"}), {10}, nullptr},
        {"no executable", QString(), origin({}), {10}, nullptr},
        // A shell or interpreter on its own claims nothing.
        {"an unrelated shell",
         "/usr/bin/dash",
         origin({"sh", "-c", "while true; do sleep 1; done"}),
         {10},
         nullptr},
        {"a shell running the entry's command",
         "/usr/bin/dash",
         origin({"sh", "-c", "exec sleep 600"}),
         {10},
         "sleeper"},
        {"an unrelated Python program",
         "/usr/bin/python3.11",
         origin({"python3", "/tmp/x.py"}),
         {10},
         nullptr},
        {"Python alone", "/usr/bin/python3.11", origin({"python3"}), {10}, nullptr},
        {"the entry's module",
         "/usr/bin/python3.11",
         origin({"python3", "-m", "http.server"}),
         {10},
         "serve"},
        {"the entry's jar",
         "/usr/lib/jvm/bin/java",
         origin({"java", "-jar", "app.jar"}),
         {10},
         "jar"},
        {"another jar",
         "/usr/lib/jvm/bin/java",
         origin({"java", "-jar", "/opt/other.jar"}),
         {10},
         nullptr},
        // The unit the desktop started it in.
        {"the application's scope, whatever it runs",
         "/usr/bin/sleep",
         origin({"sleep", "600"}, "app-gnome-sleeper-4242.scope"),
         {10},
         "sleeper"},
        {"an escaped id",
         "/opt/google/chrome/chrome",
         origin({}, "app-gnome-google\\x2dchrome-77.scope"),
         {10},
         "google-chrome"},
        {"a service instance",
         "/usr/bin/nautilus",
         origin({}, "app-org.gnome.Nautilus@b1c2.service"),
         {10},
         "org.gnome.Nautilus"},
        {"the unit wins over the program",
         "/opt/chat/chat",
         origin({}, "app-gnome-org.example.Editor-9.scope"),
         {10},
         "org.example.Editor"},
        {"a unit of an application not installed: the other rules",
         "/opt/chat/chat",
         origin({}, "app-gnome-org.example.Gone-9.scope"),
         {10},
         "chat"},
        {"an id written unescaped is no unit of that application",
         "/usr/bin/sleep",
         origin({}, "app-gnome-google-chrome-77.scope"),
         {10},
         nullptr},
        {"a terminal's own scope",
         "/usr/bin/dash",
         origin({"sh"}, "vte-spawn-0c5e.scope"),
         {10},
         nullptr},
        // The entry it was launched from.
        {"launched itself",
         "/usr/bin/sleep",
         origin({}, {}, "/apps/sleeper.desktop", 10),
         {10},
         "sleeper"},
        {"launched by an ancestor",
         "/usr/bin/sleep",
         origin({}, {}, "/apps/sleeper.desktop", 7),
         {10, 9, 7, 1},
         "sleeper"},
        {"the launched process is no ancestor",
         "/usr/bin/sleep",
         origin({}, {}, "/apps/sleeper.desktop", 8),
         {10, 9, 7, 1},
         nullptr},
        {"no pid", "/usr/bin/sleep", origin({}, {}, "/apps/sleeper.desktop", 0), {10}, nullptr},
        {"an entry not installed",
         "/usr/bin/sleep",
         origin({}, {}, "/elsewhere/x.desktop", 10),
         {10},
         nullptr},
    };
    for (const auto& c : cases) {
        const InstalledApplication* owner = index.owner(c.executable, c.origin, c.lineage);
        // No owner is compared as an empty string on both sides, which cannot be confused with a
        // match because each entry in the index has an identifier.
        EXPECT_EQ(owner ? owner->identifier : QString(),
                  c.owner ? QString::fromUtf8(c.owner) : QString())
            << c.what;
    }
}

TEST(ApplicationIndex, FindsTheLaunchedAncestorAmongTheProcesses) {
    const ApplicationIndex index(indexed);
    // Each process carries the same entry path, as inherited environment variables would have it,
    // so the results differ only through the parent and the launch pid.
    const auto launched = [](qint32 parent, qint32 launchedPid) {
        return ProcessOrigin{parent, {"sleep"}, {}, "/apps/sleeper.desktop", launchedPid};
    };
    const QList<ProcessImage> processes{
        {12, "/usr/bin/sleep", launched(11, 10)}, // a grandchild of the launched process
        {10, "/usr/bin/dash", launched(1, 10)},   // the launched process itself
        {11, "/usr/bin/dash", launched(10, 10)},
        {13, "/usr/bin/sleep", launched(1, 10)},  // left behind: it inherited the variables only
        {14, "/usr/bin/sleep", launched(99, 99)}, // its parent is not among them: known still
    };
    // The result runs parallel to the input, one pointer per process, and is null where no
    // application owns it.
    const QList<const InstalledApplication*> owners = index.owners(processes);
    QStringList ids;
    for (const InstalledApplication* owner : owners)
        ids.append(owner ? owner->identifier : QStringLiteral("-"));
    EXPECT_EQ(ids, (QStringList{"sleeper", "sleeper", "sleeper", "-", "sleeper"}));
}

TEST(RunningApplications, GroupTheUsersProcessesByEntry) {
    const ApplicationIndex index({
        {"/apps/editor.desktop", "org.example.Editor", "Editor", "/opt/editor/editor", false,
         "accessories-text-editor"},
        {"/apps/tray.desktop", "tray", "Tray", "/usr/bin/tray", true},
        {"/apps/idle.desktop", "idle", "Idle", "/usr/bin/idle", false},
    });
    // The pids are given out of order, 31 before 12, to show that the group comes back sorted with
    // the lowest pid as its main one. The agent and the process without an executable belong to no
    // entry and are dropped, and Idle has no process, so it does not appear.
    const QList<RunningApplication> running =
        Platform::runningApplications(index, {{40, "/usr/bin/tray"},
                                              {31, "/opt/editor/editor"},
                                              {9, "/usr/bin/ssh-agent"},
                                              {12, "/opt/editor/editor"},
                                              {13, QString()}});
    // The entry flagged true becomes an accessory and the other a regular application; the icon is
    // carried over from the entry.
    const QList<RunningApplication> expected{
        {"/apps/editor.desktop",
         "org.example.Editor",
         ActivationPolicy::regular,
         12,
         {12, 31},
         "/opt/editor/editor",
         "accessories-text-editor"},
        {"/apps/tray.desktop", "tray", ActivationPolicy::accessory, 40, {40}, "/usr/bin/tray"},
    };
    EXPECT_EQ(running, expected);
}

TEST(RunningApplications, KnowThisProcesssOwnExecutable) {
    // If both lookups failed with an empty string they would still be equal, so the check after
    // this one is needed too.
    EXPECT_EQ(Platform::ownExecutable(), selfExecutable());
    EXPECT_FALSE(Platform::ownExecutable().isEmpty());
}

TEST(QuitApplication, SignalsOnlyTheApplicationsOwnProcesses) {
    if (!singleThreaded()) GTEST_SKIP() << "forking needs a single-threaded test process";
    const QString program = selfExecutable(); // a forked child runs this test program
    const ApplicationIndex index({
        {"/apps/self.desktop", "self", "Self", program, false},
        {"/apps/o.desktop", "o", "Other", "/usr/bin/something-else", false},
    });

    const pid_t polite = pausedChild();
    ASSERT_GT(polite, 0);
    const RunningApplication app{
        "/apps/self.desktop", "self", ActivationPolicy::regular, polite, {polite}, program};
    // stillRunning checks the recorded pids against the index again and returns the application
    // with those that still belong to it, or nothing when none is left.
    const auto still = Platform::stillRunning(app, index);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pids, QList<qint32>{polite});
    EXPECT_TRUE(Platform::quitApplication(app, false, index));
    // Waiting here also reaps the child. Until then a zombie would keep the pid in use, and the
    // next check relies on it being gone.
    EXPECT_EQ(endingSignal(polite, true), SIGTERM);
    EXPECT_FALSE(Platform::stillRunning(app, index)); // gone, and its pid may be anyone's now

    const pid_t stubborn = pausedChild();
    ASSERT_GT(stubborn, 0);
    // The second argument chooses the signal: true forces the end with SIGKILL, where false asked
    // with SIGTERM above.
    EXPECT_TRUE(Platform::quitApplication(
        {"/apps/self.desktop", "self", ActivationPolicy::regular, stubborn, {stubborn}, program},
        true, index));
    EXPECT_EQ(endingSignal(stubborn, true), SIGKILL);

    // A pid that the rules give to another application is left alone; so is one whose program
    // is spared, and one no index knows.
    const pid_t stranger = pausedChild();
    ASSERT_GT(stranger, 0);
    // This claims the child for Other, but the child's executable is the test program, which the
    // index gives to Self. The claim in the record must not outweigh what the process really runs.
    const RunningApplication other{"/apps/o.desktop", "o",        ActivationPolicy::regular,
                                   stranger,          {stranger}, "/usr/bin/something-else"};
    EXPECT_FALSE(Platform::stillRunning(other, index));
    EXPECT_FALSE(Platform::quitApplication(other, true, index));
    const RunningApplication self{"/apps/self.desktop", "self", ActivationPolicy::regular, stranger,
                                  {stranger},           program};
    // The same pid is now claimed correctly, so the only thing holding the signal back is the
    // predicate, which returns true for programs to be spared.
    EXPECT_FALSE(
        Platform::quitApplication(self, true, index, [&program](const QString& executable) {
            return executable == program;
        }));
    EXPECT_FALSE(Platform::quitApplication(self, true, ApplicationIndex()));
    // This looks without waiting: 0 means that none of the refused calls above ended the child.
    EXPECT_EQ(endingSignal(stranger, false), 0);
    reap(stranger);

    // Never this process, even when it runs the program.
    terminateSeen = 0;
    struct sigaction catcher {
    }, previous{};
    // The handler turns a SIGTERM sent to this process into a flag, where the default action would
    // end the whole test run. With a single thread that does not block the signal, it is delivered
    // before kill returns, so the flag can be read straight afterwards.
    catcher.sa_handler = [](int) { terminateSeen = 1; };
    ::sigaction(SIGTERM, &catcher, &previous);
    // This has to be the polite form, since a SIGKILL could not be caught and recorded.
    const bool quitSelf = Platform::quitApplication({"/apps/self.desktop",
                                                     "self",
                                                     ActivationPolicy::regular,
                                                     ::getpid(),
                                                     {::getpid()},
                                                     program},
                                                    false, index);
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_FALSE(quitSelf);
    EXPECT_EQ(terminateSeen, 0);
}

TEST(QuitApplication, AShellEntryNeverReachesAnUnrelatedShell) {
    // An entry that starts its tool through a shell, read from a real applications folder, and
    // a shell of the user's that runs something else.
    TestHome home;
    home.writeText("share/applications/org.example.Tool.desktop",
                   "[Desktop Entry]\nType=Application\nName=Tool\n"
                   "Exec=sh -c \"exec sleep 600\"\n");
    // The system's real program folders are searched, so the entry resolves to the same shell that
    // the process below runs. Only the script is left to tell them apart.
    const auto installed =
        Platform::installedApplications({home("share/applications")}, {"/usr/bin", "/bin"});
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed.first().script, "exec sleep 600");
    const ApplicationIndex index(installed);
    // read is built into the shell, so the process remains a shell and does not turn into another
    // program.
    RunningProcess shell("/bin/sh", {"-c", "read line"});
    ASSERT_TRUE(shell.started());

    QList<ProcessImage> images;
    qint32 shellPid = 0;
    // The shell is recognised by its exact arguments, and shellPid stays 0 if it is not found,
    // which stops the test below.
    for (const auto& reading : Platform::userProcesses()) {
        images.append({reading.pid, QString::fromUtf8(reading.executable), reading.origin});
        if (reading.origin.arguments == QStringList{"/bin/sh", "-c", "read line"})
            shellPid = reading.pid;
    }
    ASSERT_GT(shellPid, 0);
    for (const RunningApplication& running : Platform::runningApplications(index, images))
        EXPECT_FALSE(running.pids.contains(shellPid));

    // Even named as the application's, the shell is not signalled.
    const RunningApplication claimed{installed.first().path,
                                     "org.example.Tool",
                                     ActivationPolicy::regular,
                                     shellPid,
                                     {shellPid},
                                     installed.first().program};
    // stillRunning and quitApplication have to judge the process anew: its program matches the
    // entry, but "read line" is not "exec sleep 600".
    EXPECT_FALSE(Platform::stillRunning(claimed, index));
    EXPECT_FALSE(Platform::quitApplication(claimed, true, index));
    EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/%1").arg(shellPid)));
}

TEST(QuitApplication, ReachesWhatTheDesktopLaunchedFromTheEntry) {
    // The desktop launched the entry: its launch variables name the entry and the launched
    // process, which became the tool by exec.
    TestHome home;
    const QString entry = home.writeText("share/applications/org.example.Tool.desktop",
                                         "[Desktop Entry]\nType=Application\nName=Tool\n"
                                         "Exec=sh -c \"exec sleep 600\"\n");
    const ApplicationIndex index(
        Platform::installedApplications({home("share/applications")}, {"/usr/bin", "/bin"}));
    // The shell replaces $$ with its own pid. Both exec and env replace the running program
    // without forking, so sleep ends up with that same pid, and the launch variables name the
    // process that carries them. The single quotes keep the entry's path in one piece.
    const QString launch = QStringLiteral("exec env GIO_LAUNCHED_DESKTOP_FILE='%1' "
                                          "GIO_LAUNCHED_DESKTOP_FILE_PID=%2 sleep 600");
    QProcess launched, stray;
    launched.start("/bin/sh", {"-c", launch.arg(entry, QStringLiteral("$$"))});
    // The launch must have succeeded before its pid is written into the stray's variables.
    ASSERT_TRUE(launched.waitForStarted());
    // The variables alone, naming a process that is not its ancestor, are not enough.
    stray.start("/bin/sh", {"-c", launch.arg(entry, QString::number(launched.processId()))});
    ASSERT_TRUE(stray.waitForStarted());
    // A started process is at first still the shell or env, and the launch variables appear in its
    // environment only once env has become sleep. The command line shows when that has happened.
    // The file is opened anew on each round, and after 10 seconds the wait gives up.
    const auto sleeping = [](const QProcess& process) {
        const QDeadlineTimer deadline(10'000);
        while (!deadline.hasExpired()) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().startsWith("sleep"))
                return true;
            QThread::yieldCurrentThread();
        }
        return false;
    };
    ASSERT_TRUE(sleeping(launched) && sleeping(stray));

    QList<ProcessImage> images;
    for (const auto& reading : Platform::userProcesses())
        images.append({reading.pid, QString::fromUtf8(reading.executable), reading.origin});
    const QList<RunningApplication> running = Platform::runningApplications(index, images);
    // The stray names the same entry but has no launched ancestor, so exactly one application with
    // one pid may come out of all the user's processes.
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running.first().pids, QList<qint32>{qint32(launched.processId())});

    // The stray's pid is added by hand, so quitApplication has to sort it out itself and not trust
    // the list. It still returns true, because the launched process does get its signal.
    RunningApplication both = running.first();
    both.pids.append(qint32(stray.processId()));
    EXPECT_TRUE(Platform::quitApplication(both, false, index));
    EXPECT_TRUE(launched.waitForFinished(10'000));
    // QProcess reports an end by signal as a crash, so this tells the SIGTERM apart from a sleep
    // that finished by itself.
    EXPECT_EQ(launched.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(stray.state(), QProcess::Running);
    // The stray must be ended and collected before its QProcess goes out of scope, which should
    // not happen with the child still running.
    stray.kill();
    stray.waitForFinished();
}

TEST(QuitApplication, LeavesOtherUsersProcessesAlone) {
    // Changing to another user id requires root. Root may also signal anyone's processes, so the
    // refusal below has to come from the ownership check and not from the kernel.
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to run a process as another user";
    if (!singleThreaded()) GTEST_SKIP() << "forking needs a single-threaded test process";
    const pid_t other = pausedChild(true);
    ASSERT_GT(other, 0);
    // The child runs the very program of the entry, so apart from its user nothing distinguishes
    // it from a process that would be signalled.
    const ApplicationIndex index({{"/apps/self.desktop", "self", "Self", selfExecutable(), false}});
    const RunningApplication app{
        "/apps/self.desktop", "self", ActivationPolicy::regular, other, {other}, selfExecutable()};
    EXPECT_FALSE(Platform::stillRunning(app, index));
    EXPECT_FALSE(Platform::quitApplication(app, true, index));
    EXPECT_EQ(endingSignal(other, false), 0);
    reap(other);
}
