#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace Platform {
class ApplicationIndex;
struct CpuTimebase;
struct ProcessReading;
} // namespace Platform

// One process of the user at one moment.
struct ProcessSample {
    qint32 pid = 0;
    QString name;         // the executable's file name; the kernel's name when the path is unknown
    QString path;         // the executable's full path; empty when it cannot be read
    qint64 footprint = 0; // bytes
    quint64 cpuTime = 0;  // user plus system CPU time since the process started, nanoseconds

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
// The application a process belongs to: its location (the row's id) and display name.
struct Bundle {
    QString path;
    QString name;
};
using BundleLocator = std::function<std::optional<Bundle>(const ProcessSample&)>;

// The installed applications of this system, looked up by executable.
BundleLocator locator(const Platform::ApplicationIndex& index);

// One sample per process of the current user that could be read, in the kernel's order.
QList<ProcessSample> sample();
QList<ProcessSample> samplesFrom(const QList<Platform::ProcessReading>& readings,
                                 const Platform::CpuTimebase& timebase);
quint64 nanoseconds(quint64 units, const Platform::CpuTimebase& timebase);

// Rows grouped by application, largest footprint first. `previous` maps pids to their CPU
// times at the previous sampling, `interval` seconds ago.
QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval, const BundleLocator& locate);
// The same, grouping by the applications installed right now.
QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval);

MemoryStatus memory();
} // namespace ProcessInspector

namespace QuitPolicy {
// System processes the program never offers to quit; compared exactly.
const QSet<QString>& protectedBundleIDs();
// The desktop session's own programs, by executable file name, compared exactly: shells and
// panels, window managers and compositors, display servers and session managers. Quitting one
// takes the user's desktop, and every unsaved window in it, down with it.
const QSet<QString>& sessionPrograms();
// Whether an application with this identifier, whose processes run `program`, may be offered
// for quitting by a process running `ownProgram`: not a protected identifier, not a program of
// the desktop session and not this program itself (its file name, wherever it is installed).
bool allows(const QString& identifier, const QString& program, const QString& ownProgram);
} // namespace QuitPolicy
