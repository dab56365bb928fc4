#include "core/DataFile.h"

#include "base/Executor.h"
#include "platform/Files.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Kept-aside names tried before giving up; each failure is tried again at the next write.
constexpr int asideNames = 1000;

bool entryExists(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}
} // namespace

std::optional<QByteArray> readDataFile(const QString& path, bool& unreadable, qint64 limit) {
    const QByteArray name = QFile::encodeName(path);
    Platform::SmallFileRead rules;
    rules.limit = limit;
    rules.followLinks = false;
    rules.regularOnly = true;
    if (auto content = Platform::readSmallFileAt(AT_FDCWD, name.constData(), rules)) return content;
    if (entryExists(name)) unreadable = true;
    return std::nullopt;
}

bool keepDataFileAside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    if (!entryExists(from)) return true;
    const QString aside = path + QStringLiteral(".unreadable");
    for (int n = 0; n < asideNames; ++n) {
        const QString to = n == 0 ? aside : aside + QLatin1Char('.') + QString::number(n);
        if (Platform::renameNoReplaceAt(AT_FDCWD, from.constData(), AT_FDCWD,
                                        QFile::encodeName(to).constData()) == 0)
            return true;
        if (errno == ENOENT) return !entryExists(from); // gone meanwhile
        if (errno != EEXIST) return false;
    }
    return false;
}

bool writeDataFile(const QString& path, const QByteArray& data, bool& keepAside) {
    if (keepAside) {
        if (!keepDataFileAside(path)) return false;
        keepAside = false;
    }
    return Platform::replaceFile(path, data).has_value();
}

void PendingWrite::set(Write write) {
    std::lock_guard lock(mutex_);
    next_ = std::move(write);
}

void PendingWrite::write() {
    std::unique_lock lock(mutex_);
    if (writing_) return;
    writing_ = true;
    while (next_) {
        Write job = std::move(*next_);
        next_.reset();
        lock.unlock();
        const bool written = job();
        lock.lock();
        if (!written) {
            // Kept unless a newer version came meanwhile; tried again later, not at once, since
            // what refused it (a full disk) rarely passes within a moment.
            if (!next_) next_ = std::move(job);
            break;
        }
    }
    writing_ = false;
    idle_.notify_all();
}

void PendingWrite::finish() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !writing_; });
    lock.unlock();
    write();
    // Another thread may have taken the write meanwhile; it is over when this returns.
    lock.lock();
    idle_.wait(lock, [this] { return !writing_; });
}

bool PendingWrite::pending() const {
    std::lock_guard lock(mutex_);
    return next_.has_value() || writing_;
}

void writeOn(Executor* writer, std::function<void()> write) {
    if (writer)
        writer->post(std::move(write));
    else
        write();
}

std::optional<QByteArray> DataFile::read() {
    return readDataFile(path_, keepAside_);
}

void DataFile::set(Encode encode) {
    writes_.set([this, encode = std::move(encode)] {
        // Content without a file form leaves the old file as it is; trying again would not help.
        const std::optional<QByteArray> data = encode();
        return !data || writeDataFile(path_, *data, keepAside_);
    });
}
