#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class Executor;
class PendingWrite;

// The user defaults: values the user stored, over defaults registered at start-up. Every write
// announces its key, so every reader follows settings changed anywhere in the application.
// The stored values are read once, when the object is made, and then kept in memory: a change
// takes effect at once, and the file is rewritten whole in the background (on `writer`, or at once
// without one), so the window never waits for the disk. A write that fails (a full disk) stays
// pending and is written again by `retryWrites` and when the object is destroyed, until it
// succeeds.
class Settings : public QObject {
    Q_OBJECT
public:
    // Far above any real settings file; a larger one is kept aside as unreadable.
    static constexpr qint64 fileLimit = 1024 * 1024;

    // Without a store, the platform's standard settings file of this user, `userFile()`; when
    // something other than a readable regular file of at most `fileLimit` bytes is there, it is
    // kept aside first. A given store is read and then written in its file and format.
    explicit Settings(std::unique_ptr<QSettings> store = nullptr, Executor* writer = nullptr,
                      QObject* parent = nullptr);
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

    // The write status: a change has not reached the file yet (waiting, being written, or failed
    // and waiting for `retryWrites`).
    bool writesPending() const;
    // Writes again what a failed write left; nothing when the file is up to date.
    void retryWrites();
    // Returns once every change so far has been tried on disk.
    void flush();

signals:
    void changed(const QString& key);

private:
    void save();
    void startWrite();

    QString file_;
    QSettings::Format format_ = QSettings::IniFormat;
    QVariantMap stored_;
    QVariantMap defaults_;
    Executor* writer_;
    std::shared_ptr<PendingWrite> writes_;
};
