/*
 * Turns cleanup runs and their items into JSON, reads them back, and renders a run as a plain-text
 * report. Decoding is all or nothing: each value is first checked for its kind, then parsed, and
 * one bad item or note makes the whole record decode to nothing. The enum words and the identifier
 * form used for writing are also what reading checks against, so the two directions have to change
 * together. The report takes its figures from the same fields, through removed(), gain() and
 * gap().
 */
#include "core/CleanupRecord.h"

#include "base/Saturating.h"
#include "core/Format.h"
#include "core/JsonDate.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QRegularExpression>

namespace {
// An integer exactly as the file holds it: 5.5, text or a number beyond 64 bits does not decode.
std::optional<qint64> integerValue(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // A stored 5.5 gives the fallback both times, 0 here and 1 below, so it is refused; a stored 0
    // gives 0 both times and is accepted.
    const qint64 first = value.toInteger(0);
    if (first != 0) return first;
    // 0 is also the fallback; a second, different fallback tells them apart.
    return value.toInteger(1) == 0 ? std::optional<qint64>(0) : std::nullopt;
}

std::optional<QString> stringValue(const QJsonValue& value) {
    // toString() gives an empty string for other kinds of value, so without this check a number
    // would pass as empty text. Text that really is empty is accepted.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// Words for the report, kept apart from rawValue(): these can be reworded without touching stored
// records.
QString outcomeWord(CleanupItem::Outcome outcome) {
    switch (outcome) {
    case CleanupItem::Outcome::cleaned:
        return QStringLiteral("Cleaned");
    case CleanupItem::Outcome::partial:
        return QStringLiteral("Partly cleaned");
    case CleanupItem::Outcome::skipped:
        return QStringLiteral("Skipped");
    }
    return QString();
}

} // namespace

QStringList CleanupItem::lines(const QString& note) {
    // CRLF comes first in the pattern so that it counts as one break, not two. "a\r\nb\n" splits
    // into "a", "b" and an empty rest, which is dropped below; an empty note keeps its single
    // empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList lines = note.split(lineBreak);
    // A break at the very end closes the last line rather than opening an empty one.
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QStringList CleanupItem::noteLines() const {
    QStringList all;
    for (const QString& note : notes)
        all.append(lines(note));
    return all;
}

// These words are what stored records hold. Changing one makes records written with the old word
// fail to decode.
QString CleanupItem::rawValue(Outcome outcome) {
    switch (outcome) {
    case Outcome::cleaned:
        return QStringLiteral("cleaned");
    case Outcome::partial:
        return QStringLiteral("partial");
    case Outcome::skipped:
        return QStringLiteral("skipped");
    }
    return QString();
}

std::optional<CleanupItem::Outcome> CleanupItem::outcomeFromRawValue(const QString& raw) {
    // Comparing with rawValue() keeps reading and writing in step, and the match is
    // case-sensitive. A new outcome must be added to this list too, or it would be written but not
    // read back.
    for (Outcome outcome : {Outcome::cleaned, Outcome::partial, Outcome::skipped})
        if (raw == rawValue(outcome)) return outcome;
    return std::nullopt;
}

QJsonObject CleanupItem::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("bytes"), QJsonValue(bytes)},
        {QStringLiteral("notes"), QJsonArray::fromStringList(notes)},
        {QStringLiteral("outcome"), rawValue(outcome)},
    };
}

std::optional<CleanupItem> CleanupItem::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto idText = stringValue(object.value(QStringLiteral("id")));
    const auto name = stringValue(object.value(QStringLiteral("name")));
    const auto bytes = integerValue(object.value(QStringLiteral("bytes")));
    const auto outcomeText = stringValue(object.value(QStringLiteral("outcome")));
    const QJsonValue notesValue = object.value(QStringLiteral("notes"));
    // A missing key comes back as an undefined value and fails here just like one of the wrong
    // kind. The dereferences below rely on this check.
    if (!idText || !name || !bytes || !outcomeText || !notesValue.isArray()) return std::nullopt;
    const auto id = uuidFromText(*idText);
    const auto outcome = outcomeFromRawValue(*outcomeText);
    if (!id || !outcome) return std::nullopt;
    QStringList notes;
    for (const QJsonValue& note : notesValue.toArray()) {
        if (!note.isString()) return std::nullopt;
        notes.append(note.toString());
    }
    // Filled by position, so the order must follow the declaration of the fields.
    return CleanupItem{*id, *name, *bytes, notes, *outcome};
}

qint64 CleanupRecord::removed() const {
    qint64 total = 0;
    // Skipped items count as well, although text() prints no amount for them.
    for (const CleanupItem& item : items)
        total = saturatingAdd(total, item.bytes);
    return total;
}

qint64 CleanupRecord::gain() const {
    // Free space can shrink during a run, when other programs write: 10 GB before and 8 GB after
    // count as a gain of 0, not -2 GB.
    return std::max<qint64>(0, saturatingSubtract(after, before));
}

