#include "platform/ProcessSamples.h"
#include "platform/Files.h"
#include "platform/Processes.h"

#include <QByteArrayList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace Platform {
namespace {
constexpr qint64 readLimit = 1 << 20;
// What an interpreter runs is among the first arguments; a longer command line is cut here.
constexpr qint64 commandLineLimit = 64 * 1024;
// Ancestors looked at, at the most: far more than any real chain of launches.
constexpr int lineageLimit = 256;

QByteArray readAllAt(int folder, const char* name) {
    return readSmallFileAt(folder, name, {readLimit, false, false}).value_or(QByteArray());
}

QByteArray readAll(const char* path) {
    return readAllAt(AT_FDCWD, path);
}

// The executable as the kernel reports it; an executable replaced on disk (an update) still
// names its path.
QByteArray executableAt(int folder) {
    char target[4096];
    const ssize_t length = ::readlinkat(folder, "exe", target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
    QByteArray path(target, length);
    if (path.endsWith(" (deleted)")) path.chop(10);
    return path;
}

ProcessOrigin originAt(int folder, const QByteArray& stat) {
    ProcessOrigin origin;
    origin.parent = Procfs::parentPid(stat).value_or(0);
    origin.arguments =
        commandArguments(readSmallFileAt(folder, "cmdline", {commandLineLimit, false, false})
                             .value_or(QByteArray()));
    origin.unit = Procfs::unit(readAllAt(folder, "cgroup"));
    // Readable for the user's own processes only, and not for those that asked to be private.
    Procfs::readLaunch(readAllAt(folder, "environ"), origin);
    return origin;
}

// "Key:   1234 kB" lines of meminfo and smaps_rollup, as bytes.
std::optional<qint64> kilobytesField(const QByteArray& content, const QByteArray& key) {
    for (const QByteArray& line : content.split('\n')) {
        if (!line.startsWith(key) || line.size() <= key.size() || line.at(key.size()) != ':')
            continue;
        const QByteArrayList words = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = words.value(0).toLongLong(&ok);
        if (!ok || value < 0) return std::nullopt;
        return value * 1024;
    }
    return std::nullopt;
}
} // namespace

namespace Procfs {
bool isProcessId(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

QList<QByteArray> statFields(const QByteArray& stat) {
    // The name sits in parentheses, so the fields are counted from the last closing one.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    return stat.mid(close + 1).simplified().split(' ');
}

std::optional<quint32> effectiveUid(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:")) continue;
        // Real, effective, saved and file-system ids, in that order.
        const QByteArrayList ids = line.mid(4).simplified().split(' ');
        if (ids.size() < 2) return std::nullopt;
        bool ok = false;
        const quint32 uid = ids.at(1).toUInt(&ok);
        if (!ok) return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

std::optional<quint64> cpuTicks(const QByteArray& stat) {
    // State is field 3 of the line, utime 14, stime 15.
    const QByteArrayList fields = statFields(stat);
    if (fields.size() < 13) return std::nullopt;
    bool userOk = false, systemOk = false;
    const quint64 user = fields.at(11).toULongLong(&userOk);
    const quint64 system = fields.at(12).toULongLong(&systemOk);
    if (!userOk || !systemOk) return std::nullopt;
    return user + system;
}

std::optional<qint64> footprint(const QByteArray& smapsRollup) {
    // The memory the process alone makes dirty: its anonymous pages in memory plus those swapped
    // out. File-backed pages that the system can drop and reread are not counted. Kernel threads
    // and zombies have no address space and give an empty file.
    const auto anonymous = kilobytesField(smapsRollup, "Anonymous");
    if (!anonymous) return std::nullopt;
    return *anonymous + kilobytesField(smapsRollup, "Swap").value_or(0);
}

std::optional<MemoryPages> memoryPages(const QByteArray& meminfo) {
    const auto anon = kilobytesField(meminfo, "AnonPages");
    const auto shmem = kilobytesField(meminfo, "Shmem");
    const auto cached = kilobytesField(meminfo, "Cached");
    const auto buffers = kilobytesField(meminfo, "Buffers");
    const auto slab = kilobytesField(meminfo, "SUnreclaim");
    const auto stacks = kilobytesField(meminfo, "KernelStack");
    const auto tables = kilobytesField(meminfo, "PageTables");
    if (!anon || !shmem || !cached || !buffers || !slab || !stacks || !tables) return std::nullopt;
    MemoryPages pages;
    // Swap-backed memory of processes (anonymous and shared memory) is application memory;
    // kernel memory that can never be reclaimed is wired; the compressed swap cache, when
    // enabled, is compressed memory; the file cache (without shared memory, which the kernel
    // counts in it) is cached.
    pages.appMemory = *anon + *shmem;
    pages.wired = *slab + *stacks + *tables;
    pages.compressed = kilobytesField(meminfo, "Zswap").value_or(0);
    pages.cached = *buffers + std::max<qint64>(0, *cached - *shmem);
    return pages;
}

std::optional<qint32> parentPid(const QByteArray& stat) {
    // "pid (comm) state ppid ...".
    const QByteArrayList fields = statFields(stat);
    if (fields.size() < 2) return std::nullopt;
    bool ok = false;
    const qint32 parent = fields.at(1).toInt(&ok);
    if (!ok || parent < 0) return std::nullopt;
    return parent;
}

QString unit(const QByteArray& cgroup) {
    const auto innermost = [](const QByteArray& path) {
        const QList<QByteArray> folders = path.split('/');
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
            if (folder->endsWith(".scope") || folder->endsWith(".service"))
                return QString::fromUtf8(*folder);
        return QString();
    };
    QString unified, legacy;
    for (const QByteArray& line : cgroup.split('\n')) {
        if (line.startsWith("0::")) unified = innermost(line.mid(3));
        const qsizetype first = line.indexOf(':');
        if (first >= 0 && line.mid(first + 1).startsWith("name=systemd:"))
            legacy = innermost(line.mid(first + 1 + 13));
    }
    return unified.isEmpty() ? legacy : unified;
}

void readLaunch(const QByteArray& environ, ProcessOrigin& origin) {
    static const QByteArray file = "GIO_LAUNCHED_DESKTOP_FILE=";
    static const QByteArray pid = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
    // The first definition is the one a program sees.
    bool fileSeen = false, pidSeen = false;
    for (const QByteArray& variable : environ.split('\0')) {
        if (!fileSeen && variable.startsWith(file)) {
            origin.launchedEntry = QString::fromUtf8(variable.mid(file.size()));
            fileSeen = true;
        } else if (!pidSeen && variable.startsWith(pid)) {
            bool ok = false;
            const qint32 value = variable.mid(pid.size()).toInt(&ok);
            origin.launchedPid = ok && value > 0 ? value : 0;
            pidSeen = true;
        }
    }
}

std::optional<int> pressureLevel(const QByteArray& pressure) {
    // The share of the last ten seconds in which tasks stalled waiting for memory:
    // critical (4) when all runnable tasks stalled at least 10 % of the time ("full"),
    // warning (2) when some task stalled at least 10 % of the time ("some"), else normal (1).
    std::optional<double> some, full;
    for (const QByteArray& line : pressure.split('\n')) {
        const QByteArrayList words = line.simplified().split(' ');
        if (words.size() < 2 || !words.at(1).startsWith("avg10=")) continue;
        bool ok = false;
        const double value = words.at(1).mid(6).toDouble(&ok);
        if (!ok) continue;
        if (words.at(0) == "some") some = value;
        if (words.at(0) == "full") full = value;
    }
    if (!some) return std::nullopt;
    if (full && *full >= 10.0) return 4;
    if (*some >= 10.0) return 2;
    return 1;
}
} // namespace Procfs

CpuTimebase cpuTimebase() {
    static const CpuTimebase timebase = [] {
        long ticks = ::sysconf(_SC_CLK_TCK);
        if (ticks <= 0) ticks = 100;
        const quint64 perSecond = 1'000'000'000;
        const quint64 common = std::gcd(perSecond, static_cast<quint64>(ticks));
        return CpuTimebase{perSecond / common, static_cast<quint64>(ticks) / common};
    }();
    return timebase;
}

QList<ProcessReading> userProcesses() {
    QList<ProcessReading> readings;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return readings;
    DIR* proc = ::fdopendir(::dup(procFd));
    if (!proc) {
        ::close(procFd);
        return readings;
    }
    const uid_t uid = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
        if (!Procfs::isProcessId(entry->d_name)) continue;
        const qint32 pid = QByteArray(entry->d_name).toInt();
        if (pid <= 0) continue;
        // Every read goes through the process's own folder, so a pid reused half-way cannot
        // mix two processes: the old folder stops answering instead.
        const int folder = ::openat(procFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        const auto owner = Procfs::effectiveUid(readAllAt(folder, "status"));
        std::optional<quint64> ticks;
        std::optional<qint64> footprint;
        QByteArray stat;
        if (owner && *owner == uid) {
            stat = readAllAt(folder, "stat");
            ticks = Procfs::cpuTicks(stat);
            if (ticks) footprint = Procfs::footprint(readAllAt(folder, "smaps_rollup"));
        }
        if (!footprint) {
            ::close(folder);
            continue;
        }
        ProcessReading reading;
        reading.pid = pid;
        reading.footprint = *footprint;
        reading.cpuUnits = *ticks;
        reading.executable = executableAt(folder);
        reading.kernelName = readAllAt(folder, "comm");
        if (reading.kernelName.endsWith('\n')) reading.kernelName.chop(1);
        reading.origin = originAt(folder, stat);
        ::close(folder);
        readings.append(reading);
    }
    ::closedir(proc);
    ::close(procFd);
    return readings;
}

std::optional<OwnProcess> readOwnProcess(int procFolder) {
    const auto owner = Procfs::effectiveUid(readAllAt(procFolder, "status"));
    if (!owner || *owner != ::getuid()) return std::nullopt;
    const QByteArray stat = readAllAt(procFolder, "stat");
    if (stat.isEmpty()) return std::nullopt;
    OwnProcess process;
    process.executable = QString::fromUtf8(executableAt(procFolder));
    process.origin = originAt(procFolder, stat);
    return process;
}

QList<qint32> lineageOf(qint32 pid) {
    QList<qint32> lineage;
    for (qint32 at = pid; at > 0 && lineage.size() < lineageLimit && !lineage.contains(at);) {
        lineage.append(at);
        const auto stat =
            readSmallFileAt(AT_FDCWD, ("/proc/" + QByteArray::number(at) + "/stat").constData(),
                            {readLimit, false, false});
        if (!stat) break;
        at = Procfs::parentPid(*stat).value_or(0);
    }
    return lineage;
}

std::optional<qint64> installedMemory() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    return static_cast<qint64>(info.totalram) * std::max<qint64>(1, info.mem_unit);
}

std::optional<MemoryPages> memoryPages() {
    return Procfs::memoryPages(readAll("/proc/meminfo"));
}

std::optional<SwapFigures> swapFigures() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    const qint64 unit = std::max<qint64>(1, info.mem_unit);
    SwapFigures swap;
    swap.total = static_cast<qint64>(info.totalswap) * unit;
    swap.used = static_cast<qint64>(info.totalswap - info.freeswap) * unit;
    return swap;
}

std::optional<int> memoryPressureLevel() {
    return Procfs::pressureLevel(readAll("/proc/pressure/memory"));
}
} // namespace Platform
