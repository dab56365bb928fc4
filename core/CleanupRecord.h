#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// The result of one cleanup action.
struct CleanupItem {
    // Stored in history.json by its raw value; the order is part of the contract.
    enum class Outcome { cleaned, partial, skipped };

    QUuid id = QUuid::createUuid();
    QString name;
    qint64 bytes = 0;
    QStringList notes;
    Outcome outcome = Outcome::cleaned;

    bool operator==(const CleanupItem&) const = default;

    // The lines of one note: a tool's output may hold line breaks (LF, CRLF or CR).
    static QStringList lines(const QString& note);
    // Every note's lines, in order: the notes as the user reads them.
    QStringList noteLines() const;

    static QString rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeFromRawValue(const QString& raw);

    QJsonObject toJson() const;
    // Nothing when any key is missing or holds the wrong kind of value.
    static std::optional<CleanupItem> fromJson(const QJsonValue& value);
};

// What keeps removed space from coming back as free space where a report explains a gap: local
// snapshots where the system keeps them, else files that programs still hold open.
enum class HeldSpace { snapshots, openFiles };

// One cleanup run: the free space around it and one item per action, in the order they ran.
struct CleanupRecord {
    QUuid id = QUuid::createUuid();
    QDateTime date;
    qint64 before = 0;
    qint64 after = 0;
    QList<CleanupItem> items;
    // true: automatic, false: started by the user, absent: emptying the Trash or removing a
    // local snapshot.
    std::optional<bool> automatic;

    bool operator==(const CleanupRecord&) const = default;

    // Sum of the items' bytes.
    qint64 removed() const;
    // Free space gained, never below 0.
    qint64 gain() const;
    // Removed minus gain: what was deleted but has not come back as free space.
    qint64 gap() const;

    // The plain-text report copied to the pasteboard and shown in the report sheet; a gap above
    // the threshold is explained by what `held` names.
    QString text(const QLocale& locale = QLocale(),
                 const QTimeZone& zone = QTimeZone::systemTimeZone(),
                 HeldSpace held = HeldSpace::snapshots) const;

    // Nothing when the date cannot be written in the file's form (invalid, or a year outside
    // 1-9999), so a file is never written that would not read back.
    std::optional<QJsonObject> toJson() const;
    static std::optional<CleanupRecord> fromJson(const QJsonValue& value);
};

// Removed minus gain above this many bytes is explained: something still holds the difference.
inline constexpr qint64 snapshotHoldThreshold = 1'000'000'000;
// Notes of one item shown in the report.
inline constexpr int reportNotesShown = 12;

// The file forms of identifiers and dates: upper-case hyphenated UUIDs and whole-second UTC
// times with a Z suffix.
QString uuidText(const QUuid& id);
std::optional<QUuid> uuidFromText(const QString& text);

size_t qHash(const CleanupItem& item, size_t seed = 0);
size_t qHash(const CleanupRecord& record, size_t seed = 0);
