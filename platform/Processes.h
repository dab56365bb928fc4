#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Platform {
// One lower-cased line per running process, normally its executable's full path; nothing when
// the process table cannot be read. Tools such as npm, pip and yarn are scripts whose executable
// is their interpreter, so a process whose executable is an interpreter adds the names it runs
// under (`interpretedNames`).
std::optional<QStringList> runningExecutables();

// Whether an executable (a path or a file name) is a script interpreter or a shell: node, nodejs,
// python, ruby, perl, java, mono, env, sh, bash, dash, zsh, ksh, mksh, fish, csh or tcsh, also
// with the version that installations append ("python3.11", "ruby3.1"). What such a program
// does is decided by its arguments, not by the program.
bool isInterpreter(const QString& executable);

// The arguments of a command line as /proc/<pid>/cmdline gives it: each ended by a NUL (the last
// one may lack it).
QStringList commandArguments(const QByteArray& commandLine);
// The first argument after the program (the first one) that is neither empty nor an option:
// what an interpreter runs. Nothing when there is none.
std::optional<QString> firstOperand(const QStringList& arguments);

// The lower-cased file name of the script in an interpreter's command line: its first operand.
// Nothing when there is none.
std::optional<QString> scriptName(const QByteArray& commandLine);

// The lower-cased names an interpreter's process runs under: the script it runs; and, when its
// command line is one text (a program that rewrote its title, as npm does: "npm exec node -e
// ..."), the file name of that text's first word and of its process name's first word (the
// kernel's name, such as "npm exec node -"). Without repeats.
QStringList interpretedNames(const QByteArray& commandLine, const QByteArray& processName);

} // namespace Platform
