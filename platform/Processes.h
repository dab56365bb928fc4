#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Platform {
// One lower-cased line per running process, normally its executable's full path; nothing when
// the process table cannot be read. Tools such as npm, pip and yarn are scripts whose executable
// is their interpreter, so a process whose executable is an interpreter adds a second line: the
// file name of the script it runs.
std::optional<QStringList> runningExecutables();

// Whether an executable (a path or a file name) is a script interpreter: node, nodejs, python,
// ruby, perl, sh, bash or dash, also with the version that installations append ("python3.11",
// "ruby3.1").
bool isInterpreter(const QString& executable);

// The lower-cased file name of the script in an interpreter's command line (as in
// /proc/<pid>/cmdline: the arguments, each ended by a NUL): its first argument after the
// interpreter that is not an option. Nothing when there is none.
std::optional<QString> scriptName(const QByteArray& commandLine);

// Whether a process of the group still runs. Ended processes that no one has reaped yet do not
// count: where the system's first process leaves orphans unreaped, they stay in the group.
// False when the process table cannot be read.
bool processGroupRunning(int group);
} // namespace Platform
