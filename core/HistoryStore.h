#pragma once

#include "core/CleanupRecord.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The persisted cleanup history: history.json in the data folder, newest record first.
// Main thread only; it has no lock.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype limit = 200;

    // Creates `folder` with its parents (errors ignored) and loads history.json from it.
    explicit HistoryStore(const QString& folder, QObject* parent = nullptr);

    // The product's data folder: "Veltry" in the user's data location.
    static QString defaultFolder();

    const QList<CleanupRecord>& records() const { return records_; }
    // Replaces the list without writing it; the caller saves (the history screen's clear).
    void setRecords(QList<CleanupRecord> records);
    // Puts `record` first, keeps the newest `limit` records and saves.
    void add(CleanupRecord record);
    // Writes the whole list with an atomic replace; failures are ignored.
    void save();

    // Bytes of every item of every record, whatever its outcome.
    qint64 lifetimeReclaimed() const;

    QString filePath() const { return path_; }

    // Pretty-printed with sorted keys; nothing when a record cannot be written in the file form.
    static std::optional<QByteArray> encode(const QList<CleanupRecord>& records);
    // Nothing when anything in the file does not decode.
    static std::optional<QList<CleanupRecord>> decode(const QByteArray& data);

signals:
    void changed();

private:
    void load();

    QString path_;
    QList<CleanupRecord> records_;
    // history.json existed but did not load: it is moved aside before anything replaces it.
    bool keepAside_ = false;
};
