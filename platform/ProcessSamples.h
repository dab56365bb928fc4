#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Per-process readings and the system's memory figures, as raw as the system gives them. The
// process inspector turns them into samples and memory statistics.
namespace Platform {

// One process of the current user at one moment.
struct ProcessReading {
    qint32 pid = 0;
    QByteArray executable; // the executable's full path as the kernel reports it; empty if unknown
    QByteArray kernelName; // the name the kernel keeps for the process
    qint64 footprint = 0;  // bytes of memory the process owns
    quint64 cpuUnits = 0;  // user plus system CPU time, in timebase units

    bool operator==(const ProcessReading&) const = default;
};

// CPU time units to nanoseconds: units × numerator ÷ denominator.
struct CpuTimebase {
    quint64 numerator = 1;
    quint64 denominator = 1;
};

// Read once per process life; safe from any thread.
CpuTimebase cpuTimebase();

// The processes whose effective user id is this program's user id and whose memory and CPU
// figures could be read, in the order the kernel lists them.
QList<ProcessReading> userProcesses();

// Memory figures in bytes. The page-based figures are absent together when the system's
// statistics cannot be read.
struct MemoryPages {
    qint64 appMemory = 0;
    qint64 wired = 0;
    qint64 compressed = 0;
    qint64 cached = 0;
    bool operator==(const MemoryPages&) const = default;
};

struct SwapFigures {
    qint64 total = 0;
    qint64 used = 0;
    bool operator==(const SwapFigures&) const = default;
};

std::optional<qint64> installedMemory();
std::optional<MemoryPages> memoryPages();
std::optional<SwapFigures> swapFigures();
// 1 normal, 2 warning, 4 critical.
std::optional<int> memoryPressureLevel();

// Parsers of this system's process and memory files, kept apart so they can be tested on
// recorded contents.
namespace Procfs {
// The effective user id from a process's status file.
std::optional<quint32> effectiveUid(const QByteArray& status);
// utime + stime (clock ticks) from a process's stat line.
std::optional<quint64> cpuTicks(const QByteArray& stat);
// Bytes of memory the process owns, from smaps_rollup; nothing when it maps no memory.
std::optional<qint64> footprint(const QByteArray& smapsRollup);
std::optional<MemoryPages> memoryPages(const QByteArray& meminfo);
std::optional<int> pressureLevel(const QByteArray& pressure);
} // namespace Procfs

} // namespace Platform
