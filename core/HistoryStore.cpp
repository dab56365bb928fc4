#include "core/HistoryStore.h"

#include "base/Executor.h"
#include "base/Saturating.h"
#include "core/DataFile.h"
#include "platform/Home.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <condition_variable>
#include <mutex>

// history.json and what is still to be written to it. Only one thread writes at a time.
struct HistoryStore::File {
    explicit File(QString path) : path(std::move(path)) {}

    // Writes the newest content handed over until none is left; returns at once while another
    // thread writes, which then writes that content too.
    void write() {
        std::unique_lock lock(mutex);
        if (writing) return;
        writing = true;
        while (pending) {
            const QByteArray data = std::move(*pending);
            pending.reset();
            lock.unlock();
            writeDataFile(path, data, keepAside);
            lock.lock();
        }
        writing = false;
        written.notify_all();
    }
    // Waits for a write under way, then writes what is left here.
    void finish() {
        {
            std::unique_lock lock(mutex);
            written.wait(lock, [this] { return !writing; });
        }
        write();
    }

    const QString path;
    std::mutex mutex;
    std::condition_variable written;
    std::optional<QByteArray> pending;
    bool writing = false;
    // history.json existed but did not load: it is moved aside before anything replaces it.
    // Touched by the one thread that writes.
    bool keepAside = false;
};

HistoryStore::HistoryStore(const QString& folder, Executor* writer, QObject* parent)
    : QObject(parent), file_(std::make_shared<File>(folder + QStringLiteral("/history.json"))),
      writer_(writer) {
    QDir().mkpath(folder);
    load();
}

HistoryStore::~HistoryStore() {
    flush();
}

QString HistoryStore::defaultFolder() {
    return Platform::dataFolder();
}

void HistoryStore::load() {
    // No file, or one that is kept aside at the first write.
    const auto data = readDataFile(file_->path, file_->keepAside);
    if (!data) return;
    if (auto decoded = decode(*data))
        records_ = std::move(*decoded);
    else
        file_->keepAside = true;
}

void HistoryStore::setRecords(QList<CleanupRecord> records) {
    records_ = std::move(records);
    emit changed();
}

void HistoryStore::add(CleanupRecord record) {
    records_.prepend(std::move(record));
    if (records_.size() > limit) records_.resize(limit);
    emit changed();
    save();
}

void HistoryStore::save() {
    // One unreadable record must not cost the whole history: the old file is kept aside.
    const auto data = encode(records_);
    if (!data) return;
    {
        std::lock_guard lock(file_->mutex);
        file_->pending = *data;
    }
    if (!writer_) {
        file_->write();
        return;
    }
    writer_->post([file = file_] { file->write(); });
}

QString HistoryStore::filePath() const {
    return file_->path;
}

void HistoryStore::flush() {
    file_->finish();
}

qint64 HistoryStore::lifetimeReclaimed() const {
    qint64 total = 0;
    for (const CleanupRecord& record : records_)
        for (const CleanupItem& item : record.items)
            total = saturatingAdd(total, item.bytes);
    return total;
}

std::optional<QByteArray> HistoryStore::encode(const QList<CleanupRecord>& records) {
    QJsonArray array;
    for (const CleanupRecord& record : records) {
        auto object = record.toJson();
        if (!object) return std::nullopt;
        array.append(*object);
    }
    // QJsonObject keeps its keys sorted, so the file's keys come out in sorted order.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<CleanupRecord>> HistoryStore::decode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<CleanupRecord> records;
    for (const QJsonValue& value : document.array()) {
        auto record = CleanupRecord::fromJson(value);
        if (!record) return std::nullopt;
        records.append(std::move(*record));
    }
    return records;
}
