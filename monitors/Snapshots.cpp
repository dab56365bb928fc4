/*
 * Reads the local Time Machine snapshots of a Mac from the text of system tools and works out, for
 * each one, its age, what may be holding it and which fixes to offer. The tools are started
 * through a runner the caller supplies, and the parsers take plain text or bytes, so they work
 * without running anything. Names, dates, mounts and backup state are gathered separately;
 * diagnose() then joins them, by exact stamp for mounts and by closeness in time for reference
 * dates. Lines that don't fit the expected form are skipped, while optional fields keep "not
 * known" apart from "none". No mutable state is shared between calls: the statics are constant
 * commands, patterns and strings.
 */
#include "monitors/Snapshots.h"

#include "core/Plist.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {
// The presence flag goes into the hash as well, so an empty optional is not hashed as though it
// held a default value.
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed) {
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

// Lines are the non-empty runs of text between line feeds.
QStringList splitLines(const QString& text) {
    // A carriage return before the line feed stays on the line, and trimmed() doesn't remove it
    // either, so such a line fails the strict stamp and name checks.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Trims blanks and tabs only: carriage returns and other line breaks stay.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool isAsciiDigit(QChar c) {
    // QChar::isDigit() would also accept digits of other scripts, which number() can't convert by
    // subtracting '0'.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The caller must have checked that the range lies inside the text and holds ASCII digits only;
// nothing is checked here. "2024" builds up as 2, 20, 202, 2024.
int number(const QString& text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return value;
}

bool isDate(const QVariant& value) {
    return value.metaType().id() == QMetaType::QDateTime;
}

// A list whose every element is a date; nothing otherwise.
std::optional<QList<QDateTime>> dateList(const QVariant& value) {
    // An empty list passes and gives an empty result, which differs from the nullopt for a value
    // of another type. A single element that isn't a date voids the whole list.
    if (value.metaType().id() != QMetaType::QVariantList) return std::nullopt;
    QList<QDateTime> dates;
    for (const QVariant& element : value.toList()) {
        if (!isDate(element)) return std::nullopt;
        dates.append(element.toDateTime());
    }
    return dates;
}

// A list whose every element is a dictionary; nothing otherwise.
std::optional<QList<QVariantMap>> dictionaryList(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QVariantList) return std::nullopt;
    QList<QVariantMap> maps;
    for (const QVariant& element : value.toList()) {
        if (element.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
        maps.append(element.toMap());
    }
    return maps;
}

// A listed name may be followed by blanks and one parenthesised qualifier, such as
// "(dataless)"; what stands before it is the name. Anything else is returned unchanged, so the
// name pattern still decides.
QString withoutQualifier(const QString& line) {
    if (!line.endsWith(QLatin1Char(')'))) return line;
    const qsizetype open = line.lastIndexOf(QLatin1Char('('));
    // Below 1 covers both a missing parenthesis (-1) and a line that starts with one, which would
    // leave no name.
    if (open < 1 || !isBlank(line.at(open - 1))) return line;
    // The length leaves out both parentheses: in "ab (x)" the size is 6 and open is 3, so one
    // character, "x", is taken.
    const QString qualifier = line.mid(open + 1, line.size() - open - 2);
    // The search found the last opening parenthesis, so a closing one inside means the text isn't
    // a single qualifier: "n (a) b)" is returned whole.
    if (qualifier.isEmpty() || qualifier.contains(QLatin1Char(')'))) return line;
    qsizetype end = open;
    while (end > 0 && isBlank(line.at(end - 1)))
        --end;
    return line.left(end);
}

bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}
} // namespace

qint64 LocalSnapshots::purgeableBytes(const DiskStatus& disk) {
    // Clamped at zero, since the available figure can come out below the free one: 80 available
    // and 50 free give 30, 40 and 50 give 0.
    return std::max<qint64>(0, disk.available - disk.free);
}

// The first destination with a mount point wins, even when others are listed before it; with none
// mounted the first listed is returned, so a caller can still name a disk. Empty only when there
// are no destinations.
std::optional<BackupDestination> TimeMachineState::destination() const {
    for (const BackupDestination& candidate : destinations)
        if (candidate.mountPoint) return candidate;
    if (destinations.isEmpty()) return std::nullopt;
    return destinations.front();
}

size_t qHash(const LocalSnapshot& value, size_t seed) {
    return qHashMulti(seed, value.stamp, value.date);
}

