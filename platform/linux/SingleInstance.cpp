#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {
const QByteArray activateMessage = QByteArrayLiteral("activate\n");
// A request is one short line; anything longer is not ours and is dropped.
constexpr qint64 maximumRequest = 64;

// The session's runtime folder only when it is a real folder of this user that nobody else may
// enter, as the desktop specifications require.
bool isPrivateFolder(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}
} // namespace

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent) : QObject(parent) {
    if (folder.isEmpty()) folder = defaultFolder();
    // The user id keeps two users apart even in a shared temporary folder.
    base_ = QDir(folder).filePath(name + QLatin1Char('-') + QString::number(::getuid()));
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) return runtime;
    return QDir::tempPath();
}

QString SingleInstance::serverName() const {
    return base_ + QStringLiteral(".socket");
}
QString SingleInstance::lockPath() const {
    return base_ + QStringLiteral(".lock");
}

bool SingleInstance::claim() {
    if (primary_) return true;
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: only a lock whose process has gone is taken over.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            lock_.reset();
            return false;
        }
        // Not held by another instance, just not writable: run without the guarantee.
        lock_.reset();
    }
    primary_ = true;
    acceptConnections();
    return true;
}

void SingleInstance::acceptConnections() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock holder gets here, so a socket left by a crashed instance can go.
    QLocalServer::removeServer(serverName());
    if (!server_->listen(serverName())) return; // still the one instance, just unreachable
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            struct Request {
                QByteArray bytes;
                bool answered = false;
            };
            auto request = std::make_shared<Request>();
            auto read = [this, socket, request] {
                if (request->answered) {
                    socket->readAll();
                    return;
                }
                request->bytes += socket->read(maximumRequest - request->bytes.size());
                const qsizetype end = request->bytes.indexOf('\n');
                if (end < 0 && request->bytes.size() < maximumRequest) return;
                request->answered = true;
                const bool activate = end >= 0 && request->bytes.left(end + 1) == activateMessage;
                socket->disconnectFromServer();
                if (activate) emit activationRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->bytesAvailable() > 0) read();
        }
    });
}

bool SingleInstance::requestActivation(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(activateMessage);
            const bool sent = socket.waitForBytesWritten(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            return sent || socket.bytesToWrite() == 0;
        }
        // The first instance may hold the lock but not listen yet; try again shortly.
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}
} // namespace Platform
