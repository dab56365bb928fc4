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
#include <QStringDecoder>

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
                      item.validSignature, item.programExists, item.checkable, item.readable,
                      text(item.runsAs), item.verifiable);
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

// Words split as a shell splits them, without expanding anything: blanks separate words, single
// quotes keep everything, double quotes keep all but \" \$ \` \\ and a backslash outside quotes
// keeps the next character. How the desktop's launchers read an Exec line, and env its -S.
QStringList shellWords(const QString& text) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quote == QLatin1Char('\'')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (quote == QLatin1Char('"')) {
            if (c == quote) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                       QStringLiteral("\"$`\\\n").contains(text.at(i + 1))) {
                word += text.at(++i);
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            word += text.at(++i);
        } else {
            word += c;
        }
    }
    if (inWord) words.append(word);
    return words;
}

// The words of a desktop entry's Exec value: its string escapes replaced, then split; "%%" is a
// percent sign.
QStringList execWords(const QString& exec) {
    QStringList words = shellWords(Platform::desktopEntryValue(exec));
    for (QString& word : words)
        word.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return words;
}

// A key file's Boolean as the desktop's launchers read it; nothing for anything else.
std::optional<bool> entryBoolean(const QString& value) {
    const QString trimmed = value.trimmed();
    if (trimmed == QLatin1String("true") || trimmed == QLatin1String("1")) return true;
    if (trimmed == QLatin1String("false") || trimmed == QLatin1String("0")) return false;
    return std::nullopt;
}

// A string list value: items ended by ";", where "\;" is a semicolon inside an item.
QStringList entryList(const QString& value) {
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char(';')) {
            item += QLatin1Char(';');
            ++i;
        } else if (c == QLatin1Char(';')) {
            items.append(Platform::desktopEntryValue(item));
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.isEmpty()) items.append(Platform::desktopEntryValue(item));
    return items;
}

// The keys of a desktop entry's "Desktop Entry" group, or nothing when the file is damaged: not
// UTF-8 text, a line that is neither a group, a key nor a comment (the desktop's key-file reader
// refuses such a file), or a key given twice with different values (launchers disagree on which
// counts, so what starts can't be told).
std::optional<QHash<QString, QString>> desktopEntryKeys(const QByteArray& content) {
    if (content.contains('\0')) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(content);
    if (decoder.hasError()) return std::nullopt;
    QHash<QString, QString> keys;
    bool inGroup = false;
    bool anyGroup = false;
    for (const QStringView rawLine : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) return std::nullopt;
            inGroup = line == u"[Desktop Entry]";
            anyGroup = true;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || !anyGroup) return std::nullopt;
        if (!inGroup) continue;
        const QString key = line.left(equals).trimmed().toString();
        const QString value = line.mid(equals + 1).trimmed().toString();
        const auto known = keys.constFind(key);
        if (known != keys.constEnd() && *known != value) return std::nullopt;
        keys.insert(key, value);
    }
    return keys;
}

