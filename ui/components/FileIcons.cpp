/*
 * Picks icons for files and applications, with the desktop's icon theme as the main source. For a
 * file, the MIME type found from its name leads first to a theme icon and, failing that, to a
 * drawn symbol for its kind. Applications have no such fallback, so callers must be ready for a
 * null icon.
 */
#include "ui/components/FileIcons.h"

#include "ui/components/Brand.h"
#include "ui/components/Symbols.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace FileIcons {
namespace {
QMimeType typeOf(const QString& path) {
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
}
} // namespace

QIcon themeIcon(const QString& path) {
    const QMimeType type = typeOf(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

QIcon forFile(const QString& path) {
    const QIcon icon = themeIcon(path);
    return icon.isNull() ? Symbols::icon(kindSymbol(path), Brand::brandDeep()) : icon;
}

// The media prefixes are tested first, then archives, then documents. A ".txt" file is text/plain
// and gives "doc.text"; a type that matches no test ends as "doc".
QString kindSymbol(const QString& path) {
    const QMimeType type = typeOf(path);
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/"))) return QStringLiteral("photo");
    if (name.startsWith(QLatin1String("video/"))) return QStringLiteral("film");
    if (name.startsWith(QLatin1String("audio/"))) return QStringLiteral("music.note");
    const QString generic = type.genericIconName();
    if (generic == QLatin1String("package-x-generic")) return QStringLiteral("doc.zipper");
    if (generic == QLatin1String("x-office-document") || name.startsWith(QLatin1String("text/")) ||
        name == QLatin1String("application/pdf"))
        return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

QIcon forApplication(const QString& icon) {
    if (icon.isEmpty()) return {};
    // Only a leading slash marks a file; other values are looked up as theme names.
    if (icon.startsWith(QLatin1Char('/'))) {
        if (!QFileInfo(icon).isFile()) return {};
        QIcon fromFile(icon);
        // An unreadable image gives an icon with no sizes at all.
        return fromFile.availableSizes().isEmpty() && fromFile.pixmap(24).isNull() ? QIcon()
                                                                                   : fromFile;
    }
    return QIcon::fromTheme(icon);
}
} // namespace FileIcons
