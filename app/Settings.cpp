#include "app/Settings.h"

#include "core/DataFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Writes `values` in the file form of QSettings, into a new file beside `path` that then replaces
// it, so a failure anywhere (a full disk) leaves the old file whole. False when anything failed.
bool writeSettingsFile(const QString& path, QSettings::Format format, const QVariantMap& values) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QTemporaryFile next(path + QStringLiteral(".XXXXXX"));
    if (!next.open()) return false;
    next.close();
    {
        QSettings out(next.fileName(), format);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError) return false;
    }
    // On the disk before it takes the old file's place.
    const QByteArray from = QFile::encodeName(next.fileName());
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || std::rename(from.constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    next.setAutoRemove(false);
    return true;
}
} // namespace

Settings::Settings(std::unique_ptr<QSettings> store, Executor* writer, QObject* parent)
    : QObject(parent), writer_(writer), writes_(std::make_shared<PendingWrite>()) {
    if (!store) {
        // QSettings reads its file as it is made, so the file is checked first: a pipe, a device
        // or a link there would hang the start or be read without end, and a huge file would hold
        // up the window. Opened by name, so no other file (the organisation-wide one, the
        // system's) is read with it.
        const QString path = userFile();
        bool unreadable = false;
        readDataFile(path, unreadable, fileLimit);
        if (unreadable && !keepDataFileAside(path)) {
            // Still there: it is not read, and the first write replaces it.
            file_ = path;
            format_ = QSettings::IniFormat;
            return;
        }
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    file_ = store->fileName();
    format_ = store->format();
    for (const QString& key : store->allKeys())
        stored_.insert(key, store->value(key));
}

QString Settings::userFile() {
    // Where QSettings keeps this user's settings here; the application entry sets both names.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}

Settings::~Settings() {
    flush();
}

void Settings::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        defaults_.insert(it.key(), it.value());
}

QVariant Settings::value(const QString& key) const {
    if (const auto it = stored_.constFind(key); it != stored_.cend()) return *it;
    return defaults_.value(key);
}

bool Settings::boolValue(const QString& key) const {
    const QVariant v = value(key);
    // Text stores (INI files) hand Booleans back as "true"/"false".
    if (v.typeId() == QMetaType::QString)
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}

qint64 Settings::integerValue(const QString& key) const {
    return value(key).toLongLong();
}

QStringList Settings::stringListValue(const QString& key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::QStringList:
        return v.toStringList();
    case QMetaType::QString:
        return {v.toString()};
    case QMetaType::QVariantList: {
        QStringList texts;
        for (const QVariant& item : v.toList()) {
            if (item.typeId() != QMetaType::QString) return {};
            texts.append(item.toString());
        }
        return texts;
    }
    default:
        // Also the stored empty list, which the file keeps as "no value".
        return {};
    }
}

bool Settings::isStored(const QString& key) const {
    return stored_.contains(key);
}

void Settings::setValue(const QString& key, const QVariant& value) {
    stored_.insert(key, value);
    save();
    emit changed(key);
}

void Settings::remove(const QString& key) {
    stored_.remove(key);
    save();
    emit changed(key);
}

void Settings::save() {
    // The whole file from the values of this moment; a newer save replaces one not written yet.
    writes_->set([file = file_, format = format_, values = stored_] {
        return writeSettingsFile(file, format, values);
    });
    startWrite();
}

void Settings::startWrite() {
    writeOn(writer_, [writes = writes_] { writes->write(); });
}

bool Settings::writesPending() const {
    return writes_->pending();
}

void Settings::retryWrites() {
    if (writes_->pending()) startWrite();
}

void Settings::flush() {
    writes_->finish();
}
