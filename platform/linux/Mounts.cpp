#include "platform/Mounts.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {
bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel escapes every byte of its set as \ooo and the backslash itself as \134, so every
// backslash followed by three octal digits is an escape. glibc's getmntent decodes only four of
// them (newer kernels also escape '#' in sources), and decoding its result once more would turn
// a literal backslash into a different name, so the table is read here.
QByteArray decodeField(const QByteArray& field) {
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size() && field.at(i + 1) >= '0' && field.at(i + 1) <= '3' &&
            isOctal(field.at(i + 2)) && isOctal(field.at(i + 3))) {
            decoded.append(static_cast<char>(((field.at(i + 1) - '0') << 6) |
                                             ((field.at(i + 2) - '0') << 3) |
                                             (field.at(i + 3) - '0')));
            i += 3;
        } else {
            decoded.append(c);
        }
    }
    return decoded;
}

QList<QByteArray> fields(const QByteArray& line) {
    QList<QByteArray> result;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool blank = i == line.size() || line.at(i) == ' ' || line.at(i) == '\t';
        if (blank && start >= 0) {
            result.append(line.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return result;
}
} // namespace

QList<MountedFileSystem> parseMountTable(const QByteArray& table) {
    QList<MountedFileSystem> result;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> parts = fields(line);
        if (parts.size() < 2) continue;
        result.append({QString::fromUtf8(decodeField(parts.at(0))),
                       QString::fromUtf8(decodeField(parts.at(1)))});
    }
    return result;
}

std::optional<QList<MountedFileSystem>> mountedFileSystems() {
    const int fd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    // Files under /proc report no size, so read until the end.
    QByteArray table;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        table.append(chunk, got);
    }
    ::close(fd);
    return parseMountTable(table);
}
} // namespace Platform
