#pragma once

#include "core/CleanupRecord.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Executor;

// The persisted cleanup history: history.json in the data folder, newest record first.
// Main thread only; it has no lock. The file is replaced with a flush to the disk, which can take
// a second on a disk busy with a cleanup's removals, so a store given a writer replaces it there,
// off the caller's thread: writes coalesce to the newest list, and whatever the writer has not
// written yet (it may have been closed) is written when the store is destroyed.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype limit = 200;

    // Creates `folder` with its parents (errors ignored) and loads history.json from it. Without
    // a writer every save writes at once.
    explicit HistoryStore(const QString& folder, Executor* writer = nullptr,
                          QObject* parent = nullptr);
    ~HistoryStore() override;

    // The product's data folder: "Veltry" in the user's data location.
    static QString defaultFolder();

    const QList<CleanupRecord>& records() const { return records_; }
    // Replaces the list without writing it; the caller saves (the history screen's clear).
    void setRecords(QList<CleanupRecord> records);
    // Puts `record` first, keeps the newest `limit` records and saves.
    void add(CleanupRecord record);
    // Writes the whole list with an atomic replace; failures are ignored.
    void save();
    // Returns once every save so far is on disk.
    void flush();

    // Bytes of every item of every record, whatever its outcome.
    qint64 lifetimeReclaimed() const;

    QString filePath() const;

    // Pretty-printed with sorted keys; nothing when a record cannot be written in the file form.
    static std::optional<QByteArray> encode(const QList<CleanupRecord>& records);
    // Nothing when anything in the file does not decode.
    static std::optional<QList<CleanupRecord>> decode(const QByteArray& data);

signals:
    void changed();

private:
    void load();

    struct File;

    QList<CleanupRecord> records_;
    std::shared_ptr<File> file_;
    Executor* writer_;
};
