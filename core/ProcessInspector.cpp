#include "core/ProcessInspector.h"

#include "platform/Applications.h"
#include "platform/ProcessSamples.h"

#include <QHashFunctions>

#include <algorithm>

size_t qHash(const ProcessSample& sample, size_t seed) {
    return qHashMulti(seed, sample.pid, sample.name, sample.path, sample.footprint, sample.cpuTime);
}

size_t qHash(const AppUsage& usage, size_t seed) {
    return qHashMulti(seed, usage.id, usage.name, usage.bundlePath.value_or(QString()),
                      usage.bundlePath.has_value(),
                      qHashRange(usage.pids.begin(), usage.pids.end()), usage.footprint, usage.cpu);
}

size_t qHash(const MemoryStatus& status, size_t seed) {
    return qHashMulti(seed, status.total, status.used, status.appMemory, status.wired,
                      status.compressed, status.cached, status.swapUsed, status.swapTotal,
                      status.pressureLevel);
}

namespace {
QString fileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

namespace ProcessInspector {
BundleLocator locator(const Platform::ApplicationIndex& index) {
    return [index](const ProcessSample& sample) -> std::optional<Bundle> {
        const Platform::InstalledApplication* application = index.forExecutable(sample.path);
        if (!application) return std::nullopt;
        return Bundle{application->path, application->name};
    };
}

quint64 nanoseconds(quint64 units, const Platform::CpuTimebase& timebase) {
    const quint64 denominator = timebase.denominator == 0 ? 1 : timebase.denominator;
    // A wide intermediate keeps a long-running process's total from wrapping.
    const unsigned __int128 product = static_cast<unsigned __int128>(units) * timebase.numerator;
    return static_cast<quint64>(product / denominator);
}

QList<ProcessSample> samplesFrom(const QList<Platform::ProcessReading>& readings,
                                 const Platform::CpuTimebase& timebase) {
    QList<ProcessSample> samples;
    samples.reserve(readings.size());
    for (const Platform::ProcessReading& reading : readings) {
        ProcessSample sample;
        sample.pid = reading.pid;
        sample.path = QString::fromUtf8(reading.executable); // invalid bytes become U+FFFD
        if (sample.path.isEmpty()) {
            sample.name = QString::fromUtf8(reading.kernelName);
        } else {
            sample.name = fileName(sample.path);
        }
        sample.footprint = reading.footprint;
        sample.cpuTime = nanoseconds(reading.cpuUnits, timebase);
        samples.append(sample);
    }
    return samples;
}

QList<ProcessSample> sample() {
    return samplesFrom(Platform::userProcesses(), Platform::cpuTimebase());
}

QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval, const BundleLocator& locate) {
    struct Group {
        std::optional<Bundle> bundle;
        QList<const ProcessSample*> samples;
    };
    QList<QString> order;
    QHash<QString, Group> groups;
    for (const ProcessSample& sample : current) {
        std::optional<Bundle> bundle = locate ? locate(sample) : std::nullopt;
        const QString key = bundle ? bundle->path : QStringLiteral("pid:%1").arg(sample.pid);
        auto found = groups.find(key);
        if (found == groups.end()) {
            order.append(key);
            found = groups.insert(key, Group{std::move(bundle), {}});
        }
        found->samples.append(&sample);
    }

    QList<AppUsage> rows;
    rows.reserve(order.size());
    for (const QString& key : order) {
        const Group& group = groups.value(key);
        AppUsage row;
        row.id = key;
        if (group.bundle) {
            row.bundlePath = key;
            row.name = group.bundle->name;
        } else {
            row.name = group.samples.first()->name;
        }
        quint64 delta = 0;
        for (const ProcessSample* sample : group.samples) {
            row.pids.append(sample->pid);
            row.footprint += sample->footprint;
            // A new process, or a reused pid whose CPU time went down, adds nothing.
            const auto before = previous.constFind(sample->pid);
            if (before != previous.constEnd() && *before <= sample->cpuTime)
                delta += sample->cpuTime - *before;
        }
        std::sort(row.pids.begin(), row.pids.end());
        row.cpu = interval > 0 ? static_cast<double>(delta) / (1e9 * interval) * 100.0 : 0.0;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const AppUsage& a, const AppUsage& b) {
        return a.footprint > b.footprint;
    });
    return rows;
}

QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval) {
    return usage(current, previous, interval,
                 locator(Platform::ApplicationIndex(Platform::installedApplications())));
}

MemoryStatus memory() {
    MemoryStatus status;
    status.total = Platform::installedMemory().value_or(0);
    if (const auto pages = Platform::memoryPages()) {
        status.appMemory = pages->appMemory;
        status.wired = pages->wired;
        status.compressed = pages->compressed;
        status.cached = pages->cached;
        status.used = status.appMemory + status.wired + status.compressed;
    }
    if (const auto swap = Platform::swapFigures()) {
        status.swapTotal = swap->total;
        status.swapUsed = swap->used;
    }
    status.pressureLevel = Platform::memoryPressureLevel().value_or(1);
    return status;
}
} // namespace ProcessInspector

namespace QuitPolicy {
const QSet<QString>& protectedBundleIDs() {
    static const QSet<QString> ids{
        QStringLiteral("com.apple.finder"),
        QStringLiteral("com.apple.dock"),
        QStringLiteral("com.apple.loginwindow"),
        QStringLiteral("com.apple.systemuiserver"),
        QStringLiteral("com.apple.controlcenter"),
        QStringLiteral("com.apple.notificationcenterui"),
        QStringLiteral("com.apple.WindowManager"),
        QStringLiteral("com.apple.Spotlight"),
        QStringLiteral("com.apple.backgroundtaskmanagement.agent"),
        QStringLiteral("com.apple.security.agent"),
    };
    return ids;
}

const QSet<QString>& sessionPrograms() {
    static const QSet<QString> programs{
        // Shells, panels and desktops.
        QStringLiteral("gnome-shell"),
        QStringLiteral("gnome-panel"),
        QStringLiteral("plasmashell"),
        QStringLiteral("xfce4-panel"),
        QStringLiteral("xfdesktop"),
        QStringLiteral("mate-panel"),
        QStringLiteral("lxpanel"),
        QStringLiteral("lxqt-panel"),
        QStringLiteral("budgie-panel"),
        QStringLiteral("cinnamon"),
        // Window managers and compositors.
        QStringLiteral("kwin"),
        QStringLiteral("kwin_x11"),
        QStringLiteral("kwin_wayland"),
        QStringLiteral("mutter"),
        QStringLiteral("metacity"),
        QStringLiteral("xfwm4"),
        QStringLiteral("marco"),
        QStringLiteral("muffin"),
        QStringLiteral("openbox"),
        QStringLiteral("sway"),
        QStringLiteral("weston"),
        QStringLiteral("labwc"),
        QStringLiteral("wayfire"),
        QStringLiteral("Hyprland"),
        // Display servers.
        QStringLiteral("Xorg"),
        QStringLiteral("X"),
        QStringLiteral("Xwayland"),
        // Session managers.
        QStringLiteral("gnome-session-binary"),
        QStringLiteral("ksmserver"),
        QStringLiteral("xfce4-session"),
        QStringLiteral("lxsession"),
        QStringLiteral("lxqt-session"),
        QStringLiteral("mate-session"),
        QStringLiteral("cinnamon-session"),
    };
    return programs;
}

bool allows(const QString& identifier, const QString& program, const QString& ownProgram) {
    if (protectedBundleIDs().contains(identifier)) return false;
    const QString name = fileName(program);
    if (sessionPrograms().contains(name)) return false;
    return name.isEmpty() || name != fileName(ownProgram);
}
} // namespace QuitPolicy
