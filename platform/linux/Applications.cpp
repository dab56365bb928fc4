/*
 * Builds the list of installed applications from desktop-entry files, works out which running
 * processes belong to which of them, and signals those processes to quit. Entries go from the
 * application folders through parseDesktopEntry into a list, which ApplicationIndex takes over and
 * makes searchable by unit name, entry path, program and script. ApplicationIndex::owner then
 * gives a process to an application from those lookups, and runningApplications groups the process
 * ids by owner. Such a group is a snapshot, so stillRunning and quitApplication ask belongsNow
 * about each process again before they rely on it. The pointers that owner and owners return lead
 * into the index's own list and must not outlive the index.
 */
#include "platform/Applications.h"
#include "platform/Files.h"

#include "platform/Home.h"
#include "platform/ProcessSamples.h"
#include "platform/Processes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {
namespace {
constexpr qint64 entryLimit = 1 << 20;

// Entries are small text files; anything else (a pipe named *.desktop, a huge file) is skipped
// without blocking.
std::optional<QByteArray> readEntry(const QString& path) {
    return readSmallFileAt(AT_FDCWD, QFile::encodeName(path).constData(), {entryLimit, true, true});
}

// Escapes of a desktop-entry string value.
QString unescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        // The escaped character is consumed here, so it can't start an escape of its own: two
        // backslashes followed by "s" give one backslash and an "s", not a backslash and a blank.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        default:
            out.append(next);
            break; // "\\" and "\;" keep the character
        }
    }
    return out;
}

// The arguments of an Exec line: words split at blanks; a part in double quotes keeps its blanks
// and takes \" \` \$ \\ as escapes.
QStringList splitExec(const QString& exec) {
    QStringList arguments;
    qsizetype i = 0;
    while (true) {
        while (i < exec.size() && exec.at(i).isSpace())
            ++i;
        if (i >= exec.size()) break;
        // A word starts at any non-blank, so a pair of quotes with nothing between them still
        // yields an empty argument. Quotes may also open in the middle of a word: a"b c"d becomes
        // the one argument "ab cd".
        QString word;
        while (i < exec.size() && !exec.at(i).isSpace()) {
            if (exec.at(i) != QLatin1Char('"')) {
                word.append(exec.at(i++));
                continue;
            }
            for (++i; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
                // Inside quotes the character after a backslash is taken literally, whichever it
                // is, so an escaped quote does not end the part. Outside quotes a backslash is an
                // ordinary character.
                if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
                word.append(exec.at(i));
            }
            if (i < exec.size()) ++i; // the closing quote; an unclosed one ends the line
        }
        arguments.append(word);
    }
    return arguments;
}

// The script an interpreter's entry runs, unless the launcher fills it in (a field code).
QString entryScript(const QStringList& arguments) {
    static const QRegularExpression fieldCode(QStringLiteral("%[A-Za-z]"));
    const auto operand = firstOperand(arguments);
    // The field code is looked for while "%%" is still doubled. "/opt/50%%.py" holds none and
    // becomes "/opt/50%.py" below, while "%f" stands for a file known only at launch and gives no
    // script.
    if (!operand || operand->contains(fieldCode)) return {};
    QString script = *operand;
    return script.replace(QLatin1String("%%"), QLatin1String("%"));
}

QString resolveProgram(const QString& program, const QStringList& searchPath) {
    const QString found = findProgram(program, searchPath);
    // Links are resolved because the index compares this path with a process's executable as plain
    // text. canonicalFilePath gives an empty string for a file that does not exist, so a missing
    // program ends up the same as one that was not found.
    return found.isEmpty() ? found : QFileInfo(found).canonicalFilePath();
}

bool isTrue(const QString& value) {
    // The comparison is exact: "True" or "1" counts as false, as does a missing key.
    return value.trimmed() == QLatin1String("true");
}

