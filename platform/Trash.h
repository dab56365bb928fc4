#pragma once

#include "base/Error.h"

#include <QString>

namespace Platform {
// Moves one item to the user's Trash following the freedesktop Trash rules; returns where it
// now lies. A failure carries the file layer's own description.
Result<QString> moveToTrash(const QString& path);

// The home folder's Trash, relative to home.
inline const QString trashFolderInHome = QStringLiteral(".local/share/Trash");
// The home folder's Trash: "<home>/.local/share/Trash".
QString trashFolder();
} // namespace Platform
