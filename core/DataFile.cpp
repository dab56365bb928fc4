#include "core/DataFile.h"

#include "platform/Files.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Kept-aside names tried before giving up; each failure is tried again at the next write.
constexpr int asideNames = 1000;

bool entryExists(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// Renames without ever replacing what is at `to`. False with EEXIST when `to` is taken.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: look first, which is as good as it gets there.
    if (entryExists(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.constData(), to.constData()) == 0;
}
} // namespace

std::optional<QByteArray> readDataFile(const QString& path, bool& unreadable) {
    const QByteArray name = QFile::encodeName(path);
    Platform::SmallFileRead rules;
    rules.limit = dataFileLimit;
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
        if (renameNoReplace(from, QFile::encodeName(to))) return true;
        if (errno == ENOENT) return !entryExists(from); // gone meanwhile
        if (errno != EEXIST) return false;
    }
    return false;
}

void writeDataFile(const QString& path, const QByteArray& data, bool& keepAside) {
    if (keepAside) {
        if (!keepDataFileAside(path)) return;
        keepAside = false;
    }
    // Write errors are not the caller's concern: the next change writes the file again.
    (void)Platform::replaceFile(path, data);
}
