#include "platform/Applications.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Platform::ActivationPolicy;
using Platform::InstalledApplication;
using Platform::RunningApplication;

QString makeProgram(const TestHome& home, const QString& relative) {
    const QString path = home.writeText(relative, "#!/bin/sh\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

bool singleThreaded() {
    return QDir(QStringLiteral("/proc/self/task"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .size() == 1;
}

QString selfExecutable() {
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    return length > 0 ? QString::fromUtf8(target, length) : QString();
}

// A child that waits for a signal; with `nobody` it runs as another user.
pid_t pausedChild(bool nobody = false) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (nobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool ok = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

// The signal that ended the child, 0 when it is still running.
int endingSignal(pid_t pid, bool wait) {
    int status = 0;
    if (::waitpid(pid, &status, wait ? 0 : WNOHANG) != pid) return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

void reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

volatile sig_atomic_t terminateSeen = 0;
} // namespace

TEST(DesktopEntries, BecomeInstalledApplications) {
    TestHome home;
    const QString user = home("user/applications");
    const QString system = home("system/applications");
    const QString editor = makeProgram(home, "bin/editor");
    const QString spaced = makeProgram(home, "opt/My Tools/run tool");
    const QString real = makeProgram(home, "opt/real/viewer");
    home.symlink(real, "bin/viewer");
    makeProgram(home, "bin/notes");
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
        {system + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n"},
        {system + "/readme.txt", "[Desktop Entry]\nType=Application\nExec=editor\n"},
    };
    for (const auto& f : files)
        home.writeText(f.file.mid(home.path().size() + 1), f.content);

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
        {system + "/relative.desktop", "relative", "Relative", QString(), false},
        {system + "/shown.desktop", "shown", "Shown", real, false},
        {system + "/tool.desktop", "tool", "Run Tool", spaced, false},
    };
    const auto applications =
        Platform::installedApplications({user, home("absent/applications"), system}, searchPath);
    ASSERT_EQ(applications.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(applications.at(i), expected.at(i)) << applications.at(i).path.toStdString();
}

TEST(DesktopEntries, SkipWhatIsNotAnEntryFile) {
    TestHome home;
    home.mkdir("apps");
    ASSERT_EQ(::mkfifo(QFile::encodeName(home("apps/pipe.desktop")).constData(), 0600), 0);
    home.mkdir("apps/folder.desktop");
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
    const QByteArray handler =
        "[Desktop Entry]\nType=Application\nExec=files\nMimeType=inode/directory;"
        "x-scheme-handler/trash;\n";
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
        TestHome home;
        home.mkdir("user");
        home.mkdir("system");
        if (!c.user.isEmpty()) home.writeText("user/files.desktop", c.user);
        if (!c.system.isEmpty()) home.writeText("system/files.desktop", c.system);
        const auto applications =
            Platform::installedApplications({home("user"), home("system")}, {});
        EXPECT_EQ(Platform::handlesScheme(applications, QStringLiteral("trash")), c.handled);
    }
}

TEST(ApplicationIndex, PrefersShownEntriesThenEarlierOnes) {
    const QList<InstalledApplication> applications{
        {"/a/helper.desktop", "helper", "Helper", "/usr/bin/shared", true},
        {"/a/main.desktop", "main", "Main", "/usr/bin/shared", false},
        {"/a/second.desktop", "second", "Second", "/usr/bin/shared", false},
        {"/a/none.desktop", "none", "None", QString(), false},
    };
    const Platform::ApplicationIndex index(applications);
    ASSERT_TRUE(index.forExecutable("/usr/bin/shared"));
    EXPECT_EQ(index.forExecutable("/usr/bin/shared")->identifier, "main");
    EXPECT_EQ(index.forExecutable("/usr/bin/other"), nullptr);
    EXPECT_EQ(index.forExecutable(QString()), nullptr);
}

TEST(RunningApplications, GroupTheUsersProcessesByEntry) {
    const Platform::ApplicationIndex index({
        {"/apps/editor.desktop", "org.example.Editor", "Editor", "/opt/editor/editor", false,
         "accessories-text-editor"},
        {"/apps/tray.desktop", "tray", "Tray", "/usr/bin/tray", true},
        {"/apps/idle.desktop", "idle", "Idle", "/usr/bin/idle", false},
    });
    const QList<RunningApplication> running =
        Platform::runningApplications(index, {{40, "/usr/bin/tray"},
                                              {31, "/opt/editor/editor"},
                                              {9, "/usr/bin/ssh-agent"},
                                              {12, "/opt/editor/editor"},
                                              {13, QString()}});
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
    EXPECT_EQ(Platform::ownExecutable(), selfExecutable());
    EXPECT_FALSE(Platform::ownExecutable().isEmpty());
}

TEST(QuitApplication, SignalsOnlyTheApplicationsOwnProcesses) {
    if (!singleThreaded()) GTEST_SKIP() << "forking needs a single-threaded test process";
    const QString program = selfExecutable(); // a forked child runs this test program

    const pid_t polite = pausedChild();
    ASSERT_GT(polite, 0);
    const RunningApplication app{
        "/apps/self.desktop", "self", ActivationPolicy::regular, polite, {polite}, program};
    const auto still = Platform::stillRunning(app);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pids, QList<qint32>{polite});
    EXPECT_TRUE(Platform::quitApplication(app, false));
    EXPECT_EQ(endingSignal(polite, true), SIGTERM);
    EXPECT_FALSE(Platform::stillRunning(app)); // gone, and its pid may be anyone's now

    const pid_t stubborn = pausedChild();
    ASSERT_GT(stubborn, 0);
    EXPECT_TRUE(Platform::quitApplication(
        {"/apps/self.desktop", "self", ActivationPolicy::regular, stubborn, {stubborn}, program},
        true));
    EXPECT_EQ(endingSignal(stubborn, true), SIGKILL);

    // A pid that now runs another program is left alone.
    const pid_t stranger = pausedChild();
    ASSERT_GT(stranger, 0);
    const RunningApplication other{"/apps/o.desktop", "o",        ActivationPolicy::regular,
                                   stranger,          {stranger}, "/usr/bin/something-else"};
    EXPECT_FALSE(Platform::stillRunning(other));
    EXPECT_FALSE(Platform::quitApplication(other, true));
    EXPECT_EQ(endingSignal(stranger, false), 0);
    reap(stranger);

    // Never this process, even when it runs the program.
    terminateSeen = 0;
    struct sigaction catcher {
    }, previous{};
    catcher.sa_handler = [](int) { terminateSeen = 1; };
    ::sigaction(SIGTERM, &catcher, &previous);
    const bool quitSelf = Platform::quitApplication({"/apps/self.desktop",
                                                     "self",
                                                     ActivationPolicy::regular,
                                                     ::getpid(),
                                                     {::getpid()},
                                                     program},
                                                    false);
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_FALSE(quitSelf);
    EXPECT_EQ(terminateSeen, 0);
}

TEST(QuitApplication, LeavesOtherUsersProcessesAlone) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root to run a process as another user";
    if (!singleThreaded()) GTEST_SKIP() << "forking needs a single-threaded test process";
    const pid_t other = pausedChild(true);
    ASSERT_GT(other, 0);
    const RunningApplication app{
        "/apps/self.desktop", "self", ActivationPolicy::regular, other, {other}, selfExecutable()};
    EXPECT_FALSE(Platform::stillRunning(app));
    EXPECT_FALSE(Platform::quitApplication(app, true));
    EXPECT_EQ(endingSignal(other, false), 0);
    reap(other);
}
