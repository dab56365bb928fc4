#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Per-process readings and the system's memory figures, as raw as the system gives them. The
// process inspector turns them into samples and memory statistics.
namespace Platform {

// What the system records about where a process came from: what ties it to an application.
struct ProcessOrigin {
    qint32 parent = 0;
    QStringList arguments; // its command line (the first 64 KiB of it)
    // The service manager's unit that holds it, such as "app-gnome-org.gnome.Nautilus-4121.scope";
    // empty when it is in none.
    QString unit;
    // The desktop entry its environment says it was launched from (GIO_LAUNCHED_DESKTOP_FILE),
    // and the process that was launched (GIO_LAUNCHED_DESKTOP_FILE_PID); empty and 0 when the
    // environment says nothing or cannot be read.
    QString launchedEntry;
    qint32 launchedPid = 0;

    bool operator==(const ProcessOrigin&) const = default;
};

// One process of the current user at one moment.
struct ProcessReading {
    qint32 pid = 0;
    QByteArray executable; // the executable's full path as the kernel reports it; empty if unknown
    QByteArray kernelName; // the name the kernel keeps for the process
    qint64 footprint = 0;  // bytes of memory the process owns
    quint64 cpuUnits = 0;  // user plus system CPU time, in timebase units
    ProcessOrigin origin;

    bool operator==(const ProcessReading&) const = default;
};

// The facts of one process read through its open /proc folder: its executable (empty when it
// cannot be read) and origin. Nothing when the process has ended or is not this user's (its
// effective user id differs).
struct OwnProcess {
    QString executable;
    ProcessOrigin origin;
};
std::optional<OwnProcess> readOwnProcess(int procFolder);

// The process and its ancestors, nearest first, as the system's process table says now; a
// process that cannot be read ends the line.
QList<qint32> lineageOf(qint32 pid);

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
// Whether an entry name of /proc is a process id: digits only.
bool isProcessId(const char* name);
// The fields of a process's stat line after its name (which may hold blanks and parentheses),
// from its state on: state, ppid, pgrp, session, ...; empty when the line has no name.
QList<QByteArray> statFields(const QByteArray& stat);
// The effective user id from a process's status file.
std::optional<quint32> effectiveUid(const QByteArray& status);
// utime + stime (clock ticks) from a process's stat line.
std::optional<quint64> cpuTicks(const QByteArray& stat);
// Bytes of memory the process owns, from smaps_rollup; nothing when it maps no memory.
std::optional<qint64> footprint(const QByteArray& smapsRollup);
std::optional<MemoryPages> memoryPages(const QByteArray& meminfo);
std::optional<int> pressureLevel(const QByteArray& pressure);
// The parent's pid from a process's stat line.
std::optional<qint32> parentPid(const QByteArray& stat);
// The innermost unit (a ".scope" or ".service" folder) of the process's control group path in
// its cgroup file: the unified hierarchy's line ("0::"), else the service manager's own
// ("name=systemd"). Empty when there is none.
QString unit(const QByteArray& cgroup);
// GIO_LAUNCHED_DESKTOP_FILE and GIO_LAUNCHED_DESKTOP_FILE_PID of an environ file.
void readLaunch(const QByteArray& environ, ProcessOrigin& origin);
} // namespace Procfs

} // namespace Platform
