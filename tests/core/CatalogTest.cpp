/*
 * Checks the table of cache folders that may be cleaned, from its rows through the allowlist to
 * the engine that deletes their contents. A second table, written out by hand, gives the folder
 * and processes expected for the rows that have a place on this system, and several tests compare
 * the catalogue with it. Some tests work on path text alone, while others fill a TestHome and
 * measure or clean it. Moving the cache folder for real means changing environment variables, so
 * that test runs in a child process. The last tests pin the lookups for protected folders,
 * category labels and junk folder names.
 */
#include "cleanup/CleanupEngine.h"
#include "core/Catalog.h"
#include "core/JunkKind.h"
#include "core/SystemInfo.h"

#include "RunningProcess.h"
#include "TestHome.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
// Where this system keeps each cache that it has, and the executables that use it.
struct Mapped {
    const char* id;
    const char* folder;
    QStringList processes;
};
// The folders are literal, so the tests that compare them with Catalog::targets() expect the cache
// folder to be .cache when they run.
const QList<Mapped>& mappedRows() {
    // Being static, the list is built once and its elements keep their addresses. mappedRow
    // returns pointers into it, and the allowlist test tells rows apart by address.
    static const QList<Mapped> rows{
        {"swiftpm", ".cache/org.swift.swiftpm", Catalog::xcodeProcesses()},
        {"npm", ".npm/_cacache", {"npm", "npx"}},
        {"yarn", ".cache/yarn", {"yarn"}},
        {"brew", ".cache/Homebrew", {"brew", "ruby"}},
        {"pip", ".cache/pip", {"pip", "pip3", "python", "python3"}},
        {"go", ".cache/go-build", {"go", "gopls"}},
        {"gradle", ".gradle/caches", {"java", "gradle", "studio"}},
        {"chrome", ".cache/google-chrome", {"chrome", "chromium"}},
        {"edge", ".cache/microsoft-edge", {"msedge"}},
        {"brave", ".cache/BraveSoftware", {"brave"}},
        {"firefox", ".cache/mozilla/firefox", {"firefox", "firefox-esr", "firefox-bin"}},
        {"codex-runtimes", ".cache/codex-runtimes", {"codex"}},
        {"stremio", ".stremio-server/stremio-cache", {"stremio", "node"}},
        {"spotify", ".cache/spotify", {"spotify"}},
    };
    return rows;
}

// A null result is an answer, not an error: it means the catalogue row has no counterpart on this
// system.
const Mapped* mappedRow(const QString& id) {
    for (const Mapped& m : mappedRows())
        if (id == QLatin1String(m.id)) return &m;
    return nullptr;
}

// Builds a Target that differs from its catalogue row in the path alone. The loop variable is a
// copy, so the catalogue keeps its own path. An id that is not in the catalogue gives a default
// Target, so callers must pass ids that exist.
Target withPath(const QString& id, const QString& path) {
    for (Target t : Catalog::targets())
        if (t.id == id) {
            t.path = path;
            return t;
        }
    return {};
}
} // namespace

TEST(Catalog, RowsAreUniqueSafeAndCategorised) {
    const auto& rows = Catalog::targets();
    ASSERT_EQ(rows.size(), 25);
    // Sets drop duplicates, so two rows sharing an id or a path would leave fewer than 25 entries
    // in the checks below.
    QSet<QString> ids, paths;
    for (const Target& t : rows) {
        ids.insert(t.id);
        paths.insert(t.path);
        EXPECT_TRUE(SafeFS::components(t.path)) << t.path.toStdString();
        EXPECT_FALSE(t.processes.isEmpty());
        // Process names in the catalogue must be written in lower case; an entry such as "Chrome"
        // would fail here.
        for (const QString& p : t.processes)
            EXPECT_EQ(p, p.toLower());
    }
    EXPECT_EQ(ids.size(), 25);
    EXPECT_EQ(paths.size(), 25);
    // Only the Mail downloads row lies in a protected folder.
    int protectedRows = 0;
    for (const Target& t : rows)
        protectedRows += DiskAccess::needsFullDiskAccess(t.path) ? 1 : 0;
    EXPECT_EQ(protectedRows, 1);
}

