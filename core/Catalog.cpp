/*
 * Builds the catalog of cache folders that may be cleaned and answers which folders belong to it.
 * The user's cache folder is worked out first from the environment, then the fixed rows are copied
 * and those below ".cache/" are moved into it, and the result is kept for the life of the process.
 * The allowlist check reads that same stored catalog, so a target is accepted only when its path
 * was placed with the same cache folder. Apart from reading the environment and the home path, the
 * code here works on strings and does not look at the disk.
 */
#include "core/Catalog.h"

#include "platform/Home.h"

#include <QDir>
#include <QProcessEnvironment>

namespace CacheCategories {
// The list is also what fromLabel searches, so a new category has to be added here as well as to
// the enum and to label, or its label could not be turned back into a category.
const QList<CacheCategory>& all() {
    static const QList<CacheCategory> categories{
        CacheCategory::xcode, CacheCategory::packages, CacheCategory::browsers, CacheCategory::ai,
        CacheCategory::media, CacheCategory::apple,    CacheCategory::updaters};
    return categories;
}

QString label(CacheCategory category) {
    // There is no default case, which lets a compiler with switch warnings point out an enumerator
    // that has no label.
    switch (category) {
    case CacheCategory::xcode:
        return QStringLiteral("Xcode");
    case CacheCategory::packages:
        return QStringLiteral("Package managers");
    case CacheCategory::browsers:
        return QStringLiteral("Browsers");
    case CacheCategory::ai:
        return QStringLiteral("AI tools");
    case CacheCategory::media:
        return QStringLiteral("Media & streaming");
    case CacheCategory::apple:
        return QStringLiteral("Apple apps");
    case CacheCategory::updaters:
        return QStringLiteral("App update downloads");
    }
    // Reached only for a value that is none of the enumerators, such as one cast from a stray
    // integer; the result is then an empty string.
    return {};
}

// Goes through label for each category, so the two directions cannot drift apart. The match is
// exact: "Browsers" gives a category, while "browsers" or an empty text gives nullopt.
std::optional<CacheCategory> fromLabel(const QString& text) {
    for (CacheCategory category : all())
        if (label(category) == text) return category;
    return std::nullopt;
}
} // namespace CacheCategories

