#pragma once

#include "base/WorkerPool.h"
#include "monitors/SpaceHistory.h"

#include <QMap>
#include <QSet>
#include <QString>

// Measures the home folder at a grain that means something to the user, and compares two such
// measurements.
namespace SpaceBreakdown {
inline constexpr qint64 folderThreshold = 1'000'000;

// Container folders whose subfolders are measured one by one instead of the folder whole.
const QSet<QString>& expanded();
// The folders the walk lists entry by entry: the expanded ones and those on the way to them.
// None of them is ever a key.
const QSet<QString>& walked();

// Allocated bytes per home-relative folder, plus "<folder>/(files)" (or "(files)" for home) for
// the loose files of each walked folder. The Trash is left out. Never fails: what cannot be read
// contributes nothing.
// Folders are measured with the workers of `pool`.
QMap<QString, qint64> measure(const QString& home, bool fullAccess,
                              WorkerPool& pool = WorkerPool::shared());

// The folders that changed by at least `minimumChange` bytes from `a` to `b`. Snapshots taken
// with different Full Disk Access compare only the keys both hold.
GrowthReport compare(const SizeSnapshot& a, const SizeSnapshot& b, qint64 minimumChange);
} // namespace SpaceBreakdown