// Whether the process `pid` is this user's and the index gives it to the application now.
bool belongsNow(int pid, const RunningApplication& application, const ApplicationIndex& index,
                const std::function<bool(const QString&)>& spared) {
    if (pid <= 0) return false;
    const QByteArray folderPath = "/proc/" + QByteArray::number(pid);
    // The process is read through a descriptor of its /proc folder. If the process ends and its
    // number is reused, the descriptor still refers to the old one and reads fail, so details of
    // two processes can't be mixed.
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const auto process = readOwnProcess(folder);
    ::close(folder);
    if (!process) return false;
    if (spared && spared(process->executable)) return false;
    // The process's own parent is already read: the line goes on from there.
    const QList<qint32> lineage = QList<qint32>{pid} + lineageOf(process->origin.parent);
    const InstalledApplication* owner = index.owner(process->executable, process->origin, lineage);
    // Compared by the entry's path because a RunningApplication holds copies and no pointer into
    // the index; it can thus be checked against an index built later.
    return owner && owner->path == application.bundlePath;
}

QString escapedByte(uchar byte) {
    // Two digits are always written: byte 0x2d gives "\x2d" and byte 0x0a gives "\x0a".
    return QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0'));
}

// Adds an entry to a lookup, a shown entry winning over a hidden one, then the earlier one.
void addPreferred(QHash<QString, qsizetype>& lookup, const QString& key,
                  const QList<InstalledApplication>& applications, qsizetype i) {
    // An empty key would make unrelated applications share one place in the lookup.
    if (key.isEmpty()) return;
    const auto found = lookup.constFind(key);
    // A stored entry is replaced just when it is hidden and the new one is not. With a hidden
    // entry at 0 and shown ones at 2 and 5, position 2 takes over from 0 and then stays.
    if (found == lookup.constEnd() ||
        (applications.at(*found).hidden && !applications.at(i).hidden))
        lookup.insert(key, i);
}

// The keys of one group of a key file, raw and trimmed; the first occurrence of a key counts.
QHash<QString, QString> keyFileGroup(const QByteArray& content, const QString& group) {
    const QString heading = QLatin1Char('[') + group + QLatin1Char(']');
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other heading ends the group. The match is exact, so "[Desktop Action new]" does
            // not count as "[Desktop Entry]" and its own Name and Exec are left out.
            inGroup = line == heading;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" and lines with nothing before it. The first "=" separates, so
        // "Exec=env A=1 app" has the key "Exec" and the value "env A=1 app".
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence counts; localised variants (Name[de]) are other keys.
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}
} // namespace

QString desktopEntryValue(const QString& value) {
    return unescapeValue(value);
}

QStringList execArguments(const QString& exec) {
    // The value has two layers of escaping, and the order matters: the string escapes are undone
    // first, then the quoting. Four backslashes inside quotes in the file become two after the
    // first step and one in the argument.
    return splitExec(unescapeValue(exec));
}

QString findProgram(const QString& program, const QStringList& searchPath) {
    if (program.isEmpty()) return {};
    // An absolute path is returned without looking whether it exists; a relative one gives
    // nothing, as there is no folder to resolve it from.
    if (program.contains(QLatin1Char('/')))
        return program.startsWith(QLatin1Char('/')) ? program : QString();
    for (const QString& folder : searchPath) {
        if (!folder.startsWith(QLatin1Char('/')))
            continue; // a relative PATH entry means nothing here
        const QString candidate = folder + QLatin1Char('/') + program;
        const QFileInfo info(candidate);
        // isFile keeps out folders, which usually carry the execute permission too.
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return {};
}

QStringList sessionSearchPath() {
    QStringList searchPath =
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (searchPath.isEmpty())
        searchPath = {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                      QStringLiteral("/bin")};
    return searchPath;
}

QStringList applicationFolders() {
    // The order is a ranking: installedApplications lets the first folder that holds an identifier
    // win, so the user's own folder has to come before the system's.
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset, empty or relative value falls back to the default folder in the home folder.
    if (!dataHome.startsWith(QLatin1Char('/')))
        dataHome = homePath() + QStringLiteral("/.local/share");
    folders.append(dataHome + QStringLiteral("/applications"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!dir.startsWith(QLatin1Char('/'))) continue;
        const QString folder = dir + QStringLiteral("/applications");
        if (!folders.contains(folder)) folders.append(folder);
    }
    return folders;
}

std::optional<InstalledApplication> parseDesktopEntry(const QByteArray& content,
                                                      const QString& path,
                                                      const QString& identifier,
                                                      const QStringList& searchPath) {
    const QHash<QString, QString> keys = keyFileGroup(content, QStringLiteral("Desktop Entry"));
    if (keys.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
    if (isTrue(keys.value(QStringLiteral("Hidden")))) return std::nullopt; // removed by the user

    InstalledApplication application;
    application.path = path;
    application.identifier = identifier;
    application.name = unescapeValue(keys.value(QStringLiteral("Name")));
    if (application.name.isEmpty()) {
        // The file name stands in for a missing name: "/usr/share/applications/foo.desktop" gives
        // "foo". The 8 is the length of ".desktop".
        application.name = QFileInfo(path).fileName();
        if (application.name.endsWith(QLatin1String(".desktop"))) application.name.chop(8);
    }
    // A NoDisplay entry is still returned, marked as hidden, and the caller decides about it; an
    // entry with Hidden set was refused above.
    application.hidden = isTrue(keys.value(QStringLiteral("NoDisplay")));
    application.icon = unescapeValue(keys.value(QStringLiteral("Icon")));
    // MIME type names hold no escapes and no semicolons.
    for (const QString& type : keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';')))
        if (!type.trimmed().isEmpty()) application.mimeTypes.append(type.trimmed());
    const QStringList arguments = execArguments(keys.value(QStringLiteral("Exec")));
    application.program = resolveProgram(arguments.value(0), searchPath);
    // A program that was not found is judged by its name as written. For "python3 /opt/a/main.py
    // %f" the program may resolve to "/usr/bin/python3.11", which is still an interpreter, so the
    // script "/opt/a/main.py" is kept to tell this application from others run by the same
    // program.
    if (isInterpreter(application.program.isEmpty() ? arguments.value(0) : application.program))
        application.script = entryScript(arguments);
    return application;
}