namespace Catalog {
// Shared by the Xcode build, Xcode app cache and Swift Package Manager rows, so a name added here
// blocks cleaning of all three. Names are written in lower case, as Target::processes requires.
const QStringList& xcodeProcesses() {
    static const QStringList names{"xcode",   "xcodebuild",     "simulator",     "swift",
                                   "swiftc",  "swift-frontend", "swift-build",   "clang",
                                   "clang++", "xcbuild",        "xcbuildservice"};
    return names;
}

// Home-relative like the catalog paths, but kept apart from the rows: these folders are not in
// targets(), so isAllowlisted does not accept them.
const QStringList& deviceSupportRoots() {
    static const QStringList roots{"Library/Developer/Xcode/iOS DeviceSupport",
                                   "Library/Developer/Xcode/watchOS DeviceSupport",
                                   "Library/Developer/Xcode/tvOS DeviceSupport",
                                   "Library/Developer/Xcode/visionOS DeviceSupport"};
    return roots;
}

// The environment is passed in, so the result depends on the arguments alone. Every case that
// cannot be used ends in ".cache": an unset, empty or relative XDG_CACHE_HOME, one outside home,
// and one that equals a reserved folder.
QString cacheFolder(const QString& home, const Environment& environment) {
    const QString fallback = QStringLiteral(".cache");
    // The home-relative form of an absolute path inside home, however home was written.
    const auto inHome = [&](const QString& path) -> std::optional<QString> {
        if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
        // Cleaned before any comparison, so that "/home/u/.cache/../.config" becomes
        // "/home/u/.config" and is recognised as the reserved folder below. This is done on the
        // text alone and follows no symbolic links.
        const QString cleaned = QDir::cleanPath(path);
        // Two spellings of home are tried because the variables are usually written from $HOME.
        // With home "/data/u" and HOME "/home/u", the value "/home/u/tmp/cache" fails against the
        // first base and gives "tmp/cache" from the second.
        for (const QString& base : {home, QDir::cleanPath(environment.value("HOME"))}) {
            if (base.isEmpty() || !QDir::isAbsolutePath(base)) continue;
            if (auto relative = SafeFS::relativeToHome(cleaned, base)) return relative;
        }
        return std::nullopt;
    };
    const auto cache = inHome(environment.value(QStringLiteral("XDG_CACHE_HOME")));
    if (!cache) return fallback;
    // The default config and data folders stay reserved even when the variables name others, since
    // programs that ignore the variables still write there. The folders that the variables name
    // are added to them.
    QStringList reserved{QStringLiteral(".config"), QStringLiteral(".local/share")};
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        if (auto folder = inHome(environment.value(QString::fromLatin1(name))))
            reserved.append(*folder);
    // Whole paths are compared, so ".config" falls back to ".cache" while ".config/cache" is taken
    // as it is.
    return reserved.contains(*cache) ? fallback : *cache;
}

const QString& cacheFolder() {
    // Worked out on the first call; a later change to the environment has no effect, which keeps
    // the catalog and the allowlist in agreement.
    static const QString folder = [] {
        Environment environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        // These are the variables the other overload reads. An unset one is stored as an empty
        // string, which inHome rejects just like a missing one.
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            environment.insert(QString::fromLatin1(name), system.value(QString::fromLatin1(name)));
        return cacheFolder(Platform::homePath(), environment);
    }();
    return folder;
}

QString inCacheFolder(const QString& cacheFolder, const QString& path) {
    // The trailing slash keeps names such as ".cache-old/x" from matching. With the cache folder
    // "tmp/cache", ".cache/pip" becomes "tmp/cache/pip" and ".npm/_cacache" is returned unchanged.
    const QString standard = QStringLiteral(".cache/");
    if (!path.startsWith(standard)) return path;
    return cacheFolder + QLatin1Char('/') + path.mid(standard.size());
}

QList<Target> targetsIn(const QString& cacheFolder) {
    using C = CacheCategory;
    static const QString web =
        QStringLiteral("Cached web content. Keeps history, passwords and bookmarks.");
    static const QString updates = QStringLiteral("Already-installed app updates.");
    // Each folder is where this system keeps that cache (mostly the XDG cache folder) and each
    // process list the executable names that run here. The Xcode build and app caches, CocoaPods,
    // the Codex app cache, Mail downloads and the update downloads have no counterpart here: they
    // keep the other system's folders, which nothing on this one creates, so they measure nothing.
    static const QList<Target> rows{
        {"build", "Xcode build cache", "Library/Developer/Xcode/DerivedData",
         "Generated builds and indexes. The next build takes longer.", xcodeProcesses(), C::xcode,
         true},
        {"xcode-caches", "Xcode app caches", "Library/Caches/com.apple.dt.Xcode",
         "Xcode's own downloaded and cached data.", xcodeProcesses(), C::xcode, true},
        {"swiftpm", "Swift Package Manager cache", ".cache/org.swift.swiftpm",
         "Downloaded package checkouts. Packages resolve again on next build.", xcodeProcesses(),
         C::xcode, true},
        {"npm",
         "npm download cache",
         ".npm/_cacache",
         "npm re-downloads packages as needed. Avoid cleaning during an install.",
         {"npm", "npx"},
         C::packages,
         true},
        {"yarn",
         "Yarn download cache",
         ".cache/yarn",
         "Yarn re-downloads packages as needed.",
         {"yarn"},
         C::packages,
         true},
        {"pods",
         "CocoaPods download cache",
         "Library/Caches/CocoaPods",
         "Downloaded dependencies. Future installs may need the internet.",
         {"pod", "ruby", "xcode", "xcodebuild"},
         C::packages,
         true},
        {"brew",
         "Homebrew download cache",
         ".cache/Homebrew",
         "Cached downloads. Installed packages stay in place.",
         {"brew", "ruby"},
         C::packages,
         true},
        {"pip",
         "pip download cache",
         ".cache/pip",
         "Python packages re-download on the next install.",
         {"pip", "pip3", "python", "python3"},
         C::packages,
         true},
        {"go",
         "Go build cache",
         ".cache/go-build",
         "Compiled Go objects. The next build takes longer.",
         {"go", "gopls"},
         C::packages,
         true},
        {"gradle",
         "Gradle caches",
         ".gradle/caches",
         "Android and Java dependencies. Rebuilding can take a long time.",
         {"java", "gradle", "studio"},
         C::packages,
         false},
        {"chrome",
         "Chrome web cache",
         ".cache/google-chrome",
         web,
         {"chrome", "chromium"},
         C::browsers,
         true},
        {"edge", "Edge web cache", ".cache/microsoft-edge", web, {"msedge"}, C::browsers, true},
        {"brave", "Brave web cache", ".cache/BraveSoftware", web, {"brave"}, C::browsers, true},
        {"firefox",
         "Firefox web cache",
         ".cache/mozilla/firefox",
         web,
         {"firefox", "firefox-esr", "firefox-bin"},
         C::browsers,
         true},
        {"codex-runtimes",
         "Codex runtimes",
         ".cache/codex-runtimes",
         "Downloaded language runtimes. Codex fetches them again when needed.",
         {"codex"},
         C::ai,
         false},
        {"codex-cache",
         "Codex app cache",
         "Library/Caches/com.openai.codex",
         "Codex's cached data. Keeps your sessions and settings.",
         {"codex"},
         C::ai,
         false},
        {"stremio",
         "Stremio streaming cache",
         ".stremio-server/stremio-cache",
         "Downloaded stream fragments. Playback downloads them again.",
         {"stremio", "node"},
         C::media,
         true},
        {"spotify",
         "Spotify streaming cache",
         ".cache/spotify",
         "Cached songs. Downloaded playlists stay available.",
         {"spotify"},
         C::media,
         true},
        {"mail-downloads",
         "Mail attachment downloads",
         "Library/Containers/com.apple.mail/Data/Library/Mail Downloads",
         "Copies of attachments you opened in Mail. The originals stay in your messages.",
         {"mail"},
         C::apple,
         true},
        {"vscode",
         "VS Code update downloads",
         "Library/Caches/com.microsoft.VSCode.ShipIt",
         updates,
         {"visual studio code", "code", "code helper", "shipit"},
         C::updaters,
         true},
        {"cursor",
         "Cursor update downloads",
         "Library/Caches/com.todesktop.230313mzl4w4u92.ShipIt",
         updates,
         {"cursor", "shipit"},
         C::updaters,
         true},
        {"github",
         "GitHub Desktop update downloads",
         "Library/Caches/com.github.GitHubClient.ShipIt",
         updates,
         {"github desktop", "shipit"},
         C::updaters,
         true},
        {"antigravity",
         "Antigravity update downloads",
         "Library/Caches/com.google.antigravity.ShipIt",
         updates,
         {"antigravity", "shipit"},
         C::updaters,
         true},
        {"antigravity2",
         "Antigravity updater cache",
         "Library/Caches/antigravity-updater",
         updates,
         {"antigravity", "shipit"},
         C::updaters,
         true},
        {"claude",
         "Claude update downloads",
         "Library/Caches/com.anthropic.claudefordesktop.ShipIt",
         "Already-installed app updates. Keeps Claude sessions and its VM.",
         {"claude", "shipit"},
         C::updaters,
         true},
    };
    // The rows written in the default cache folder move with the user's cache folder.
    QList<Target> placed = rows;
    // Works on a copy, so the static rows keep their ".cache/" prefix and a later call with a
    // different folder can still place them.
    for (Target& row : placed)
        row.path = inCacheFolder(cacheFolder, row.path);
    return placed;
}

// The reference stays valid until the process ends, and the rows never change after the first
// call.
const QList<Target>& targets() {
    // Function-local statics are initialised once, safely, even from concurrent first callers.
    static const QList<Target> rows = targetsIn(cacheFolder());
    return rows;
}

// The id and the path have to match within one row: the id "pip" with the path ".npm/_cacache" is
// refused although both occur in the catalog. Paths are compared as text, so even a trailing slash
// makes a target unknown. CleanupEngine asks this before it opens a cache folder for removal.
bool isAllowlisted(const Target& target) {
    for (const Target& row : targets())
        if (row.id == target.id && row.path == target.path) return true;
    return false;
}
} // namespace Catalog

namespace DiskAccess {
const QStringList& promptingFolders() {
    static const QStringList folders{"Desktop",
                                     "Documents",
                                     "Downloads",
                                     "Library/Mobile Documents",
                                     "Library/Containers",
                                     "Library/Group Containers",
                                     "Library/Mail",
                                     "Library/Messages",
                                     "Library/Safari"};
    return folders;
}

// Decides from the path text without touching the folder. The added slash makes "Library/Mail/V10"
// match but not "Library/Mailbox". The Mail downloads row matches through "Library/Containers",
// while a parent such as "Library" does not match.
bool needsFullDiskAccess(const QString& relativePath) {
    for (const QString& folder : promptingFolders())
        if (relativePath == folder || relativePath.startsWith(folder + QLatin1Char('/')))
            return true;
    return false;
}
} // namespace DiskAccess
