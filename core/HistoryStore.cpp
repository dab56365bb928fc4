#include "core/HistoryStore.h"

#include "base/Saturating.h"
#include "core/DataFile.h"

#include "platform/Home.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

HistoryStore::HistoryStore(const QString& folder, QObject* parent)
    : QObject(parent), path_(folder + QStringLiteral("/history.json")) {
    QDir().mkpath(folder);
    load();
}

QString HistoryStore::defaultFolder() {
    return Platform::dataFolder();
}

void HistoryStore::load() {
    // No file, or one that is kept aside at the first write.
    const auto data = readDataFile(path_, keepAside_);
    if (!data) return;
    if (auto decoded = decode(*data))
        records_ = std::move(*decoded);
    else
        keepAside_ = true;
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
    if (const auto data = encode(records_)) writeDataFile(path_, *data, keepAside_);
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
