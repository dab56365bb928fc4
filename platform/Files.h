#pragma once

#include <QByteArray>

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
} // namespace Platform
