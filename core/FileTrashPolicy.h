#pragma once

#include "base/Error.h"

#include <QString>

#include <functional>
#include <optional>

// Which large personal files may be shown and moved to the Trash: ordinary documents, media,
// archives and disk images inside the six personal folders, outside hidden, app-managed, build
// and project folders and outside packages. No mutable state; callable from any thread.
namespace FileTrashPolicy {
inline const QString outsideHomeReason =
    QStringLiteral("System and shared files are protected. Manage this file in its owning app.");
inline const QString notOrdinaryReason =
    QStringLiteral("Only recognized personal documents, media, archives and disk images are "
                   "shown. Technical or unknown files are protected.");
inline const QString protectedFolderReason =
    QStringLiteral("App-managed folders, projects and package contents are protected.");
inline const QString notOwnRegularFileText =
    QStringLiteral("Only regular files owned by you can be moved to Trash.");

// Codes of ErrorDomain::trash.
inline constexpr int protectedCode = 10;
inline constexpr int notOwnRegularFileCode = 11;

// Whether a folder may be entered or may hold movable files. Never fails.
bool directoryAllowed(const QString& path, const QString& home);
// The same rule for a folder a walker has reached without following links, below a home that
// is already resolved: `path` is the folder's exact path and `folderFd` an open descriptor of it,
// so nothing is resolved or looked up by path again.
bool directoryAllowedAt(const QString& path, const QString& resolvedHome, int folderFd);

// Nothing when the file may be shown and moved, else the reason it is protected.
std::optional<QString> restriction(const QString& path, const QString& home);

// Moves one item to the Trash and returns its new location.
using TrashMover = std::function<Result<QString>(const QString& path)>;

// Checks the rules again and the file itself (a regular file of this user with no execute bit,
// a symbolic link counting as itself), then moves it. Nothing is moved when a check fails.
Result<void> trash(const QString& path, const QString& home, const TrashMover& mover);
// The same for the user's home folder and the system's Trash.
Result<void> trash(const QString& path);
} // namespace FileTrashPolicy
