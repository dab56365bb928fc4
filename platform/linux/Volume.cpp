#include "platform/Volume.h"

#include <sys/statvfs.h>

namespace Platform {
VolumeFigures volumeFigures(const QString& path) {
    VolumeFigures figures;
    struct statvfs info {};
    if (::statvfs(path.toLocal8Bit().constData(), &info) != 0) return figures;
    figures.ok = true;
    // f_frsize is the unit of the block counts here (f_bsize is only the preferred I/O size).
    const auto unit = static_cast<qint64>(info.f_frsize ? info.f_frsize : info.f_bsize);
    figures.free = static_cast<qint64>(info.f_bavail) * unit;
    figures.total = static_cast<qint64>(info.f_blocks) * unit;
    // No purgeable space on this system, so no separate important-usage figure.
    return figures;
}
} // namespace Platform