size_t qHash(const LocalSnapshots& value, size_t seed) {
    return qHashMulti(seed, value.dates, value.purgeable);
}

size_t qHash(const SnapshotMount& value, size_t seed) {
    return qHashMulti(seed, value.stamp, value.device, value.mountPoint);
}

size_t qHash(const BackupDestination& value, size_t seed) {
    seed = qHash(value.name, seed);
    seed = hashOptional(value.id, seed);
    return hashOptional(value.mountPoint, seed);
}

size_t qHash(const TimeMachineState& value, size_t seed) {
    seed = qHash(value.destinations, seed);
    seed = hashOptional(value.referenceDates, seed);
    seed = hashOptional(value.lastBackup, seed);
    return qHash(value.backupRunning, seed);
}

// Only one string is hashed beside the kind: the mount point for an unmount, the disk for every
// other kind.
size_t qHash(const SnapshotFix& value, size_t seed) {
    const QString payload =
        value.kind() == SnapshotFix::Kind::unmount ? value.mountPoint() : value.disk();
    return qHashMulti(seed, static_cast<int>(value.kind()), payload);
}

size_t qHash(const SnapshotDiagnosis& value, size_t seed) {
    seed = qHashMulti(seed, value.snapshot, value.age);
    seed = hashOptional(value.isReference, seed);
    seed = hashOptional(value.mount, seed);
    return qHash(value.fixes, seed);
}

namespace SnapshotCommands {
namespace {
const QString tmutil = QStringLiteral("/usr/bin/tmutil");
}

const SnapshotCommand& snapshotDates() {
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held. The other command functions work the same way.
    static const SnapshotCommand command{
        tmutil, {QStringLiteral("listlocalsnapshotdates"), QStringLiteral("/")}, 30};
    return command;
}

const SnapshotCommand& snapshotNames() {
    static const SnapshotCommand command{
        tmutil, {QStringLiteral("listlocalsnapshots"), QStringLiteral("/")}, 30};
    return command;
}

const SnapshotCommand& destinations() {
    static const SnapshotCommand command{tmutil, {QStringLiteral("destinationinfo")}, 30};
    return command;
}

const SnapshotCommand& preferences() {
    // The final "-" makes the tool write the property list to its standard output, where
    // parsePreferences() gets its bytes from.
    static const SnapshotCommand command{
        QStringLiteral("/usr/bin/defaults"),
        {QStringLiteral("export"), QStringLiteral("/Library/Preferences/com.apple.TimeMachine"),
         QStringLiteral("-")},
        15};
    return command;
}

const SnapshotCommand& backupStatus() {
    static const SnapshotCommand command{tmutil, {QStringLiteral("status")}, 15};
    return command;
}

const SnapshotCommand& mountTable() {
    static const SnapshotCommand command{QStringLiteral("/sbin/mount"), {}, 15};
    return command;
}

CommandResult run(const CommandRunner& runner, const SnapshotCommand& command) {
    return runner(command.executable, command.arguments, command.timeout, std::nullopt);
}
} // namespace SnapshotCommands

// Only the path check is set here; timeMachineState() hands it to parseDestinations(), which
// without one would report no destination as mounted.
SnapshotSystem::SnapshotSystem() : pathExists(fileExists) {}

namespace SnapshotTools {
// Headings and other lines that aren't a stamp are dropped without an error. The dates keep the
// order of the text, and duplicates stay.
QList<QDateTime> parseDates(const QString& text, const QTimeZone& timeZone) {
    QList<QDateTime> dates;
    for (const QString& line : splitLines(text))
        if (const auto date = StuckSnapshots::date(trimmed(line), timeZone)) dates.append(*date);
    return dates;
}

CommandResult thin(qint64 bytes, const CommandRunner& runner) {
    // At least one byte is asked for, so a zero or negative amount is sent as "1". The tool's
    // result goes back to the caller unexamined.
    const QString amount = QString::number(std::max<qint64>(bytes, 1));
    return runner(
        QStringLiteral("/usr/bin/tmutil"),
        {QStringLiteral("thinlocalsnapshots"), QStringLiteral("/"), amount, QStringLiteral("4")},
        thinTimeout, std::nullopt);
}
} // namespace SnapshotTools

