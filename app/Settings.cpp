#include "app/Settings.h"

#include "core/DataFile.h"

#include <QCoreApplication>
#include <QStandardPaths>

Settings::Settings(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    if (store_) return;
    // QSettings reads its file as it is made, so the file is checked first: a pipe, a device or a
    // link there would hang the start or be read without end. Opened by name, so no other file
    // (the organisation-wide one, the system's) is read with it.
    const QString path = userFile();
    bool unreadable = false;
    readDataFile(path, unreadable);
    if (unreadable) keepDataFileAside(path);
    store_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString Settings::userFile() {
    // Where QSettings keeps this user's settings here; the application entry sets both names.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}

Settings::~Settings() = default;

void Settings::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        defaults_.insert(it.key(), it.value());
}

QVariant Settings::value(const QString& key) const {
    if (store_->contains(key)) return store_->value(key);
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
    return store_->contains(key);
}

void Settings::setValue(const QString& key, const QVariant& value) {
    store_->setValue(key, value);
    store_->sync();
    emit changed(key);
}

void Settings::remove(const QString& key) {
    store_->remove(key);
    store_->sync();
    emit changed(key);
}
