#include "platform/Events.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace Platform {
void Events::prepareForSleep(bool sleeping) {
    // logind announces the end of a sleep with false.
    if (!sleeping) emit woke();
}

void Events::watchSystem() {
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));

    // The kernel flags the mount table as changed (an exceptional condition) on every mount and
    // unmount; a change that adds entries is a newly mounted volume.
    const int fd = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    auto countLines = [fd] {
        ::lseek(fd, 0, SEEK_SET);
        char buffer[65536];
        int lines = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i)
                lines += buffer[i] == '\n';
        }
        return lines;
    };
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Exception, this);
    auto last = std::make_shared<int>(countLines());
    connect(notifier, &QSocketNotifier::activated, this, [this, countLines, last] {
        const int now = countLines();
        if (now > *last) emit volumeMounted();
        *last = now;
    });
    connect(this, &QObject::destroyed, [fd] { ::close(fd); });
}
} // namespace Platform
