#pragma once

#include <functional>

class QObject;

namespace Platform {
// Turns the first SIGTERM or SIGINT into `quit` on `context`'s thread, so the end of the session,
// a `kill` or an interrupt in the terminal ends the application the way its Quit command does:
// what is running finishes and is recorded. A second signal ends the process at once, as it
// would have without this. Call once, from the thread that owns `context`.
void quitOnTerminationSignals(QObject* context, std::function<void()> quit);
} // namespace Platform