namespace StuckSnapshots {
const QRegularExpression& stampPattern() {
    static const QRegularExpression pattern = [] {
        // \A and \z tie the match to the whole text; "$" would also accept a trailing line feed.
        // Only the shape is tested, so 2024-13-45-999999 matches and date() has to refuse it.
        QRegularExpression compiled(QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}-\\d{6}\\z"));
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

// Group 1 captures the stamp, which parseSnapshotList() passes on to date().
const QRegularExpression& namePattern() {
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QStringLiteral(
            "\\Acom\\.apple\\.TimeMachine\\.(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.local\\z"));
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

// Turns a stamp read as wall time in the given zone into a UTC moment, or nothing if any part is
// out of place. The length is checked first because the fixed positions below index the text
// directly. For 2024-03-10-143005 the day comes from positions 0, 5 and 8, and 14, 30 and 05 from
// 11, 13 and 15.
std::optional<QDateTime> date(const QString& stamp, const QTimeZone& timeZone) {
    // yyyy-MM-dd-HHmmss, ASCII digits only, nothing before or after.
    static constexpr qsizetype length = 17;
    if (stamp.size() != length || !timeZone.isValid()) return std::nullopt;
    for (qsizetype i = 0; i < length; ++i) {
        const bool dash = i == 4 || i == 7 || i == 10;
        if (dash ? stamp.at(i) != QLatin1Char('-') : !isAsciiDigit(stamp.at(i)))
            return std::nullopt;
    }
    const QDate day(number(stamp, 0, 4), number(stamp, 5, 2), number(stamp, 8, 2));
    const int hour = number(stamp, 11, 2), minute = number(stamp, 13, 2),
              second = number(stamp, 15, 2);
    // An impossible day such as 2023-02-29 fails in QDate; the time parts can't be negative, so
    // upper limits suffice. A leap second, 60, is refused.
    if (!day.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QTime time(hour, minute, second);
    const QDateTime moment(day, time, timeZone);
    if (!moment.isValid()) return std::nullopt;
    // A wall time skipped by a daylight-saving change or a zone's jump names no moment; it must
    // read back unchanged in that zone.
    const QDateTime local = moment.toTimeZone(timeZone);
    // An hour that occurs twice when clocks go back passes this test, as either moment reads back
    // the same; Qt picks which one is meant.
    if (local.date() != day || local.time() != time) return std::nullopt;
    return moment.toUTC();
}

bool isValidStamp(const QString& stamp, const QTimeZone& timeZone) {
    // The pattern settles the shape, date() the calendar and the zone: 2024-02-30-120000 passes
    // the first and fails the second.
    if (!stampPattern().match(stamp).hasMatch()) return false;
    return date(stamp, timeZone).has_value();
}

QList<LocalSnapshot> parseSnapshotList(const QString& text, const QTimeZone& timeZone) {
    QList<LocalSnapshot> snapshots;
    for (const QString& line : splitLines(text)) {
        // Blanks are trimmed before the qualifier is looked for, because withoutQualifier() needs
        // the closing parenthesis to be the last character.
        const QRegularExpressionMatch match = namePattern().match(withoutQualifier(trimmed(line)));
        if (!match.hasMatch()) continue;
        const QString stamp = match.captured(1);
        if (const auto moment = date(stamp, timeZone)) snapshots.append({stamp, *moment});
    }
    // Oldest first, whatever order the tool used; snapshots of the same moment keep their listed
    // order, and duplicates are not removed.
    std::stable_sort(
        snapshots.begin(), snapshots.end(),
        [](const LocalSnapshot& a, const LocalSnapshot& b) { return a.date < b.date; });
    return snapshots;
}

// Takes lines of the form "source on mountpoint (options)". The first " on " and the last " (" are
// the cuts, so a mount point may contain either: "/dev/disk4 on /Volumes/A (B) (hfs)" gives
// "/Volumes/A (B)".
QList<MountPair> parseMountOutput(const QString& text) {
    static const QString on = QStringLiteral(" on ");
    static const QString options = QStringLiteral(" (");
    QList<MountPair> pairs;
    for (const QString& line : splitLines(text)) {
        const qsizetype onAt = line.indexOf(on);
        if (onAt < 0) continue;
        const qsizetype pointAt = onAt + on.size();
        const qsizetype optionsAt = line.lastIndexOf(options);
        // Also true when no options were found, as the index is then -1.
        if (optionsAt < pointAt) continue;
        pairs.append({line.left(onAt), line.mid(pointAt, optionsAt - pointAt)});
    }
    return pairs;
}

QList<MountPair> currentMounts(const SnapshotSystem& system) {
    // The table function is optional. When it is unset, gives nothing or gives an empty list,
    // control falls through to the mount tool.
    if (system.mountTable) {
        const auto table = system.mountTable();
        if (table && !table->isEmpty()) return *table;
    }
    // The kernel listed nothing: ask the mount tool, whatever its exit status.
    return parseMountOutput(
        SnapshotCommands::run(system.run, SnapshotCommands::mountTable()).output);
}

// Keeps the mounts whose source is the snapshot prefix, a valid stamp, ".local@" and a device, and
// splits off the stamp and the device. The order of the mount table is kept, which matters because
// diagnose() takes the first mount with a matching stamp.
QList<SnapshotMount> snapshotMounts(const QList<MountPair>& mounts, const QTimeZone& timeZone) {
    static const QString localAt = QStringLiteral(".local@");
    QList<SnapshotMount> result;
    for (const MountPair& pair : mounts) {
        if (!pair.source.startsWith(snapshotPrefix)) continue;
        const qsizetype at = pair.source.indexOf(localAt);
        if (at < 0) continue;
        // The prefix ends with a dot, so ".local@" cannot start inside it.
        const QString stamp = pair.source.mid(snapshotPrefix.size(), at - snapshotPrefix.size());
        if (!isValidStamp(stamp, timeZone)) continue;
        result.append({stamp, pair.source.mid(at + localAt.size()), pair.mountPoint});
    }
    return result;
}

// Collects "key : value" lines into a block and turns it into a destination at each line starting
// with "====" and at the end of the text. A block without a Name gives none. A mount point is kept
// only if the callback confirms it, so a set mountPoint means the path was found when the text was
// parsed.
QList<BackupDestination> parseDestinations(const QString& text,
                                           const std::function<bool(const QString&)>& mountExists) {
    QList<BackupDestination> result;
    QHash<QString, QString> block;
    const auto close = [&] {
        const auto name = block.constFind(QStringLiteral("Name"));
        if (name != block.cend()) {
            BackupDestination destination{*name, std::nullopt, std::nullopt};
            const auto id = block.constFind(QStringLiteral("ID"));
            if (id != block.cend()) destination.id = *id;
            const auto mountPoint = block.constFind(QStringLiteral("Mount Point"));
            if (mountPoint != block.cend() && mountExists && mountExists(*mountPoint))
                destination.mountPoint = *mountPoint;
            result.append(destination);
        }
        // Cleared even when the block was dropped, so that its ID or mount point can't pass to the
        // next destination.
        block.clear();
    };
    for (const QString& raw : splitLines(text)) {
        const QString line = trimmed(raw);
        if (line.startsWith(QStringLiteral("===="))) {
            close();
            continue;
        }
        // Only the first colon separates, so a value may hold more: "Mount Point : /Volumes/A:B"
        // keeps "/Volumes/A:B". A key repeated within a block takes its last value.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        block.insert(trimmed(line.left(colon)), trimmed(line.mid(colon + 1)));
    }
    // No separator follows the last block, so it has to be closed here.
    close();
    return result;
}

QList<BackupDestination> parseDestinations(const QString& text) {
    return parseDestinations(text, fileExists);
}

std::pair<std::optional<QList<QDateTime>>, std::optional<QDateTime>>
parsePreferences(const QByteArray& bytes) {
    const auto root = Plist::parse(bytes);
    // Both results are empty here, meaning that nothing is known. Past this point the reference
    // list is always set, and an empty one means that no reference date was found.
    if (!root || root->metaType().id() != QMetaType::QVariantMap) return {};
    const QVariantMap top = root->toMap();
    // A missing list, or one with an element that isn't a dictionary, counts as no destinations.
    const QList<QVariantMap> destinations =
        dictionaryList(top.value(QStringLiteral("Destinations"))).value_or(QList<QVariantMap>());

    QList<QDateTime> references;
    std::optional<QDateTime> lastBackup;
    for (const QVariantMap& destination : destinations) {
        const QVariant reference = destination.value(QStringLiteral("ReferenceLocalSnapshotDate"));
        if (isDate(reference)) references.append(reference.toDateTime());
        // The newest date across all destinations wins, whatever their order. A list holding
        // anything but dates adds nothing, yet the same destination's reference date still counts.
        if (const auto dates = dateList(destination.value(QStringLiteral("SnapshotDates"))))
            for (const QDateTime& date : *dates)
                if (!lastBackup || date > *lastBackup) lastBackup = date;
    }
    return {references, lastBackup};
}

bool statusShowsRunningBackup(const QString& statusOutput) {
    // Blanks around the equals sign are free, but the semicolon must follow the 1: "Running = 1;"
    // matches, "Running = 0;" and "Running = 10;" don't.
    static const QRegularExpression running(QStringLiteral("Running\\s*=\\s*1\\s*;"));
    return running.match(statusOutput).hasMatch();
}

// Runs three tools in turn and blocks until the last is done. Each part stands alone: a failed
// listing or export leaves its own fields at their defaults and the others are still filled.
TimeMachineState timeMachineState(const SnapshotSystem& system) {
    TimeMachineState state;

    const CommandResult listing =
        SnapshotCommands::run(system.run, SnapshotCommands::destinations());
    if (!listing.failed())
        state.destinations = parseDestinations(listing.output, system.pathExists);

    const CommandResult exported =
        SnapshotCommands::run(system.run, SnapshotCommands::preferences());
    // After a failed export referenceDates stays unset, and diagnose() then leaves isReference
    // open instead of answering no.
    if (!exported.failed()) {
        auto [references, lastBackup] = parsePreferences(exported.output.toUtf8());
        state.referenceDates = std::move(references);
        state.lastBackup = std::move(lastBackup);
    }

    // The report is read whatever the tool's exit status.
    state.backupRunning = statusShowsRunningBackup(
        SnapshotCommands::run(system.run, SnapshotCommands::backupStatus()).output);
    return state;
}

// Gives one diagnosis per snapshot, in the order of the input. The disk and its connection are
// worked out once, from the destination that TimeMachineState::destination() picks, and apply to
// every snapshot.
QList<SnapshotDiagnosis> diagnose(const QList<LocalSnapshot>& snapshots,
                                  const QList<SnapshotMount>& mounts, const TimeMachineState& state,
                                  const QDateTime& now) {
    QList<SnapshotDiagnosis> result;
    if (snapshots.isEmpty()) return result;

    const std::optional<BackupDestination> destination = state.destination();
    const QString disk = destination ? destination->name : unknownDisk;
    const bool diskConnected = destination && destination->mountPoint.has_value();

    for (const LocalSnapshot& snapshot : snapshots) {
        std::optional<bool> isReference;
        if (state.referenceDates) {
            // Within 1.5 s, strictly: dates carry milliseconds, so compare whole milliseconds.
            isReference =
                std::any_of(state.referenceDates->cbegin(), state.referenceDates->cend(),
                            [&](const QDateTime& reference) {
                                return reference.isValid() && snapshot.date.isValid() &&
                                       std::llabs(reference.msecsTo(snapshot.date)) < 1500;
                            });
        }

        std::optional<SnapshotMount> mount;
        // Stamps are compared as text, and only the first matching mount is kept, so a snapshot
        // mounted twice gets one unmount fix.
        const auto found =
            std::find_if(mounts.cbegin(), mounts.cend(),
                         [&](const SnapshotMount& m) { return m.stamp == snapshot.stamp; });
        if (found != mounts.cend()) mount = *found;

        QList<SnapshotFix> fixes;
        // An unset optional doesn't equal true, so a snapshot whose reference state is unknown
        // gets no backup fix. For a reference, a running backup comes before the disk's state:
        // waiting is offered even if the disk seems absent.
        if (isReference == true) {
            if (state.backupRunning)
                fixes.append(SnapshotFix::waitForBackup());
            else if (diskConnected)
                fixes.append(SnapshotFix::backUpNow(disk));
            else
                fixes.append(SnapshotFix::plugInDisk(disk));
        }
        if (mount) fixes.append(SnapshotFix::unmount(mount->mountPoint));
        // Deleting is offered for every snapshot and stands last, after any backup step and the
        // unmount.
        fixes.append(SnapshotFix::deleteSnapshot());

        // Age in seconds with fractions: 90500 ms give 90.5. It is negative for a snapshot dated
        // later than now.
        const double age = static_cast<double>(snapshot.date.msecsTo(now)) / 1000.0;
        result.append({snapshot, age, isReference, mount, fixes});
    }
    return result;
}
} // namespace StuckSnapshots
