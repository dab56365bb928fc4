/*
 * Turns raw platform readings into per-application usage rows and a memory status, and decides
 * which programs may be quit. sample() converts the user's processes, and usage() groups such
 * samples by installed application and measures CPU against the times of an earlier sampling, so
 * the caller has to keep those times by pid along with the seconds in between. memory() works on
 * its own. The QuitPolicy functions share two fixed name sets and compare strings alone, without
 * looking at a running process.
 */
#include "core/ProcessInspector.h"

#include "platform/Applications.h"
#include "platform/ProcessSamples.h"

#include <QHashFunctions>

#include <algorithm>

size_t qHash(const ProcessSample& sample, size_t seed) {
    const Platform::ProcessOrigin& origin = sample.origin;
    return qHashMulti(seed, sample.pid, sample.name, sample.path, sample.footprint, sample.cpuTime,
                      origin.parent, origin.arguments, origin.unit, origin.launchedEntry,
                      origin.launchedPid);
}

size_t qHash(const AppUsage& usage, size_t seed) {
    // value_or gives a missing path and an empty one the same text, so has_value is hashed too and
    // tells them apart. The pids are hashed in order, which is stable for rows from usage()
    // because it sorts them.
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
    // Without a slash lastIndexOf gives -1, so the text is taken from 0 and stays whole.
    // "/usr/bin/nemo" gives "nemo", and a path ending in a slash gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

namespace ProcessInspector {
quint64 nanoseconds(quint64 units, const Platform::CpuTimebase& timebase) {
    // A zero denominator counts as 1, which keeps the division below defined.
    const quint64 denominator = timebase.denominator == 0 ? 1 : timebase.denominator;
    // A wide intermediate keeps a long-running process's total from wrapping.
    const unsigned __int128 product = static_cast<unsigned __int128>(units) * timebase.numerator;
    // The fraction is dropped: 1000 units at 125/3 are 125000 / 3 = 41666 ns.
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
        // Without an executable path the kernel's name for the process is the only one left to
        // show.
        if (sample.path.isEmpty()) {
            sample.name = QString::fromUtf8(reading.kernelName);
        } else {
            sample.name = fileName(sample.path);
        }
        sample.footprint = reading.footprint;
        sample.cpuTime = nanoseconds(reading.cpuUnits, timebase);
        sample.origin = reading.origin;
        samples.append(sample);
    }
    return samples;
}

QList<ProcessSample> sample() {
    return samplesFrom(Platform::userProcesses(), Platform::cpuTimebase());
}

// Keeps the order of the samples: usage() pairs the owners found for these images with the samples
// by index.
QList<Platform::ProcessImage> images(const QList<ProcessSample>& samples) {
    QList<Platform::ProcessImage> images;
    images.reserve(samples.size());
    for (const ProcessSample& sample : samples)
        images.append({sample.pid, sample.path, sample.origin});
    return images;
}

// Makes one row per application, or per pid for a process that belongs to none, largest footprint
// first. `previous` maps a pid to its CPU nanoseconds at the earlier sampling, and `interval` is
// the seconds since then.
QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval, const Platform::ApplicationIndex& index) {
    struct Group {
        const Platform::InstalledApplication* application = nullptr;
        QList<const ProcessSample*> samples;
    };
    // Read by index below, so it must hold one entry per sample in the same order, null where no
    // application owns the process.
    const QList<const Platform::InstalledApplication*> owners = index.owners(images(current));
    // QHash has no defined iteration order, so the keys are also kept in the order they first
    // appear.
    QList<QString> order;
    QHash<QString, Group> groups;
    for (qsizetype i = 0; i < current.size(); ++i) {
        const ProcessSample& sample = current.at(i);
        const Platform::InstalledApplication* application = owners.at(i);
        // Processes of one application share its path as key and so fall into one row. The "pid:"
        // form keeps unowned processes apart even when their names are equal.
        const QString key =
            application ? application->path : QStringLiteral("pid:%1").arg(sample.pid);
        auto found = groups.find(key);
        if (found == groups.end()) {
            order.append(key);
            found = groups.insert(key, Group{application, {}});
        }
        // Points into `current`, which outlives the groups and is not changed here.
        found->samples.append(&sample);
    }

    QList<AppUsage> rows;
    rows.reserve(order.size());
    for (const QString& key : order) {
        const Group& group = groups.value(key);
        AppUsage row;
        row.id = key;
        if (group.application) {
            row.bundlePath = key;
            row.name = group.application->name;
        } else {
            // A group is created together with its first sample, so first() has something to
            // return.
            row.name = group.samples.first()->name;
        }
        quint64 delta = 0;
        for (const ProcessSample* sample : group.samples) {
            row.pids.append(sample->pid);
            row.footprint += sample->footprint;
            // A new process, or a reused pid whose CPU time went down, adds nothing.
            const auto before = previous.constFind(sample->pid);
            // The times are unsigned, so subtracting a larger earlier value would wrap to a huge
            // delta. With 2.0e9 before and 2.5e9 now the process adds 0.5e9 ns; with 2.5e9 before
            // and 1.0e9 now it adds nothing.
            if (before != previous.constEnd() && *before <= sample->cpuTime)
                delta += sample->cpuTime - *before;
        }
        std::sort(row.pids.begin(), row.pids.end());
        // 100 means one core fully busy, so a row can exceed it: 3e9 ns over 2 seconds is 150. An
        // interval of zero or less gives 0 instead of a division by zero.
        row.cpu = interval > 0 ? static_cast<double>(delta) / (1e9 * interval) * 100.0 : 0.0;
        rows.append(row);
    }
    // Stable, so rows with equal footprints stay in the order their first process was sampled.
    std::stable_sort(rows.begin(), rows.end(), [](const AppUsage& a, const AppUsage& b) {
        return a.footprint > b.footprint;
    });
    return rows;
}

