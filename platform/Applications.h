#pragma once

#include "platform/ActivationPolicy.h"
#include "platform/ProcessSamples.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Installed applications and the running ones among the user's processes. Here an application
// is an installed desktop entry, and a process belongs to it only when the system says so (see
// ApplicationIndex::owner).
namespace Platform {

struct InstalledApplication {
    QString path;          // the entry's file: the application's location
    QString identifier;    // the desktop-file id without ".desktop" (kde/kate.desktop: kde-kate)
    QString name;          // the entry's display name; its file name without ".desktop" if none
    QString program;       // the resolved, canonical path of the program it starts; empty if none
    bool hidden = false;   // the entry asks not to be shown in menus
    QString icon;          // the entry's icon: a theme icon name or an absolute file; empty if none
    QStringList mimeTypes; // what it opens, such as "inode/directory" or "x-scheme-handler/trash"
    // When the program is a shell or an interpreter (`isInterpreter`): the first argument after
    // it that is no option (the script, module or command it runs). Empty otherwise, and when
    // that argument is only known at launch (a field code such as %f).
    QString script;

    bool operator==(const InstalledApplication&) const = default;
};

// A desktop entry's string value with its escapes (\s, \n, \\, ...) replaced.
QString desktopEntryValue(const QString& value);
// The arguments of an Exec value, unescaped and unquoted: split at blanks, a part in double
// quotes keeping its blanks and taking \" \` \$ \\ as escapes.
QStringList execArguments(const QString& exec);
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

// A desktop id as the service manager writes it in a unit name: "/" as "-", and every byte other
// than ASCII letters, digits, ":", "_" and "." (a leading "." too) as "\xNN" ("-" is "\x2d").
QString unitEscaped(const QString& identifier);
// The desktop id, as escaped, that an application unit names: desktops that start applications
// through the user's service manager put each in "app-[<launcher>-]<id>-<n>.scope" or
// "app-[<launcher>-]<id>[@<n>].service". Nothing for any other unit.
std::optional<QString> unitApplication(const QString& unit);

// One process as the application rules see it.
struct ProcessImage {
    qint32 pid = 0;
    QString executable; // as the kernel reports it
    ProcessOrigin origin;
};

// Finds the application a process belongs to.
class ApplicationIndex {
public:
    ApplicationIndex() = default;
    explicit ApplicationIndex(QList<InstalledApplication> applications);

    // The application the system says the process belongs to, in this order: its control group
    // is the application's unit; its environment names the application's entry as launched,
    // with the launched process being the process or one of its ancestors (`lineage`, the
    // process first); its executable is the application's program and that program is no
    // shell or interpreter, or is one and the process's first operand is the entry's script.
    // A shell or interpreter alone never makes a process an application's. When several entries
    // start one program, a shown entry wins over a hidden one, then the earlier entry.
    const InstalledApplication* owner(const QString& executable, const ProcessOrigin& origin,
                                      const QList<qint32>& lineage) const;
    // The owner of each process, in order (nullptr for none); each one's ancestors are found
    // among the others.
    QList<const InstalledApplication*> owners(const QList<ProcessImage>& processes) const;

    const QList<InstalledApplication>& applications() const { return applications_; }

private:
    QList<InstalledApplication> applications_;
    QHash<QString, qsizetype> byUnit_;    // escaped desktop id
    QHash<QString, qsizetype> byEntry_;   // the entry's path
    QHash<QString, qsizetype> byProgram_; // a program that is no interpreter
    QHash<QString, qsizetype> byScript_;  // an interpreter and its script, NUL between
};

struct RunningApplication {
    QString bundlePath;                                  // the entry's path
    std::optional<QString> bundleIdentifier;             // the desktop-file id
    ActivationPolicy policy = ActivationPolicy::regular; // accessory for entries hidden in menus
    qint32 pid = 0;                                      // its first process
    QList<qint32> pids;                                  // all its processes, ascending
    QString program;                                     // the program its entry starts
    QString icon;                                        // the entry's icon, as it gives it

    bool operator==(const RunningApplication&) const = default;
};

// The applications with at least one process among `processes` (the user's own), in the
// index's order.
QList<RunningApplication> runningApplications(const ApplicationIndex& index,
                                              const QList<ProcessImage>& processes);

// The application as it runs now: only those of its processes that are still this user's and
// that the index still gives to it; nothing once none is left.
std::optional<RunningApplication> stillRunning(const RunningApplication& application,
                                               const ApplicationIndex& index);

// The executable this process runs, as the kernel reports it; empty when it cannot be read.
QString ownExecutable();

// Asks every process of the application to end (SIGTERM), or ends it at once (SIGKILL). A
// signal goes, through a descriptor that pins the process, only to a process that is still this
// user's, that the index still gives to the application and whose executable `spared` does not
// protect; never to this process. True when at least one process was signalled.
bool quitApplication(const RunningApplication& application, bool force,
                     const ApplicationIndex& index,
                     const std::function<bool(const QString& executable)>& spared = {});

} // namespace Platform
