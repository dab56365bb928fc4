#pragma once

#include "core/CleanupRecord.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class DataFile;
class Executor;

// The persisted cleanup history: history.json in the data folder, newest record first.
// Main thread only; it has no lock. The file is replaced with a flush to the disk, which can take
// a second on a disk busy with a cleanup's removals, so a store given a writer replaces it there,
// off the caller's thread: writes coalesce to the newest list. A write that fails (a full disk)
// stays pending and is tried again by `retryWrites` and when the store is destroyed, so the record
// of what was deleted is not lost.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype limit = 200;

    // Creates `folder` with its parents (errors ignored) and loads history.json from it. Without
    // a writer every save writes at once. Given a `main` executor as well, the file is read and
    // decoded on the writer and the loaded records arrive on `main` with changed(): until then
    // `records` holds only what was added meanwhile, which is kept in front of them.
    explicit HistoryStore(const QString& folder, Executor* writer = nullptr,
                          Executor* main = nullptr, QObject* parent = nullptr);
    ~HistoryStore() override;

    // The product's data folder: "Veltry" in the user's data location.
    static QString defaultFolder();

    const QList<CleanupRecord>& records() const { return records_; }
    // Whether the file's records have arrived.
    bool loaded() const { return loaded_; }
    // Replaces the list without writing it; the caller saves (the history screen's clear). Before
    // the file's records arrive, they are replaced too.
    void setRecords(QList<CleanupRecord> records);
    // Puts `record` first, keeps the newest `limit` records and saves.
    void add(CleanupRecord record);
    // Writes the whole list with an atomic replace, once the file's records have arrived (a
    // save asked for before that follows them). A failed write stays pending.
    void save();
    // Tries again a write that failed; nothing when the file is up to date.
    void retryWrites();
    // The write status: the newest list has not reached the file yet (waiting, being written, or
    // failed and waiting for `retryWrites`).
    bool writesPending() const;
    // Returns once every save so far has been tried on disk; loads the file first when a save
    // waits for it.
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
    struct Load;
    // Merges what was loaded into the list; on the main thread, once.
    void arrive();
    void startWrite();

    QList<CleanupRecord> records_;
    std::shared_ptr<DataFile> file_;
    std::shared_ptr<Load> load_;
    Executor* writer_;
    bool loaded_ = false;
    // Before the records arrived: the list was replaced, a record was added, a save was asked for.
    bool replaced_ = false;
    bool added_ = false;
    bool saveWanted_ = false;
};
