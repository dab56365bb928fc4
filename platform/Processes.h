#pragma once

#include <QStringList>
#include <optional>

namespace Platform {
// One lower-cased line per running process, normally its executable's full path;
// nothing when the process table cannot be read.
std::optional<QStringList> runningExecutables();
} // namespace Platform