qint64 CleanupRecord::gap() const {
    // With 5 GB removed and free space going from 100 to 102 GB, the gap is 3 GB. It is negative
    // when more space came free than the items account for.
    return saturatingSubtract(removed(), gain());
}

QString CleanupRecord::text(const QLocale& locale, const QTimeZone& zone, HeldSpace held) const {
    QStringList lines;
    lines.append(QStringLiteral("Veltry cleanup, ") + formatDateTime(date, locale, zone));
    // The limit on notes counts whole notes, not lines: a note of three lines uses up one of the
    // 12 and is shown in full.
    for (const CleanupItem& item : items) {
        QString line = outcomeWord(item.outcome) + QStringLiteral(": ") + item.name;
        if (item.outcome != CleanupItem::Outcome::skipped)
            line += QStringLiteral(", ") + formatBytes(item.bytes, locale);
        lines.append(line);
        // Every line of a note stays indented, so a tool's multi-line output reads as the item's.
        for (const QString& note : item.notes.mid(0, reportNotesShown))
            for (const QString& line : CleanupItem::lines(note))
                lines.append(QStringLiteral("  ") + line);
    }
    lines.append(QStringLiteral("Free space: ") + formatBytes(before, locale) +
                 QStringLiteral(" before, ") + formatBytes(after, locale) +
                 QStringLiteral(" after."));
    const qint64 notFree = gap();
    // A gap of exactly the threshold, a smaller one or a negative one adds no explanation.
    if (notFree > snapshotHoldThreshold) {
        const QString amount = formatBytes(std::max<qint64>(0, notFree), locale);
        if (held == HeldSpace::snapshots)
            lines.append(amount + QStringLiteral(" removed but not yet free: Time Machine local "
                                                 "snapshots still reference it. macOS releases it "
                                                 "within about a day."));
        else
            // Without snapshots, a deleted file's space waits for the programs that have it open.
            lines.append(amount + QStringLiteral(" removed but not yet free: a deleted file's "
                                                 "space returns when the last program that has it "
                                                 "open closes it, and other programs may have "
                                                 "written in the meantime."));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QJsonObject> CleanupRecord::toJson() const {
    const auto dateText = internetDateText(date);
    if (!dateText) return std::nullopt;
    QJsonArray itemArray;
    for (const CleanupItem& item : items)
        itemArray.append(item.toJson());
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("date"), *dateText},
        {QStringLiteral("before"), QJsonValue(before)},
        {QStringLiteral("after"), QJsonValue(after)},
        {QStringLiteral("items"), itemArray},
    };
    // The key is left out rather than written as null when the value is absent; fromJson() reads a
    // missing key as absent, so all three states survive a round trip.
    if (automatic) object.insert(QStringLiteral("automatic"), *automatic);
    return object;
}

std::optional<CleanupRecord> CleanupRecord::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto idText = stringValue(object.value(QStringLiteral("id")));
    const auto dateText = stringValue(object.value(QStringLiteral("date")));
    const auto before = integerValue(object.value(QStringLiteral("before")));
    const auto after = integerValue(object.value(QStringLiteral("after")));
    const QJsonValue itemsValue = object.value(QStringLiteral("items"));
    if (!idText || !dateText || !before || !after || !itemsValue.isArray()) return std::nullopt;
    const auto id = uuidFromText(*idText);
    const auto date = dateFromInternetText(*dateText);
    if (!id || !date) return std::nullopt;

    // A missing key and null both mean absent; any other kind of value does not decode.
    std::optional<bool> automatic;
    const QJsonValue automaticValue = object.value(QStringLiteral("automatic"));
    if (automaticValue.isBool())
        automatic = automaticValue.toBool();
    else if (!automaticValue.isUndefined() && !automaticValue.isNull())
        return std::nullopt;

    QList<CleanupItem> items;
    for (const QJsonValue& itemValue : itemsValue.toArray()) {
        auto item = CleanupItem::fromJson(itemValue);
        // Dropping just the bad item would silently change what removed() and gap() report for the
        // run.
        if (!item) return std::nullopt;
        items.append(std::move(*item));
    }
    return CleanupRecord{*id, *date, *before, *after, std::move(items), automatic};
}

QString uuidText(const QUuid& id) {
    // Qt writes the hex digits in lower case; the file form is upper case. Reading accepts both.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text) {
    // Checked first because QUuid::fromString() is more lenient, taking braces for instance, and
    // reports failure as a null id. \z is used since $ would also match before a final line break.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

size_t qHash(const CleanupItem& item, size_t seed) {
    // Covers the fields that operator== compares. A field hashed here but left out of the
    // comparison would let equal items have different hashes.
    return qHashMulti(seed, item.id, item.name, item.bytes, item.notes,
                      static_cast<int>(item.outcome));
}

size_t qHash(const CleanupRecord& record, size_t seed) {
    // Absent, false and true become -1, 0 and 1, so the three states stay distinct in the hash.
    const int automatic = record.automatic ? (*record.automatic ? 1 : 0) : -1;
    return qHashMulti(seed, record.id, record.date, record.before, record.after,
                      qHashRange(record.items.begin(), record.items.end()), automatic);
}
