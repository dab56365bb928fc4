#include "monitors/SecurityInspector.h"

#include "platform/Applications.h"
#include "platform/Autostart.h"
#include "platform/Files.h"
#include "platform/Packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <fcntl.h>

QString LaunchItem::displayText(Scope scope) {
    switch (scope) {
    case Scope::user:
        return QStringLiteral("Your account");
    case Scope::allUsers:
        return QStringLiteral("All users");
    case Scope::system:
        return QStringLiteral("System-wide (runs as root)");
    }
    return {};
}

size_t qHash(const ProtectionStatus& status, size_t seed) {
    return qHashMulti(seed, status.id, status.name, static_cast<int>(status.state),
                      status.whatItDoes, status.whyItMatters, status.ifYouTurnItOn,
                      status.ifYouLeaveItOff, status.settingsURL);
}

size_t qHash(const LaunchItem& item, size_t seed) {
    const auto text = [](const std::optional<QString>& value) {
        return value ? qHash(*value) ^ 1u : size_t{0};
    };
    return qHashMulti(seed, item.label, item.plistPath, text(item.program),
                      static_cast<int>(item.scope), text(item.signer), text(item.teamID),
                      item.validSignature, item.programExists, item.checkable);
}

namespace SecurityInspector {
namespace {
// The support article is on the platform vendor's site; only its path is fixed.
const QString sipArticleHost = QStringLiteral("support.apple.com");

struct Protection {
    QString id;
    QString name;
    QString executable;
    QStringList arguments;
    QString onText;
    QString offText;
    QString settingsURL;
    QString whatItDoes;
    QString whyItMatters;
    QString ifYouTurnItOn;
    QString ifYouLeaveItOff;
    // The tool prints its mode as "(State = N)", which decides when it is there.
    bool statesItsMode = false;
};

const QList<Protection>& table() {
    static const QList<Protection> protections{
        {QStringLiteral("filevault"),
         QStringLiteral("FileVault"),
         QStringLiteral("/usr/bin/fdesetup"),
         {QStringLiteral("status")},
         QStringLiteral("FileVault is On"),
         QStringLiteral("FileVault is Off"),
         QStringLiteral("x-apple.systempreferences:com.apple.preference.security?FileVault"),
         QStringLiteral("Encrypts everything on your startup disk. Without your password, the "
                        "data is unreadable."),
         QStringLiteral("If your Mac is lost or stolen, nobody can read your files by pulling "
                        "the drive or booting another system. It matters most on laptops."),
         QStringLiteral("Encryption runs in the background while you keep working. Apple "
                        "silicon Macs encrypt in hardware, so there's no noticeable slowdown. "
                        "You get a recovery key; if you lose both your password and that key, "
                        "your data can't be recovered."),
         QStringLiteral("Your Mac works the same. Anyone with physical access to the Mac can "
                        "read the disk. On a desktop that stays at home, that's a risk some "
                        "people accept.")},
        {QStringLiteral("firewall"),
         QStringLiteral("Firewall"),
         QStringLiteral("/usr/libexec/ApplicationFirewall/socketfilterfw"),
         {QStringLiteral("--getglobalstate")},
         QStringLiteral("enabled"),
         QStringLiteral("disabled"),
         QStringLiteral("x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall"),
         QStringLiteral("Blocks unexpected incoming network connections to apps on your Mac. It "
                        "doesn't affect connections your apps make outward."),
         QStringLiteral("It helps on shared or public networks such as cafés, hotels and "
                        "airports, where other devices could try to reach services on your "
                        "Mac."),
         QStringLiteral("macOS may ask once whether an app may accept incoming connections, for "
                        "example a dev server, AirPlay receiver or game. Signed apps are "
                        "allowed automatically. Local development can need an extra click."),
         QStringLiteral("Nothing changes. On a home network behind a router, the router already "
                        "blocks most incoming traffic, which is why the firewall ships off by "
                        "default."),
         true},
        {QStringLiteral("gatekeeper"),
         QStringLiteral("Gatekeeper"),
         QStringLiteral("/usr/sbin/spctl"),
         {QStringLiteral("--status")},
         QStringLiteral("assessments enabled"),
         QStringLiteral("assessments disabled"),
         QStringLiteral("x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension"),
         QStringLiteral("Checks that apps you download are signed by an identified developer "
                        "and checked by Apple before they open."),
         QStringLiteral("It's the main thing stopping a downloaded app from running malware the "
                        "first time you open it."),
         QStringLiteral("Apps from unknown developers ask for confirmation before they open the "
                        "first time."),
         QStringLiteral("Any downloaded app opens without checks. This is rarely worth it.")},
        {QStringLiteral("sip"),
         QStringLiteral("System Integrity Protection"),
         QStringLiteral("/usr/bin/csrutil"),
         {QStringLiteral("status")},
         QStringLiteral("status: enabled"),
         QStringLiteral("status: disabled"),
         QStringLiteral("https://") + sipArticleHost + QStringLiteral("/102149"),
         QStringLiteral("Stops anything, even software running as administrator, from modifying "
                        "macOS's own files."),
         QStringLiteral("It keeps the operating system intact so malware can't hide inside it."),
         QStringLiteral("It can only be changed from Recovery mode. Some low-level tools stop "
                        "working with it on."),
         QStringLiteral("Only kernel and hardware developers normally turn it off.")},
    };
    return protections;
}

constexpr qint64 entryLimit = 1 << 20;

// An entry or unit file: a regular file of at most 1 MiB, a link followed, read without
// blocking. Nothing for anything else, or when it cannot be read.
std::optional<QByteArray> readEntry(const QString& path) {
    return Platform::readSmallFileAt(AT_FDCWD, QFile::encodeName(path).constData(),
                                     {entryLimit, true, true});
}

QString joined(const QString& root, const QString& path) {
    return root.endsWith(QLatin1Char('/')) ? root + path.mid(1) : root + path;
}

// Names of a folder's entries, sorted; none when it cannot be listed.
QStringList sortedNames(const QString& folder, QDir::Filters filters) {
    QStringList names = QDir(folder).entryList(
        filters | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    return names;
}

// The program word of a unit's ExecStart, without the prefixes that change how it runs
// ("-", "@", ":", "+", "!", "!!").
QString unitProgram(const QString& execStart) {
    qsizetype i = 0;
    while (i < execStart.size() && QStringLiteral("-@:+!").contains(execStart.at(i)))
        ++i;
    return Platform::execProgram(execStart.mid(i));
}

// The unit a timer, socket or path unit starts: its Unit=, else the service of its own name (a
// template's for a socket that starts one service per connection).
QString activatedUnit(const QString& name, const QByteArray& content) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString type = name.mid(dot + 1);
    const QString group = type.at(0).toUpper() + type.mid(1);
    const QHash<QString, QString> keys = Platform::keyFileGroup(content, group);
    const QString unit = keys.value(QStringLiteral("Unit"));
    if (!unit.isEmpty()) return unit;
    QString base = name.left(dot);
    if (type == QLatin1String("socket") &&
        keys.value(QStringLiteral("Accept")).compare(QLatin1String("yes"), Qt::CaseInsensitive) ==
            0)
        base += QLatin1Char('@');
    return base + QStringLiteral(".service");
}

// A service's file from the unit folders, an instance falling back to its template.
std::optional<QByteArray> readService(const QString& name, const QStringList& unitFolders) {
    if (name.contains(QLatin1Char('/'))) return std::nullopt; // a unit's name, never a path
    QStringList names{name};
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at > 0 && !name.endsWith(QLatin1String("@.service")))
        names.append(name.left(at + 1) + QStringLiteral(".service"));
    for (const QString& candidate : names)
        for (const QString& folder : unitFolders)
            if (QFileInfo::exists(folder + QLatin1Char('/') + candidate))
                return readEntry(folder + QLatin1Char('/') + candidate);
    return std::nullopt;
}

// What a background item starts, before its program is looked at.
struct Found {
    QString label;
    QString path;
    QString programWord; // as written; empty when it names none
    LaunchItem::Scope scope = LaunchItem::Scope::user;
    const QStringList* searchPath = nullptr; // where a bare program name is found
};

void addDesktopEntries(const LaunchFolder& folder, const QStringList& searchPath,
                       QSet<QString>& shadowed, QList<Found>& found) {
    for (const QString& name : sortedNames(folder.path, QDir::AllEntries)) {
        if (!name.endsWith(QLatin1String(".desktop"))) continue; // case matters
        const QString path = folder.path + QLatin1Char('/') + name;
        // An entry of the same name in a more important folder replaces this one.
        if (shadowed.contains(name)) continue;
        const auto content = readEntry(path);
        if (!content) continue;
        const QHash<QString, QString> keys =
            Platform::keyFileGroup(*content, QStringLiteral("Desktop Entry"));
        if (keys.value(QStringLiteral("Type")) != QLatin1String("Application")) continue;
        shadowed.insert(name);
        // A hidden entry counts as removed; it still replaces those further down.
        if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true")) continue;
        Found entry;
        entry.label = Platform::desktopEntryValue(keys.value(QStringLiteral("Name")));
        if (entry.label.isEmpty()) entry.label = name;
        entry.path = path;
        entry.programWord = Platform::execProgram(keys.value(QStringLiteral("Exec")));
        entry.scope = folder.scope;
        entry.searchPath = &searchPath;
        found.append(entry);
    }
}

void addEnabledUnits(const LaunchFolder& folder, const LaunchPlaces& places, QList<Found>& found) {
    static const QStringList activating{QStringLiteral("timer"), QStringLiteral("socket"),
                                        QStringLiteral("path")};
    QSet<QString> seen;
    for (const QString& wants : sortedNames(folder.path, QDir::Dirs)) {
        if (!wants.endsWith(QLatin1String(".wants"))) continue;
        const QString wantsFolder = folder.path + QLatin1Char('/') + wants;
        for (const QString& name : sortedNames(wantsFolder, QDir::AllEntries)) {
            const QString type = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
            // Targets, mounts and the like start no program of their own.
            const bool service = type == QLatin1String("service");
            if (!service && !activating.contains(type)) continue;
            if (seen.contains(name)) continue; // wanted by several targets
            const QString path = wantsFolder + QLatin1Char('/') + name;
            const auto content = readEntry(path);
            if (!content) continue;
            seen.insert(name);
            const auto serviceContent =
                service ? content : readService(activatedUnit(name, *content), places.unitFolders);
            Found unit;
            unit.label = name;
            unit.path = path;
            if (serviceContent)
                unit.programWord =
                    unitProgram(Platform::keyFileGroup(*serviceContent, QStringLiteral("Service"))
                                    .value(QStringLiteral("ExecStart")));
            unit.scope = folder.scope;
            unit.searchPath = &places.unitSearchPath;
            found.append(unit);
        }
    }
}

// The root's links to folders (/bin to /usr/bin), as the folder each names and the link's path.
QList<std::pair<QString, QString>> linkedFolders(const QString& root) {
    QList<std::pair<QString, QString>> links;
    const QFileInfoList entries = QDir(root).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink()) continue;
        const QString target = entry.canonicalFilePath();
        if (!target.isEmpty()) links.append({target, entry.absoluteFilePath()});
    }
    return links;
}
} // namespace

