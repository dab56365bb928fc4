#include "platform/Units.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform::Units {
namespace {
const QStringList unitTypes{
    QStringLiteral("service"), QStringLiteral("socket"), QStringLiteral("target"),
    QStringLiteral("device"),  QStringLiteral("mount"),  QStringLiteral("automount"),
    QStringLiteral("swap"),    QStringLiteral("timer"),  QStringLiteral("path"),
    QStringLiteral("slice"),   QStringLiteral("scope"),
};

// ASCII ranges on purpose: a Unicode letter test would let in more. "/" is not in the set, so a
// valid name stays a single path component, and "@" is left for isValidName to place.
bool isNameCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringLiteral(":-_.\\").contains(c);
}

bool isValidPart(QStringView part) {
    return !part.isEmpty() && std::all_of(part.begin(), part.end(), isNameCharacter);
}

// The text of a unit file, or nothing when it is not text the manager reads whole.
std::optional<QString> decoded(const QByteArray& bytes) {
    if (bytes.contains('\0')) return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    // A byte order mark left in front would hide the "[" of a section header on the first line.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

// Whether the line ends in a backslash that is not itself escaped.
bool continues(QStringView line) {
    // Each backslash flips the state, so an odd run at the end continues the line and an even one
    // does not: one backslash gives true, two give false, three give true.
    bool escaped = false;
    for (const QChar c : line)
        escaped = !escaped && c == QLatin1Char('\\');
    return escaped;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One C escape at `at` (just after the backslash), appended to `out`; the number of characters
// it took, or 0 when it is none the manager knows.
qsizetype unescapeOne(const QByteArray& text, qsizetype at, QByteArray& out) {
    // Paths that return 0 append nothing to `out`, so nextWord can still write the characters as
    // they stand.
    if (at >= text.size()) return 0;
    const char c = text.at(at);
    // "\s" is the manager's own, for a blank.
    constexpr std::pair<char, char> simple[] = {
        {'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
        {'v', '\v'}, {'\\', '\\'}, {'"', '"'},  {'\'', '\''}, {'s', ' '},
    };
    for (const auto& [escape, value] : simple) {
        if (c != escape) continue;
        out += value;
        return 1;
    }
    switch (c) {
    case 'x': {
        // Both digits must be there. For "\x41" `at` is on the x, high is 4 and low is 1, which
        // gives 0x41, "A"; the 3 returned counts the x and its two digits.
        if (at + 2 >= text.size()) return 0;
        const int high = hexValue(text.at(at + 1));
        const int low = hexValue(text.at(at + 2));
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return 0; // no NUL bytes
        out += static_cast<char>(high << 4 | low);
        return 3;
    }
    case 'u':
    case 'U': {
        // Eight digits fill the 32 bits of `value` exactly, so the shifts below cannot lose a
        // digit.
        const qsizetype digits = c == 'u' ? 4 : 8;
        if (at + digits >= text.size()) return 0;
        char32_t value = 0;
        for (qsizetype i = 1; i <= digits; ++i) {
            const int digit = hexValue(text.at(at + i));
            if (digit < 0) return 0;
            value = value << 4 | static_cast<char32_t>(digit);
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        out += QString::fromUcs4(&value, 1).toUtf8();
        return digits + 1;
    }
    default:
        break;
    }
    // Octal needs exactly three digits, and the first may be 3 at most, since "\400" would be 256
    // and not fit a byte. "\101" gives 1 * 64 + 0 * 8 + 1 = 65, "A".
    if (c >= '0' && c <= '7') {
        if (at + 2 >= text.size()) return 0;
        const char b = text.at(at + 1);
        const char d = text.at(at + 2);
        if (b < '0' || b > '7' || d < '0' || d > '7' || c > '3') return 0;
        const int value = (c - '0') << 6 | (b - '0') << 3 | (d - '0');
        if (value == 0) return 0;
        out += static_cast<char>(value);
        return 3;
    }
    return 0;
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next word of a command line from `at`, as the manager splits one; nothing at the end of
// the line. `relaxed`: an escape it does not know stays as written instead of failing.
enum class WordResult { word, end, invalid };
// Leaves `at` on the separator after the word, or at the end of the line, so repeated calls walk
// through the line. Quotes are removed and may open or close inside a word: a"b c"d is the single
// word "ab cd". An empty pair of quotes gives an empty word, which is still a word and not the
// end.
WordResult nextWord(const QByteArray& line, qsizetype& at, bool relaxed, QByteArray& word) {
    word.clear();
    while (at < line.size() && isSeparator(line.at(at)))
        ++at;
    if (at >= line.size()) return WordResult::end;
    char quote = 0;
    for (; at < line.size(); ++at) {
        const char c = line.at(at);
        if (!quote && isSeparator(c)) break;
        if (quote && c == quote) {
            quote = 0;
            continue;
        }
        if (!quote && (c == '\'' || c == '"')) {
            quote = c;
            continue;
        }
        if (c != '\\') {
            word += c;
            continue;
        }
        // The loop's own ++at steps over the last character, so adding `taken` to the position of
        // the backslash is enough.
        const qsizetype taken = unescapeOne(line, at + 1, word);
        if (taken > 0) {
            at += taken;
            continue;
        }
        // A backslash with nothing after it fails even when relaxed, because there is no character
        // to keep with it.
        if (!relaxed || at + 1 >= line.size()) return WordResult::invalid;
        word += '\\';
        word += line.at(++at);
    }
    // A quote still open at the end of the line makes the word invalid.
    return quote ? WordResult::invalid : WordResult::word;
}

// An absolute path without empty, "." or ".." parts and no slash at its end, or a file name.
bool isProgramPath(const QString& path) {
    if (path.isEmpty()) return false;
    if (!path.startsWith(QLatin1Char('/'))) return !path.contains(QLatin1Char('/'));
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) return false;
    // mid(1) takes off the leading slash, which would otherwise give an empty first part. "/"
    // alone leaves one empty part and is refused here.
    for (const QStringView part : QStringView(path).mid(1).split(QLatin1Char('/')))
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    return true;
}

// Where the user's own folders of a kind are: the variable when it holds an absolute path, else
// the usual folder in home.
QString userFolder(const char* variable, const QString& home, const QString& fallback) {
    // An unset variable reads as an empty string, which is not absolute, so it takes the fallback
    // like a relative one.
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return home + QLatin1Char('/') + fallback;
}

// Reads a colon-separated list and drops relative entries: "/a::b:/c/" gives "/a" and "/c". A
// variable with no absolute entry counts as unset.
QStringList environmentFolders(const char* variable, const QStringList& fallback) {
    QStringList folders;
    for (const QString& folder :
         qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder)) folders.append(QDir::cleanPath(folder));
    return folders.isEmpty() ? fallback : folders;
}

// Places an absolute path under another system root: "/mnt" and "/etc" give "/mnt/etc", cleanPath
// merging the double slash. An empty root or "/" leaves the path as it is.
QString below(const QString& root, const QString& path) {
    if (root.isEmpty() || root == QLatin1String("/")) return path;
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

struct FileRead {
    // The kinds steer the search in load: a missing file lets it go on to the next folder, while
    // the other three end it. `bytes` is filled for text alone.
    enum class Kind { text, masked, missing, unreadable } kind = Kind::missing;
    QByteArray bytes;
};

FileRead readUnitFile(const QString& path) {
    struct stat info {};
    const QByteArray encoded = QFile::encodeName(path);
    // Nothing there, or a link to nothing: the name is looked for further on.
    if (::stat(encoded.constData(), &info) != 0 && errno == ENOENT) return {};
    // When stat failed for another reason, such as a loop of links, lstat can still find the link
    // itself; the name is then held, and the read below decides.
    if (::lstat(encoded.constData(), &info) != 0) return {};
    // Has to come before the read, since an empty file would otherwise pass as text without any
    // settings.
    if (isMask(path)) return {FileRead::Kind::masked, {}};
    const auto bytes = readSmallFileAt(AT_FDCWD, encoded.constData(), {fileLimit, true, true});
    // Decoding is just a check here. The raw bytes are handed on, and assignments decodes them
    // again.
    if (!bytes || !decoded(*bytes)) return {FileRead::Kind::unreadable, {}};
    return {FileRead::Kind::text, *bytes};
}

// The drop-in folders of `name` in one unit folder, as the manager finds them: the name's own,
// its template's, then those of each dash prefix ("a-b-c.service": "a-b-.service", "a-.service").
void dropInFolders(const QString& folder, const QString& name, QStringList& found) {
    found.append(folder + QLatin1Char('/') + name + QStringLiteral(".d"));
    const QString templateName = templateOf(name);
    // The recursion ends because templateOf returns nothing for a name that is already a template.
    if (!templateName.isEmpty()) dropInFolders(folder, templateName, found);

    QString prefix = prefixOf(name);
    bool chopped = false;
    for (;;) {
        // For "a-b-c.service" the last dash is at 3, so the prefix becomes "a-b-". In the next
        // call that trailing dash is chopped first, the dash at 1 is found and the prefix becomes
        // "a-". The call after that chops to "a", finds no dash and stops. Each prefix is shorter
        // than the one before, so the recursion ends.
        const qsizetype dash = prefix.lastIndexOf(QLatin1Char('-'));
        if (dash <= 0) return; // none, or a leading one
        if (dash + 1 < prefix.size() || chopped) {
            prefix.truncate(dash + 1);
            break;
        }
        // A trailing dash is taken off once, and the search goes on.
        prefix.truncate(dash);
        chopped = true;
    }
    if (!isValidPart(prefix)) return;
    const QString instance = instanceOf(name);
    const QString built =
        prefix +
        (isTemplate(name) || !instance.isEmpty() ? QLatin1Char('@') + instance : QString()) +
        QLatin1Char('.') + typeOf(name);
    dropInFolders(folder, built, found);
}

// The "*.conf" files of the folders by file name, a name taken from the first folder that has it,
// in the order of their names.
QList<QString> dropInFiles(const QStringList& folders) {
    // The map sorts by the bytes of the file name, so "10-a.conf" comes before "20-b.conf"
    // whatever folders they are in and whatever the locale. Later files override earlier ones once
    // the parts are read in this order.
    QMap<QByteArray, QString> byName;
    for (const QString& folder : folders) {
        // QDir::System is needed to list device files and links to nothing too: such an entry
        // still claims its name and hides the same name in later folders. A folder that does not
        // exist lists nothing.
        const QStringList names =
            QDir(folder).entryList(QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            // Case matters; the manager skips hidden files.
            if (!name.endsWith(QLatin1String(".conf")) || name.startsWith(QLatin1Char('.')))
                continue;
            const QByteArray key = QFile::encodeName(name);
            if (!byName.contains(key)) byName.insert(key, folder + QLatin1Char('/') + name);
        }
    }
    return byName.values();
}
} // namespace

bool isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 255) return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || !unitTypes.contains(name.mid(dot + 1))) return false;
    const QStringView stem = QStringView(name).left(dot);
    const qsizetype at = stem.indexOf(QLatin1Char('@'));
    if (at < 0) return isValidPart(stem);
    if (at == 0 || stem.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    const QStringView instance = stem.mid(at + 1);
    return isValidPart(stem.left(at)) && (instance.isEmpty() || isValidPart(instance));
}

QString typeOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString templateOf(const QString& name) {
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (at <= 0 || dot <= at + 1) return {};
    return name.left(at + 1) + name.mid(dot);
}

bool isTemplate(const QString& name) {
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    return at > 0 && at + 1 == name.lastIndexOf(QLatin1Char('.'));
}

QString prefixOf(const QString& name) {
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at >= 0) return name.left(at);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Empty both for a plain name and for a template, so a caller that must tell them apart has to ask
// isTemplate as well.
QString instanceOf(const QString& name) {
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (at < 0 || dot <= at) return {};
    return name.mid(at + 1, dot - at - 1);
}

// Turns an escaped name back into path text: "-" becomes "/" and "\x2d" becomes "-", so
// "dev-my\x2ddisk" gives "dev/my-disk". It works on bytes because one character may be written as
// several escapes, such as "\xc3\xa9"; the UTF-8 is put together at the end. An incomplete escape
// stays as written.
QString unescapeName(const QString& part) {
    const QByteArray bytes = part.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '-') {
            out += '/';
        } else if (c == '\\' && i + 3 < bytes.size() && bytes.at(i + 1) == 'x' &&
                   hexValue(bytes.at(i + 2)) >= 0 && hexValue(bytes.at(i + 3)) >= 0) {
            out += static_cast<char>(hexValue(bytes.at(i + 2)) << 4 | hexValue(bytes.at(i + 3)));
            i += 3;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

// Collects the pairs of one section over the parts in their given order, keeping repeated keys and
// empty values, because lastValue gives both a meaning.
QList<Assignment> assignments(const QList<QByteArray>& parts, const QString& section) {
    QList<Assignment> found;
    for (const QByteArray& part : parts) {
        const auto text = decoded(part);
        if (!text) continue;
        // The section and any continued line start afresh in each part, so a drop-in has to name
        // its section itself and cannot carry on a line of the file before it.
        bool inSection = false;
        QString pending;
        bool continuing = false;
        const auto take = [&](const QString& rawLine) {
            const QString line = rawLine.trimmed();
            if (line.isEmpty()) return;
            if (line.startsWith(QLatin1Char('['))) {
                // Another section's header, or one without its closing bracket, ends the wanted
                // section until its header comes again.
                inSection = line.endsWith(QLatin1Char(']')) &&
                            QStringView(line).mid(1, line.size() - 2) == section;
                return;
            }
            if (!inSection) return;
            // Just the first "=" splits the line: "Environment=A=b" has the key "Environment" and
            // the value "A=b". A line without "=" or with nothing before it is skipped.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals <= 0) return;
            found.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
        };
        for (const QStringView line : QStringView(*text).split(QLatin1Char('\n'))) {
            qsizetype first = 0;
            while (first < line.size() && isBlank(line.at(first)))
                ++first;
            // Comments are dropped wherever they are, also between continued lines.
            if (first < line.size() &&
                (line.at(first) == QLatin1Char('#') || line.at(first) == QLatin1Char(';')))
                continue;
            QString joined = continuing ? pending + line.toString() : line.toString();
            // The closing backslash becomes a blank, so the words on both sides stay apart:
            // "ExecStart=/bin/a\" followed by "-b" gives "ExecStart=/bin/a -b".
            if (continues(joined)) {
                joined.back() = QLatin1Char(' ');
                pending = joined;
                continuing = true;
                continue;
            }
            pending.clear();
            continuing = false;
            take(joined);
        }
        // The file ended on a continued line; what was gathered up to there still counts.
        if (continuing) take(pending);
    }
    return found;
}

// The last assignment of the key wins, and an empty one takes back those before it: "1", "" gives
// nothing, while "1", "", "2" gives "2". The result does not tell a key that was never set from
// one that was cleared.
std::optional<QString> lastValue(const QList<Assignment>& assignments, const QString& key) {
    std::optional<QString> value;
    for (const Assignment& assignment : assignments)
        if (assignment.key == key)
            value = assignment.value.isEmpty() ? std::nullopt : std::optional(assignment.value);
    return value;
}

// Case and blanks around the word are ignored. Nothing is returned for other words, so the caller
// can tell a bad value from "no".
std::optional<bool> booleanValue(const QString& value) {
    const QString lowered = value.trimmed().toLower();
    static const QStringList yes{"1", "yes", "y", "true", "t", "on"};
    static const QStringList no{"0", "no", "n", "false", "f", "off"};
    if (yes.contains(lowered)) return true;
    if (no.contains(lowered)) return false;
    return std::nullopt;
}

// The values for units of the system manager, which runs as root. Unit name and path stay unset
// until forUnit fills them in.
Specifiers Specifiers::system() {
    Specifiers values;
    values.userName = QStringLiteral("root");
    values.uid = QStringLiteral("0");
    values.home = QStringLiteral("/root");
    values.shell = QStringLiteral("/bin/sh");
    values.runtimeFolder = QStringLiteral("/run");
    values.stateFolder = QStringLiteral("/var/lib");
    values.cacheFolder = QStringLiteral("/var/cache");
    values.logsFolder = QStringLiteral("/var/log");
    values.configFolder = QStringLiteral("/etc");
    values.tempFolder = QStringLiteral("/tmp");
    values.varTempFolder = QStringLiteral("/var/tmp");
    return values;
}

Specifiers Specifiers::user(const QString& home) {
    Specifiers values;
    const uid_t uid = ::getuid();
    values.uid = QString::number(uid);
    values.home = home;
    values.shell = QStringLiteral("/bin/sh");
    // getpwuid returns storage that a later call may overwrite, so the strings are converted at
    // once. Without an entry the user name stays empty and the shell remains /bin/sh.
    if (const passwd* entry = ::getpwuid(uid)) {
        values.userName = QFile::decodeName(entry->pw_name);
        if (entry->pw_shell && *entry->pw_shell) values.shell = QFile::decodeName(entry->pw_shell);
    }
    values.runtimeFolder = userFolder("XDG_RUNTIME_DIR", home, QString());
    values.stateFolder = userFolder("XDG_STATE_HOME", home, QStringLiteral(".local/state"));
    values.cacheFolder = userFolder("XDG_CACHE_HOME", home, QStringLiteral(".cache"));
    // Built from stateFolder, which therefore has to be set first.
    values.logsFolder = values.stateFolder + QStringLiteral("/log");
    values.configFolder = userFolder("XDG_CONFIG_HOME", home, QStringLiteral(".config"));
    const QString temp = qEnvironmentVariable("TMPDIR");
    values.tempFolder = QDir::isAbsolutePath(temp) ? temp : QStringLiteral("/tmp");
    values.varTempFolder = QDir::isAbsolutePath(temp) ? temp : QStringLiteral("/var/tmp");
    return values;
}

// Works on a copy, so one set of values can serve many units.
Specifiers Specifiers::forUnit(const QString& name, const QString& path) const {
    Specifiers values = *this;
    values.unitName = name;
    values.unitPath = path;
    return values;
}

std::optional<QString> withSpecifiers(const QString& value, const Specifiers& s) {
    if (!value.contains(QLatin1Char('%'))) return value;
    const QString prefix = prefixOf(s.unitName);
    const QString instance = instanceOf(s.unitName);
    const qsizetype dash = prefix.lastIndexOf(QLatin1Char('-'));
    // The part after the last dash of the prefix: "c" for "a-b-c", or the whole prefix when it has
    // no dash.
    const QString lastPart = dash < 0 ? prefix : prefix.mid(dash + 1);
    const QString folder = s.unitPath.isEmpty() ? QString() : QFileInfo(s.unitPath).path();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // Steps onto the letter, so the loop goes on behind it.
        if (++i >= value.size()) return std::nullopt;
        switch (value.at(i).unicode()) {
        case '%':
            out += QLatin1Char('%');
            break;
        case 'n':
            out += s.unitName;
            break;
        case 'N':
            // Cuts the type alone, so the instance stays: "getty@tty1".
            out += s.unitName.left(s.unitName.lastIndexOf(QLatin1Char('.')));
            break;
        case 'p':
            out += prefix;
            break;
        case 'P':
            out += unescapeName(prefix);
            break;
        case 'i':
            out += instance;
            break;
        case 'I':
            out += unescapeName(instance);
            break;
        case 'j':
            out += lastPart;
            break;
        case 'J':
            out += unescapeName(lastPart);
            break;
        case 'f':
            // The instance "dev-sda" gives "/dev/sda"; a unit without an instance uses its prefix.
            out += QLatin1Char('/') + unescapeName(instance.isEmpty() ? prefix : instance);
            break;
        case 'y':
            out += s.unitPath;
            break;
        case 'Y':
            out += folder;
            break;
        case 'u':
            out += s.userName;
            break;
        case 'U':
            out += s.uid;
            break;
        case 'g':
            out += s.userName;
            break;
        case 'G':
            out += s.uid;
            break;
        case 'h':
            out += s.home;
            break;
        case 's':
            out += s.shell;
            break;
        case 't':
            out += s.runtimeFolder;
            break;
        case 'S':
            out += s.stateFolder;
            break;
        case 'C':
            out += s.cacheFolder;
            break;
        case 'L':
            out += s.logsFolder;
            break;
        case 'E':
            out += s.configFolder;
            break;
        case 'T':
            out += s.tempFolder;
            break;
        case 'V':
            out += s.varTempFolder;
            break;
        case 'd':
            out += s.runtimeFolder + QStringLiteral("/credentials/") + s.unitName;
            break;
        case 'H':
            out += QSysInfo::machineHostName();
            break;
        case 'l':
            // The host name up to its first dot: "box.lan" gives "box".
            out += QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
            break;
        case 'v':
            out += QSysInfo::kernelVersion();
            break;
        case 'a':
            out += QSysInfo::currentCpuArchitecture();
            break;
        // The rest stand for the running system's identity (boot, machine, image, release,
        // architecture); none of them is read here, and they never name the program.
        case 'A':
        case 'b':
        case 'B':
        case 'm':
        case 'M':
        case 'o':
        case 'q':
        case 'w':
        case 'W':
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Returns the first command of the line, or nothing when a specifier, an escape, a quote or the
// program path is not valid. The first word is split strictly and the later ones relaxed, so an
// unknown escape fails in the program but stays as written in an argument.
std::optional<Command> command(const QString& value, const Specifiers& specifiers) {
    const auto expanded = withSpecifiers(value, specifiers);
    if (!expanded) return std::nullopt;
    const QByteArray line = expanded->toUtf8();
    qsizetype at = 0;
    QByteArray word;
    if (nextWord(line, at, false, word) != WordResult::word) return std::nullopt;

    // The prefixes, each at most once, and only one of "+", "!" and "!!".
    bool ignoreFailure = false, ownArgv0 = false, noExpansion = false, credentials = false;
    Command result;
    qsizetype start = 0;
    for (;;) {
        // The 0 past the end of the word matches no prefix and so ends the loop. A repeated prefix
        // also ends it and stays in the program: "--/bin/x" leaves "-/bin/x", which isProgramPath
        // refuses.
        const char c = start < word.size() ? word.at(start) : 0;
        if (c == '-' && !ignoreFailure) {
            ignoreFailure = true;
        } else if (c == '@' && !ownArgv0) {
            ownArgv0 = true;
        } else if (c == ':' && !noExpansion) {
            noExpansion = true;
        } else if (c == '+' && !credentials) {
            credentials = true;
            result.ownCredentials = true;
        } else if (c == '!' && !credentials) {
            credentials = true;
            if (start + 1 < word.size() && word.at(start + 1) == '!') {
                ++start; // "!!" keeps User= where the system has ambient capabilities, as here
            } else {
                result.ownCredentials = true;
            }
        } else {
            break;
        }
        ++start;
    }
    result.program = QFile::decodeName(word.mid(start));
    if (!isProgramPath(result.program)) return std::nullopt;

    bool skipArgv0 = ownArgv0;
    for (;;) {
        const WordResult next = nextWord(line, at, true, word);
        if (next == WordResult::invalid) return std::nullopt;
        // A ";" as a word of its own ends this command; the rest of the line is not read.
        if (next == WordResult::end || word == ";") break;
        // After "@" the first word is the name the program is given, not an argument: "@/bin/sh
        // mysh -c x" runs /bin/sh with the arguments "-c" and "x".
        if (skipArgv0) {
            skipArgv0 = false;
            continue;
        }
        result.arguments.append(QFile::decodeName(word));
    }
    if (skipArgv0) return std::nullopt; // "@" without the name to give the program
    return result;
}

// A unit file counts as masked when it is empty or is the null device. stat follows links, so a
// link to /dev/null is recognised, and comparing device numbers also covers another node of the
// same device. A path that cannot be read is not a mask.
bool isMask(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
    if (S_ISREG(info.st_mode)) return info.st_size == 0;
    struct stat null {};
    return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev;
}

// The order is the priority: a name found in an earlier folder hides the same name in the later
// ones, so a folder must not be moved without meaning to change which file wins.
UnitFolders UnitFolders::system(const QString& root) {
    QStringList folders;
    for (const char* folder :
         {"/etc/systemd/system.control", "/run/systemd/system.control", "/run/systemd/transient",
          "/run/systemd/generator.early", "/etc/systemd/system", "/etc/systemd/system.attached",
          "/run/systemd/system", "/run/systemd/system.attached", "/run/systemd/generator",
          "/usr/local/lib/systemd/system", "/lib/systemd/system", "/usr/lib/systemd/system",
          "/run/systemd/generator.late"})
        folders.append(below(root, QString::fromLatin1(folder)));
    return UnitFolders(folders);
}

// The folders taken from home stay outside `root`, while those from the runtime variable, the two
// search lists and the fixed paths are placed below it.
UnitFolders UnitFolders::user(const QString& home, const QString& root) {
    const QString config = userFolder("XDG_CONFIG_HOME", home, QStringLiteral(".config"));
    const QString data = userFolder("XDG_DATA_HOME", home, QStringLiteral(".local/share"));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool hasRuntime = QDir::isAbsolutePath(runtime);
    const auto inRuntime = [&](const char* folder) {
        // The empty string marks a folder that does not exist without a runtime folder. It has to
        // be taken out before the list is used, as load would build a path directly under "/" from
        // it.
        return hasRuntime ? below(root, QDir::cleanPath(runtime) + QLatin1String(folder))
                          : QString();
    };
    QStringList folders{config + QStringLiteral("/systemd/user.control"),
                        inRuntime("/systemd/user.control"), inRuntime("/systemd/transient"),
                        inRuntime("/systemd/generator.early"),
                        config + QStringLiteral("/systemd/user")};
    for (const QString& folder :
         environmentFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")}))
        folders.append(below(root, folder + QStringLiteral("/systemd/user")));
    folders.append({below(root, QStringLiteral("/etc/systemd/user")), inRuntime("/systemd/user"),
                    below(root, QStringLiteral("/run/systemd/user")),
                    inRuntime("/systemd/generator"), data + QStringLiteral("/systemd/user")});
    for (const QString& folder : environmentFolders(
             "XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}))
        folders.append(below(root, folder + QStringLiteral("/systemd/user")));
    folders.append({below(root, QStringLiteral("/usr/local/lib/systemd/user")),
                    below(root, QStringLiteral("/usr/lib/systemd/user")),
                    inRuntime("/systemd/generator.late")});
    folders.removeAll(QString());
    // The first of several equal folders stays, so the priority does not change.
    folders.removeDuplicates();
    return UnitFolders(folders);
}

// Fills in the unit's file and drop-ins. An invalid name, or one found in no folder, comes back
// with an empty path and no parts.
Unit UnitFolders::load(const QString& name) const {
    Unit unit;
    unit.name = name;
    if (!isValidName(name)) return unit;

    // The file: the first folder that holds the name, else the first that holds its template.
    QStringList names{name};
    if (const QString templateName = templateOf(name); !templateName.isEmpty())
        names.append(templateName);
    FileRead fragment;
    for (const QString& candidate : names) {
        for (const QString& folder : folders_) {
            const QString path = folder + QLatin1Char('/') + candidate;
            fragment = readUnitFile(path);
            // Masked and unreadable files end the search as well: a mask in an early folder must
            // hide the real file in a later one.
            if (fragment.kind == FileRead::Kind::missing) continue;
            unit.path = path;
            break;
        }
        if (fragment.kind != FileRead::Kind::missing) break;
    }
    switch (fragment.kind) {
    case FileRead::Kind::missing:
        return unit;
    case FileRead::Kind::masked:
        unit.state = Unit::State::masked;
        return unit;
    case FileRead::Kind::unreadable:
        unit.state = Unit::State::unreadable;
        return unit;
    case FileRead::Kind::text:
        break;
    }
    // The main file goes first, so that the assignments of the drop-ins come after it and win in
    // lastValue.
    unit.parts.append(fragment.bytes);

    // A file that links to a unit of another name is an alias of it: that name's drop-ins
    // count too.
    QStringList dropInNames{name};
    const QFileInfo link(unit.path);
    if (link.isSymLink()) {
        const QString target = QFileInfo(link.symLinkTarget()).fileName();
        // If a.service links to b.service, the drop-ins of b.service are added. A link to a file
        // of the same name elsewhere is no alias and adds nothing.
        if (target != QFileInfo(unit.path).fileName() && isValidName(target) &&
            typeOf(target) == typeOf(name) && !isTemplate(target))
            dropInNames.append(target);
    }
    QStringList dropInFolderList;
    // For one name, an earlier folder's drop-ins, those of its template and dash prefixes
    // included, come before a later folder's.
    for (const QString& dropInName : dropInNames)
        for (const QString& folder : folders_)
            dropInFolders(folder, dropInName, dropInFolderList);
    // The most general ones, for every unit of the type.
    for (const QString& folder : folders_)
        dropInFolderList.append(folder + QLatin1Char('/') + typeOf(name) + QStringLiteral(".d"));

    for (const QString& path : dropInFiles(dropInFolderList)) {
        const FileRead dropIn = readUnitFile(path);
        if (dropIn.kind == FileRead::Kind::masked || dropIn.kind == FileRead::Kind::missing)
            continue; // an empty or masked drop-in adds nothing, and hides its name further down
        // One drop-in that cannot be read makes the whole unit unreadable, since its settings
        // might override the others. The path then points to that drop-in, and the parts are
        // cleared so that nobody works with half a unit.
        if (dropIn.kind == FileRead::Kind::unreadable) {
            unit.state = Unit::State::unreadable;
            unit.path = path;
            unit.parts.clear();
            return unit;
        }
        unit.parts.append(dropIn.bytes);
    }
    unit.state = Unit::State::loaded;
    return unit;
}

} // namespace Platform::Units
