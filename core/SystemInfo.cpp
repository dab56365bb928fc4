#include "core/SystemInfo.h"

#include "base/Error.h"
#include "platform/Home.h"
#include "platform/Processes.h"
#include "platform/Volume.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace SystemInfo {
namespace {
using SteadyClock = std::chrono::steady_clock;

// After SIGTERM a command gets this long to exit before its whole process group is killed.
constexpr auto terminateGrace = std::chrono::milliseconds(1500);
// Once the command has ended, output still in the pipe is read for at most this long, so a
// helper that inherited the pipe cannot hold the caller.
constexpr auto drainLimit = std::chrono::milliseconds(1000);

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

// Reads what the pipe holds right now. Returns false once the writing ends are all closed.
bool readAvailable(int fd, QByteArray& buffer) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            // A chunk is kept whole while the buffer is under the cap, else dropped.
            if (buffer.size() < outputCap) buffer.append(chunk, got);
            continue;
        }
        if (got == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Waits up to `wait` for output, reading whatever arrives; false once the pipe is at its end.
bool pump(int fd, bool open, QByteArray& buffer, std::chrono::milliseconds wait) {
    if (!open) {
        if (wait.count() > 0) ::usleep(static_cast<useconds_t>(wait.count() * 1000));
        return false;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<qint64>(0, wait.count())));
    if (ready > 0) return readAvailable(fd, buffer);
    return true;
}

std::optional<int> reap(pid_t pid, bool block) {
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (got == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return WTERMSIG(status);
            return status;
        }
        if (got == 0) return std::nullopt;
        if (errno == EINTR) continue;
        return -1; // not our child any more; treat as ended
    }
}

std::chrono::milliseconds until(SteadyClock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
}

QString fileName(QString line) {
    while (line.size() > 1 && line.endsWith(QLatin1Char('/')))
        line.chop(1);
    const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? line.mid(slash + 1) : line;
}

QStringList splitPath(const QString& path) {
    return path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
} // namespace

DiskStatus diskAt(const QString& path) {
    const Platform::VolumeFigures figures = Platform::volumeFigures(path);
    DiskStatus status;
    status.free = figures.ok ? figures.free : 0;
    status.total = figures.ok ? figures.total : 0;
    status.available = figures.importantAvailable
                           ? std::max(*figures.importantAvailable, status.free)
                           : status.free;
    return status;
}

DiskStatus disk() {
    return diskAt(Platform::homePath());
}

CommandResult run(const QString& executable, const QStringList& arguments, double timeout,
                  const std::optional<Environment>& environment) {
    return runIn(Platform::homePath(), executable, arguments, timeout, environment);
}

