/*
 * Pins down how the login item is kept as an autostart desktop entry: its name, the program it
 * starts, its text, and how its status is read back. Most tests build a context inside a temporary
 * home, plant something at the entry's path, call LoginItem::set or agent, and then look at the
 * file system. The state lives in the file, so a freshly made agent sees what an earlier set left
 * there. The last tests cover the move from an older registration, with callbacks in place of the
 * system's.
 */
#include "app/LoginItem.h"
#include "app/AppInfo.h"
#include "platform/Home.h"

#include "EnvGuard.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Gives an empty string when the file cannot be opened, so a missing file fails the content checks
// instead of stopping the test. It follows links, which is why the link tests also look at the
// entry itself.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

LoginItem::Context contextIn(const TestHome& home) {
    // The empty second value makes the entry's name fall back to the application's own identifier.
    // The third names the program outright, so the Exec line does not depend on where the test
    // binary lies, and that program need not exist.
    return {home("config/autostart"), QString(), QStringLiteral("/opt/veltry/bin/veltry")};
}
} // namespace

TEST(LoginItem, EntryIsNamedFromTheIdentifier) {
    EXPECT_EQ(LoginItem::agentName(QString()), AppInfo::identifier + ".login.desktop");
    EXPECT_EQ(LoginItem::agentName(QStringLiteral("org.example.Other")),
              QStringLiteral("org.example.Other.login.desktop"));
    TestHome home;
    const auto entry = LoginItem::agent(contextIn(home));
    // Spelled out on purpose: later tests plant files under this literal name, and if the two
    // drifted apart those files would no longer stand in the entry's place.
    EXPECT_EQ(entry.path(), home("config/autostart/app.veltry.Veltry.login.desktop"));
    EXPECT_EQ(entry.arguments(), QStringList{QStringLiteral("--background")});
}

