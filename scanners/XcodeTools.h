#pragma once

#include "core/SystemInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// One folder inside a device-support root: the symbol files Xcode copied for one OS version.
struct DeviceSupportEntry {
    QString root; // home-relative, one of Catalog::deviceSupportRoots()
    QString name;
    QList<qint64> version;
    qint64 bytes = 0;
    // Same major and minor version as the newest entry of its root: the symbols Xcode needs for
    // the devices in use now.
    bool keep = false;

    bool operator==(const DeviceSupportEntry&) const = default;

    // Also the entry's home-relative path.
    QString id() const { return root + QLatin1Char('/') + name; }
    QString versionLabel() const;
    // The platform the root holds symbols for: "iOS" for "…/iOS DeviceSupport".
    QString platform() const;
    // The platform and the version: "iOS 17.0.1".
    QString label() const { return platform() + QLatin1Char(' ') + versionLabel(); }
};

// One simulator as the simulator tool lists it.
struct SimDevice {
    QString udid;
    QString name;
    QString runtime; // the runtime identifier the simulator is listed under
    QString state;
    bool available = false;
    std::optional<QDateTime> lastUsed;
    qint64 dataBytes = 0;

    bool operator==(const SimDevice&) const = default;
};

// One installed simulator runtime.
struct SimRuntime {
    QString identifier;
    QString runtimeIdentifier;
    QString platform; // "iOS", "watchOS", "tvOS", "visionOS" or "Simulator"
    QString version;
    QString build;
    qint64 bytes = 0;
    bool deletable = false;
    QString state;

    bool operator==(const SimRuntime&) const = default;
};

// What one Xcode scan found.
struct XcodeSnapshot {
    QList<DeviceSupportEntry> deviceSupport; // root after root, newest first within a root
    QList<SimDevice> devices;                // largest data first
    QList<SimRuntime> runtimes;              // by platform, newest first within a platform
    std::optional<QString> simctlIssue;

    bool operator==(const XcodeSnapshot&) const = default;

    QList<DeviceSupportEntry> removableDeviceSupport() const;
    QList<SimDevice> unavailableDevices() const;
    QList<SimDevice> devicesUsing(const SimRuntime& runtime) const;
    // Identifiers of the runtimes that are not the newest of their platform.
    QSet<QString> olderRuntimes() const;
};

size_t qHash(const DeviceSupportEntry& entry, size_t seed = 0);
size_t qHash(const SimDevice& device, size_t seed = 0);
size_t qHash(const SimRuntime& runtime, size_t seed = 0);

// Device support, simulators and runtimes. Every call blocks until its commands are done and
// keeps no state; commands go through the given runner.
namespace XcodeTools {
inline const QString xcodeApplication = QStringLiteral("/Applications/Xcode.app");

// The processes whose running blocks simulator and runtime cleanups.
const QStringList& simulatorProcesses();

// `xcodeApp` is where Xcode is looked for before xcode-select is asked.
XcodeSnapshot snapshot(const QString& home, const CommandRunner& run = SystemInfo::defaultRunner(),
                       const QString& xcodeApp = xcodeApplication);
// Entries of one home-relative root, newest first; empty when the root cannot be opened or read.
QList<DeviceSupportEntry> deviceSupport(const QString& root, const QString& home);
// True when the developer folder xcode-select reports lies inside an application bundle.
bool xcodeSelected(const CommandRunner& run = SystemInfo::defaultRunner());

QList<SimDevice> parseDevices(const QByteArray& data);
QList<SimRuntime> parseRuntimes(const QByteArray& data);
QString platformName(const QString& runtimeID, const QString& platform);

// The first version number pair or triple in a name, e.g. 17.0.1 in "17.0.1 (21A340)".
std::optional<QList<qint64>> version(const QString& text);
// -1, 0 or 1 as `a` is older than, equal to or newer than `b`; missing places count as 0.
int compare(const QList<qint64>& a, const QList<qint64>& b);
int compare(const QString& a, const QString& b);

// The standard 36-character UUID form, either letter case. Only such identifiers reach the
// simulator tool, which also takes keywords such as "all" that act on many simulators.
bool isUuid(const QString& text);

CommandResult deleteSimulator(const QString& udid,
                              const CommandRunner& run = SystemInfo::defaultRunner());
CommandResult deleteRuntime(const QString& identifier,
                            const CommandRunner& run = SystemInfo::defaultRunner());
} // namespace XcodeTools