// Whether the session starts an entry: not hidden, not switched off, and shown in the running
// desktop: the first of its names that OnlyShowIn or NotShowIn lists decides, and without one
// only an entry with no OnlyShowIn starts.
bool startsHere(const QHash<QString, QString>& keys, const QStringList& desktops) {
    if (entryBoolean(keys.value(QStringLiteral("Hidden"))) == true) return false;
    if (entryBoolean(keys.value(QStringLiteral("X-GNOME-Autostart-enabled"))) == false)
        return false;
    const QStringList only = entryList(keys.value(QStringLiteral("OnlyShowIn")));
    const QStringList notIn = entryList(keys.value(QStringLiteral("NotShowIn")));
    for (const QString& desktop : desktops) {
        if (only.contains(desktop)) return true;
        if (notIn.contains(desktop)) return false;
    }
    return only.isEmpty();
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

// What a background item starts, before its program is looked at.
struct Found {
    QString label;
    QString path;
    QStringList words; // the program as written and its arguments; empty when it names none
    LaunchItem::Scope scope = LaunchItem::Scope::user;
    const QStringList* searchPath = nullptr; // where a bare program name is found
    bool readable = true;
    std::optional<QString> runsAs;
};

Found unreadable(const QString& label, const QString& path, LaunchItem::Scope scope) {
    Found item;
    item.label = label;
    item.path = path;
    item.scope = scope;
    item.readable = false;
    return item;
}

void addDesktopEntries(const LaunchFolder& folder, const LaunchPlaces& places,
                       QSet<QString>& shadowed, QList<Found>& found) {
    for (const QString& name : sortedNames(folder.path, QDir::AllEntries)) {
        if (!name.endsWith(QLatin1String(".desktop"))) continue; // case matters
        // An entry of the same name in a more important folder replaces this one.
        if (shadowed.contains(name)) continue;
        const QString path = folder.path + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // Nothing there, a folder, an empty file or a link to /dev/null: nothing to start.
        if (!info.exists() || info.isDir() || Platform::Units::isMask(path)) continue;
        const auto content = Platform::readSmallFileAt(
            AT_FDCWD, QFile::encodeName(path).constData(), {entryLimit, true, true});
        const auto keys = content ? desktopEntryKeys(*content) : std::nullopt;
        // Whatever is in it may start: it is listed, and it hides no other entry.
        if (!keys) {
            found.append(unreadable(name, path, folder.scope));
            continue;
        }
        if (keys->value(QStringLiteral("Type")) != QLatin1String("Application")) continue;
        shadowed.insert(name);
        // An entry switched off still replaces those of its name further down.
        if (!startsHere(*keys, places.currentDesktops)) continue;
        Found entry;
        entry.label = Platform::desktopEntryValue(keys->value(QStringLiteral("Name")));
        if (entry.label.isEmpty()) entry.label = name;
        entry.path = path;
        entry.words = execWords(keys->value(QStringLiteral("Exec")));
        entry.scope = folder.scope;
        entry.searchPath = &places.searchPath;
        found.append(entry);
    }
}

// The unit a timer, socket or path unit starts: its Unit= (a socket's Service=), else the service
// of its own name (a template's for a socket that starts one service per connection).
QString activatedUnit(const Platform::Units::Unit& unit,
                      const Platform::Units::Specifiers& specifiers) {
    namespace Units = Platform::Units;
    const QString type = Units::typeOf(unit.name);
    const QString section = type.at(0).toUpper() + type.mid(1);
    const QList<Units::Assignment> settings = Units::assignments(unit.parts, section);
    const bool socket = type == QLatin1String("socket");
    const auto named =
        Units::lastValue(settings, socket ? QStringLiteral("Service") : QStringLiteral("Unit"));
    if (named) {
        // A name the manager rejects (a path, an unknown specifier) leaves the default.
        const auto name = Units::withSpecifiers(*named, specifiers.forUnit(unit.name, unit.path));
        if (name && Units::isValidName(*name) && !Units::isTemplate(*name)) return *name;
    }
    const QString base = unit.name.left(unit.name.lastIndexOf(QLatin1Char('.')));
    const auto accept = Units::lastValue(settings, QStringLiteral("Accept"));
    if (socket && accept && Units::booleanValue(*accept) == true)
        return Units::prefixOf(unit.name) + QStringLiteral("@.service");
    return base + QStringLiteral(".service");
}

// What a loaded service runs: the first command of its ExecStart= list (an empty assignment
// empties the list, one the manager rejects is left out), and who runs it.
void readService(const Platform::Units::Unit& service,
                 const Platform::Units::Specifiers& managerSpecifiers, bool systemManager,
                 Found& item) {
    namespace Units = Platform::Units;
    const Units::Specifiers specifiers = managerSpecifiers.forUnit(service.name, service.path);
    const QList<Units::Assignment> settings =
        Units::assignments(service.parts, QStringLiteral("Service"));
    std::optional<Units::Command> first;
    for (const Units::Assignment& setting : settings) {
        if (setting.key != QLatin1String("ExecStart")) continue;
        if (setting.value.isEmpty())
            first.reset();
        else if (!first)
            first = Units::command(setting.value, specifiers);
    }
    if (first) item.words = QStringList{first->program} + first->arguments;
    // Only the system's manager changes users; "+" and "!" run the program as root regardless.
    if (!systemManager || (first && first->ownCredentials)) return;
    std::optional<QString> user;
    if (const auto named = Units::lastValue(settings, QStringLiteral("User")))
        user = Units::withSpecifiers(*named, specifiers);
    const auto dynamic = Units::lastValue(settings, QStringLiteral("DynamicUser"));
    if (!user && dynamic && Units::booleanValue(*dynamic) == true)
        user = service.name.left(service.name.lastIndexOf(QLatin1Char('.')));
    if (user && *user != QLatin1String("root") && *user != QLatin1String("0")) item.runsAs = user;
}

void addEnabledUnits(const LaunchFolder& folder, const LaunchPlaces& places, QSet<QString>& seen,
                     QList<Found>& found) {
    namespace Units = Platform::Units;
    static const QStringList starting{QStringLiteral("service"), QStringLiteral("timer"),
                                      QStringLiteral("socket"), QStringLiteral("path")};
    static const QStringList dependencies{QStringLiteral(".wants"), QStringLiteral(".requires"),
                                          QStringLiteral(".upholds")};
    const bool system = folder.kind == LaunchFolder::Kind::systemUnits;
    const Units::UnitFolders& units = system ? places.systemUnits : places.userUnits;
    const Units::Specifiers& specifiers = system ? places.systemSpecifiers : places.userSpecifiers;
    // The same unit enabled twice for one manager is one item.
    const QString manager = system ? QStringLiteral("system:") : QStringLiteral("user:");
    for (const QString& dependency : sortedNames(folder.path, QDir::Dirs)) {
        if (std::none_of(dependencies.begin(), dependencies.end(),
                         [&](const QString& end) { return dependency.endsWith(end); }))
            continue;
        const QString dependencyFolder = folder.path + QLatin1Char('/') + dependency;
        for (const QString& name : sortedNames(dependencyFolder, QDir::AllEntries)) {
            const QString path = dependencyFolder + QLatin1Char('/') + name;
            // The manager takes only links here, by their names; one to /dev/null masks it.
            if (!QFileInfo(path).isSymLink() || Units::isMask(path)) continue;
            if (!Units::isValidName(name) || Units::isTemplate(name)) continue;
            const QString type = Units::typeOf(name);
            // Targets, mounts and the like start no program of their own.
            if (!starting.contains(type) || seen.contains(manager + name)) continue;
            seen.insert(manager + name);

            const Units::Unit unit = units.load(name);
            if (unit.state == Units::Unit::State::masked) continue;
            Found item;
            item.label = name;
            item.path = path;
            item.scope = folder.scope;
            item.searchPath = &places.unitSearchPath;
            Units::Unit service = unit;
            if (unit.state == Units::Unit::State::loaded && type != QLatin1String("service"))
                service = units.load(activatedUnit(unit, specifiers));
            if (unit.state == Units::Unit::State::unreadable ||
                service.state == Units::Unit::State::unreadable)
                item.readable = false;
            else if (service.state == Units::Unit::State::loaded)
                readService(service, specifiers, system, item);
            found.append(item);
        }
    }
}

// The program that `words` start, and where a bare name of it is found. `env` runs the program
// after its options and NAME=value words, found in the PATH those give it; env with nothing to
// run is itself the program.
std::pair<QString, QStringList> startedProgram(QStringList words, QStringList searchPath) {
    static const QStringList longOptions{QStringLiteral("ignore-environment"),
                                         QStringLiteral("null"),
                                         QStringLiteral("unset"),
                                         QStringLiteral("chdir"),
                                         QStringLiteral("split-string"),
                                         QStringLiteral("block-signal"),
                                         QStringLiteral("default-signal"),
                                         QStringLiteral("ignore-signal"),
                                         QStringLiteral("list-signal-handling"),
                                         QStringLiteral("debug"),
                                         QStringLiteral("help"),
                                         QStringLiteral("version")};
    // A wrapper in a wrapper is unwrapped too, a few times at the most.
    for (int depth = 0; depth < 8 && !words.isEmpty(); ++depth) {
        if (QFileInfo(words.first()).fileName() != QLatin1String("env")) break;
        const QString env = words.first();
        bool clean = false;
        QString folder;
        qsizetype i = 1;
        bool runsNothing = false;
        // Applies an option; for one that takes a value, `value` is it.
        const auto apply = [&](const QString& option, const QString& value) {
            if (option == QLatin1String("i") || option == QLatin1String("ignore-environment"))
                clean = true;
            else if (option == QLatin1String("C") || option == QLatin1String("chdir"))
                folder = value;
            else if (option == QLatin1String("S") || option == QLatin1String("split-string"))
                words = words.mid(0, i + 1) + shellWords(value) + words.mid(i + 1);
            else if (option == QLatin1String("help") || option == QLatin1String("version") ||
                     option == QLatin1String("list-signal-handling"))
                runsNothing = true;
        };
        for (; i < words.size() && !runsNothing; ++i) {
            const QString word = words.at(i);
            if (word == QLatin1String("--")) {
                ++i;
                break;
            }
            if (word == QLatin1String("-")) {
                clean = true;
                continue;
            }
            if (!word.startsWith(QLatin1Char('-'))) break;
            if (word.startsWith(QLatin1String("--"))) {
                const QString given = word.mid(2).section(QLatin1Char('='), 0, 0);
                QStringList matches;
                for (const QString& option : longOptions)
                    if (option == given) matches = {option};
                if (matches.isEmpty())
                    for (const QString& option : longOptions)
                        if (!given.isEmpty() && option.startsWith(given)) matches.append(option);
                if (matches.size() != 1) {
                    runsNothing = true; // env refuses an unknown or ambiguous option
                    break;
                }
                const QString option = matches.first();
                const bool takesValue = option == QLatin1String("unset") ||
                                        option == QLatin1String("chdir") ||
                                        option == QLatin1String("split-string");
                QString value = word.section(QLatin1Char('='), 1);
                if (takesValue && !word.contains(QLatin1Char('='))) {
                    if (i + 1 >= words.size()) {
                        runsNothing = true;
                        break;
                    }
                    value = words.at(++i);
                }
                apply(option, value);
                continue;
            }
            // Short options, several in one word; one that takes a value takes the rest of the
            // word or the next one.
            for (qsizetype c = 1; c < word.size(); ++c) {
                const QChar option = word.at(c);
                if (QStringLiteral("i0v").contains(option)) {
                    apply(QString(option), {});
                } else if (QStringLiteral("uCS").contains(option)) {
                    QString value = word.mid(c + 1);
                    if (value.isEmpty()) {
                        if (i + 1 >= words.size()) {
                            runsNothing = true;
                            break;
                        }
                        value = words.at(++i);
                    }
                    apply(QString(option), value);
                    break;
                } else {
                    runsNothing = true;
                    break;
                }
            }
        }
        if (runsNothing) return {env, searchPath};
        // A PATH given to the program is where env finds it; a cleared environment has the
        // C library's default.
        bool pathGiven = false;
        for (; i < words.size() && words.at(i).contains(QLatin1Char('=')); ++i) {
            if (!words.at(i).startsWith(QLatin1String("PATH="))) continue;
            searchPath = words.at(i).mid(5).split(QLatin1Char(':'), Qt::SkipEmptyParts);
            pathGiven = true;
        }
        if (clean && !pathGiven) searchPath = {QStringLiteral("/bin"), QStringLiteral("/usr/bin")};
        if (i >= words.size()) return {env, searchPath}; // it only prints the environment
        words = words.mid(i);
        if (!folder.isEmpty() && words.first().contains(QLatin1Char('/')) &&
            !words.first().startsWith(QLatin1Char('/')))
            words.first() = folder + QLatin1Char('/') + words.first();
    }
    return {words.isEmpty() ? QString() : words.first(), searchPath};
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
    namespace Units = Platform::Units;
    using Kind = LaunchFolder::Kind;
    using Scope = LaunchItem::Scope;
    LaunchPlaces places;
    const QString autostart = Platform::autostartFolder(home);
    const QString configHome = QFileInfo(autostart).path();
    QStringList configFolders;
    for (const QString& folder :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder)) configFolders.append(QDir::cleanPath(folder));
    if (configFolders.isEmpty()) configFolders = {QStringLiteral("/etc/xdg")};
    configFolders.removeDuplicates();

    // The user's own first, then those of all users, then the system's.
    places.folders = {{autostart, Scope::user, Kind::desktopEntries},
                      {configHome + QStringLiteral("/systemd/user"), Scope::user, Kind::userUnits}};
    for (const QString& folder : configFolders)
        places.folders.append({joined(root, folder + QStringLiteral("/autostart")), Scope::allUsers,
                               Kind::desktopEntries});
    places.folders.append(
        {joined(root, QStringLiteral("/etc/systemd/user")), Scope::allUsers, Kind::userUnits});
    places.folders.append(
        {joined(root, QStringLiteral("/etc/systemd/system")), Scope::system, Kind::systemUnits});

    places.searchPath = Platform::sessionSearchPath();
    for (const char* folder :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        places.unitSearchPath.append(joined(root, QString::fromLatin1(folder)));
    places.systemUnits = Units::UnitFolders::system(root);
    places.userUnits = Units::UnitFolders::user(home, root);
    places.systemSpecifiers = Units::Specifiers::system();
    places.userSpecifiers = Units::Specifiers::user(home);
    places.currentDesktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return places;
}

QList<LaunchItem> launchItems(const QString& home) {
    return launchItems(launchPlaces(home),
                       [](const QStringList& programs) { return packageSignatures(programs); });
}

QList<LaunchItem> launchItems(const LaunchPlaces& places, const SignatureReader& readSignatures) {
    QList<Found> found;
    QSet<QString> shadowed;
    QSet<QString> enabled;
    for (const LaunchFolder& folder : places.folders) {
        if (folder.kind == LaunchFolder::Kind::desktopEntries)
            addDesktopEntries(folder, places, shadowed, found);
        else
            addEnabledUnits(folder, places, enabled, found);
    }

    QList<LaunchItem> items;
    QStringList examined;
    QSet<QString> asked;
    for (const Found& entry : found) {
        LaunchItem item;
        item.label = entry.label;
        item.plistPath = entry.path;
        item.scope = entry.scope;
        item.readable = entry.readable;
        item.runsAs = entry.runsAs;
        if (!entry.readable) {
            item.checkable = false;
        } else if (!entry.words.isEmpty()) {
            const auto [word, searchPath] = startedProgram(entry.words, *entry.searchPath);
            // Found where the system would look; a program it would not find keeps its word.
            const QString program = Platform::findProgram(word, searchPath);
            item.program = program.isEmpty() ? word : program;
            const QFileInfo info(program);
            item.programExists = !program.isEmpty() && info.exists();
            const bool readable = item.programExists && info.isReadable();
            item.checkable = !(item.programExists && !readable);
            if (readable && !asked.contains(program)) {
                asked.insert(program);
                examined.append(program);
            }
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
        item.verifiable = signature->verifiable;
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
            signature.verifiable = record->md5.has_value();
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