QList<InstalledApplication> installedApplications(const QStringList& folders,
                                                  const QStringList& searchPath) {
    QList<InstalledApplication> applications;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        QList<InstalledApplication> here;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The identifier is the path below the folder with "/" turned into "-":
            // "/usr/share/applications/kde/foo.desktop" gives "kde-foo". The 1 skips the slash
            // after the folder.
            QString identifier = path.mid(folder.size() + 1);
            identifier.chop(8); // ".desktop"
            identifier.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(identifier)) continue;
            const auto content = readEntry(path);
            // An entry that can't be read does not claim its identifier, so one with the same
            // identifier in a later folder still counts.
            if (!content) continue;
            // A removed entry still hides the same id further down.
            seen.insert(identifier);
            auto application = parseDesktopEntry(*content, path, identifier, searchPath);
            // Entries marked NoDisplay are left out as well, and since their identifier is already
            // claimed, they also hide a visible entry in a later folder.
            if (application && !application->hidden) here.append(*application);
        }
        // The directory iterator promises no order, so each folder's entries are sorted to make
        // the list repeatable. Folders are not mixed, because the index prefers the earlier of two
        // equal entries.
        std::sort(here.begin(), here.end(),
                  [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
        applications.append(here);
    }
    return applications;
}

QList<InstalledApplication> installedApplications() {
    return installedApplications(applicationFolders(), sessionSearchPath());
}

bool handlesScheme(const QList<InstalledApplication>& applications, const QString& scheme) {
    // For "mailto" the type is "x-scheme-handler/mailto". It is compared exactly, case included.
    const QString type = QStringLiteral("x-scheme-handler/") + scheme;
    return std::any_of(
        applications.cbegin(), applications.cend(),
        [&type](const InstalledApplication& a) { return a.mimeTypes.contains(type); });
}

QString unitEscaped(const QString& identifier) {
    // The escaping works on UTF-8 bytes, so one character can give several escapes: "é" becomes
    // "\xc3\xa9".
    const QByteArray bytes = identifier.toUtf8();
    QString escaped;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = static_cast<uchar>(bytes.at(i));
        // The identifier's own "-" is not plain, because "-" stands for "/" in the result and
        // separates the fields of a unit name: "foo-bar" becomes "foo\x2dbar". A dot is escaped
        // just at the start.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/')
            escaped.append(QLatin1Char('-'));
        else if (plain)
            escaped.append(QLatin1Char(static_cast<char>(c)));
        else
            escaped.append(escapedByte(c));
    }
    return escaped;
}

