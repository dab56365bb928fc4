#pragma once

#include "core/SystemInfo.h"
#include "platform/Units.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ProtectionStatus {
    enum class State { on, off, unknown };

    QString id;
    QString name;
    State state = State::unknown;
    QString whatItDoes;
    QString whyItMatters;
    QString ifYouTurnItOn;
    QString ifYouLeaveItOff;
    QString settingsURL;

    bool operator==(const ProtectionStatus&) const = default;
};

// One program the system starts by itself: a desktop entry the session starts at login, or a
// service (or the timer, socket or path unit that starts one) enabled for the system's or the
// user's service manager.
struct LaunchItem {
    enum class Scope { user, allUsers, system };
    static QString displayText(Scope scope);

    QString label;     // the entry's name, else its file name; a unit's name
    QString plistPath; // the entry, or the link that enables the unit; the identity
    std::optional<QString> program;
    Scope scope = Scope::user;
    std::optional<QString> signer; // the package that installed the program
    std::optional<QString> teamID;
    bool validSignature = false; // the program's bytes match what its package recorded
    bool programExists = false;
    bool checkable = true; // false when the program exists but this user cannot read it, or the
                           // item itself can't be read
    // False when the entry or unit (or a file it is made of) can't be read or understood: too
    // large, unreadable, no text, or written so that its starters disagree on what it starts.
    // Such an item is listed by its path, and nothing it names is checked.
    bool readable = true;
    // The user a system unit's program runs as (its User=); none for root and for the items
    // that run as the user who logs in.
    std::optional<QString> runsAs;
    // The package recorded a checksum of the program, so its bytes could be compared with it.
    bool verifiable = true;

    bool operator==(const LaunchItem&) const = default;
};

size_t qHash(const ProtectionStatus& status, size_t seed = 0);
size_t qHash(const LaunchItem& item, size_t seed = 0);

// The state of the system's protections and its background launch items. Stateless; every call
// may block for as long as its tools or files take, so callers keep it off the main thread.
namespace SecurityInspector {
inline constexpr double commandTimeout = 15.0;

struct LaunchFolder {
    enum class Kind {
        desktopEntries, // the *.desktop entries inside
        systemUnits,    // the units linked in its *.wants, *.requires and *.upholds folders
        userUnits,      // the same, for the user's service manager
    };
    QString path;
    LaunchItem::Scope scope = LaunchItem::Scope::user;
    Kind kind = Kind::desktopEntries;
};

// Where the background items are looked for, and where the programs they name are found.
struct LaunchPlaces {
    QList<LaunchFolder> folders;
    // Where a desktop entry's program named without a folder is found: the session's PATH.
    QStringList searchPath;
    // Where a unit's program named without a folder is found.
    QStringList unitSearchPath;
    // Where the two service managers find their units, and what their specifiers stand for.
    Platform::Units::UnitFolders systemUnits;
    Platform::Units::UnitFolders userUnits;
    Platform::Units::Specifiers systemSpecifiers;
    Platform::Units::Specifiers userSpecifiers;
    // The running desktop's names ($XDG_CURRENT_DESKTOP), for OnlyShowIn and NotShowIn.
    QStringList currentDesktops;
};

// What the package manager says of a program: the package that installed it, and whether its
// bytes still match the checksum recorded then.
struct Signature {
    std::optional<QString> signer;
    std::optional<QString> team;
    bool valid = false;
    bool verifiable = true; // the package recorded a checksum to compare with
};
// The signatures of existing, readable programs; a program missing from the result has none.
using SignatureReader = std::function<QHash<QString, Signature>(const QStringList& programs)>;

// The four protections in display order; their tools run one after the other.
QList<ProtectionStatus> protections(const CommandRunner& run = SystemInfo::defaultRunner());

// Lower-cased containment of the off text, then the on text.
ProtectionStatus::State parse(const QString& output, const QString& on, const QString& off);
// The mode a tool states as "(State = N)": 0 off, 1 or 2 on; nothing when there is none or the
// number is not one of these.
std::optional<ProtectionStatus::State> statedMode(const QString& output);

// The user's autostart entries and units, those of all users (every $XDG_CONFIG_DIRS folder, and
// the units enabled for every user) and the units enabled for the system, below `root` except
// for the user's own.
LaunchPlaces launchPlaces(const QString& home, const QString& root = QStringLiteral("/"));
// What starts by itself, as the session and the service managers start it: entries switched off,
// meant for another desktop or masked are left out; an entry of the user's replaces the same
// name further down; a unit runs the first command that its ExecStart= list holds after its file
// and drop-ins; a program run through env is the one env runs. What can't be read is listed by
// its path, never left out. Folder by folder, each by file name.
QList<LaunchItem> launchItems(const QString& home);
QList<LaunchItem> launchItems(const LaunchPlaces& places, const SignatureReader& readSignatures);

// The package signatures of programs from the package database below `root`. A program is
// looked up by the file it resolves to, also under the names the root's linked folders give it
// (/bin for /usr/bin).
QHash<QString, Signature> packageSignatures(const QStringList& programs,
                                            const QString& root = QStringLiteral("/"));
std::optional<Signature> signature(const QString& path, const QString& root = QStringLiteral("/"));
} // namespace SecurityInspector
