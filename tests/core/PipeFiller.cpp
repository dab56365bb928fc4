// A command that tries to hold its caller's output pipe for ever: it enlarges the pipe, as any
// user may, and keeps it full from background writers in its own process group.
//   PipeFiller <writers> <pid file> stay|leave [ignore-term]
// "stay" waits for a signal after starting the writers, "leave" exits at once and leaves them
// running; with "ignore-term" the writers ignore SIGTERM. Every pid started is appended to the
// pid file, one a line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
void notePid(const char* file) {
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(::getpid()));
    (void)!::write(fd, line, static_cast<size_t>(length));
    ::close(fd);
}

[[noreturn]] void fill() {
    static char chunk[65536];
    std::memset(chunk, 'x', sizeof chunk);
    for (;;)
        if (::write(STDOUT_FILENO, chunk, sizeof chunk) < 0) ::_exit(0);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int writers = std::atoi(argv[1]);
    const char* pids = argv[2];
    const bool stay = std::strcmp(argv[3], "stay") == 0;
    const bool ignoreTerm = argc > 4 && std::strcmp(argv[4], "ignore-term") == 0;

    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    notePid(pids);
    for (int i = 0; i < writers; ++i) {
        const pid_t child = ::fork();
        if (child < 0) return 3;
        if (child > 0) continue;
        if (ignoreTerm) std::signal(SIGTERM, SIG_IGN);
        notePid(pids);
        fill();
    }
    if (!stay) return 0;
    for (;;)
        ::pause();
}
