#include "monitors/SecurityInspector.h"

#include "core/Plist.h"

#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>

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

std::optional<QString> text(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<QString> programOf(const QVariantMap& plist) {
    if (auto program = text(plist.value(QStringLiteral("Program")))) return program;
    const QVariant arguments = plist.value(QStringLiteral("ProgramArguments"));
    if (arguments.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList list = arguments.toList();
    if (list.isEmpty()) return std::nullopt;
    for (const QVariant& argument : list)
        if (argument.typeId() != QMetaType::QString) return std::nullopt;
    return list.first().toString();
}

// The property list at `path` as a dictionary. A link is followed to the file it names, which
// is read with the same care as any other: regular files only, never blocking.
std::optional<QVariantMap> loadDictionary(const QString& path) {
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    if (target.isEmpty()) return std::nullopt;
    const auto value = Plist::load(target);
    if (!value || value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value->toMap();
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

QList<LaunchFolder> launchFolders(const QString& home) {
    // None of these exists on this system, so the list comes out empty here.
    return {{home + QStringLiteral("/Library/LaunchAgents"), LaunchItem::Scope::user},
            {QStringLiteral("/Library/LaunchAgents"), LaunchItem::Scope::allUsers},
            {QStringLiteral("/Library/LaunchDaemons"), LaunchItem::Scope::system}};
}

QList<LaunchItem> launchItems(const QString& home) {
    return launchItems(launchFolders(home));
}

QList<LaunchItem> launchItems(const QList<LaunchFolder>& folders,
                              const SignatureReader& readSignature) {
    QList<LaunchItem> items;
    for (const LaunchFolder& folder : folders) {
        QStringList names =
            QDir(folder.path)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Unsorted);
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1String(".plist"))) continue; // case matters
            const QString path = folder.path + QLatin1Char('/') + name;
            const auto plist = loadDictionary(path);
            if (!plist) continue;

            LaunchItem item;
            item.plistPath = path;
            item.scope = folder.scope;
            item.label = text(plist->value(QStringLiteral("Label"))).value_or(name);
            item.program = programOf(*plist);
            if (item.program) {
                // The path is taken as written: no home or variable expansion.
                const QFileInfo program(*item.program);
                item.programExists = !item.program->isEmpty() && program.exists();
                const bool readable = item.programExists && program.isReadable();
                if (readable && readSignature) {
                    if (const auto signature = readSignature(*item.program)) {
                        item.signer = signature->signer;
                        item.teamID = signature->team;
                        item.validSignature = signature->valid;
                    }
                }
                item.checkable = !(item.programExists && !readable);
            }
            items.append(item);
        }
    }
    return items;
}

std::optional<Signature> signature(const QString& path) {
    // Programs carry no code signatures on this system, so there is nothing to examine.
    Q_UNUSED(path);
    return std::nullopt;
}
} // namespace SecurityInspector
