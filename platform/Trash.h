#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Platform {
// Refusals of moveToTrashAt.
inline const QString trashDomain = QStringLiteral("Veltry.Trash");
inline constexpr int notTheEntryCode = 1; // the entry was not the one expected
inline constexpr int trashFolderCode = 2; // the Trash's folders cannot be opened or made
inline constexpr int otherVolumeCode = 3; // the entry lies on another volume than the Trash

struct EntryIdentity {
    quint64 device = 0;
    quint64 inode = 0;
};

// Moves the entry `name` of the open folder `folderFd` (a path-only descriptor will do) into
// the Trash of `home` (<home>/.local/share/Trash), as the freedesktop Trash rules ask: an
// information file "<name>.trashinfo" is created in its info/ folder first, which claims the
// name, holding `originalPath` (the entry's absolute path) and `deleted`; then the entry is
// renamed into files/ under that name, never over an existing one. The Trash's folders are
// opened from home without following links and made where missing. The entry that arrives must
// be `expected`, else it is put back and the move fails with notTheEntryCode. Returns where it
// now lies.
Result<QString> moveToTrashAt(int folderFd, const QByteArray& name, const QString& originalPath,
                              const QString& home, EntryIdentity expected,
                              const QDateTime& deleted);

// The home folder's Trash, relative to home.
inline const QString trashFolderInHome = QStringLiteral(".local/share/Trash");
// The home folder's Trash: "<home>/.local/share/Trash".
QString trashFolder();
} // namespace Platform