std::optional<ProtectionStatus::State> statedMode(const QString& output) {
    static const QRegularExpression pattern(QStringLiteral("\\(\\s*state\\s*=\\s*([0-9]+)\\s*\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch()) return std::nullopt;
    const QString mode = match.captured(1);
    if (mode == QLatin1String("0")) return ProtectionStatus::State::off;
    // 2 is the strictest: every incoming connection that is not essential is blocked.
    if (mode == QLatin1String("1") || mode == QLatin1String("2"))
        return ProtectionStatus::State::on;
    return std::nullopt;
}

ProtectionStatus::State parse(const QString& output, const QString& on, const QString& off) {
    const QString lowered = output.toLower();
    if (lowered.contains(off.toLower())) return ProtectionStatus::State::off;
    if (lowered.contains(on.toLower())) return ProtectionStatus::State::on;
    return ProtectionStatus::State::unknown;
}

QList<ProtectionStatus> protections(const CommandRunner& run) {
    QList<ProtectionStatus> statuses;
    for (const Protection& protection : table()) {
        // Exit status and time-out are not consulted: whatever the tool printed decides, and a
        // tool that could not start leaves only its launch error, which reads as unknown.
        const CommandResult result =
            run(protection.executable, protection.arguments, commandTimeout, std::nullopt);
        ProtectionStatus status;
        status.id = protection.id;
        status.name = protection.name;
        const auto stated = protection.statesItsMode ? statedMode(result.output) : std::nullopt;
        status.state = stated.value_or(parse(result.output, protection.onText, protection.offText));
        status.whatItDoes = protection.whatItDoes;
        status.whyItMatters = protection.whyItMatters;
        status.ifYouTurnItOn = protection.ifYouTurnItOn;
        status.ifYouLeaveItOff = protection.ifYouLeaveItOff;
        status.settingsURL = protection.settingsURL;
        statuses.append(status);
    }
    return statuses;
}

LaunchPlaces launchPlaces(const QString& home, const QString& root) {
    LaunchPlaces places;
    places.folders = {
        {Platform::autostartFolder(home), LaunchItem::Scope::user,
         LaunchFolder::Kind::desktopEntries},
        {joined(root, QStringLiteral("/etc/xdg/autostart")), LaunchItem::Scope::allUsers,
         LaunchFolder::Kind::desktopEntries},
        {joined(root, QStringLiteral("/etc/systemd/system")), LaunchItem::Scope::system,
         LaunchFolder::Kind::enabledUnits},
    };
    places.searchPath = Platform::sessionSearchPath();
    for (const char* folder :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        places.unitSearchPath.append(joined(root, QString::fromLatin1(folder)));
    for (const char* folder :
         {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
          "/usr/lib/systemd/system", "/lib/systemd/system"})
        places.unitFolders.append(joined(root, QString::fromLatin1(folder)));
    return places;
}

QList<LaunchItem> launchItems(const QString& home) {
    return launchItems(launchPlaces(home),
                       [](const QStringList& programs) { return packageSignatures(programs); });
}

QList<LaunchItem> launchItems(const LaunchPlaces& places, const SignatureReader& readSignatures) {
    QList<Found> found;
    QSet<QString> shadowed;
    for (const LaunchFolder& folder : places.folders) {
        if (folder.kind == LaunchFolder::Kind::desktopEntries)
            addDesktopEntries(folder, places.searchPath, shadowed, found);
        else
            addEnabledUnits(folder, places, found);
    }

    QList<LaunchItem> items;
    QStringList examined;
    for (const Found& entry : found) {
        LaunchItem item;
        item.label = entry.label;
        item.plistPath = entry.path;
        item.scope = entry.scope;
        if (!entry.programWord.isEmpty()) {
            // Found where the system would look; a program it would not find keeps its word.
            const QString program = Platform::findProgram(entry.programWord, *entry.searchPath);
            item.program = program.isEmpty() ? entry.programWord : program;
            const QFileInfo info(program);
            item.programExists = !program.isEmpty() && info.exists();
            const bool readable = item.programExists && info.isReadable();
            item.checkable = !(item.programExists && !readable);
            if (readable && !examined.contains(program)) examined.append(program);
        }
        items.append(item);
    }

    const QHash<QString, Signature> signatures = readSignatures && !examined.isEmpty()
                                                     ? readSignatures(examined)
                                                     : QHash<QString, Signature>();
    for (LaunchItem& item : items) {
        if (!item.programExists || !item.checkable) continue;
        const auto signature = signatures.constFind(*item.program);
        if (signature == signatures.constEnd()) continue;
        item.signer = signature->signer;
        item.teamID = signature->team;
        item.validSignature = signature->valid;
    }
    return items;
}

QHash<QString, Signature> packageSignatures(const QStringList& programs, const QString& root) {
    const QList<std::pair<QString, QString>> links = linkedFolders(root);
    // Each program under the names the package lists may give its file.
    QHash<QString, QStringList> namesOf;
    QStringList wanted;
    for (const QString& program : programs) {
        const QString file = QFileInfo(program).canonicalFilePath();
        if (file.isEmpty()) continue;
        QStringList names{file};
        for (const auto& [target, link] : links)
            if (file.startsWith(target + QLatin1Char('/')))
                names.append(link + file.mid(target.size()));
        wanted.append(names);
        namesOf.insert(program, names);
    }
    const QHash<QString, Platform::PackagedFile> packaged =
        Platform::PackageDatabase(root).find(wanted);

    QHash<QString, Signature> signatures;
    for (auto it = namesOf.cbegin(); it != namesOf.cend(); ++it) {
        for (const QString& name : it.value()) {
            const auto record = packaged.constFind(name);
            if (record == packaged.constEnd()) continue;
            Signature signature;
            signature.signer = record->package;
            if (record->md5) {
                const auto digest =
                    Platform::fileDigest(it.value().first(), QCryptographicHash::Md5);
                signature.valid = digest && *digest == *record->md5;
            }
            signatures.insert(it.key(), signature);
            break;
        }
    }
    return signatures;
}

std::optional<Signature> signature(const QString& path, const QString& root) {
    const QHash<QString, Signature> signatures = packageSignatures({path}, root);
    const auto found = signatures.constFind(path);
    if (found == signatures.constEnd()) return std::nullopt;
    return *found;
}
} // namespace SecurityInspector
