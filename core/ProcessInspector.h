#pragma once

#include "platform/Applications.h"
#include "platform/ProcessSamples.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One process of the user at one moment.
struct ProcessSample {
    qint32 pid = 0;
    QString name;         // the executable's file name; the kernel's name when the path is unknown
    QString path;         // the executable's full path; empty when it cannot be read
    qint64 footprint = 0; // bytes
    quint64 cpuTime = 0;  // user plus system CPU time since the process started, nanoseconds
    Platform::ProcessOrigin origin; // what ties it to an application

    bool operator==(const ProcessSample&) const = default;
};

// One row of the memory screen: an application with all its processes, or a lone process.
struct AppUsage {
    QString id; // the application's path, or "pid:<pid>" for a process outside any application
    QString name;
    std::optional<QString> bundlePath; // equal to id; absent for a lone process
    QList<qint32> pids;                // ascending
    qint64 footprint = 0;              // bytes, summed over the processes
    double cpu = 0;                    // percent of one core over the sampling interval

    bool operator==(const AppUsage&) const = default;
};

struct MemoryStatus {
    qint64 total = 0;
    qint64 used = 0; // appMemory + wired + compressed
    qint64 appMemory = 0;
    qint64 wired = 0;
    qint64 compressed = 0;
    qint64 cached = 0;
    qint64 swapUsed = 0;
    qint64 swapTotal = 0;
    int pressureLevel = 1; // 1 normal, 2 warning, 4 critical

    bool operator==(const MemoryStatus&) const = default;
};

size_t qHash(const ProcessSample& sample, size_t seed = 0);
size_t qHash(const AppUsage& usage, size_t seed = 0);
size_t qHash(const MemoryStatus& status, size_t seed = 0);

namespace ProcessInspector {
// One sample per process of the current user that could be read, in the kernel's order.
QList<ProcessSample> sample();
QList<ProcessSample> samplesFrom(const QList<Platform::ProcessReading>& readings,
                                 const Platform::CpuTimebase& timebase);
quint64 nanoseconds(quint64 units, const Platform::CpuTimebase& timebase);

// The processes as the application rules see them.
QList<Platform::ProcessImage> images(const QList<ProcessSample>& samples);

// Rows grouped by the application each process belongs to (`ApplicationIndex::owner`), largest
// footprint first; a process no application owns is a row of its own. `previous` maps pids to
// their CPU times at the previous sampling, `interval` seconds ago.
QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval, const Platform::ApplicationIndex& index);
// The same, grouping by the applications installed right now.
QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval);

MemoryStatus memory();
} // namespace ProcessInspector

namespace QuitPolicy {
// The desktop ids of the desktop session's own applications, which are never offered for
// quitting, where they differ from a program name of `sessionPrograms` (an entry named after one
// of those is protected too); compared exactly. The file managers that draw the desktop or that
// the session starts, shells, panels and docks, window managers, session managers, and this
// program's own entry.
const QSet<QString>& protectedBundleIDs();
// The desktop session's own programs, by executable file name, compared exactly: file managers
// that draw the desktop, shells, panels and docks, window managers and compositors, display
// servers and session managers. Quitting one takes the user's desktop, and every unsaved window
// in it, down with it.
const QSet<QString>& sessionPrograms();
// Whether an application with this identifier, whose entry starts `program`, may be offered for
// quitting by a process running `ownProgram`: not a protected identifier nor one named after a
// program of the desktop session, not starting such a program and not this program itself (its
// file name, wherever it is installed).
bool allows(const QString& identifier, const QString& program, const QString& ownProgram);
// Whether a process running `executable` may be signalled when its application quits: never a
// program of the desktop session, nor this program, whichever application it belongs to.
bool mayEnd(const QString& executable, const QString& ownProgram);
} // namespace QuitPolicy
