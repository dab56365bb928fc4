#pragma once

#include <QString>
#include <optional>

namespace Platform {
struct VolumeFigures {
    bool ok = false;  // false when the file-system figures could not be read
    qint64 free = 0;  // bytes available to the user
    qint64 total = 0; // size of the file system
    // Capacity the system could make available for important use (purgeable space counted);
    // absent where the system has no such figure.
    std::optional<qint64> importantAvailable;
};

VolumeFigures volumeFigures(const QString& path);
} // namespace Platform