CommandResult runIn(const QString& workingFolder, const QString& executable,
                    const QStringList& arguments, double timeout,
                    const std::optional<Environment>& environment) {
    const auto launchFailure = [&](int code) {
        return CommandResult{-1,
                             QStringLiteral("Could not launch %1: %2.")
                                 .arg(executable, posixErrorFor(code).description),
                             false};
    };
    if (!executable.startsWith(QLatin1Char('/'))) return launchFailure(ENOENT);

    Pipe pipe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return launchFailure(errno);
    pipe.read = ends[0];
    pipe.write = ends[1];

    const QByteArray exe = QFile::encodeName(executable);
    const QByteArray folder = QFile::encodeName(workingFolder);
    std::vector<QByteArray> argStore{exe};
    for (const QString& argument : arguments)
        argStore.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    if (environment) {
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            envStore.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
        for (QByteArray& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out can end the command together with its helpers.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, exe.constData(), &actions, &attributes, argv.data(),
                                      environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe.write);
    pipe.write = -1;
    if (spawned != 0) return launchFailure(spawned);

    ::fcntl(pipe.read, F_SETFL, ::fcntl(pipe.read, F_GETFL) | O_NONBLOCK);
    QByteArray buffer;
    bool open = true;
    const auto poll = std::chrono::milliseconds(static_cast<int>(pollInterval * 1000));
    const auto deadline =
        SteadyClock::now() +
        std::chrono::milliseconds(static_cast<qint64>(std::max(0.0, timeout) * 1000.0));

    std::optional<int> status;
    for (;;) {
        status = reap(pid, false);
        if (status) break;
        const auto left = until(deadline);
        if (left.count() <= 0) break;
        open = pump(pipe.read, open, buffer, std::min(left, poll));
    }

    const bool timedOut = !status.has_value();
    if (timedOut) {
        ::kill(-pid, SIGTERM);
        const auto graceEnd = SteadyClock::now() + terminateGrace;
        while (!(status = reap(pid, false)) && until(graceEnd).count() > 0)
            open = pump(pipe.read, open, buffer, std::min(until(graceEnd), poll));
        // Whatever is left of the group, including helpers that outlived the command, is killed.
        ::kill(-pid, SIGKILL);
        if (!status) status = reap(pid, true);
    }

    const auto drainEnd = SteadyClock::now() + drainLimit;
    while (open) {
        const auto left = until(drainEnd);
        open = readAvailable(pipe.read, buffer);
        if (!open || left.count() <= 0) break;
        open = pump(pipe.read, open, buffer, std::min(left, poll));
    }

    return CommandResult{status.value_or(-1), QString::fromUtf8(buffer), timedOut};
}

std::optional<QStringList> processes() {
    return Platform::runningExecutables();
}

std::optional<QString> blocked(const QStringList& names,
                               const std::optional<QStringList>& processes) {
    if (!processes) return QStringLiteral("Process check unavailable; skipped");
    QStringList matched;
    for (const QString& line : *processes) {
        const QString name = fileName(line).toLower();
        const bool matches = std::any_of(names.cbegin(), names.cend(), [&](const QString& n) {
            return name == n || name.startsWith(n + QLatin1Char(' '));
        });
        if (matches) matched.append(fileName(line));
    }
    if (matched.isEmpty()) return std::nullopt;
    matched.removeDuplicates();
    std::sort(matched.begin(), matched.end());
    return QStringLiteral("In use: ") + matched.mid(0, 3).join(QStringLiteral(", ")) +
           QStringLiteral(". Quit these apps and scan again.");
}

Environment toolEnvironment(const QString& home, const Environment& processEnvironment) {
    Environment environment = processEnvironment;
    QStringList search{QStringLiteral("/opt/homebrew/bin"),
                       QStringLiteral("/usr/local/bin"),
                       home + QStringLiteral("/Library/pnpm"),
                       home + QStringLiteral("/.local/share/pnpm"),
                       home + QStringLiteral("/.volta/bin"),
                       home + QStringLiteral("/.local/bin"),
                       QStringLiteral("/usr/bin"),
                       QStringLiteral("/bin"),
                       QStringLiteral("/usr/sbin"),
                       QStringLiteral("/sbin")};
    search += splitPath(processEnvironment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("PATH"), search.join(QLatin1Char(':')));
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

Environment toolEnvironment() {
    Environment base;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        base.insert(key, system.value(key));
    return toolEnvironment(Platform::homePath(), base);
}

std::optional<QString> findTool(const QString& name, const Environment& environment,
                                const QString& home) {
    for (const QString& folder : splitPath(environment.value(QStringLiteral("PATH")))) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    const QString versions = home + QStringLiteral("/.nvm/versions/node");
    const QDir dir(versions);
    if (!dir.exists()) return std::nullopt;
    QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(entries.begin(), entries.end(), std::greater<>());
    for (const QString& entry : entries) {
        const QString candidate =
            versions + QLatin1Char('/') + entry + QStringLiteral("/bin/") + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<QString> findTool(const QString& name) {
    return findTool(name, toolEnvironment(), Platform::homePath());
}

CommandRunner defaultRunner() {
    return [](const QString& executable, const QStringList& arguments, double timeout,
              const std::optional<Environment>& environment) {
        return run(executable, arguments, timeout, environment);
    };
}

ProcessLister defaultLister() {
    return [] { return processes(); };
}
} // namespace SystemInfo
