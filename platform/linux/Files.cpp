/*
 * Reads small files, hashes files of any size, and replaces or renames entries, all through POSIX
 * calls. Both readers open through one helper, which can insist on a regular file, and read
 * through another that retries interrupted calls. Failures come back as nullopt, as an error
 * Result built from errno, or as false or -1 with errno set, so errno has to be saved before any
 * cleanup call.
 */
#include "platform/Files.h"

#include <QFile>

#include <limits>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {
// Opens for reading without waiting for a writer or taking a terminal; with `regularOnly`,
// anything but a regular file no larger than `limit` is closed again. -1 when refused.
int openForReading(int folderFd, const char* name, bool followLinks, bool regularOnly,
                   qint64 limit) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // O_NOFOLLOW refuses a link only in the last component; links among the folders before it are
    // still followed.
    if (!followLinks) flags |= O_NOFOLLOW;
    const int fd = ::openat(folderFd, name, flags);
    if (fd < 0 || !regularOnly) return fd;
    struct stat info {};
    // Asked of the open descriptor, so the answer holds for the file that will be read, even if
    // its name passes to another meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One read, retried when interrupted; 0 at the end or when reading would wait.
ssize_t readSome(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}
} // namespace

std::optional<QByteArray> readSmallFileAt(int folderFd, const char* name,
                                          const SmallFileRead& options) {
    const int fd =
        openForReading(folderFd, name, options.followLinks, options.regularOnly, options.limit);
    if (fd < 0) return std::nullopt;
    QByteArray content;
    char chunk[8192];
    // The limit is tested between chunks, so a read can overshoot it: with a limit of 4096, a
    // first read may bring 8192 bytes, which the truncation below cuts to 4096.
    while (content.size() < options.limit) {
        const ssize_t got = readSome(fd, chunk, sizeof chunk);
        if (got <= 0) break; // end of file, or nothing to read without waiting
        content.append(chunk, got);
    }
    ::close(fd);
    if (content.size() > options.limit) content.truncate(options.limit);
    return content;
}

bool writeAll(int fd, const QByteArray& data) {
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t got = ::write(fd, data.constData() + written,
                                    static_cast<size_t>(data.size() - written));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        // A write of zero bytes sets no errno, and callers report errno.
        if (got == 0) {
            errno = EIO;
            return false;
        }
        written += got;
    }
    return true;
}

Result<void> replaceFile(const QString& path, const QByteArray& data) {
    // The temporary file lies beside the target because rename() cannot cross file systems.
    // mkostemp() fills in the X's and creates it with mode 0600, which the replaced entry then
    // has.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(posixErrorFor(errno));
    const auto fail = [&](int code) -> Result<void> {
        ::close(fd);
        ::unlink(temporary.constData());
        return std::unexpected(posixErrorFor(code));
    };
    if (!writeAll(fd, data)) return fail(errno);
    // Flushed before the rename, so that the new name does not reach the disk ahead of its data.
    if (::fsync(fd) != 0) return fail(errno);
    // The descriptor must not be closed twice, so this failure does not go through `fail`.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return std::unexpected(posixErrorFor(code));
    }
    // rename() replaces the entry itself, where an open for writing would follow a link.
    if (std::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return std::unexpected(posixErrorFor(code));
    }
    return {};
}

std::optional<QByteArray> fileDigest(const QString& path, QCryptographicHash::Algorithm algorithm) {
    const int fd = openForReading(AT_FDCWD, QFile::encodeName(path).constData(), true, true,
                                  std::numeric_limits<qint64>::max());
    if (fd < 0) return std::nullopt;
    QCryptographicHash hash(algorithm);
    char chunk[65536];
    ssize_t got = 0;
    while ((got = readSome(fd, chunk, sizeof chunk)) > 0)
        hash.addData(QByteArrayView(chunk, got));
    ::close(fd);
    // A read error leaves a digest of only part of the file, so it is dropped.
    if (got < 0) return std::nullopt;
    return hash.result().toHex();
}
int renameNoReplaceAt(int fromFd, const char* from, int toFd, const char* to) {
    if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL means the file system lacks the flag, ENOSYS that the kernel lacks the call; other
    // errors are final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat there {};
    if (::fstatat(toFd, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromFd, from, toFd, to);
}
} // namespace Platform
