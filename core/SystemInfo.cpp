#include "core/SystemInfo.h"

#include "base/Error.h"
#include "platform/CommandProcesses.h"
#include "platform/Home.h"
#include "platform/Processes.h"
#include "platform/Volume.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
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

// After SIGTERM what is left of a command gets this long to end before it is killed.
constexpr auto terminateGrace = std::chrono::milliseconds(1500);
// Killed processes are looked for again until none is left, or for this long at the most: a
// helper that keeps starting others is followed down, but cannot hold the caller.
constexpr auto killLimit = std::chrono::milliseconds(1000);
// How often the kill looks again.
constexpr auto killInterval = std::chrono::milliseconds(10);

// The environment variable that marks what one command started.
constexpr char markName[] = "VELTRY_COMMAND";
// Once the command has ended, output still in the pipe is read for at most this long, so a
// helper that escaped the process group with the pipe cannot hold the caller.
constexpr auto drainLimit = std::chrono::milliseconds(1000);

std::atomic<bool> ending{false};

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

// The output pipe of one command: what it holds is read until it runs dry, reaches its end or
// `until` passes, whichever comes first, so writers that keep it full cannot hold the caller.
class OutputReader {
public:
    explicit OutputReader(int fd) : fd_(fd) {}

    bool atEnd() const { return !open_; }
    QByteArray take() { return std::move(buffer_); }

    // Waits up to `until` for output and reads what arrives.
    void pump(SteadyClock::time_point until) {
        const auto wait = std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now())
                   .count());
        if (!open_) {
            if (wait > 0) ::usleep(static_cast<useconds_t>(wait * 1000));
            return;
        }
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(wait)) > 0) readAvailable(until);
    }

    void readAvailable(SteadyClock::time_point until) {
        char chunk[65536];
        while (open_) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                // A chunk is kept whole while the buffer is under the cap, else dropped.
                if (buffer_.size() < outputCap) buffer_.append(chunk, got);
                if (SteadyClock::now() >= until) return;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            open_ = false; // every writing end is closed, or the pipe failed
        }
    }

private:
    int fd_;
    bool open_ = true;
    QByteArray buffer_;
};

// Whether the command has ended, without reaping it: while it is not reaped, its process id
// (and so its group's id) cannot be given to another process.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return true; // not our child any more
    }
}

// A mark no other command of any run shares: this process, a count and a random part.
QByteArray newMark() {
    static std::atomic<quint64> count{0};
    return QByteArray(markName) + '=' + QByteArray::number(::getpid()) + '-' +
           QByteArray::number(++count) + '-' +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

bool isMark(const QByteArray& entry) {
    return entry.startsWith(QByteArray(markName) + '=');
}

int reap(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, 0);
        if (got == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return WTERMSIG(status);
            return status;
        }
        if (errno != EINTR) return -1; // not our child any more
    }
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

    // The command starts with the given environment, or this process's, plus its own mark,
    // which every process it starts inherits wherever it moves, so all of them can be found
    // and ended with it.
    QByteArray mark = newMark();
    std::vector<QByteArray> envStore;
    if (environment) {
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            envStore.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    } else {
        for (char** e = environ; e && *e; ++e)
            envStore.emplace_back(*e);
    }
    std::erase_if(envStore, isMark);
    envStore.push_back(mark);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so the command can be ended together with its helpers.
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
                                      envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe.write);
    pipe.write = -1;
    if (spawned != 0) return launchFailure(spawned);

    ::fcntl(pipe.read, F_SETFL, ::fcntl(pipe.read, F_GETFL) | O_NONBLOCK);
    OutputReader output(pipe.read);
    const auto poll = std::chrono::milliseconds(static_cast<int>(pollInterval * 1000));
    const auto deadline =
        SteadyClock::now() +
        std::chrono::milliseconds(static_cast<qint64>(std::max(0.0, timeout) * 1000.0));

    bool ended = false;
    for (;;) {
        ended = hasEnded(pid);
        if (ended || SteadyClock::now() >= deadline || ending) break;
        output.pump(std::min(deadline, SteadyClock::now() + poll));
    }

    // Whatever the command started is ended with it: the command itself when it ran out of
    // time, and any helper that still runs after it, wherever it moved. Terminated, given a
    // moment, then killed. The command stays unreaped till then, so its process id cannot pass
    // to another process meanwhile.
    const bool timedOut = !ended;
    Platform::CommandProcesses started(pid, mark);
    if (timedOut || started.signal(0) > 0) {
        started.signal(SIGTERM);
        const auto graceEnd = SteadyClock::now() + terminateGrace;
        while (SteadyClock::now() < graceEnd) {
            output.pump(std::min(graceEnd, SteadyClock::now() + poll));
            // Helpers started meanwhile are terminated too.
            if (started.signal(SIGTERM) == 0) break;
        }
        const auto killEnd = SteadyClock::now() + killLimit;
        while (started.signal(SIGKILL) > 0 && SteadyClock::now() < killEnd)
            output.pump(std::min(killEnd, SteadyClock::now() + killInterval));
        // Without process descriptors nothing above reaches it; its own group's id is safe to
        // use while it is unreaped.
        if (!hasEnded(pid)) ::kill(-pid, SIGKILL);
    }
    const int status = reap(pid);

    const auto drainEnd = SteadyClock::now() + drainLimit;
    output.readAvailable(drainEnd);
    while (!output.atEnd() && SteadyClock::now() < drainEnd)
        output.pump(std::min(drainEnd, SteadyClock::now() + poll));

    return CommandResult{status, QString::fromUtf8(output.take()), timedOut};
}

void endCommands() {
    ending = true;
}

bool quitRequested() {
    return ending;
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