TEST(Catalog, EachRowMeasuresItsCacheWhereThisSystemKeepsIt) {
    // A home as this system fills it: every cache in its own place here.
    TestHome home;
    // Every place is filled before anything is measured, so a mapped row that reports zero bytes
    // is looking in the wrong folder.
    for (const Mapped& m : mappedRows())
        home.write(QString::fromUtf8(m.folder) + "/entry/blob", 8192);

    int mapped = 0;
    for (const Target& t : Catalog::targets()) {
        SCOPED_TRACE(t.id.toStdString());
        // The catalogue path is relative to the home, so the same row can be measured inside the
        // test home.
        const Measurement measured = SafeFS::measure(home.path(), t.path);
        if (const Mapped* m = mappedRow(t.id)) {
            ++mapped;
            EXPECT_EQ(t.path, m->folder);
            EXPECT_EQ(t.processes, m->processes);
            EXPECT_GT(measured.bytes, 0);
            EXPECT_EQ(measured.issue, std::nullopt);
        } else {
            // No counterpart here: the other system's folder, empty, so the row shows nowhere.
            EXPECT_TRUE(t.path.startsWith("Library/")) << t.path.toStdString();
            // A missing folder has to count as zero bytes with no issue, not as a failure to read.
            EXPECT_EQ(measured, (Measurement{0, std::nullopt}));
        }
    }
    // The loop goes from the catalogue to the expected table, so it would pass over an expected id
    // that the catalogue lacks. The count catches that: all 14 entries must have been met.
    EXPECT_EQ(mapped, mappedRows().size());
}

TEST(Catalog, TheAllowlistTakesExactlyThePlacesOfThisSystem) {
    // Tries each of the 14 ids with each of the 14 folders. The address comparison is true just
    // when both loops stand on the same entry, so yarn with .cache/yarn must be accepted and yarn
    // with .cache/pip refused.
    for (const Mapped& m : mappedRows()) {
        SCOPED_TRACE(m.id);
        // Its own folder, and no other row's.
        for (const Mapped& other : mappedRows())
            EXPECT_EQ(Catalog::isAllowlisted(withPath(m.id, other.folder)), &other == &m)
                << other.folder;
    }
    // The other system's places are gone from the rows that have one here.
    const std::pair<const char*, const char*> elsewhere[] = {
        {"yarn", "Library/Caches/Yarn"},
        {"pip", "Library/Caches/pip"},
        {"chrome", "Library/Caches/Google/Chrome"},
        {"stremio", "Library/Application Support/stremio-server/stremio-cache"},
        {"spotify", "Library/Caches/com.spotify.client"},
    };
    for (const auto& [id, path] : elsewhere)
        EXPECT_FALSE(Catalog::isAllowlisted(withPath(id, path))) << id;
}

