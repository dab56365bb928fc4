/*
 * Runs test bodies in forked children and passes back their results as exit statuses, so a change
 * of mounts or user ends with the child. A status keeps just the low eight bits, so a body should
 * return 0 to 255.
 */
#include "Isolation.h"

#include <QDirIterator>
#include <QFile>

#include <grp.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return 100;
    // _exit skips the exit handlers and stream flushing inherited from the parent.
    if (child == 0) ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return 100;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

int inPrivateMountNamespace(const std::function<int()>& body) {
    return inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0) return mountRefused;
        // Without this, mounts made in the child could propagate back through shared mount points.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return mountRefused;
        return body();
    });
}

int withoutPrivileges(const QString& tree, const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    constexpr uid_t user = 65534;
    constexpr gid_t group = 65534;
    ::lchown(QFile::encodeName(tree).constData(), user, group);
    QDirIterator it(tree, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ::lchown(QFile::encodeName(it.next()).constData(), user, group);
    return inChild([&] {
        // Groups go first, since setuid gives up the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) return 99;
        return body();
    });
}
