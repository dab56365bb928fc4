#include "platform/Termination.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {
// The handler only writes one byte here; the notifier reads it on the event loop.
int wakeWrite = -1;

void onSignal(int) {
    const int saved = errno;
    // Whichever signal comes next has its default effect.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &standard, nullptr);
    ::sigaction(SIGINT, &standard, nullptr);
    const char byte = 1;
    (void)!::write(wakeWrite, &byte, 1);
    errno = saved;
}
} // namespace

void quitOnTerminationSignals(QObject* context, std::function<void()> quit) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeWrite = pipe[1];
    auto* notifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [read = pipe[0], quit = std::move(quit)] {
                         char bytes[16];
                         while (::read(read, bytes, sizeof bytes) > 0) {
                         }
                         quit();
                     });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts resume.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
} // namespace Platform
