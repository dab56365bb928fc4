#pragma once

#include "core/SafeFS.h"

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
const QList<Target>& targets();
const QStringList& xcodeProcesses();
const QStringList& deviceSupportRoots();
bool isAllowlisted(const Target& target);
} // namespace Catalog

namespace DiskAccess {
const QStringList& promptingFolders();
bool needsFullDiskAccess(const QString& relativePath);
} // namespace DiskAccess
