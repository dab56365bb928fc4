#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Free, available and total bytes of the volume that holds the home folder.
struct DiskStatus {
    qint64 free = 0;
    qint64 available = 0;
    qint64 total = 0;
    bool operator==(const DiskStatus&) const = default;
};

// The outcome of one external command.
struct CommandResult {
    int status = 0; // -1 when the executable could not be launched
    QString output; // standard output and error, in arrival order
    bool timedOut = false;

    bool failed() const { return status != 0 || timedOut; }
};

using Environment = QMap<QString, QString>;

// How flows run their external commands; production passes SystemInfo::run, tests a script.
using CommandRunner =
    std::function<CommandResult(const QString& executable, const QStringList& arguments,
                                double timeout, const std::optional<Environment>& environment)>;
// How flows list the running processes; production passes SystemInfo::processes.
using ProcessLister = std::function<std::optional<QStringList>()>;

namespace SystemInfo {
inline constexpr qsizetype outputCap = 4'000'000;
inline constexpr double pollInterval = 0.05;

DiskStatus disk();
DiskStatus diskAt(const QString& path);

// Runs an absolute executable with an argument list (never a shell), the home folder as working
// folder, standard input from the null device and the environment replaced only when given; the
// command's environment also holds its own mark (VELTRY_COMMAND), by which every process it starts
// is found wherever it moves. The time-out bounds the whole call, however much the command
// writes: past it the command and everything it started are terminated, then killed, and the
// result says it timed out. A command that ends in time takes every helper it started with it,
// also one that left its process group or session, so none stays behind running. Nothing that
// the command did not start is ever signalled.
CommandResult run(const QString& executable, const QStringList& arguments, double timeout,
                  const std::optional<Environment>& environment = std::nullopt);
CommandResult runIn(const QString& workingFolder, const QString& executable,
                    const QStringList& arguments, double timeout,
                    const std::optional<Environment>& environment = std::nullopt);
// For the end of the process: from now on every command that runs, or starts later, is ended at
// once as at its time-out, so no tool holds the quit for the rest of its time, and quitRequested()
// is true, so long removals stop between two entries. There is no way back. Safe from any thread.
void endCommands();
// Whether the end of the process has begun (endCommands() was called).
bool quitRequested();

std::optional<QStringList> processes();

// Nothing when none of the lower-case names runs; else the text that blocks the action.
std::optional<QString> blocked(const QStringList& names,
                               const std::optional<QStringList>& processes);

Environment toolEnvironment();
Environment toolEnvironment(const QString& home, const Environment& processEnvironment);

std::optional<QString> findTool(const QString& name);
std::optional<QString> findTool(const QString& name, const Environment& toolEnvironment,
                                const QString& home);

// The runner and lister that production code passes to the flows.
CommandRunner defaultRunner();
ProcessLister defaultLister();
} // namespace SystemInfo
