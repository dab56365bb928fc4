/*
 * Lists what is running, in lower case, from /proc. A process contributes its executable's path,
 * or the kernel's short name where the link gives nothing. If that is an interpreter, the command
 * line is read too, and the names of the script or of a rewritten title are added after it. The
 * result therefore mixes full paths with bare file names, and repeats entries when several
 * processes share them.
 */
#include "platform/Processes.h"

#include "platform/Files.h"
#include "platform/ProcessSamples.h"

#include <QByteArray>
#include <QRegularExpression>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

namespace Platform {
namespace {
QString fileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The script is among the first arguments; a longer command line is cut here.
constexpr qint64 commandLineLimit = 64 * 1024;
} // namespace

// Takes a path or a bare name. The whole file name must match, with at most a version number
// behind it: /usr/bin/python3.11 passes, python3-config does not.
bool isInterpreter(const QString& executable) {
    static const QRegularExpression names(
        QStringLiteral("\\A(node|nodejs|python|ruby|perl|java|mono|env|sh|bash|dash|zsh|ksh|mksh|"
                       "fish|csh|tcsh)(\\d+(\\.\\d+)*)?\\z"));
    return names.match(fileName(executable).toLower()).hasMatch();
}

QStringList commandArguments(const QByteArray& commandLine) {
    QList<QByteArray> parts = commandLine.split('\0');
    // Arguments end in NUL, so "sh\0a.sh\0" splits into three parts and the empty last one is
    // dropped. Empty arguments elsewhere are kept.
    if (!commandLine.isEmpty() && commandLine.endsWith('\0')) parts.removeLast();
    QStringList arguments;
    arguments.reserve(parts.size());
    for (const QByteArray& part : parts)
        arguments.append(QString::fromUtf8(part));
    if (commandLine.isEmpty()) arguments.clear();
    return arguments;
}

std::optional<QString> firstOperand(const QStringList& arguments) {
    // The first argument names the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // An option's separate value counts as an operand: python -m http.server gives
        // http.server.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        return argument;
    }
    return std::nullopt;
}

std::optional<QString> scriptName(const QByteArray& commandLine) {
    const auto operand = firstOperand(commandArguments(commandLine));
    if (!operand) return std::nullopt;
    const QString name = fileName(*operand).toLower();
    // An operand that ends in a slash has no file name.
    if (name.isEmpty()) return std::nullopt;
    return name;
}

QStringList interpretedNames(const QByteArray& commandLine, const QByteArray& processName) {
    QStringList names;
    const auto add = [&names](const QString& name) {
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    };
    if (const auto script = scriptName(commandLine)) add(*script);
    // A rewritten title fills the arguments' place with one text, padded with NULs.
    QStringList arguments = commandArguments(commandLine);
    // Without this, a padded title would count as several arguments and fail the test for exactly
    // one below.
    while (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    if (arguments.size() != 1) return names;
    const auto firstWord = [](const QString& text) {
        const QString trimmed = text.trimmed();
        // The text is cut at the first space before the path is removed, so slashes in later words
        // do not matter: "/opt/Tool/Main --dir /srv" gives main. With no space, left(-1) keeps the
        // whole text.
        return fileName(trimmed.left(trimmed.indexOf(QLatin1Char(' ')))).toLower();
    };
    add(firstWord(arguments.first()));
    add(firstWord(QString::fromUtf8(processName)));
    return names;
}

std::optional<QStringList> runningExecutables() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    QStringList lines;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (!Procfs::isProcessId(name)) continue;
        const QByteArray base = QByteArray("/proc/") + name;
        // The kernel's short name, read once whoever needs it.
        std::optional<QByteArray> processName;
        const auto readName = [&] {
            // A failed read leaves this empty, so a later call tries again.
            if (!processName) {
                processName = readSmallFileAt(dirfd(proc), (QByteArray(name) + "/comm").constData(),
                                              {4096, false, false});
                if (processName && processName->endsWith('\n')) processName->chop(1);
            }
            return processName;
        };
        char target[PATH_MAX];
        const ssize_t length = ::readlink((base + "/exe").constData(), target, sizeof target - 1);
        QString line;
        if (length > 0) {
            line = QString::fromUtf8(target, length);
            // A replaced executable reads as "<path> (deleted)"; its name is still the path.
            if (line.endsWith(QLatin1String(" (deleted)"))) line.chop(10);
        } else {
            // Kernel threads and other users' processes: fall back to the short name.
            const auto comm = readName();
            if (!comm) continue; // the process has ended
            line = QString::fromUtf8(*comm).trimmed();
        }
        if (line.isEmpty()) continue;
        lines.append(line.toLower());
        if (!isInterpreter(line)) continue;
        const auto commandLine =
            readSmallFileAt(dirfd(proc), (QByteArray(name) + "/cmdline").constData(),
                            {commandLineLimit, false, false});
        if (!commandLine) continue; // ended meanwhile
        // The interpreter's own line is already in the list. An unreadable short name becomes
        // empty text, which adds no name.
        lines.append(interpretedNames(*commandLine, readName().value_or(QByteArray())));
    }
    ::closedir(proc);
    return lines;
}
} // namespace Platform
