#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// The user defaults: values the user stored, over defaults registered at start-up. Every write
// announces its key, so every reader follows settings changed anywhere in the application.
class Settings : public QObject {
    Q_OBJECT
public:
    // Without a store, the platform's standard settings file of this user, `userFile()`; when
    // something other than a readable regular file is there, it is kept aside first.
    explicit Settings(std::unique_ptr<QSettings> store = nullptr, QObject* parent = nullptr);
    ~Settings() override;

    static QString userFile();

    // Registration never overrides a stored value; it only answers for keys never written.
    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    // A list of texts, as every list setting is read. A settings file hands a one-item list back
    // as its one text and an empty list as no value at all, so both read as the list they were;
    // a value that is neither a text nor a list of texts reads as the empty list.
    QStringList stringListValue(const QString& key) const;
    // True when the user's store holds the key (registered defaults do not count).
    bool isStored(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

signals:
    void changed(const QString& key);

private:
    std::unique_ptr<QSettings> store_;
    QVariantMap defaults_;
};