// Builds a new index of the installed applications on each call; the overload above lets a caller
// reuse one.
QList<AppUsage> usage(const QList<ProcessSample>& current, const QHash<qint32, quint64>& previous,
                      double interval) {
    return usage(current, previous, interval,
                 Platform::ApplicationIndex(Platform::installedApplications()));
}

// The figures are read independently, so one that is unavailable does not cost the others: its
// fields keep their initial or fallback value.
MemoryStatus memory() {
    MemoryStatus status;
    status.total = Platform::installedMemory().value_or(0);
    if (const auto pages = Platform::memoryPages()) {
        status.appMemory = pages->appMemory;
        status.wired = pages->wired;
        status.compressed = pages->compressed;
        status.cached = pages->cached;
        // Cached memory is reported but not counted as used: 4 GB app, 2 GB wired and 1 GB
        // compressed make 7 GB, whatever is cached.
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
    // Entries named after one of the session's programs ("tint2", "nemo") are protected by that
    // list; these are the ids that differ from their program's name.
    static const QSet<QString> ids{
        QStringLiteral("org.gnome.Nautilus"),   QStringLiteral("caja-browser"),
        QStringLiteral("pcmanfm-desktop-pref"), QStringLiteral("org.gnome.Shell"),
        QStringLiteral("org.kde.plasmashell"),  QStringLiteral("org.kde.latte-dock"),
        QStringLiteral("org.kde.kwin"),         QStringLiteral("gnome-session"),
        QStringLiteral("org.kde.ksmserver"),    QStringLiteral("app.veltry.Veltry"),
    };
    return ids;
}

// File names without a folder, matched exactly and with case, so "Hyprland" needs its capital.
// allows() also looks identifiers up here, so a program whose id equals its name needs no entry in
// protectedBundleIDs().
const QSet<QString>& sessionPrograms() {
    static const QSet<QString> programs{
        // File managers that draw the desktop.
        QStringLiteral("nautilus"),
        QStringLiteral("nemo"),
        QStringLiteral("nemo-desktop"),
        QStringLiteral("caja"),
        QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"),
        QStringLiteral("xfdesktop"),
        // Shells, panels and docks.
        QStringLiteral("gnome-shell"),
        QStringLiteral("gnome-panel"),
        QStringLiteral("plasmashell"),
        QStringLiteral("xfce4-panel"),
        QStringLiteral("mate-panel"),
        QStringLiteral("lxpanel"),
        QStringLiteral("lxqt-panel"),
        QStringLiteral("budgie-panel"),
        QStringLiteral("cinnamon"),
        QStringLiteral("tint2"),
        QStringLiteral("plank"),
        QStringLiteral("latte-dock"),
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
        QStringLiteral("fluxbox"),
        QStringLiteral("icewm"),
        QStringLiteral("i3"),
        QStringLiteral("awesome"),
        QStringLiteral("bspwm"),
        QStringLiteral("sway"),
        QStringLiteral("weston"),
        QStringLiteral("labwc"),
        QStringLiteral("wayfire"),
        QStringLiteral("Hyprland"),
        QStringLiteral("picom"),
        QStringLiteral("compton"),
        QStringLiteral("xcompmgr"),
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
        QStringLiteral("openbox-session"),
    };
    return programs;
}

// Refuses when either the identifier or the program is protected. The identifier "nemo" is refused
// by the session list even if the program is "/usr/bin/python3".
bool allows(const QString& identifier, const QString& program, const QString& ownProgram) {
    return !protectedBundleIDs().contains(identifier) && !sessionPrograms().contains(identifier) &&
           mayEnd(program, ownProgram);
}

// Only file names are compared, so "/opt/test/sway" is refused just like "/usr/bin/sway", and so
// is any program named like `ownProgram` in another folder.
bool mayEnd(const QString& executable, const QString& ownProgram) {
    const QString name = fileName(executable);
    if (sessionPrograms().contains(name)) return false;
    // An empty name is allowed explicitly; otherwise it would equal an empty `ownProgram` and be
    // refused.
    return name.isEmpty() || name != fileName(ownProgram);
}
} // namespace QuitPolicy