// The identifier is returned still escaped. The index stores its keys through unitEscaped, so the
// two match without undoing the escapes.
std::optional<QString> unitApplication(const QString& unit) {
    if (!unit.startsWith(QLatin1String("app-"))) return std::nullopt;
    QString rest = unit.mid(4);
    QStringList fields;
    QString id;
    // The launcher's name and the instance are fields of their own: the id's own "-" is escaped.
    if (rest.endsWith(QLatin1String(".scope"))) {
        rest.chop(6);
        fields = rest.split(QLatin1Char('-'));
        // The instance is the last field of a scope and the launcher's name is optional:
        // "app-gnome-foo-123.scope" and "app-foo-123.scope" both give "foo". Any other number of
        // fields leaves the identifier empty, which gives nothing below.
        if (fields.size() == 2 || fields.size() == 3) id = fields.at(fields.size() - 2);
    } else if (rest.endsWith(QLatin1String(".service"))) {
        rest.chop(8);
        const qsizetype instance = rest.indexOf(QLatin1Char('@'));
        // The instance is cut off before the split so that dashes in it don't count as separators:
        // "app-gnome-foo@a-b.service" leaves "gnome-foo", whose last field is "foo". An "@" in the
        // identifier itself would be escaped.
        if (instance >= 0) rest.truncate(instance);
        fields = rest.split(QLatin1Char('-'));
        if (fields.size() == 1 || fields.size() == 2) id = fields.last();
    }
    if (id.isEmpty()) return std::nullopt;
    return id;
}

// The lookups hold positions in applications_, not copies, so that list must not be reordered or
// shortened once they are built.
ApplicationIndex::ApplicationIndex(QList<InstalledApplication> applications)
    : applications_(std::move(applications)) {
    for (qsizetype i = 0; i < applications_.size(); ++i) {
        const InstalledApplication& application = applications_.at(i);
        if (!application.identifier.isEmpty())
            addPreferred(byUnit_, unitEscaped(application.identifier), applications_, i);
        addPreferred(byEntry_, application.path, applications_, i);
        // Without a resolved program an application can still be recognised by its unit or by its
        // entry's path.
        if (application.program.isEmpty()) continue;
        // An interpreter is not entered by its program alone, or one application would be given
        // all processes of that interpreter. It is entered with its script, joined by a NUL, which
        // no path can contain. Without a known script it is in neither lookup.
        if (!isInterpreter(application.program))
            addPreferred(byProgram_, application.program, applications_, i);
        else if (!application.script.isEmpty())
            addPreferred(byScript_, application.program + QChar() + application.script,
                         applications_, i);
    }
}

// Evidence is tried from the most specific to the least: the unit the process runs in, the entry
// it was launched from, then its executable. When one names an application the index does not
// hold, the next is tried.
const InstalledApplication* ApplicationIndex::owner(const QString& executable,
                                                    const ProcessOrigin& origin,
                                                    const QList<qint32>& lineage) const {
    const auto at = [this](const QHash<QString, qsizetype>& lookup,
                           const QString& key) -> const InstalledApplication* {
        const auto found = lookup.constFind(key);
        return found == lookup.constEnd() ? nullptr : &applications_.at(*found);
    };
    if (const auto id = unitApplication(origin.unit))
        if (const InstalledApplication* application = at(byUnit_, *id)) return application;
    // The launch record counts only when the process it names is this one or an ancestor of it in
    // the lineage; a record about some unrelated process says nothing about who owns this one.
    if (!origin.launchedEntry.isEmpty() && origin.launchedPid > 0 &&
        lineage.contains(origin.launchedPid))
        if (const InstalledApplication* application = at(byEntry_, origin.launchedEntry))
            return application;
    if (executable.isEmpty()) return nullptr;
    if (!isInterpreter(executable)) return at(byProgram_, executable);
    // The script is found with the same firstOperand that entryScript uses, and the texts must be
    // equal: a process started with the relative "main.py" does not match an entry that runs
    // "/opt/a/main.py".
    const auto operand = firstOperand(origin.arguments);
    return operand ? at(byScript_, executable + QChar() + *operand) : nullptr;
}

