#include "platform/Processes.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

namespace Platform {
std::optional<QStringList> runningExecutables() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    QStringList lines;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        bool numeric = *name != '\0';
        for (const char* c = name; *c; ++c)
            numeric = numeric && *c >= '0' && *c <= '9';
        if (!numeric) continue;
        const QByteArray base = QByteArray("/proc/") + name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink((base + "/exe").constData(), target, sizeof target - 1);
        QString line;
        if (length > 0) {
            line = QString::fromUtf8(target, length);
            // A replaced executable reads as "<path> (deleted)"; its name is still the path.
            if (line.endsWith(QLatin1String(" (deleted)"))) line.chop(10);
        } else {
            // Kernel threads and other users' processes: fall back to the short name.
            QFile comm(QString::fromLatin1(base + "/comm"));
            if (!comm.open(QIODevice::ReadOnly)) continue; // the process has ended
            line = QString::fromUtf8(comm.readAll()).trimmed();
        }
        if (!line.isEmpty()) lines.append(line.toLower());
    }
    ::closedir(proc);
    return lines;
}
} // namespace Platform
