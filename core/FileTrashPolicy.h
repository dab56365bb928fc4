#pragma once

#include "base/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace SafeFS {
class FolderNames;
}

// Which large personal files may be shown and moved to the Trash: ordinary documents, media,
// archives and disk images inside the user's personal folders, outside hidden, app-managed, build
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
inline const QString changedText =
    QStringLiteral("This file changed or moved since the scan, so it was not moved. Scan again "
                   "to see what is there now.");

// Codes of ErrorDomain::trash.
inline constexpr int protectedCode = 10;
inline constexpr int notOwnRegularFileCode = 11;
inline constexpr int changedCode = 12;

// The home folder and its personal folders, as the rules read them.
struct Rules {
    QString home;                          // links resolved, no trailing separator
    QStringList personalFolders;           // home-relative, as the user's folder settings name them
    QList<QStringList> personalComponents; // the same, split into names

    // `home` resolved, with the personal folders of the user's folder settings found there.
    static Rules forHome(const QString& home);
    // `home` resolved, with these personal folders.
    static Rules with(const QString& home, const QStringList& personalFolders);
};

// What the rules say of one folder. It follows from its parent's verdict, its own name and,
// inside a personal folder, whether it holds a project, so a walk keeps it as it descends and a
// file costs the same at any depth. The innermost personal folder around a folder decides: the
// rules apply to it and to every folder below it, the personal folder's own name excepted.
class FolderVerdict {
public:
    // The home folder: nothing in it is shown; the personal folders lie below.
    static FolderVerdict home(const Rules& rules);
    // A folder outside home: nothing in it is shown and nothing below is entered.
    static FolderVerdict outside();

    // The subfolder `name`, from its name alone; while needsEntries(), its entries decide the rest.
    FolderVerdict child(const Rules& rules, const QString& name) const;
    bool needsEntries() const { return pending_; }
    FolderVerdict withEntries(bool holdsProject) const;

    // Whether a walk enters it: its files may be shown, or a personal folder lies below it.
    bool entered() const { return (inside_ && !protected_) || towards_ != 0; }
    // Whether it may hold files that are shown (its entries checked).
    bool allowed() const { return inside_ && !protected_ && !pending_; }
    // Why a file of this name in this folder is protected; nothing when it may be shown and moved.
    std::optional<QString> restriction(QStringView name) const;

private:
    bool outside_ = false;
    bool inside_ = false;    // a personal folder or inside one
    bool hidden_ = false;    // a hidden folder lies between the personal folder and here
    bool protected_ = false; // so does a blocked, package or project folder
    bool pending_ = false;   // the entries are still to be checked
    quint32 towards_ = 0;    // bit i: personal folder i lies further below
    int depth_ = 0;          // names below home
};

// Whether an open folder whose names were read holds a project: a marker that exists (links
// followed) or a project file among the names. When the names could not all be read, the markers
// are looked up by name as well, so a folder that may be searched but not listed still shows them.
bool holdsProject(int folderFd, const SafeFS::FolderNames& names, bool complete);

// Whether a folder may be entered or may hold movable files: the rules on its path, links
// resolved, and its own entries. Never fails.
bool directoryAllowed(const QString& path, const QString& home);
bool directoryAllowed(const QString& path, const Rules& rules);

// Nothing when the file may be shown and moved, else the reason it is protected. Every folder
// from the file's own up to its personal folder is checked.
std::optional<QString> restriction(const QString& path, const QString& home);
std::optional<QString> restriction(const QString& path, const Rules& rules);

// The verdict of a folder given by path, links resolved, with every folder above it checked and
// its own entries left to the caller (needsEntries()): the walk reads them anyway.
FolderVerdict verdictOf(const QString& folder, const Rules& rules);

// A file as the scan listed it.
struct ListedFile {
    QString path; // exact: home, then "/" and each name down to the file
    quint64 device = 0;
    quint64 inode = 0;
};

// Moves a listed file to the home folder's Trash. Its folder is opened from home one name at a
// time, never through a link and never onto another volume, the rules are checked on the way,
// and the file must still be the one listed (device and inode), a regular file of this user with
// no execute bit. Nothing moves when a check fails. Returns where the file went.
Result<QString> trash(const ListedFile& file, const Rules& rules);
} // namespace FileTrashPolicy
