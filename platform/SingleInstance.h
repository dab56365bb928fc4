#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace Platform {
// One running instance per user. The first process to claim the name holds a lock file and
// listens on a local socket beside it; a later process finds the lock taken and may ask the
// first one, through that socket, to come to the front.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the application's identifier (tests pass a name of their own); `folder` is where
    // the lock and the socket live, by default defaultFolder().
    explicit SingleInstance(QString name, QString folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it then holds the lock until it is destroyed and
    // reports activation requests. False when another live process of this user holds it.
    // A lock that cannot be taken for any other reason (a file this user may not write) does
    // not stop the launch: the process runs as the first, without the guarantee.
    virtual bool claim();
    bool isPrimary() const { return primary_; }

    // From a later process: asks the first one to activate. Waits at most `timeoutMs` for the
    // first one's socket (it may still be starting); false when it could not be reached.
    virtual bool requestActivation(int timeoutMs = 2000) const;

    // The socket's full path; the lock file is the same path with ".lock" in place of ".socket".
    QString serverName() const;
    QString lockPath() const;

    // The user's runtime folder when the session has one, else the temporary folder.
    static QString defaultFolder();

signals:
    // Another launch of the application asked this one to come to the front.
    void activationRequested();

private:
    void acceptConnections();

    QString base_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
};
} // namespace Platform
