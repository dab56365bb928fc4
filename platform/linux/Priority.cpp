#include "platform/Priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {
namespace {
// The I/O scheduling classes of the kernel's interface, which the C library does not wrap.
constexpr int ioprioWhoProcess = 1; // with a thread id: that thread alone
constexpr int ioprioClassIdle = 3;
constexpr int ioprioClassShift = 13;
} // namespace

bool useLowestPriority() {
    sched_param none{};
    none.sched_priority = 0;
    const bool cpu = ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) == 0;
    const long thread = ::syscall(SYS_gettid);
    const bool io = ::syscall(SYS_ioprio_set, ioprioWhoProcess, static_cast<int>(thread),
                              ioprioClassIdle << ioprioClassShift) == 0;
    return cpu && io;
}
} // namespace Platform
