#pragma once

#include <QIcon>
#include <QString>

// The icons the desktop shows for files and applications, from the icon theme.
namespace FileIcons {
// The theme's icon for the file's type, or for the kind of file it is; null when the theme has
// neither. The type comes from the name alone, so the file is never opened.
QIcon themeIcon(const QString& path);
// The same, falling back to the drawing of the file's kind (a document, an image, a film, music,
// an archive), in the brand's deep colour, where the theme has nothing.
QIcon forFile(const QString& path);
// The symbol that stands for the file's kind.
QString kindSymbol(const QString& path);
// An application's icon as its desktop entry names it: an absolute file, or a name in the icon
// theme. Null when the file cannot be read or the theme has no such icon.
QIcon forApplication(const QString& icon);
} // namespace FileIcons
