#include "platform/Applications.h"
#include "platform/Files.h"

#include "platform/Home.h"
#include "platform/ProcessSamples.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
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

// The first argument of an Exec line: words split at blanks, a word in double quotes keeps its
// blanks and takes \" \` \$ \\ as escapes.
QString firstArgument(const QString& exec) {
    qsizetype i = 0;
    while (i < exec.size() && exec.at(i).isSpace())
        ++i;
    QString word;
    if (i < exec.size() && exec.at(i) == QLatin1Char('"')) {
        for (++i; i < exec.size() && exec.at(i) != QLatin1Char('"'); ++i) {
            if (exec.at(i) == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
            word.append(exec.at(i));
        }
        return word;
    }
    while (i < exec.size() && !exec.at(i).isSpace())
        word.append(exec.at(i++));
    return word;
}

QString resolveProgram(const QString& program, const QStringList& searchPath) {
    const QString found = findProgram(program, searchPath);
    return found.isEmpty() ? found : QFileInfo(found).canonicalFilePath();
}

bool isTrue(const QString& value) {
    return value.trimmed() == QLatin1String("true");
}

QString executableOf(int folder) {
    char target[4096];
    const ssize_t length = ::readlinkat(folder, "exe", target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
    QByteArray path(target, length);
    if (path.endsWith(" (deleted)")) path.chop(10);
    return QString::fromUtf8(path);
}

std::optional<quint32> effectiveUidOf(int folder) {
    const auto status = readSmallFileAt(folder, "status");
    if (!status) return std::nullopt;
    return Procfs::effectiveUid(*status);
}

// Whether the process `pid` runs `program` under this user right now.
bool runsProgramOfUser(qint32 pid, const QString& program) {
    if (pid <= 0 || program.isEmpty()) return false;
    const QByteArray folderPath = "/proc/" + QByteArray::number(pid);
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const auto owner = effectiveUidOf(folder);
    const bool matches = owner && *owner == ::getuid() && executableOf(folder) == program;
    ::close(folder);
    return matches;
}
} // namespace

QHash<QString, QString> keyFileGroup(const QByteArray& content, const QString& group) {
    const QString heading = QLatin1Char('[') + group + QLatin1Char(']');
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == heading;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence counts; localised variants (Name[de]) are other keys.
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

QString desktopEntryValue(const QString& value) {
    return unescapeValue(value);
}

QString execProgram(const QString& exec) {
    return firstArgument(unescapeValue(exec));
}

QString findProgram(const QString& program, const QStringList& searchPath) {
    if (program.isEmpty()) return {};
    if (program.contains(QLatin1Char('/')))
        return program.startsWith(QLatin1Char('/')) ? program : QString();
    for (const QString& folder : searchPath) {
        if (!folder.startsWith(QLatin1Char('/')))
            continue; // a relative PATH entry means nothing here
        const QString candidate = folder + QLatin1Char('/') + program;
        const QFileInfo info(candidate);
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
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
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
        application.name = QFileInfo(path).fileName();
        if (application.name.endsWith(QLatin1String(".desktop"))) application.name.chop(8);
    }
    application.hidden = isTrue(keys.value(QStringLiteral("NoDisplay")));
    application.icon = unescapeValue(keys.value(QStringLiteral("Icon")));
    // MIME type names hold no escapes and no semicolons.
    for (const QString& type : keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';')))
        if (!type.trimmed().isEmpty()) application.mimeTypes.append(type.trimmed());
    application.program =
        resolveProgram(execProgram(keys.value(QStringLiteral("Exec"))), searchPath);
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
            QString identifier = path.mid(folder.size() + 1);
            identifier.chop(8); // ".desktop"
            identifier.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(identifier)) continue;
            const auto content = readEntry(path);
            if (!content) continue;
            // A removed entry still hides the same id further down.
            seen.insert(identifier);
            auto application = parseDesktopEntry(*content, path, identifier, searchPath);
            if (application && !application->hidden) here.append(*application);
        }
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
    const QString type = QStringLiteral("x-scheme-handler/") + scheme;
    return std::any_of(
        applications.cbegin(), applications.cend(),
        [&type](const InstalledApplication& a) { return a.mimeTypes.contains(type); });
}

ApplicationIndex::ApplicationIndex(QList<InstalledApplication> applications)
    : applications_(std::move(applications)) {
    for (qsizetype i = 0; i < applications_.size(); ++i) {
        const InstalledApplication& application = applications_.at(i);
        if (application.program.isEmpty()) continue;
        const auto found = byProgram_.constFind(application.program);
        if (found == byProgram_.constEnd())
            byProgram_.insert(application.program, i);
        else if (applications_.at(*found).hidden && !application.hidden)
            byProgram_.insert(application.program, i);
    }
}

const InstalledApplication* ApplicationIndex::forExecutable(const QString& executable) const {
    if (executable.isEmpty()) return nullptr;
    const auto found = byProgram_.constFind(executable);
    return found == byProgram_.constEnd() ? nullptr : &applications_.at(*found);
}

QList<RunningApplication> runningApplications(const ApplicationIndex& index,
                                              const QList<ProcessImage>& processes) {
    QHash<const InstalledApplication*, QList<qint32>> pidsOf;
    for (const ProcessImage& process : processes)
        if (const InstalledApplication* application = index.forExecutable(process.executable))
            pidsOf[application].append(process.pid);
    QList<RunningApplication> running;
    for (const InstalledApplication& application : index.applications()) {
        auto found = pidsOf.find(&application);
        if (found == pidsOf.end()) continue;
        RunningApplication app;
        app.bundlePath = application.path;
        if (!application.identifier.isEmpty()) app.bundleIdentifier = application.identifier;
        app.policy = application.hidden ? ActivationPolicy::accessory : ActivationPolicy::regular;
        app.pids = *found;
        std::sort(app.pids.begin(), app.pids.end());
        app.pids.erase(std::unique(app.pids.begin(), app.pids.end()), app.pids.end());
        app.pid = app.pids.first();
        app.program = application.program;
        app.icon = application.icon;
        running.append(app);
    }
    return running;
}

std::optional<RunningApplication> stillRunning(const RunningApplication& application) {
    RunningApplication now = application;
    now.pids.clear();
    for (const qint32 pid : application.pids)
        if (runsProgramOfUser(pid, application.program)) now.pids.append(pid);
    if (now.pids.isEmpty()) return std::nullopt;
    now.pid = now.pids.first();
    return now;
}

QString ownExecutable() {
    const int self = ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (self < 0) return {};
    const QString executable = executableOf(self);
    ::close(self);
    return executable;
}

bool quitApplication(const RunningApplication& application, bool force) {
    const int signal = force ? SIGKILL : SIGTERM;
    bool signalled = false;
    for (const qint32 pid : application.pids) {
        if (pid <= 0 || pid == ::getpid()) continue;
        // The descriptor pins the process: if the pid is reused after the check below, the
        // signal fails instead of reaching the newcomer.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) continue;
        if (runsProgramOfUser(pid, application.program) &&
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
            signalled = true;
        ::close(pidfd);
    }
    return signalled;
}
} // namespace Platform
