#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace Platform {
// The processes that one external command started, wherever they went: the command itself, every
// process of this user in its process group, every one that started with the command's mark
// among its environment entries (its descendants inherit it, also after setsid, setpgid or a
// double fork), and every child of one of those (one started with a cleaned environment).
// Nothing else is ever signalled: a process the desktop starts, also one it opens for this
// program, carries no mark. The caller does not reap the command until it is done here, so the
// command's process id, which is also its group's, cannot pass to another process meanwhile.
class CommandProcesses {
public:
    // `command` is the command's process id, `mark` its "NAME=value" environment entry.
    CommandProcesses(int command, QByteArray mark);

    // Sends `signal` to each of them that still runs and has not been sent it already; 0 sends
    // nothing. Returns how many still run. Each is signalled through a process descriptor opened
    // before it was examined, so a process id that passed to another process in between is never
    // signalled.
    int signal(int signal);

private:
    int command_;
    QByteArray mark_;
    // Per signal, the processes (id and start time) already sent it.
    QHash<int, QSet<QPair<int, quint64>>> sent_;
};
} // namespace Platform
