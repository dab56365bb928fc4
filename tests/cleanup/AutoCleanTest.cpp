#include "cleanup/AutoClean.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QString pathOf(const QString& id) {
    for (const Target& target : Catalog::targets())
        if (target.id == id) return target.path;
    ADD_FAILURE() << "no catalog row " << id.toStdString();
    return {};
}

QStringList ids(const QList<CleanAction>& actions) {
    QStringList out;
    for (const CleanAction& action : actions)
        out.append(action.id());
    return out;
}
} // namespace

// One home holds a folder for a mix of catalog rows: some worth cleaning, some empty, one that
// cannot be examined, some that are not recommended, one that needs Full Disk Access.
TEST(AutoClean, ChoosesRecommendedMeasurableIdleFoldersInCatalogOrder) {
    TestHome home;
    home.write(pathOf("build") + "/App-abc/Build/obj", 4096);
    home.write(pathOf("npm") + "/content-v2/a", 4096);
    home.write(pathOf("yarn"), 100); // a file where a folder should be: cannot be examined
    home.mkdir(pathOf("pip"));       // empty
    home.write("elsewhere/big", 4096);
    home.symlink(home("elsewhere"), pathOf("firefox")); // never followed
    home.write(pathOf("chrome") + "/Default/Cache/data", 4096);
    home.write(pathOf("gradle") + "/modules/jar", 4096);         // not recommended
    home.write(pathOf("codex-cache") + "/blob", 4096);           // not recommended
    home.write(pathOf("mail-downloads") + "/invoice.pdf", 4096); // needs Full Disk Access

    const QStringList none;
    const struct {
        const char* label;
        std::optional<QStringList> processes;
        bool fullAccess;
        QStringList chosen;
    } cases[]{
        {"no process list blocks everything", std::nullopt, true, {}},
        {"without Full Disk Access", none, false, {"cache:build", "cache:npm", "cache:chrome"}},
        {"with Full Disk Access",
         none,
         true,
         {"cache:build", "cache:npm", "cache:chrome", "cache:mail-downloads"}},
        {"Xcode running",
         QStringList{"/usr/bin/bash", "/applications/xcode.app/contents/macos/xcode"},
         true,
         {"cache:npm", "cache:chrome", "cache:mail-downloads"}},
        {"the browser, and a name that only begins like npm",
         QStringList{"/opt/google/chrome/chrome", "/usr/bin/npmx"},
         false,
         {"cache:build", "cache:npm"}},
        {"Mail running",
         QStringList{"/system/applications/mail.app/contents/macos/mail"},
         true,
         {"cache:build", "cache:npm", "cache:chrome"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<CleanAction> actions =
            AutoClean::actions(home.path(), c.processes, c.fullAccess);
        EXPECT_EQ(ids(actions), c.chosen);
        for (const CleanAction& action : actions) {
            ASSERT_NE(action.as<Target>(), nullptr);
            EXPECT_TRUE(Catalog::isAllowlisted(*action.as<Target>()));
        }
    }
    // Choosing measures only; nothing is removed.
    EXPECT_TRUE(home.exists(pathOf("npm") + "/content-v2/a"));
    EXPECT_TRUE(home.exists("elsewhere/big"));
}

// A folder with content that cannot be examined completely is left alone even though it
// measures above zero. Unreadable folders need an unprivileged user.
TEST(AutoClean, SkipsAFolderThatCannotBeExaminedCompletely) {
    TestHome home;
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    home.write(pathOf("npm") + "/content-v2/a", 4096);
    home.write(pathOf("swiftpm") + "/repositories/a", 4096);
    home.write(pathOf("swiftpm") + "/private/b", 4096);
    const QByteArray hidden = QFile::encodeName(home(pathOf("swiftpm") + "/private"));
    ::chmod(hidden.constData(), 0);

    const auto body = [&] {
        const Measurement m = SafeFS::measure(home.path(), pathOf("swiftpm"));
        if (m.bytes <= 0 || !m.issue) return false; // the setup must really hide something
        return ids(AutoClean::actions(home.path(), QStringList{}, false)) ==
               QStringList{"cache:npm"};
    };
    bool ok = false;
    if (runningAsRoot()) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::_exit(body() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        ok = body();
    }
    ::chmod(hidden.constData(), 0755);
    EXPECT_TRUE(ok);
}
