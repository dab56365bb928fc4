#include "scanners/ToolProbes.h"

#include "core/SafeFS.h"
#include "platform/Home.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {
constexpr qint64 maxBytes = std::numeric_limits<qint64>::max();

// Tool totals stay far below the limit in practice; a hostile or broken answer must not wrap.
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? maxBytes : 0;
    return sum;
}

// Converts a byte figure computed in double precision, truncating toward zero and clamping at
// the signed 64-bit limits (2^63 itself is not representable, so it already clamps).
qint64 toBytes(double value) {
    if (!(value > 0)) return 0;
    if (value >= 9223372036854775808.0) return maxBytes;
    return static_cast<qint64>(value);
}

QStringList nonEmptyLines(const QString& output) {
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString trimBlanksAndTabs(const QString& line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

std::optional<QString> findTool(const QString& name, const ProbeServices& services) {
    return SystemInfo::findTool(name, services.toolEnvironment, services.home);
}
} // namespace

std::optional<qint64> parseSize(const QString& text) {
    // Unicode properties so that \s and \b treat non-ASCII letters and spaces as such. A number
    // right after a digit, a point, a sign or the exponent letter of a number only continues that
    // number (as in -2.5e+08), and a signed one is no size: neither may start a match.
    static const QRegularExpression pattern(
        QStringLiteral("(?<![0-9.+\\-])(?<![0-9.][eE])([0-9]+(?:\\.[0-9]+)?)\\s*([KkMGT]?i?B)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;

    const QByteArray number = match.captured(1).toLatin1();
    double value = 0;
    const auto [end, error] =
        std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Only digits and a dot can get here: either far too large, or a fraction too small.
        const qsizetype dot = number.indexOf('.');
        const QByteArray whole = dot >= 0 ? number.left(dot) : number;
        const bool large =
            std::any_of(whole.cbegin(), whole.cend(), [](char c) { return c != '0'; });
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != number.constData() + number.size()) {
        return std::nullopt;
    }

    const QString unit = match.captured(2).toUpper().remove(QLatin1Char('I'));
    double multiplier = 1;
    if (unit == QLatin1String("KB"))
        multiplier = 1e3;
    else if (unit == QLatin1String("MB"))
        multiplier = 1e6;
    else if (unit == QLatin1String("GB"))
        multiplier = 1e9;
    else if (unit == QLatin1String("TB"))
        multiplier = 1e12;
    return toBytes(value * multiplier);
}

size_t qHash(const DockerUsage& usage, size_t seed) {
    return qHashMulti(seed, usage.executable, usage.reclaimable);
}

size_t qHash(const HomebrewCleanup& cleanup, size_t seed) {
    return qHashMulti(seed, cleanup.executable, cleanup.reclaimable, cleanup.items);
}

size_t qHash(const PnpmStore& store, size_t seed) {
    return qHashMulti(seed, store.executable, store.storePath, store.bytes);
}

ProbeServices ProbeServices::system() {
    return ProbeServices{SystemInfo::defaultRunner(), SystemInfo::toolEnvironment(),
                         Platform::homePath(), HomebrewTool::defaultCandidates()};
}

namespace DockerTool {
QStringList arguments() {
    // One line per kind of data: its type, a real tab, its reclaimable size.
    return {QStringLiteral("system"), QStringLiteral("df"), QStringLiteral("--format"),
            QStringLiteral("{{.Type}}\t{{.Reclaimable}}")};
}

std::optional<DockerUsage> locate() {
    return locate(ProbeServices::system());
}

std::optional<DockerUsage> locate(const ProbeServices& services) {
    const auto executable = findTool(QStringLiteral("docker"), services);
    if (!executable) return std::nullopt;
    const CommandResult result =
        services.run(*executable, arguments(), timeout, services.toolEnvironment);
    if (result.failed()) return std::nullopt;
    return DockerUsage{*executable, parseReclaimable(result.output)};
}

qint64 parseReclaimable(const QString& output) {
    qint64 total = 0;
    for (const QString& line : nonEmptyLines(output)) {
        const QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() != 2) continue;
        // Volumes hold user data; a prune leaves them alone, so they are not counted.
        if (fields.at(0).toLower().contains(QLatin1String("volume"))) continue;
        total = saturatingAdd(total, parseSize(fields.at(1)).value_or(0));
    }
    return total;
}
} // namespace DockerTool

namespace HomebrewTool {
QStringList arguments() {
    return {QStringLiteral("cleanup"), QStringLiteral("--dry-run")};
}

QStringList processes() {
    return {QStringLiteral("brew")};
}

QStringList defaultCandidates() {
    return {QStringLiteral("/opt/homebrew/bin/brew"), QStringLiteral("/usr/local/bin/brew")};
}

std::optional<HomebrewCleanup> locate() {
    return locate(ProbeServices::system());
}

std::optional<HomebrewCleanup> locate(const ProbeServices& services) {
    std::optional<QString> executable;
    for (const QString& candidate : services.brewCandidates) {
        if (isExecutableFile(candidate)) {
            executable = candidate;
            break;
        }
    }
    if (!executable) return std::nullopt;
    const CommandResult result =
        services.run(*executable, arguments(), timeout, environment(services.toolEnvironment));
    HomebrewCleanup cleanup{*executable, 0, 0};
    if (!result.failed()) {
        cleanup.reclaimable = parseReclaimable(result.output);
        cleanup.items = parseItems(result.output);
    }
    return cleanup;
}

Environment environment() {
    return environment(SystemInfo::toolEnvironment());
}

Environment environment(const Environment& toolEnvironment) {
    Environment result = toolEnvironment;
    for (const char* name : {"HOMEBREW_NO_AUTO_UPDATE", "HOMEBREW_NO_ENV_HINTS",
                             "HOMEBREW_NO_ANALYTICS", "HOMEBREW_NO_COLOR"})
        result.insert(QString::fromLatin1(name), QStringLiteral("1"));
    return result;
}

qint64 parseReclaimable(const QString& output) {
    const QStringList lines = nonEmptyLines(output);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // The summary comes last; an earlier line of the same kind is a per-formula detail.
        if (it->contains(QLatin1String("would free approximately")))
            return parseSize(*it).value_or(0);
    }
    return 0;
}

qint64 parseItems(const QString& output) {
    qint64 count = 0;
    for (const QString& line : nonEmptyLines(output))
        if (line.startsWith(QLatin1String("Would remove:"))) ++count;
    return count;
}
} // namespace HomebrewTool

