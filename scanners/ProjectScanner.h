#pragma once

#include "base/Clock.h"
#include "base/ScanCancellation.h"
#include "base/WorkerPool.h"
#include "core/JunkKind.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A build or dependency folder in the user's code folders, confirmed by a marker file beside it.
// Its identity is the path.
struct ProjectJunk {
    // The root exactly as it was passed to the scan, then "/" and each folder name.
    QString path;
    JunkKind kind;
    // Allocated bytes as the safe walker measures them; above 0 for every finding.
    qint64 bytes = 0;
    // Newest modification time (whole seconds) among the folder's siblings, junk-named siblings
    // left out; absent when none is after the epoch.
    std::optional<QDateTime> lastActivity;

    bool operator==(const ProjectJunk&) const = default;
};

size_t qHash(const ProjectJunk& junk, size_t seed = 0);

struct ProjectScanResult {
    QList<ProjectJunk> items;  // largest first; equal sizes keep the order found
    qint64 foldersVisited = 0; // folders whose entries were listed, roots included
    bool cancelled = false;
};

namespace ProjectScanner {
// Receives the folders listed so far and the findings so far, in the order found.
using Progress = std::function<void(qint64 foldersVisited, const QList<ProjectJunk>& found)>;

// The folder names below home where code usually lives, in the order they are scanned.
const QStringList& defaultRootNames();

// The default roots that exist below `home` as real folders (a link to a folder is not kept).
QStringList defaultRoots(const QString& home);

// Walks the roots below `home` for confirmed build folders and measures them, with the workers
// of `pool` (none: on this thread alone). Blocks; calls `progress` from one thread at a time, at
// most every 0.4 s. Never fails: unusable roots and unreadable folders are passed over.
ProjectScanResult scan(const QStringList& roots, const QString& home,
                       const ScanCancellation& cancellation, const Progress& progress,
                       const Clock& clock = SystemClock::shared(),
                       WorkerPool* pool = &WorkerPool::shared());
} // namespace ProjectScanner
