#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <optional>

namespace Platform {
struct SmallFileRead {
    qint64 limit = 1 << 20;   // bytes read at the most
    bool followLinks = true;  // false: a symbolic link in the last place is refused
    bool regularOnly = false; // true: anything but a regular file no larger than limit is refused
};

// Reads a small file (a settings file, a /proc entry) relative to an open folder, or to the
// working folder with AT_FDCWD, without ever blocking on a pipe or device. Nothing when it
// cannot be opened or is refused by the options.
std::optional<QByteArray> readSmallFileAt(int folderFd, const char* name,
                                          const SmallFileRead& options = {});

// Writes all of `data` to `fd`, going on after an interruption; false (with errno set) when a
// write fails.
bool writeAll(int fd, const QByteArray& data);

// Replaces the file at `path` whole: the bytes go to a new file beside it (readable and writable
// by the owner only), which is synced and then renamed over the path. A reader never sees half a
// file, and whatever stood at the path (a link, a pipe) is replaced itself, never written through.
// A POSIX error when a step fails; the path is then left as it was and no new file stays behind.
Result<void> replaceFile(const QString& path, const QByteArray& data);

// renameat that never replaces what stands at `to`: -1 with EEXIST when it is taken. Where the
// file system cannot promise that, `to` is looked at first, which is as good as it gets there.
int renameNoReplaceAt(int fromFd, const char* from, int toFd, const char* to);

// The digest of a regular file's bytes in lower-case hex, the file opened once (a link followed)
// and read without blocking. Nothing when it cannot be opened or read, or is no regular file.
std::optional<QByteArray> fileDigest(const QString& path, QCryptographicHash::Algorithm algorithm);
} // namespace Platform
