#include "scanners/XcodeTools.h"

#include "core/Catalog.h"
#include "core/SafeFS.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace {
const QString xcrun = QStringLiteral("/usr/bin/xcrun");
const QString xcodeSelect = QStringLiteral("/usr/bin/xcode-select");
constexpr double selectTimeout = 10;
constexpr double listTimeout = 60;
constexpr double deleteSimulatorTimeout = 300;
constexpr double deleteRuntimeTimeout = 900;

QString textOr(const QJsonObject& object, const char* key, const QString& fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

bool boolOr(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

// A JSON number as a signed 64-bit count. Fractions are cut off and values beyond the range
// saturate, so a nonsensical size cannot wrap around or trap.
qint64 countOr0(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) return 0;
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    if (const qint64 whole = value.toInteger(none); whole != none) return whole;
    const double number = value.toDouble();
    if (std::isnan(number)) return 0;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (number >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

// Internet date and time: full date, "T", time with whole seconds and "Z" or a ±hh:mm offset.
// Fractional seconds are not part of that form and make the date unreadable.
std::optional<QDateTime> internetDate(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QRegularExpression form(QStringLiteral(
        R"(\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:Z|([+-])([0-9]{2}):([0-9]{2}))\z)"));
    const QRegularExpressionMatch match = form.match(value.toString());
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (match.capturedLength(7) > 0) {
        if (number(8) > 23 || number(9) > 59) return std::nullopt;
        offset = (number(8) * 3600 + number(9) * 60) *
                 (match.captured(7) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime moment(date, time, QTimeZone(offset));
    if (!moment.isValid()) return std::nullopt;
    return moment.toUTC();
}

CommandResult refused(const QString& message) {
    CommandResult result;
    result.status = -1;
    result.output = message;
    result.timedOut = false;
    return result;
}

QList<qint64> firstTwo(const QList<qint64>& version) {
    return version.mid(0, 2);
}
} // namespace

QString DeviceSupportEntry::versionLabel() const {
    QStringList parts;
    for (const qint64 number : version)
        parts.append(QString::number(number));
    return parts.join(QLatin1Char('.'));
}

QString DeviceSupportEntry::platform() const {
    QString platform = root.section(QLatin1Char('/'), -1);
    platform.remove(QStringLiteral(" DeviceSupport"));
    return platform;
}

QList<DeviceSupportEntry> XcodeSnapshot::removableDeviceSupport() const {
    QList<DeviceSupportEntry> out;
    for (const DeviceSupportEntry& entry : deviceSupport)
        if (!entry.keep) out.append(entry);
    return out;
}

QList<SimDevice> XcodeSnapshot::unavailableDevices() const {
    QList<SimDevice> out;
    for (const SimDevice& device : devices)
        if (!device.available) out.append(device);
    return out;
}

QList<SimDevice> XcodeSnapshot::devicesUsing(const SimRuntime& runtime) const {
    QList<SimDevice> out;
    for (const SimDevice& device : devices)
        if (device.runtime == runtime.runtimeIdentifier) out.append(device);
    return out;
}

QSet<QString> XcodeSnapshot::olderRuntimes() const {
    QHash<QString, const SimRuntime*> newest;
    for (const SimRuntime& runtime : runtimes) {
        auto found = newest.find(runtime.platform);
        if (found == newest.end())
            newest.insert(runtime.platform, &runtime);
        else if (XcodeTools::compare(runtime.version, found.value()->version) > 0)
            found.value() = &runtime;
    }
    QSet<QString> older;
    for (const SimRuntime& runtime : runtimes)
        if (runtime.identifier != newest.value(runtime.platform)->identifier)
            older.insert(runtime.identifier);
    return older;
}

size_t qHash(const DeviceSupportEntry& entry, size_t seed) {
    return qHashMulti(seed, entry.root, entry.name, entry.version, entry.bytes, entry.keep);
}

size_t qHash(const SimDevice& device, size_t seed) {
    const qint64 used = device.lastUsed ? device.lastUsed->toMSecsSinceEpoch() : 0;
    return qHashMulti(seed, device.udid, device.name, device.runtime, device.state,
                      device.available, device.lastUsed.has_value(), used, device.dataBytes);
}

size_t qHash(const SimRuntime& runtime, size_t seed) {
    return qHashMulti(seed, runtime.identifier, runtime.runtimeIdentifier, runtime.platform,
                      runtime.version, runtime.build, runtime.bytes, runtime.deletable,
                      runtime.state);
}

namespace XcodeTools {
const QStringList& simulatorProcesses() {
    static const QStringList names{QStringLiteral("simulator"), QStringLiteral("xcode"),
                                   QStringLiteral("xcodebuild")};
    return names;
}

XcodeSnapshot snapshot(const QString& home, const CommandRunner& run, const QString& xcodeApp) {
    XcodeSnapshot result;
    for (const QString& root : Catalog::deviceSupportRoots())
        result.deviceSupport.append(deviceSupport(root, home));

    const bool present = QFileInfo::exists(xcodeApp) || xcodeSelected(run);
    if (!present) {
        result.simctlIssue =
            QStringLiteral("Xcode is not installed, so there are no simulators to manage.");
        return result;
    }

    const CommandResult devices = run(xcrun,
                                      {QStringLiteral("simctl"), QStringLiteral("list"),
                                       QStringLiteral("devices"), QStringLiteral("-j")},
                                      listTimeout, std::nullopt);
    if (devices.failed())
        result.simctlIssue =
            QStringLiteral("Could not list simulators. Open Xcode once to finish its setup.");
    else
        result.devices = parseDevices(devices.output.toUtf8());

    const CommandResult runtimes = run(xcrun,
                                       {QStringLiteral("simctl"), QStringLiteral("runtime"),
                                        QStringLiteral("list"), QStringLiteral("-j")},
                                       listTimeout, std::nullopt);
    if (!runtimes.failed()) result.runtimes = parseRuntimes(runtimes.output.toUtf8());
    return result;
}

QList<DeviceSupportEntry> deviceSupport(const QString& root, const QString& home) {
    const Result<int> opened = SafeFS::openDirectory(home, root);
    if (!opened) return {};
    const int fd = *opened;
    const Result<QList<QByteArray>> listed = SafeFS::names(fd);
    ::close(fd);
    if (!listed) return {};

    struct Found {
        QString name;
        QList<qint64> version;
    };
    QList<Found> found;
    for (const QByteArray& raw : *listed) {
        if (raw.startsWith('.')) continue;
        const QString name = QFile::decodeName(raw);
        // The entry is later measured and removed by its text name; a name that does not
        // turn back into the same bytes would reach a different entry, or none.
        if (QFile::encodeName(name) != raw) continue;
        if (auto numbers = version(name)) found.append({name, *numbers});
    }
    if (found.isEmpty()) return {};

    const Found* newest = &found.first();
    for (const Found& candidate : found)
        if (compare(candidate.version, newest->version) > 0) newest = &candidate;
    const QList<qint64> current = firstTwo(newest->version);

    QList<DeviceSupportEntry> entries;
    for (const Found& candidate : found) {
        DeviceSupportEntry entry;
        entry.root = root;
        entry.name = candidate.name;
        entry.version = candidate.version;
        entry.bytes = SafeFS::measure(home, root + QLatin1Char('/') + candidate.name).bytes;
        entry.keep = firstTwo(candidate.version) == current;
        entries.append(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeviceSupportEntry& a, const DeviceSupportEntry& b) {
                         return compare(a.version, b.version) > 0;
                     });
    return entries;
}

bool xcodeSelected(const CommandRunner& run) {
    const CommandResult result =
        run(xcodeSelect, {QStringLiteral("-p")}, selectTimeout, std::nullopt);
    return !result.failed() && result.output.contains(QLatin1String(".app/"));
}

QList<SimDevice> parseDevices(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    const QJsonValue devicesValue = document.object().value(QLatin1String("devices"));
    if (!devicesValue.isObject()) return {};
    const QJsonObject byRuntime = devicesValue.toObject();
    for (auto it = byRuntime.begin(); it != byRuntime.end(); ++it) {
        if (!it.value().isArray()) return {};
        for (const QJsonValue& item : it.value().toArray())
            if (!item.isObject()) return {};
    }

    QList<SimDevice> devices;
    for (auto it = byRuntime.begin(); it != byRuntime.end(); ++it) {
        for (const QJsonValue& item : it.value().toArray()) {
            const QJsonObject object = item.toObject();
            const QJsonValue udid = object.value(QLatin1String("udid"));
            if (!udid.isString() || !isUuid(udid.toString())) continue;
            SimDevice device;
            device.udid = udid.toString();
            device.name = textOr(object, "name", QStringLiteral("Simulator"));
            device.runtime = it.key();
            device.state = textOr(object, "state", QStringLiteral("Unknown"));
            device.available = boolOr(object, "isAvailable");
            // Recent tool versions record the last use as "lastBootedAt" only; without it
            // every simulator would look unused.
            device.lastUsed = internetDate(object.value(QLatin1String("lastUsedAt")));
            if (!device.lastUsed)
                device.lastUsed = internetDate(object.value(QLatin1String("lastBootedAt")));
            device.dataBytes = countOr0(object, "dataPathSize");
            devices.append(device);
        }
    }
    std::stable_sort(devices.begin(), devices.end(), [](const SimDevice& a, const SimDevice& b) {
        return a.dataBytes > b.dataBytes;
    });
    return devices;
}

QList<SimRuntime> parseRuntimes(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    const QJsonObject top = document.object();
    for (auto it = top.begin(); it != top.end(); ++it)
        if (!it.value().isObject()) return {};

    QList<SimRuntime> runtimes;
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QJsonObject object = it.value().toObject();
        const QJsonValue identifier = object.value(QLatin1String("identifier"));
        if (!identifier.isString() || !isUuid(identifier.toString())) continue;
        SimRuntime runtime;
        runtime.identifier = identifier.toString();
        runtime.runtimeIdentifier = textOr(object, "runtimeIdentifier", QString());
        runtime.platform = platformName(runtime.runtimeIdentifier,
                                        textOr(object, "platformIdentifier", QString()));
        runtime.version = textOr(object, "version", QStringLiteral("?"));
        runtime.build = textOr(object, "build", QString());
        runtime.bytes = countOr0(object, "sizeBytes");
        runtime.deletable = boolOr(object, "deletable");
        runtime.state = textOr(object, "state", QString());
        runtimes.append(runtime);
    }
    std::stable_sort(runtimes.begin(), runtimes.end(),
                     [](const SimRuntime& a, const SimRuntime& b) {
                         if (a.platform != b.platform)
                             return a.platform < b.platform; // code-point order
                         return compare(a.version, b.version) > 0;
                     });
    return runtimes;
}

QString platformName(const QString& runtimeID, const QString& platform) {
    static const char* const names[] = {"iOS", "watchOS", "tvOS", "visionOS", "xrOS"};
    for (const char* name : names) {
        const QString marker = QLatin1Char('.') + QLatin1String(name) + QLatin1Char('-');
        if (runtimeID.contains(marker))
            return qstrcmp(name, "xrOS") == 0 ? QStringLiteral("visionOS")
                                              : QString::fromLatin1(name);
    }
    if (platform.contains(QLatin1String("iphone"))) return QStringLiteral("iOS");
    if (platform.contains(QLatin1String("watch"))) return QStringLiteral("watchOS");
    if (platform.contains(QLatin1String("appletv"))) return QStringLiteral("tvOS");
    return QStringLiteral("Simulator");
}

std::optional<QList<qint64>> version(const QString& text) {
    // A digit or comma just before the first run would make it part of a model identifier
    // such as iPhone15,2.
    const QRegularExpression pattern(
        QStringLiteral(R"((?<![0-9,])([0-9]+)\.([0-9]+)(?:\.([0-9]+))?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QList<qint64> numbers;
    for (int group = 1; group <= 3; ++group) {
        if (match.capturedStart(group) < 0) continue;
        bool ok = false;
        const qint64 number = match.captured(group).toLongLong(&ok, 10);
        if (ok) numbers.append(number);
    }
    return numbers;
}

int compare(const QList<qint64>& a, const QList<qint64>& b) {
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 left = i < a.size() ? a[i] : 0;
        const qint64 right = i < b.size() ? b[i] : 0;
        if (left != right) return left < right ? -1 : 1;
    }
    return 0;
}

int compare(const QString& a, const QString& b) {
    const auto numbers = [](const QString& text) {
        QList<qint64> out;
        for (const QString& chunk : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            // The whole chunk must be an integer; toLongLong alone would also take blanks.
            const qsizetype start =
                chunk.startsWith(QLatin1Char('+')) || chunk.startsWith(QLatin1Char('-')) ? 1 : 0;
            if (start == chunk.size()) continue;
            const bool digits = std::all_of(chunk.begin() + start, chunk.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
            if (!digits) continue;
            bool ok = false;
            const qint64 number = chunk.toLongLong(&ok, 10);
            if (ok) out.append(number);
        }
        return out;
    };
    return compare(numbers(a), numbers(b));
}

bool isUuid(const QString& text) {
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

CommandResult deleteSimulator(const QString& udid, const CommandRunner& run) {
    if (!isUuid(udid)) return refused(QStringLiteral("Invalid simulator id."));
    return run(xcrun, {QStringLiteral("simctl"), QStringLiteral("delete"), udid},
               deleteSimulatorTimeout, std::nullopt);
}

CommandResult deleteRuntime(const QString& identifier, const CommandRunner& run) {
    if (!isUuid(identifier)) return refused(QStringLiteral("Invalid runtime id."));
    return run(
        xcrun,
        {QStringLiteral("simctl"), QStringLiteral("runtime"), QStringLiteral("delete"), identifier},
        deleteRuntimeTimeout, std::nullopt);
}
} // namespace XcodeTools
