#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The service manager's unit files, read with its own documented syntax: a unit is found by its
// name in the manager's unit folders, the first folder that holds the name wins, an instance
// falls back to its template, and the drop-ins of every folder are applied after it. Nothing is
// ever run; every file is read without blocking and within a size limit.
namespace Platform::Units {

inline constexpr qint64 fileLimit = 1 << 20;

// A name the service manager accepts: "<prefix>[@<instance>].<type>", at most 255 characters
// of letters, digits and ":-_.\" with one "@" at the most; never a path.
bool isValidName(const QString& name);
// "service" for "a.service"; empty for a name without a type.
QString typeOf(const QString& name);
// "getty@tty1.service" → "getty@.service"; empty for a name that is no instance.
QString templateOf(const QString& name);
bool isTemplate(const QString& name);
// The part before "@" or before the type: "getty" for "getty@tty1.service".
QString prefixOf(const QString& name);
// The instance: "tty1" for "getty@tty1.service"; empty when there is none.
QString instanceOf(const QString& name);
// A name part with the manager's escaping undone: "\x2d" is the byte it encodes, "-" a "/".
QString unescapeName(const QString& part);

struct Assignment {
    QString key;
    QString value;
    bool operator==(const Assignment&) const = default;
};

// The assignments of one section in the files that make a unit (its file, then its drop-ins), in
// order. A line that ends in an odd number of backslashes goes on in the next line (the backslash
// read as a blank); a line that starts with "#" or ";" is a comment, also inside such a
// continuation; keys and values are trimmed; lines outside any section or without "=" are
// ignored, as the manager ignores them.
QList<Assignment> assignments(const QList<QByteArray>& parts, const QString& section);

// What a plain setting ends up as: the last assignment of `key`; nothing when it was never
// assigned or an empty assignment reset it last.
std::optional<QString> lastValue(const QList<Assignment>& assignments, const QString& key);
// A Boolean setting as the manager reads one ("1", "yes", "y", "true", "t", "on" and their
// opposites, in any case); nothing when it was not set or the value is none of those.
std::optional<bool> booleanValue(const QString& value);

// What the specifiers ("%h", "%i", ...) of one unit stand for.
struct Specifiers {
    QString unitName;
    QString unitPath; // the file that defines it
    // Those of the manager: the user that runs it, with its home and folders.
    QString userName;
    QString uid;
    QString home;
    QString shell;
    QString runtimeFolder; // %t
    QString stateFolder;   // %S
    QString cacheFolder;   // %C
    QString logsFolder;    // %L
    QString configFolder;  // %E
    QString tempFolder;    // %T
    QString varTempFolder; // %V

    // The system's manager; its user is root.
    static Specifiers system();
    // This user's manager, for the user's home folder.
    static Specifiers user(const QString& home);
    // The same manager's values for another unit.
    Specifiers forUnit(const QString& name, const QString& path) const;
};

// `value` with each specifier replaced; nothing when it holds one the manager does not know,
// which makes the manager ignore the assignment.
std::optional<QString> withSpecifiers(const QString& value, const Specifiers& specifiers);

// The first command of an ExecStart= value, read as the manager reads it: specifiers replaced;
// words split at blanks, quoted with single or double quotes anywhere in a word, C escapes
// decoded ("\s", "\x2f", ...); the prefixes "-", "@", ":", "+", "!" and "!!" taken off the
// program; for "@" the word after it, the name the program is given, left out of the arguments.
struct Command {
    QString program; // an absolute path or a bare file name, as written
    QStringList arguments;
    // "+" or "!": run with the manager's own credentials, whatever User= says.
    bool ownCredentials = false;
};
// Nothing when the manager would reject the line (an unclosed quote, a bad escape in the
// program, a program that is neither an absolute path nor a file name), so it ignores it.
std::optional<Command> command(const QString& value, const Specifiers& specifiers);

// A unit as the manager would load it.
struct Unit {
    enum class State {
        loaded,
        masked,     // its file is empty or a link to /dev/null: it never starts
        notFound,   // no folder holds it (nor its template)
        unreadable, // its file or a drop-in can't be read or isn't text
    };
    State state = State::notFound;
    QString name;
    QString path;            // the file that defines it; for unreadable, the file that failed
    QList<QByteArray> parts; // that file, then its drop-ins in the order the manager applies them
};

// The unit folders of one service manager, most important first.
class UnitFolders {
public:
    UnitFolders() = default;
    explicit UnitFolders(QStringList folders) : folders_(std::move(folders)) {}

    // The system manager's and a user's manager's folders, below `root` except for the user's
    // own (below `home`).
    static UnitFolders system(const QString& root = QStringLiteral("/"));
    static UnitFolders user(const QString& home, const QString& root = QStringLiteral("/"));

    const QStringList& folders() const { return folders_; }

    // The unit by its name. Its drop-ins: "*.conf" in "<name>.d", for an instance also
    // "<template>.d", for a name with dashes "<prefix>-.d" for each prefix, and "<type>.d",
    // in every folder; a file name found in a more important folder hides the same name in the
    // others, and all are applied in the order of their file names.
    Unit load(const QString& name) const;

private:
    QStringList folders_;
};

// The file at `path` is empty or /dev/null (a link to it included): what masks a unit.
bool isMask(const QString& path);

} // namespace Platform::Units