// Gives one result for each process, in the same order, with nullptr where no application owns it;
// runningApplications pairs the two lists by position.
QList<const InstalledApplication*>
ApplicationIndex::owners(const QList<ProcessImage>& processes) const {
    QHash<qint32, qint32> parents;
    parents.reserve(processes.size());
    for (const ProcessImage& process : processes)
        parents.insert(process.pid, process.origin.parent);
    QList<const InstalledApplication*> found;
    found.reserve(processes.size());
    for (const ProcessImage& process : processes) {
        QList<qint32> lineage{process.pid};
        // The chain goes up as far as the processes are known, and a step beyond.
        for (auto up = parents.constFind(process.pid); up != parents.constEnd();) {
            const qint32 parent = *up;
            // Stops at the top of the tree and at a parent already passed, which would otherwise
            // loop for ever, and limits the chain to 256 processes. If 30 has parent 20 and 20 has
            // parent 1, the lineage of 30 is 30, 20, 1, even when 1 itself is not in the list.
            if (parent <= 0 || lineage.contains(parent) || lineage.size() >= 256) break;
            lineage.append(parent);
            up = parents.constFind(parent);
        }
        found.append(owner(process.executable, process.origin, lineage));
    }
    return found;
}

QList<RunningApplication> runningApplications(const ApplicationIndex& index,
                                              const QList<ProcessImage>& processes) {
    const QList<const InstalledApplication*> owners = index.owners(processes);
    QHash<const InstalledApplication*, QList<qint32>> pidsOf;
    for (qsizetype i = 0; i < processes.size(); ++i)
        if (owners.at(i)) pidsOf[owners.at(i)].append(processes.at(i).pid);
    QList<RunningApplication> running;
    for (const InstalledApplication& application : index.applications()) {
        // Applications are matched by address, so the loop must walk the index's own list and not
        // a copy of it. Walking that list also gives the result its order, whatever the order of
        // the processes.
        auto found = pidsOf.find(&application);
        if (found == pidsOf.end()) continue;
        RunningApplication app;
        app.bundlePath = application.path;
        if (!application.identifier.isEmpty()) app.bundleIdentifier = application.identifier;
        app.policy = application.hidden ? ActivationPolicy::accessory : ActivationPolicy::regular;
        app.pids = *found;
        // The lowest process id stands for the application, and repeats are removed: 42, 17, 42
        // becomes 17, 42 with 17 as the main one. The list can't be empty here, since a key is
        // made just when an id is added.
        std::sort(app.pids.begin(), app.pids.end());
        app.pids.erase(std::unique(app.pids.begin(), app.pids.end()), app.pids.end());
        app.pid = app.pids.first();
        app.program = application.program;
        app.icon = application.icon;
        running.append(app);
    }
    return running;
}

std::optional<RunningApplication> stillRunning(const RunningApplication& application,
                                               const ApplicationIndex& index) {
    // Starts from a copy, so the rest of the record stays as it was found. The ids can only become
    // fewer: processes started since then are not looked for.
    RunningApplication now = application;
    now.pids.clear();
    for (const qint32 pid : application.pids)
        if (belongsNow(pid, application, index, {})) now.pids.append(pid);
    if (now.pids.isEmpty()) return std::nullopt;
    now.pid = now.pids.first();
    return now;
}

// Reads this process the same way belongsNow reads others, so the path can be compared with the
// one passed to a `spared` callback. Empty when the process can't be read.
QString ownExecutable() {
    const int self = ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (self < 0) return {};
    const auto process = readOwnProcess(self);
    ::close(self);
    return process ? process->executable : QString();
}

bool quitApplication(const RunningApplication& application, bool force,
                     const ApplicationIndex& index,
                     const std::function<bool(const QString&)>& spared) {
    // SIGTERM can be handled, so a process may finish its work or ignore it; SIGKILL can't be
    // caught and ends it without that chance.
    const int signal = force ? SIGKILL : SIGTERM;
    // Becomes true when at least one signal was sent. It does not say that a process has ended.
    bool signalled = false;
    for (const qint32 pid : application.pids) {
        if (pid <= 0 || pid == ::getpid()) continue;
        // The descriptor pins the process: if the pid is reused after the check below, the
        // signal fails instead of reaching the newcomer.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // Without a descriptor the process is skipped: it has ended, or the kernel does not offer
        // the call. Signalling by number instead would lose the hold on the process.
        if (pidfd < 0) continue;
        // The list of ids may be old, so ownership is checked anew for each one. The order of
        // opening, checking and sending must stay: a descriptor opened after the check could
        // already belong to another process.
        if (belongsNow(pid, application, index, spared) &&
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
            signalled = true;
        ::close(pidfd);
    }
    return signalled;
}
} // namespace Platform
