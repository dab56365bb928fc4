#include "app/Settings.h"

Settings::Settings(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    // The application entry sets the organisation and application names this store uses.
    if (!store_) store_ = std::make_unique<QSettings>();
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
