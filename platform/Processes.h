#pragma once

#include <QStringList>
#include <optional>

namespace Platform {
// One lower-cased line per running process, normally its executable's full path;
// nothing when the process table cannot be read.
std::optional<QStringList> runningExecutables();

// Whether a process of the group still runs. Ended processes that no one has reaped yet do not
// count: where the system's first process leaves orphans unreaped, they stay in the group.
// False when the process table cannot be read.
bool processGroupRunning(int group);
} // namespace Platform
