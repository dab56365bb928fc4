#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
std::optional<QByteArray> readSmallFileAt(int folderFd, const char* name,
                                          const SmallFileRead& options) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!options.followLinks) flags |= O_NOFOLLOW;
    const int fd = ::openat(folderFd, name, flags);
    if (fd < 0) return std::nullopt;
    if (options.regularOnly) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > options.limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    QByteArray content;
    char chunk[8192];
    while (content.size() < options.limit) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            content.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break; // end of file, or nothing to read without waiting
    }
    ::close(fd);
    if (content.size() > options.limit) content.truncate(options.limit);
    return content;
}
} // namespace Platform