TEST(LoginItem, TheEntryStartsTheInstalledProgramWhenThereIsOne) {
    TestHome home;
    const QString installed = home.write("prefix/bin/veltry", 16);
    // The execute bit is what sets this file apart from the plain one below.
    QFile::setPermissions(installed, QFile::permissions(installed) | QFile::ExeOwner);
    const QString plainFile = home.write("prefix/bin/not-a-program", 16);
    struct Case {
        const char* what;
        QString installed;
        QString started;
    };
    // The installed program is used only when it is an executable regular file; otherwise the
    // running binary, here the test itself, is named. The folder case matters because folders
    // usually carry execute bits as well, so checking permissions alone would accept one.
    const Case cases[] = {
        {"installed", installed, installed},
        {"not installed", home("prefix/bin/missing"), QCoreApplication::applicationFilePath()},
        {"not a program", plainFile, QCoreApplication::applicationFilePath()},
        {"a folder in its place", home("prefix/bin"), QCoreApplication::applicationFilePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third value stays empty here, since a program named outright would leave the
        // installed one in the fourth without a say.
        const LoginItem::Context context{home("config/autostart"), QString(), QString(),
                                         c.installed};
        EXPECT_EQ(LoginItem::agent(context).program(), c.started);
    }
}

TEST(LoginItem, SwitchingOnWritesAnEntryThatStartsInTheBackground) {
    TestHome home;
    const auto context = contextIn(home);
    const QString path = LoginItem::agent(context).path();
    EXPECT_EQ(LoginItem::agent(context).status(), Platform::AutostartStatus::notRegistered);

    ASSERT_TRUE(LoginItem::set(true, context).has_value());
    EXPECT_EQ(LoginItem::agent(context).status(), Platform::AutostartStatus::enabled);
    const QString text = readAll(path);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The line feeds on both sides make this match a whole line, so an extra argument or a quoted
    // path would fail.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/opt/veltry/bin/veltry --background\n")));

    // Switching on twice rewrites the same entry.
    ASSERT_TRUE(LoginItem::set(true, context).has_value());
    // Comparing the whole text shows that a second switch replaces the entry and does not append
    // to it.
    EXPECT_EQ(readAll(path), text);

    ASSERT_TRUE(LoginItem::set(false, context).has_value());
    // Switching off removes the file; it does not leave an entry marked as hidden.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(LoginItem::agent(context).status(), Platform::AutostartStatus::notRegistered);
    // Switching off what is already off is not a failure.
    EXPECT_TRUE(LoginItem::set(false, context).has_value());
}

TEST(LoginItem, ARefusalReachesTheCallerWithADescription) {
    TestHome home;
    // A file in the way stops the folder from being created for every user, root included, which a
    // permission bit would not do.
    home.write("config"); // a file where the folder's parent should be
    const auto context = contextIn(home);
    const auto on = LoginItem::set(true, context);
    // Has to be an ASSERT, because error() may only be read when the result holds no value.
    ASSERT_FALSE(on.has_value());
    EXPECT_EQ(on.error().domain, Platform::autostartErrorDomain);
    EXPECT_FALSE(on.error().description.isEmpty());
    EXPECT_EQ(LoginItem::agent(context).status(), Platform::AutostartStatus::notRegistered);
}

TEST(LoginItem, SwitchingOffRemovesALinkNotWhatItPointsTo) {
    TestHome home;
    const QString target = home.writeText("elsewhere/keep.desktop", "[Desktop Entry]\n");
    home.mkdir("config/autostart");
    home.symlink(target, "config/autostart/app.veltry.Veltry.login.desktop");
    ASSERT_TRUE(LoginItem::set(false, contextIn(home)).has_value());
    // The target still exists, so a link left behind would be reported as existing even by a check
    // that follows links.
    EXPECT_FALSE(home.exists("config/autostart/app.veltry.Veltry.login.desktop"));
    EXPECT_TRUE(QFile::exists(target));
}

TEST(LoginItem, SwitchingOnReplacesWhatStandsInTheEntrysPlaceAndNeverWritesThroughIt) {
    const QString entryName = QStringLiteral("config/autostart/app.veltry.Veltry.login.desktop");
    struct Case {
        const char* what;
        std::function<void(const TestHome&)> place; // puts the link in the entry's place
        QString target;                             // home-relative; what must stay as it was
        QByteArray before;                          // its bytes; empty: it must not come to be
    };
    // A relative link is resolved from the folder it lies in, so "../../" climbs from
    // config/autostart to the home and reaches Documents/notes.txt there.
    const Case cases[] = {
        {"a link to a file of the user's",
         [&](const TestHome& h) { h.symlink(h(".bashrc"), entryName); }, ".bashrc",
         "export PATH=$HOME/bin:$PATH\n"},
        {"a relative link into Documents",
         [&](const TestHome& h) { h.symlink("../../Documents/notes.txt", entryName); },
         "Documents/notes.txt", "my notes\n"},
        {"a dangling link", [&](const TestHome& h) { h.symlink(h("outside/new.desktop"), entryName); },
         "outside/new.desktop", {}},
        {"a link to a pipe elsewhere",
         [&](const TestHome& h) {
             ::mkfifo(QFile::encodeName(h("outside/pipe")).constData(), 0600);
             // Opening a pipe for writing waits for a reader, so an implementation that wrote
             // through this link would hang here and not merely fail.
             h.symlink(h("outside/pipe"), entryName);
         },
         "outside/pipe", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        home.mkdir("config/autostart");
        // The folder must exist for the dangling link to prove anything: without it, writing
        // through the link would fail by itself and the target would stay absent anyway.
        home.mkdir("outside");
        if (!c.before.isEmpty()) home.writeText(c.target, c.before);
        c.place(home);
        const auto context = contextIn(home);
        // What stands there is not this program's entry.
        EXPECT_EQ(LoginItem::agent(context).status(), Platform::AutostartStatus::notRegistered);

        ASSERT_TRUE(LoginItem::set(true, context).has_value());
        const QFileInfo entry(home(entryName));
        // isFile() follows links and would be true for a link to a regular file, so the link check
        // is needed beside it.
        EXPECT_FALSE(entry.isSymLink());
        EXPECT_TRUE(entry.isFile());
        EXPECT_TRUE(readAll(home(entryName)).startsWith(QStringLiteral("[Desktop Entry]\n")));
        EXPECT_EQ(LoginItem::agent(context).status(), Platform::AutostartStatus::enabled);
        if (!c.before.isEmpty()) {
            EXPECT_EQ(readAll(home(c.target)).toUtf8(), c.before);
        } else {
            // The dangling link's target never comes to be; the pipe stays a pipe.
            const QFileInfo target(home(c.target));
            // For outside/pipe both sides are true, for outside/new.desktop both are false.
            EXPECT_EQ(target.exists(), target.fileName() == QStringLiteral("pipe"));
            // Catches a pipe that was replaced by a regular file, which the existence check alone
            // would let pass.
            EXPECT_FALSE(target.isFile());
        }
        // Nothing but the entry is left in the folder: no temporary file stays behind.
        EXPECT_EQ(QDir(home("config/autostart"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                 QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("app.veltry.Veltry.login.desktop")});
    }
}

TEST(LoginItem, StatusReadsOnlyASmallFileAndNeverThroughALink) {
    const QString entryName = QStringLiteral("config/autostart/app.veltry.Veltry.login.desktop");
    // The same text counts as enabled when it is a plain small file, as the next test shows. Where
    // it is used below, the refusal therefore comes from the link or the size and not from the
    // contents.
    const QByteArray valid = "[Desktop Entry]\nType=Application\nExec=veltry\n";
    struct Case {
        const char* what;
        std::function<void(const TestHome&)> place;
    };
    const Case cases[] = {
        {"a link to a valid entry",
         [&](const TestHome& h) {
             h.writeText("elsewhere/valid.desktop", valid);
             h.symlink(h("elsewhere/valid.desktop"), entryName);
         }},
        // Opening it for reading would wait for a writer that never comes.
        {"a pipe",
         [&](const TestHome& h) {
             ::mkfifo(QFile::encodeName(h(entryName)).constData(), 0600);
         }},
        // Read whole, it took most of a minute on the main thread.
        {"a sparse file of 4 GiB that begins like an entry",
         [&](const TestHome& h) {
             // The valid text goes in first and truncate then extends the file with a hole, so its
             // beginning still reads like an entry while almost no disk space is used. The shift
             // is done in 64 bits because 4 << 30 is 4294967296, too large for a 32-bit int.
             h.writeText(entryName, valid);
             ::truncate(QFile::encodeName(h(entryName)).constData(), qint64{4} << 30);
         }},
        {"a folder", [&](const TestHome& h) { h.mkdir(entryName); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        home.mkdir("config/autostart");
        c.place(home);
        EXPECT_EQ(LoginItem::agent(contextIn(home)).status(),
                  Platform::AutostartStatus::notRegistered);
    }
}

TEST(LoginItem, StatusFollowsWhatTheDesktopSwitchedOff) {
    struct Case {
        const char* what;
        const char* contents;
        Platform::AutostartStatus status;
    };
    // An entry counts as enabled when it has the [Desktop Entry] group and neither off key within
    // it. Hidden=true under [Desktop Action x] belongs to that other group and changes nothing,
    // and the same case shows that a missing Type does not matter either.
    const Case cases[] = {
        {"plain entry", "[Desktop Entry]\nType=Application\nExec=veltry\n",
         Platform::AutostartStatus::enabled},
        {"hidden", "[Desktop Entry]\nExec=veltry\nHidden=true\n",
         Platform::AutostartStatus::notRegistered},
        {"switched off", "[Desktop Entry]\nExec=veltry\nX-GNOME-Autostart-enabled=false\n",
         Platform::AutostartStatus::notRegistered},
        {"off key in another group",
         "[Desktop Entry]\nExec=veltry\n[Desktop Action x]\nHidden=true\n",
         Platform::AutostartStatus::enabled},
        {"not a desktop entry", "Exec=veltry\n", Platform::AutostartStatus::notRegistered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        home.writeText("config/autostart/app.veltry.Veltry.login.desktop", c.contents);
        EXPECT_EQ(LoginItem::agent(contextIn(home)).status(), c.status);
    }
}

TEST(LoginItem, ProgramPathsCannotSplitTheCommand) {
    using Platform::AutostartEntry;
    struct Case {
        QString program;
        QString exec; // the Exec value before the file's own escapes
    };
    // A space, quote, dollar sign, backtick, semicolon or backslash puts the program in double
    // quotes, and inside them the quote, dollar sign, backtick and backslash each get a backslash.
    // A percent sign is doubled instead, without quotes: 100%u becomes 100%%u, as a bare %u would
    // be a field code that the launcher replaces.
    const Case cases[] = {
        {"/usr/bin/veltry", "/usr/bin/veltry --background"},
        {"/home/a b/veltry", "\"/home/a b/veltry\" --background"},
        {"/home/a\"b/veltry", "\"/home/a\\\"b/veltry\" --background"},
        {"/tmp/$HOME/veltry", "\"/tmp/\\$HOME/veltry\" --background"},
        {"/tmp/`id`/veltry", "\"/tmp/\\`id\\`/veltry\" --background"},
        {"/tmp/100%u/veltry", "/tmp/100%%u/veltry --background"},
        {"/tmp/a;b/veltry", "\"/tmp/a;b/veltry\" --background"},
        {"/tmp/back\\slash", "\"/tmp/back\\\\slash\" --background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(AutostartEntry::execLine(c.program, {QStringLiteral("--background")}), c.exec);
    }

    // In the file, backslashes are escaped once more and a line break cannot end the value.
    AutostartEntry odd(QStringLiteral("/tmp"), QStringLiteral("x.desktop"),
                       QStringLiteral("Veltry"), QStringLiteral("/tmp/back\\slash\nType=Link"),
                       {QStringLiteral("--background")});
    // Two layers of escaping add up: the single backslash in back\slash becomes two in the Exec
    // value and four in the file, written as eight in the literal below. The line break becomes a
    // backslash and the letter n.
    const QString contents = odd.contents();
    EXPECT_TRUE(contents.contains(
        QStringLiteral("\nExec=\"/tmp/back\\\\\\\\slash\\nType=Link\" --background\n")));
    // With a real line break, the rest of the path would stand as a key of its own and change the
    // entry's type.
    EXPECT_FALSE(contents.contains(QStringLiteral("\nType=Link")));
}

TEST(LoginItem, DefaultFolderFollowsTheConfigHome) {
    EnvGuard guard("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/someone/.cfg/");
    // The trailing slash of the variable must not lead to a double one in the path.
    EXPECT_EQ(Platform::defaultAutostartFolder(), QStringLiteral("/srv/someone/.cfg/autostart"));
    // A relative value is not a valid config home.
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(Platform::defaultAutostartFolder(),
              Platform::homePath() + QStringLiteral("/.config/autostart"));
    // Unset gives the same default as a relative value. The changes within one test also show that
    // the variable is read anew on each call and not remembered.
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Platform::defaultAutostartFolder(),
              Platform::homePath() + QStringLiteral("/.config/autostart"));
}

TEST(LoginItemMigration, AnEnabledOlderRegistrationIsReplacedByTheEntry) {
    using Platform::AutostartStatus;
    struct Case {
        const char* what;
        AutostartStatus legacy;
        bool unregisterFails;
        bool migrated;
    };
    // Only an enabled registration is carried over. One that still requires approval is not, so
    // migrating never switches on what was not in effect. A refused removal does not hold back the
    // new entry, since the user's choice would otherwise be lost.
    const Case cases[] = {
        {"enabled", AutostartStatus::enabled, false, true},
        {"enabled, removal refused", AutostartStatus::enabled, true, true},
        {"requires approval", AutostartStatus::requiresApproval, false, false},
        {"not registered", AutostartStatus::notRegistered, false, false},
        {"not found", AutostartStatus::notFound, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHome home;
        int removals = 0;
        AutostartStatus legacy = c.legacy;
        LoginItem::MainAppLoginItem old{[&] { return legacy; },
                                        [&]() -> Result<void> {
                                            // Counted before the refusal, so the number stands for
                                            // attempts and not for successes.
                                            ++removals;
                                            if (c.unregisterFails)
                                                return std::unexpected(Error{"test", 1, "refused"});
                                            // Lets the status callback report the removal from
                                            // here on, as a real registration would.
                                            legacy = AutostartStatus::notRegistered;
                                            return {};
                                        }};
        LoginItem::migrateFromMainApp(contextIn(home), old);
        // Exactly one attempt is expected even when it is refused, and none at all when there is
        // nothing to migrate.
        EXPECT_EQ(removals, c.migrated ? 1 : 0);
        EXPECT_EQ(LoginItem::agent(contextIn(home)).status(),
                  c.migrated ? AutostartStatus::enabled : AutostartStatus::notRegistered);
    }
}

TEST(LoginItemMigration, ThisSystemHasNoOlderRegistration) {
    TestHome home;
    EXPECT_EQ(LoginItem::mainApp().status(), Platform::AutostartStatus::notRegistered);
    LoginItem::migrateFromMainApp(contextIn(home));
    // Not even the folder may appear, so a start with nothing to migrate leaves no trace in the
    // user's configuration.
    EXPECT_FALSE(home.exists("config/autostart"));
}
