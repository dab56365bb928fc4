#pragma once

#include "base/Error.h"
#include "base/WorkerPool.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct JunkKind;

// Allocated size (blocks × 512) of one measured folder and the last problem met, if any.
struct Measurement {
    qint64 bytes = 0;
    std::optional<QString> issue;

    bool operator==(const Measurement&) const = default;
};

// The home-relative, descriptor-based walker behind every measurement and every deletion the
// program performs itself. It never resolves a path string below home, never follows a symbolic
// link and never crosses into another mounted volume.
namespace SafeFS {
// Which mounted volume an entry lives on. A bind mount keeps its parent's device number, so the
// mount id is compared as well: any mount point is another volume.
struct Volume {
    quint64 device = 0;
    quint64 mount = 0;
    bool hasMount = false;

    bool operator==(const Volume& other) const {
        if (device != other.device) return false;
        return !(hasMount && other.hasMount) || mount == other.mount;
    }
};

// What the walkers need to know of one entry, read without following a link.
struct EntryInfo {
    Volume volume;
    quint64 inode = 0;
    quint32 mode = 0; // type and permission bits
    quint32 owner = 0;
    qint64 size = 0;     // logical bytes
    qint64 blocks = 0;   // allocated 512-byte blocks
    qint64 modified = 0; // whole seconds since the epoch

    bool isFolder() const;
    bool isFile() const;
};

// The entry `name` of the open folder `fd`, never following a symbolic link; nothing with errno
// set when it cannot be examined.
std::optional<EntryInfo> entryAt(int fd, const char* name);
// The open folder (or file) `fd` itself.
std::optional<EntryInfo> entryOf(int fd);

Error error(int code, const QString& message);
Error posixError(int errnoValue);

// Splits a home-relative path; code 1 when it is empty or holds an empty, "." or ".." name.
Result<QStringList> components(const QString& relative);

// An open descriptor of `relative` below `home`, reached one name at a time; the caller closes it.
// A folder on the way that lies on another volume than home fails with code 3.
Result<int> openDirectory(const QString& home, const QString& relative);

// Entry names of an open folder as raw bytes, without "." and ".."; `fd` stays open.
Result<QList<QByteArray>> names(int fd);

// The allocated size of a folder below home, walked on the calling thread. Never fails: problems
// become the issue, the last one met winning.
Measurement measure(const QString& home, const QString& relative);
// The same size with every worker of `pool`; the calling thread helps. The issue is the last
// problem met in the first piece of the walk to finish with one.
Measurement measureParallel(const QString& home, const QString& relative,
                            WorkerPool& pool = WorkerPool::shared());

// How one removal goes: it asks before each entry, at every depth, whether to stop, and counts
// what it freed. A removal that stops leaves everything not yet removed in place and is no
// failure: `stopped` says it ended early.
struct Removal {
    std::function<bool()> stopRequested; // empty: it never stops
    qint64 freed = 0;                    // allocated bytes of the files removed (blocks × 512)
    bool stopped = false;

    // Whether to stop now; once it says so, it keeps saying so.
    bool stop() {
        if (!stopped && stopRequested && stopRequested()) stopped = true;
        return stopped;
    }
};

// Removes the named children of one device-support root; returns the notes of failed or refused
// entries. Fails only before it starts removing.
Result<QStringList> removeChildren(const QString& home, const QString& root,
                                   const QStringList& names,
                                   const std::function<bool()>& stillSafe,
                                   Removal* removal = nullptr);

// Removes one build folder after confirming its name and a marker file beside it.
Result<void> removeProjectFolder(const QString& home, const QString& relative,
                                 const JunkKind& kind, Removal* removal = nullptr);

// Removes the entry `name` of the open folder `fd` (recursively for a folder), staying on the
// folder's own volume: code 3 for a nested volume, code 4 for a folder that changed while it was
// opened. An entry that is already gone is not a failure.
Result<void> remove(int fd, const QByteArray& name, Removal* removal = nullptr);

// What emptying the Trash did, counted in entries of its files/, info/ and expunged/ folders and
// of the Trash folder itself.
struct TrashEmptying {
    qsizetype removed = 0;
    qsizetype left = 0;             // entries that could not be removed
    std::optional<QString> failure; // the first one met: "<entry>: <reason>", or a folder's reason
    bool stopped = false;           // the removal was asked to stop before it was done
    bool emptied() const { return !failure && !stopped; }
};

// Empties the XDG Trash below home: every entry of its files/ and info/ folders (and expunged/
// where present) and everything else in the Trash folder itself (its directorysizes cache), so
// that what the Trash folder measures is exactly what emptying removes. The three folders stay.
// Every entry goes with the same rules as every other removal; one that cannot be removed stays,
// with its description in info/, and the others still go. `stopRequested` is asked before each
// entry.
TrashEmptying emptyTrash(const QString& home, const QString& trashRelative,
                         const std::function<bool()>& stopRequested = {});

std::optional<QString> relativeToHome(const QString& path, const QString& home);
} // namespace SafeFS