namespace PnpmTool {
QStringList arguments() {
    return {QStringLiteral("store"), QStringLiteral("path")};
}

QStringList processes() {
    return {QStringLiteral("pnpm")};
}

std::optional<PnpmStore> locate() {
    return locate(ProbeServices::system());
}

std::optional<PnpmStore> locate(const ProbeServices& services) {
    const auto executable = findTool(QStringLiteral("pnpm"), services);
    if (!executable) return std::nullopt;
    const CommandResult result = services.run(*executable, arguments(), timeout,
                                              environment(*executable, services.toolEnvironment));
    if (result.failed()) return std::nullopt;
    const auto storePath = parseStorePath(result.output);
    if (!storePath) return std::nullopt;

    PnpmStore store{*executable, *storePath, 0};
    if (const auto relative = SafeFS::relativeToHome(*storePath, services.home))
        store.bytes = SafeFS::measureParallel(services.home, *relative).bytes;
    return store;
}

std::optional<QString> parseStorePath(const QString& output) {
    std::optional<QString> path;
    // pnpm may print warnings before its answer; the answer is the last absolute path.
    for (const QString& line : nonEmptyLines(output)) {
        const QString trimmed = trimBlanksAndTabs(line);
        if (trimmed.startsWith(QLatin1Char('/'))) path = trimmed;
    }
    if (!path) return std::nullopt;
    // pnpm names the versioned folder inside the store (…/store/v3); the store is its parent.
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    if (path->mid(slash + 1).startsWith(QLatin1Char('v')))
        return slash == 0 ? QStringLiteral("/") : path->left(slash);
    return path;
}

Environment environment(const QString& executable) {
    return environment(executable, SystemInfo::toolEnvironment());
}

Environment environment(const QString& executable, const Environment& toolEnvironment) {
    Environment result = toolEnvironment;
    // pnpm starts node scripts; the node next to this pnpm must win over any other one.
    const qsizetype slash = executable.lastIndexOf(QLatin1Char('/'));
    const QString folder =
        slash == 0 ? QStringLiteral("/") : executable.left(std::max<qsizetype>(0, slash));
    result.insert(QStringLiteral("PATH"),
                  folder + QLatin1Char(':') + toolEnvironment.value(QStringLiteral("PATH")));
    result.insert(QStringLiteral("CI"), QStringLiteral("1"));
    return result;
}
} // namespace PnpmTool
