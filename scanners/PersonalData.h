#pragma once

#include "base/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One local backup of a mobile device; `folder` is its identity.
struct DeviceBackup {
    QString folder;     // absolute path of the backup folder
    QString deviceName; // "Unknown device" when the backup does not name it
    QString product;    // product type and system version, e.g. "iPhone15,2 • iOS 17.4"
    std::optional<QDateTime> lastBackup;
    qint64 bytes = 0;

    bool operator==(const DeviceBackup&) const = default;
};

size_t qHash(const DeviceBackup& backup, size_t seed = 0);

// Moves one absolute path to the Trash; fails with the file manager's own error.
using TrashMover = std::function<Result<void>(const QString& absolutePath)>;

namespace PersonalData {
// Home-relative folder that holds one folder per device backup.
inline const QString backupRoot = QStringLiteral("Library/Application Support/MobileSync/Backup");

// The device backups below `home`, largest first. Never fails: what cannot be read is left out
// or described with fallback texts. Blocks while it measures.
QList<DeviceBackup> deviceBackups(const QString& home);

// Moves the backup folder to the Trash after confirming it is a folder directly inside the
// backup root, reached without following a symbolic link. Changes nothing when a check fails.
// Without a mover it moves the folder from the checked backup root into the home's Trash, and
// only that folder; a mover (tests) is given its path instead.
Result<void> trash(const DeviceBackup& backup, const QString& home, const TrashMover& mover = {});
} // namespace PersonalData
