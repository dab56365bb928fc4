#include "ui/components/Formats.h"

namespace Formats {
QString tildePath(const QString& path, const QString& home) {
    QString base = home;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Without a home folder below the root there is nothing to abbreviate.
    if (base.isEmpty() || base == QLatin1String("/")) return path;
    if (path == base) return QStringLiteral("~");
    if (path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'))
        return QLatin1Char('~') + path.mid(base.size());
    return path;
}

QString homeRelativePath(const QString& relative) {
    return QStringLiteral("~/") + relative;
}
} // namespace Formats
