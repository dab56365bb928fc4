#pragma once

#include "platform/ActivationPolicy.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Installed applications and the running ones among the user's processes. Here an application
// is an installed desktop entry; a process whose executable is the entry's program belongs to
// it.
namespace Platform {

struct InstalledApplication {
    QString path;          // the entry's file: the application's location
    QString identifier;    // the desktop-file id without ".desktop" (kde/kate.desktop: kde-kate)
    QString name;          // the entry's display name; its file name without ".desktop" if none
    QString program;       // the resolved, canonical path of the program it starts; empty if none
    bool hidden = false;   // the entry asks not to be shown in menus
    QString icon;          // the entry's icon: a theme icon name or an absolute file; empty if none
    QStringList mimeTypes; // what it opens, such as "inode/directory" or "x-scheme-handler/trash"

    bool operator==(const InstalledApplication&) const = default;
};

// The keys of one group of a key file (a desktop entry's "Desktop Entry", a unit's "Service"),
// raw and trimmed; the first occurrence of a key counts.
QHash<QString, QString> keyFileGroup(const QByteArray& content, const QString& group);
// A desktop entry's string value with its escapes (\s, \n, \\, ...) replaced.
QString desktopEntryValue(const QString& value);
// The program word of an Exec value: its first argument, unescaped and unquoted.
QString execProgram(const QString& exec);
// Where the system finds a program: an absolute path as written; a bare name in the first
// absolute folder of `searchPath` that holds an executable file of that name. Empty when there
// is none or the path is relative.
QString findProgram(const QString& program, const QStringList& searchPath);
// The session's PATH, or the usual folders when it is empty.
QStringList sessionSearchPath();

// The folders where desktop entries are installed, most important first: the user's data
// folder, then the system's data folders, each with "/applications".
QStringList applicationFolders();

// The desktop entry in `content`, or nothing when it is not an application or is marked as
// removed. `searchPath`
// resolves a program given by name only; the program is made canonical so it compares equal to
// the executable path the kernel reports.
std::optional<InstalledApplication> parseDesktopEntry(const QByteArray& content,
                                                      const QString& path,
                                                      const QString& identifier,
                                                      const QStringList& searchPath);

// Every application in `folders` (searched below each folder) that asks to be shown: an entry
// marked NoDisplay is a helper or a part of the desktop, not an application of the user's, and is
// left out. An id found in an earlier folder hides the same id in later ones, also when that
// entry is left out; sorted by folder, then id.
QList<InstalledApplication> installedApplications(const QStringList& folders,
                                                  const QStringList& searchPath);
QList<InstalledApplication> installedApplications(); // this user's folders and PATH

// Whether one of the applications opens addresses of `scheme` ("trash" for "trash:///").
bool handlesScheme(const QList<InstalledApplication>& applications, const QString& scheme);

// Finds the application an executable belongs to. When several entries start one program, a
// shown entry wins over a hidden one, then the earlier entry.
class ApplicationIndex {
public:
    ApplicationIndex() = default;
    explicit ApplicationIndex(QList<InstalledApplication> applications);

    const InstalledApplication* forExecutable(const QString& executable) const;
    const QList<InstalledApplication>& applications() const { return applications_; }

private:
    QList<InstalledApplication> applications_;
    QHash<QString, qsizetype> byProgram_;
};

struct RunningApplication {
    QString bundlePath;                                  // the entry's path
    std::optional<QString> bundleIdentifier;             // the desktop-file id
    ActivationPolicy policy = ActivationPolicy::regular; // accessory for entries hidden in menus
    qint32 pid = 0;                                      // its first process
    QList<qint32> pids;                                  // all its processes, ascending
    QString program;                                     // the executable its processes run
    QString icon;                                        // the entry's icon, as it gives it

    bool operator==(const RunningApplication&) const = default;
};

struct ProcessImage {
    qint32 pid = 0;
    QString executable;
};

// The applications with at least one process among `processes` (the user's own), in the
// index's order.
QList<RunningApplication> runningApplications(const ApplicationIndex& index,
                                              const QList<ProcessImage>& processes);

// The application as it runs now: only those of its processes that still run its program
// under this user; nothing once none is left.
std::optional<RunningApplication> stillRunning(const RunningApplication& application);

// The executable this process runs, as the kernel reports it; empty when it cannot be read.
QString ownExecutable();

// Asks every process of the application to end (SIGTERM), or ends it at once (SIGKILL). A
// signal goes only to a process that still runs the application's program under this user and
// never to this process. True when at least one process was signalled.
bool quitApplication(const RunningApplication& application, bool force);

} // namespace Platform
