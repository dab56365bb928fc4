#include "platform/Home.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace Platform {
QString homePath() {
    static const QString home = [] {
        QString path = qEnvironmentVariable("HOME");
        if (path.isEmpty()) {
            if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
                path = QString::fromLocal8Bit(entry->pw_dir);
        }
        // The walker opens home with no-follow, so a home reached through a link is resolved here.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty()) path = resolved;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    }();
    return home;
}

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Veltry");
}
} // namespace Platform
