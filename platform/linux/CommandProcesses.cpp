#include "platform/CommandProcesses.h"

#include "platform/Files.h"
#include "platform/ProcessSamples.h"

#include <QList>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {
namespace {
// An environment is at most a few mebibytes (the system's limit on arguments and environment).
constexpr qint64 environmentLimit = 8 * 1024 * 1024;

struct Seen {
    int pid = 0;
    int parent = 0;
    int group = 0;
    quint64 started = 0; // clock ticks after boot: with the id, it names one process
    bool marked = false;
    int descriptor = -1; // a process descriptor, opened before anything was read of it
};

int openProcess(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// A process descriptor turns readable once its process has ended.
bool stillRuns(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

// "pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
// cutime cstime priority nice threads itrealvalue starttime ...": the name may hold anything.
bool readStat(int proc, const QByteArray& pid, Seen& seen) {
    const auto stat = readSmallFileAt(proc, (pid + "/stat").constData(), {4096, false, false});
    if (!stat) return false;
    const QList<QByteArray> fields = Procfs::statFields(*stat);
    if (fields.size() < 20 || fields.at(0).isEmpty()) return false;
    const char state = fields.at(0).at(0);
    if (state == 'Z' || state == 'X' || state == 'x') return false; // ended, waiting to be reaped
    seen.parent = fields.at(1).toInt();
    seen.group = fields.at(2).toInt();
    seen.started = fields.at(19).toULongLong();
    return true;
}

bool carries(int proc, const QByteArray& pid, const QByteArray& entry) {
    const auto environment =
        readSmallFileAt(proc, (pid + "/environ").constData(), {environmentLimit, false, false});
    if (!environment) return false;
    // Every entry ends with a NUL; the mark must be one whole entry.
    QByteArray haystack;
    haystack.reserve(environment->size() + 2);
    haystack.append('\0').append(*environment);
    if (!haystack.endsWith('\0')) haystack.append('\0');
    return haystack.contains(entry);
}
} // namespace

CommandProcesses::CommandProcesses(int command, QByteArray mark)
    : command_(command), mark_(std::move(mark)) {}

int CommandProcesses::signal(int signal) {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    DIR* listing = ::fdopendir(::fcntl(proc, F_DUPFD_CLOEXEC, 0));
    if (!listing) {
        ::close(proc);
        return 0;
    }
    const uid_t user = ::geteuid();
    const int self = ::getpid();
    const QByteArray entry = QByteArray(1, '\0') + mark_ + QByteArray(1, '\0');

    QList<Seen> seen;
    while (const dirent* item = ::readdir(listing)) {
        if (!Procfs::isProcessId(item->d_name)) continue;
        const QByteArray name(item->d_name);
        Seen process;
        process.pid = name.toInt();
        if (process.pid == self) continue;
        struct stat owner {};
        if (::fstatat(proc, name.constData(), &owner, 0) != 0 || owner.st_uid != user) continue;
        process.descriptor = openProcess(process.pid);
        if (process.descriptor < 0) continue; // ended, or no process descriptors here
        if (!readStat(proc, name, process)) {
            ::close(process.descriptor);
            continue;
        }
        process.marked = carries(proc, name, entry);
        seen.append(process);
    }
    ::closedir(listing);
    ::close(proc);

    // What was read belongs to the process behind each descriptor only if it still runs now:
    // until it ends, its id cannot pass to another process.
    QList<Seen> running;
    for (const Seen& process : seen) {
        if (stillRuns(process.descriptor))
            running.append(process);
        else
            ::close(process.descriptor);
    }

    QSet<int> ours;
    for (const Seen& process : running)
        if (process.pid == command_ || process.group == command_ || process.marked)
            ours.insert(process.pid);
    // Children of those, however their environment was set, down the whole tree.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Seen& process : running)
            if (!ours.contains(process.pid) && ours.contains(process.parent)) {
                ours.insert(process.pid);
                grew = true;
            }
    }

    QSet<QPair<int, quint64>>& sent = sent_[signal];
    for (const Seen& process : running) {
        if (signal != 0 && ours.contains(process.pid)) {
            const QPair<int, quint64> identity{process.pid, process.started};
            if (!sent.contains(identity) &&
                ::syscall(SYS_pidfd_send_signal, process.descriptor, signal, nullptr, 0) == 0)
                sent.insert(identity);
        }
        ::close(process.descriptor);
    }
    return static_cast<int>(ours.size());
}
} // namespace Platform
