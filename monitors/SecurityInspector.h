#pragma once

#include "core/SystemInfo.h"

#include <QList>
#include <QString>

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

struct LaunchItem {
    enum class Scope { user, allUsers, system };
    static QString displayText(Scope scope);

    QString label;     // "Label", else the file name with its ".plist"
    QString plistPath; // the identity
    std::optional<QString> program;
    Scope scope = Scope::user;
    std::optional<QString> signer;
    std::optional<QString> teamID;
    bool validSignature = false;
    bool programExists = false;
    bool checkable = true; // false only when the program exists but this user cannot read it

    bool operator==(const LaunchItem&) const = default;
};

size_t qHash(const ProtectionStatus& status, size_t seed = 0);
size_t qHash(const LaunchItem& item, size_t seed = 0);

// The state of the system's protections and its background launch items. Stateless; every call
// may block for as long as its tools or files take, so callers keep it off the main thread.
namespace SecurityInspector {
inline constexpr double commandTimeout = 15.0;

struct LaunchFolder {
    QString path;
    LaunchItem::Scope scope;
};

struct Signature {
    std::optional<QString> signer;
    std::optional<QString> team;
    bool valid = false;
};
using SignatureReader = std::function<std::optional<Signature>(const QString& path)>;

// The four protections in display order; their tools run one after the other.
QList<ProtectionStatus> protections(const CommandRunner& run = SystemInfo::defaultRunner());

// Lower-cased containment of the off text, then the on text.
ProtectionStatus::State parse(const QString& output, const QString& on, const QString& off);
// The mode a tool states as "(State = N)": 0 off, 1 or 2 on; nothing when there is none or the
// number is not one of these.
std::optional<ProtectionStatus::State> statedMode(const QString& output);

// The user's agents, the agents of all users and the system daemons.
QList<LaunchFolder> launchFolders(const QString& home);
QList<LaunchItem> launchItems(const QString& home);
// The code-signature facts of a program; absent where they cannot be examined.
std::optional<Signature> signature(const QString& path);

QList<LaunchItem> launchItems(const QList<LaunchFolder>& folders,
                              const SignatureReader& readSignature = signature);
} // namespace SecurityInspector
