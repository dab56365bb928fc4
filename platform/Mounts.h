#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Platform {
// One mounted file system: what is mounted (a device, a server share, a pseudo file system's
// name) and the folder it is mounted on.
struct MountedFileSystem {
    QString source;
    QString mountPoint;
    bool operator==(const MountedFileSystem&) const = default;
};

// The mounted file systems as the kernel lists them for this process, in its order; nothing when
// the table cannot be read.
std::optional<QList<MountedFileSystem>> mountedFileSystems();

// Reads a mount table in the kernel's text form (fields separated by blanks, with blanks, tabs,
// line feeds, backslashes and other special bytes written as three-digit octal escapes). Names are
// decoded as UTF-8 with invalid sequences replaced.
QList<MountedFileSystem> parseMountTable(const QByteArray& table);
} // namespace Platform