// The home and the environment are passed in, so these cases depend neither on the real variables
// nor on the folders of the machine.
TEST(Catalog, TheCacheFolderFollowsTheUsersCacheHomeInsideHome) {
    const QString home = QStringLiteral("/home/ana");
    struct Case {
        const char* what;
        Environment environment;
        const char* folder;
    };
    // A value is used when it leads to a folder below home, and is then given relative to home:
    // /home/ana//stuff/./cache/ becomes stuff/cache. Otherwise the answer falls back to .cache.
    // The sibling case needs whole path components to be compared, since /home/anabel/.cache also
    // begins with the text /home/ana.
    const Case cases[] = {
        {"not set", {}, ".cache"},
        {"the standard place", {{"XDG_CACHE_HOME", "/home/ana/.cache"}}, ".cache"},
        {"moved inside home", {{"XDG_CACHE_HOME", "/home/ana/.local/cache"}}, ".local/cache"},
        {"written untidily", {{"XDG_CACHE_HOME", "/home/ana//stuff/./cache/"}}, "stuff/cache"},
        {"through the home as $HOME writes it",
         {{"HOME", "/link/ana"}, {"XDG_CACHE_HOME", "/link/ana/.xdg-cache"}},
         ".xdg-cache"},
        {"home itself", {{"XDG_CACHE_HOME", "/home/ana"}}, ".cache"},
        {"outside home", {{"XDG_CACHE_HOME", "/var/cache/ana"}}, ".cache"},
        {"a sibling whose name begins like home", {{"XDG_CACHE_HOME", "/home/anabel/.cache"}},
         ".cache"},
        {"climbing out of home", {{"XDG_CACHE_HOME", "/home/ana/../bob/.cache"}}, ".cache"},
        {"relative", {{"XDG_CACHE_HOME", ".mycache"}}, ".cache"},
        // Applications keep their settings and data there under their cache names.
        {"the config folder", {{"XDG_CACHE_HOME", "/home/ana/.config"}}, ".cache"},
        {"the data folder", {{"XDG_CACHE_HOME", "/home/ana/.local/share"}}, ".cache"},
        {"the config folder the user moved",
         {{"XDG_CACHE_HOME", "/home/ana/cfg"}, {"XDG_CONFIG_HOME", "/home/ana/cfg"}},
         ".cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Catalog::cacheFolder(home, c.environment), QString::fromUtf8(c.folder));
    }

    // The rows this system keeps in the cache folder move with it; the others stay.
    const QList<Target> standard = Catalog::targetsIn(QStringLiteral(".cache"));
    const QList<Target> moved = Catalog::targetsIn(QStringLiteral(".local/cache"));
    // The loop indexes both lists by the same position, so unequal sizes must stop the test here.
    ASSERT_EQ(moved.size(), standard.size());
    for (qsizetype i = 0; i < moved.size(); ++i) {
        // The prefix .cache/ has 7 characters, which mid(7) drops: .cache/yarn becomes
        // .local/cache/yarn, while .npm/_cacache must stay as it is.
        const QString path = standard.at(i).path;
        EXPECT_EQ(moved.at(i).path, path.startsWith(".cache/")
                                        ? QStringLiteral(".local/cache/") + path.mid(7)
                                        : path);
    }
}

// The cache scan, the allowlist and the engine read the same rows: with the cache folder moved,
// the engine cleans the moved folder and refuses the standard one.
TEST(Catalog, RowsAllowlistAndEngineFollowTheMovedCacheFolder) {
    // The threadsafe style starts the test program again for the child, so values already cached
    // in the parent are not inherited, and the variables set there do not reach other tests. The
    // child exits with the number of the last check that failed, or 0. Its process list is a stub
    // that returns an empty list, so a yarn running on the machine cannot block the cleaning. Both
    // folders hold a blob, which shows that the engine empties the moved one and leaves the
    // standard one alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a program of its own, which reads its home and cache folder afresh.
    EXPECT_EXIT(
        {
            TestHome home;
            qputenv("HOME", QFile::encodeName(home.path()));
            qputenv("XDG_CACHE_HOME", QFile::encodeName(home("xdg/cache")));
            int failed = 0;
            if (Catalog::cacheFolder() != QStringLiteral("xdg/cache")) failed = 1;
            Target yarn;
            for (const Target& t : Catalog::targets())
                if (t.id == QStringLiteral("yarn")) yarn = t;
            if (yarn.path != QStringLiteral("xdg/cache/yarn")) failed = 2;
            if (!Catalog::isAllowlisted(yarn)) failed = 3;
            Target standard = yarn;
            standard.path = QStringLiteral(".cache/yarn");
            if (Catalog::isAllowlisted(standard)) failed = 4;
            home.write("xdg/cache/yarn/v6/blob", 8192);
            home.write(".cache/yarn/v6/blob", 8192);
            CleanupEngine::Services services;
            services.processes = [] { return std::optional<QStringList>(QStringList{}); };
            const CleanupEngine engine(services);
            if (engine.run(CleanAction::cache(yarn), home.path()).outcome !=
                CleanupItem::Outcome::cleaned)
                failed = 5;
            if (home.exists("xdg/cache/yarn/v6")) failed = 6;
            if (engine.run(CleanAction::cache(standard), home.path()).outcome !=
                CleanupItem::Outcome::skipped)
                failed = 7;
            if (!home.exists(".cache/yarn/v6/blob")) failed = 8;
            std::fprintf(stderr, "failed %d\n", failed);
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "failed 0");
}

TEST(CatalogInUse, ThePipCacheWaitsWhilePipRunsUnderPython) {
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) GTEST_SKIP() << "python3 is not installed";
    // Taken from the catalogue row, so the test covers the names that really guard the pip cache.
    const QStringList names = withPath("pip", ".cache/pip").processes;
    TestHome home;
    // pip as installed: a Python script named pip, which waits here until the test ends.
    const QString pip = home.writeText("bin/pip", "import sys\nsys.stdin.read()\n");
    // Declared after home, so it is destroyed before the folder that holds its script.
    RunningProcess install(python, {"-s", pip, "install"});
    ASSERT_TRUE(install.started());
    const auto blocked = SystemInfo::blocked(names, SystemInfo::processes());
    // The lines below dereference the result, so an empty one must end the test here.
    ASSERT_TRUE(blocked);
    EXPECT_TRUE(blocked->startsWith("In use: ")) << blocked->toStdString();
    // The word boundaries matter: pip3 or python3 in the message would not match, so the script
    // has to be recognised as pip itself.
    EXPECT_TRUE(blocked->contains(QRegularExpression("\\bpip\\b"))) << blocked->toStdString();
}

// Name, processes and the recommended flag may differ from the catalogue without a refusal. The
// two later targets each change one field of a fresh copy, so a refusal can be put down to that
// field.
TEST(Catalog, AllowlistComparesIdAndPath) {
    Target t = Catalog::targets().at(0);
    t.name = "renamed";
    t.processes = {};
    t.recommended = !t.recommended;
    EXPECT_TRUE(Catalog::isAllowlisted(t));
    Target otherPath = Catalog::targets().at(0);
    otherPath.path = "Documents";
    EXPECT_FALSE(Catalog::isAllowlisted(otherPath));
    Target otherId = Catalog::targets().at(0);
    otherId.id = "unknown";
    EXPECT_FALSE(Catalog::isAllowlisted(otherId));
}

TEST(DiskAccess, NeedsFullDiskAccessTable) {
    struct Case {
        const char* path;
        bool expected;
    };
    // A protected folder covers itself and what lies below it, matched by whole components and by
    // case: Desktop/x counts, while DesktopPictures and library/mail do not.
    const Case cases[] = {
        {"Desktop", true},          {"Desktop/x", true},
        {"DesktopPictures", false}, {"Library/Containers/com.apple.mail/Data", true},
        {"Library/Caches", false},  {"library/mail", false},
        {"Library/Mail", true},     {"Library/Safari/History.db", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskAccess::needsFullDiskAccess(c.path), c.expected) << c.path;
}

TEST(CacheCategory, LabelsRoundTripExactly) {
    EXPECT_EQ(CacheCategories::fromLabel("Xcode"), CacheCategory::xcode);
    EXPECT_EQ(CacheCategories::fromLabel("xcode"), std::nullopt);
    for (CacheCategory c : CacheCategories::all())
        EXPECT_EQ(CacheCategories::fromLabel(CacheCategories::label(c)), c);
    // Fixes the number of categories, so the round trip above cannot pass by running over a
    // shortened list.
    EXPECT_EQ(CacheCategories::all().size(), 7);
}

TEST(JunkKind, MatchIsExactAndCaseSensitive) {
    // Must stop on a wrong size, because first() on an empty list is not allowed.
    ASSERT_EQ(JunkKind::match("node_modules").size(), 1);
    EXPECT_EQ(JunkKind::match("node_modules").first().id, QStringLiteral("node_modules"));
    EXPECT_TRUE(JunkKind::match("Node_modules").isEmpty());
    EXPECT_TRUE(JunkKind::match("build").isEmpty());
    // The folder name and the id of its kind can differ: a folder called target belongs to the
    // kind cargo.
    EXPECT_EQ(JunkKind::match("target").first().id, QStringLiteral("cargo"));
    EXPECT_EQ(JunkKind::all().size(), 9);
    EXPECT_FALSE(JunkKind::byId("venv")->recommended);
}
