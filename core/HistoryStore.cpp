#include "core/HistoryStore.h"

#include "base/Executor.h"
#include "base/Saturating.h"
#include "core/DataFile.h"
#include "platform/Home.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>

#include <condition_variable>
#include <mutex>

namespace {
// The file's records; nothing when there is no file or it does not decode, which marks it to be
// kept aside at the first write.
QList<CleanupRecord> readRecords(DataFile& file) {
    const auto data = file.read();
    if (!data) return {};
    auto decoded = HistoryStore::decode(*data);
    if (decoded) return std::move(*decoded);
    file.unreadable();
    return {};
}
} // namespace

// The reading of history.json, shared by the thread that reads it and the store, which may need
// the records before that thread got to them (at the end).
struct HistoryStore::Load {
    // Reads the file unless another thread has started to.
    void run(DataFile& file) {
        {
            std::lock_guard lock(mutex);
            if (started) return;
            started = true;
        }
        QList<CleanupRecord> read = readRecords(file);
        std::lock_guard lock(mutex);
        records = std::move(read);
        done = true;
        finished.notify_all();
    }
    // The records, read here when no other thread has started to.
    QList<CleanupRecord> take(DataFile& file) {
        run(file);
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
        return std::move(records);
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
    QList<CleanupRecord> records;
};

HistoryStore::HistoryStore(const QString& folder, Executor* writer, Executor* main,
                           QObject* parent)
    : QObject(parent), file_(std::make_shared<DataFile>(folder + QStringLiteral("/history.json"))),
      load_(std::make_shared<Load>()), writer_(writer) {
    QDir().mkpath(folder);
    if (!writer || !main) {
        records_ = load_->take(*file_);
        loaded_ = true;
        return;
    }
    // A long history takes a second to decode: the window does not wait for it.
    writer->post([load = load_, file = file_, main, self = QPointer<HistoryStore>(this)] {
        load->run(*file);
        main->post([self] {
            if (self) self->arrive();
        });
    });
}

HistoryStore::~HistoryStore() {
    // Whatever arrives now is only written: nobody is left to tell.
    blockSignals(true);
    flush();
}

QString HistoryStore::defaultFolder() {
    return Platform::dataFolder();
}

void HistoryStore::arrive() {
    if (loaded_) return;
    QList<CleanupRecord> read = load_->take(*file_);
    loaded_ = true;
    if (!replaced_ && !read.isEmpty()) {
        // What was added meanwhile is newer than anything in the file.
        records_.append(std::move(read));
        if (added_ && records_.size() > limit) records_.resize(limit);
        emit changed();
    }
    if (saveWanted_) save();
}

void HistoryStore::setRecords(QList<CleanupRecord> records) {
    records_ = std::move(records);
    if (!loaded_) replaced_ = true;
    emit changed();
}

void HistoryStore::add(CleanupRecord record) {
    records_.prepend(std::move(record));
    if (records_.size() > limit) records_.resize(limit);
    if (!loaded_) added_ = true;
    emit changed();
    save();
}

void HistoryStore::save() {
    // Only the whole history replaces the file, and only once a damaged file is known to be
    // kept aside first.
    if (!loaded_) {
        saveWanted_ = true;
        return;
    }
    saveWanted_ = false;
    // One unreadable record must not cost the whole history: encode gives nothing and the old
    // file stays.
    file_->set([records = records_] { return encode(records); });
    startWrite();
}

void HistoryStore::startWrite() {
    writeOn(writer_, [file = file_] { file->write(); });
}

void HistoryStore::retryWrites() {
    if (file_->pending()) startWrite();
}

bool HistoryStore::writesPending() const {
    return saveWanted_ || file_->pending();
}

QString HistoryStore::filePath() const {
    return file_->path();
}

void HistoryStore::flush() {
    if (!loaded_ && saveWanted_) arrive();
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
