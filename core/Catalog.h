#pragma once

#include "core/SafeFS.h"
#include "core/SystemInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class CacheCategory { xcode, packages, browsers, ai, media, apple, updaters };

namespace CacheCategories {
// Every category in display order.
const QList<CacheCategory>& all();
QString label(CacheCategory category);
std::optional<CacheCategory> fromLabel(const QString& label);
} // namespace CacheCategories

// One catalog row: a cache folder below home that its application rebuilds on its own.
struct Target {
    QString id;
    QString name;
    QString path; // home-relative
    QString detail;
    QStringList processes; // lower-case process names that block cleaning while they run
    CacheCategory category = CacheCategory::xcode;
    bool recommended = false;

    bool operator==(const Target&) const = default;
};

// One measured catalog row as the cache scan publishes it.
struct CacheRow {
    Target target;
    Measurement measurement;
    std::optional<QString> blocked;

    bool operator==(const CacheRow&) const = default;
};

namespace Catalog {
// The home-relative folder of the user's caches: $XDG_CACHE_HOME when it names a folder strictly
// inside home (written from the resolved home or from $HOME as given), else ".cache". A cache
// home that is the user's config or data folder is not taken: applications keep their settings
// and data there under the same names as their caches, which cleaning would wipe.
QString cacheFolder(const QString& home, const Environment& environment);
// The same for this process, worked out once from its home and environment.
const QString& cacheFolder();

// A home-relative path written below ".cache", moved to `cacheFolder`; any other path as it is.
QString inCacheFolder(const QString& cacheFolder, const QString& path);

// The catalog with the rows that this system keeps in the cache folder placed in `cacheFolder`.
QList<Target> targetsIn(const QString& cacheFolder);
// The catalog of this process: targetsIn(cacheFolder()). The cache scan, the allowlist and the
// engine all read it.
const QList<Target>& targets();
const QStringList& xcodeProcesses();
const QStringList& deviceSupportRoots();
bool isAllowlisted(const Target& target);
} // namespace Catalog

namespace DiskAccess {
const QStringList& promptingFolders();
bool needsFullDiskAccess(const QString& relativePath);
} // namespace DiskAccess
