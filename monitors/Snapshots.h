#pragma once

// Time Machine local snapshots of the startup volume and the backup disks: the facts read from
// tmutil, defaults and the mount table, the diagnosis of snapshots that keep deleted files on
// disk, and thinning.

#include "core/SystemInfo.h"
#include "platform/Mounts.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <utility>

// One local snapshot, identified by its stamp ("yyyy-MM-dd-HHmmss", local time of the machine).
struct LocalSnapshot {
    QString stamp;
    QDateTime date; // the stamp read in the caller's time zone

    const QString& id() const { return stamp; }
    bool operator==(const LocalSnapshot&) const = default;
};

// What the application publishes about the local snapshots.
struct LocalSnapshots {
    QList<QDateTime> dates; // in listing order
    qint64 purgeable = 0;   // bytes the system could release

    // available − free, never below 0.
    static qint64 purgeableBytes(const DiskStatus& disk);
    bool operator==(const LocalSnapshots&) const = default;
};

// A local snapshot that is mounted somewhere.
struct SnapshotMount {
    QString stamp;
    QString device; // what follows ".local@" in the mounted file system's source
    QString mountPoint;

    bool operator==(const SnapshotMount&) const = default;
};

// One backup disk that Time Machine knows.
struct BackupDestination {
    QString name;
    std::optional<QString> id;
    // Present only when the path existed when the listing was read: the disk is connected.
    std::optional<QString> mountPoint;

    bool operator==(const BackupDestination&) const = default;
};

struct TimeMachineState {
    QList<BackupDestination> destinations; // empty when the listing failed
    // Absent when the preferences could not be read; present and empty when no destination has a
    // reference snapshot.
    std::optional<QList<QDateTime>> referenceDates;
    std::optional<QDateTime> lastBackup;
    bool backupRunning = false;

    // The backup disk: the first connected destination, else the first one.
    std::optional<BackupDestination> destination() const;
    bool operator==(const TimeMachineState&) const = default;
};

// A remedy for a snapshot that holds space. Kinds are listed from the most specific remedy to
// the most general.
class SnapshotFix {
public:
    enum class Kind {
        waitForBackup,    // a backup that needs the snapshot is running
        backUpNow,        // back up to `disk` now, so the snapshot stops being the reference
        plugInDisk,       // connect `disk`, then back up
        unmount,          // unmount it from `mountPoint` before removing it
        deleteSnapshot,   // remove it ("delete" is taken by the language)
        deleteInTerminal, // a removal command for the user to run (never offered by the diagnosis)
    };

    static SnapshotFix waitForBackup() { return SnapshotFix(Kind::waitForBackup, {}); }
    static SnapshotFix backUpNow(QString disk) {
        return SnapshotFix(Kind::backUpNow, std::move(disk));
    }
    static SnapshotFix plugInDisk(QString disk) {
        return SnapshotFix(Kind::plugInDisk, std::move(disk));
    }
    static SnapshotFix unmount(QString mountPoint) {
        return SnapshotFix(Kind::unmount, std::move(mountPoint));
    }
    static SnapshotFix deleteSnapshot() { return SnapshotFix(Kind::deleteSnapshot, {}); }
    static SnapshotFix deleteInTerminal() { return SnapshotFix(Kind::deleteInTerminal, {}); }

    Kind kind() const { return kind_; }
    // The backup disk's name for backUpNow and plugInDisk, else empty.
    QString disk() const {
        return kind_ == Kind::backUpNow || kind_ == Kind::plugInDisk ? value_ : QString();
    }
    // The folder for unmount, else empty.
    QString mountPoint() const { return kind_ == Kind::unmount ? value_ : QString(); }

    bool operator==(const SnapshotFix&) const = default;

private:
    SnapshotFix(Kind kind, QString value) : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    QString value_;
};

// The judgement of one local snapshot, identified by its stamp.
struct SnapshotDiagnosis {
    // Older than this many seconds (strictly) is stuck.
    static constexpr double stuckAge = 86400;

    LocalSnapshot snapshot;
    double age = 0; // seconds from the snapshot to now; negative for a snapshot dated later
    // Whether Time Machine still needs it as the base of the next backup; absent when the
    // preferences could not be read.
    std::optional<bool> isReference;
    std::optional<SnapshotMount> mount;
    QList<SnapshotFix> fixes; // most specific first, deleteSnapshot always last

    const QString& id() const { return snapshot.stamp; }
    bool isStuck() const { return age > stuckAge; }
    bool operator==(const SnapshotDiagnosis&) const = default;
};

size_t qHash(const LocalSnapshot& value, size_t seed = 0);
size_t qHash(const LocalSnapshots& value, size_t seed = 0);
size_t qHash(const SnapshotMount& value, size_t seed = 0);
size_t qHash(const BackupDestination& value, size_t seed = 0);
size_t qHash(const TimeMachineState& value, size_t seed = 0);
size_t qHash(const SnapshotFix& value, size_t seed = 0);
size_t qHash(const SnapshotDiagnosis& value, size_t seed = 0);

// One tool invocation: always an absolute path, an argument list and a time-out.
struct SnapshotCommand {
    QString executable;
    QStringList arguments;
    double timeout = 0;
};

namespace SnapshotCommands {
const SnapshotCommand& snapshotDates(); // tmutil listlocalsnapshotdates /
const SnapshotCommand& snapshotNames(); // tmutil listlocalsnapshots /
const SnapshotCommand& destinations();  // tmutil destinationinfo
const SnapshotCommand& preferences();   // defaults export of the Time Machine preferences
const SnapshotCommand& backupStatus();  // tmutil status
const SnapshotCommand& mountTable();    // mount, only when the kernel lists nothing

// Runs the command through the runner, with no environment.
CommandResult run(const CommandRunner& runner, const SnapshotCommand& command);
} // namespace SnapshotCommands

using MountPair = Platform::MountedFileSystem;

// What the readers take from the system; tests replace each part.
struct SnapshotSystem {
    CommandRunner run = SystemInfo::defaultRunner();
    // The kernel's list of mounted file systems; nothing when it cannot be read.
    std::function<std::optional<QList<MountPair>>()> mountTable = Platform::mountedFileSystems;
    // Whether a file or folder exists at the path (links followed).
    std::function<bool(const QString&)> pathExists;

    SnapshotSystem();
};

namespace SnapshotTools {
inline constexpr double thinTimeout = 600;

// The dates of the snapshot-date listing, in its order with its repeats; lines that are no
// stamp are dropped.
QList<QDateTime> parseDates(const QString& text,
                            const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// Asks the system to release at least `bytes` (at least 1) of local-snapshot space from the
// startup volume; blocks until tmutil ends or 600 s pass.
CommandResult thin(qint64 bytes, const CommandRunner& runner = SystemInfo::defaultRunner());
} // namespace SnapshotTools

namespace StuckSnapshots {
inline const QString snapshotPrefix = QStringLiteral("com.apple.TimeMachine.");
inline const QString unknownDisk = QStringLiteral("your backup disk");

// Both match a whole text only: a line feed or anything else around it fails.
const QRegularExpression& stampPattern();
const QRegularExpression& namePattern(); // group 1 is the stamp

// The stamp read strictly in the time zone; nothing for a malformed stamp or a wall time that
// does not exist there (February 30, a daylight-saving gap).
std::optional<QDateTime> date(const QString& stamp, const QTimeZone& timeZone);

// Whether the text is exactly one stamp naming a real moment in the time zone. Every stamp is
// checked with this before it is handed to a removal command.
bool isValidStamp(const QString& stamp, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// The snapshots of the snapshot-name listing, oldest first (equal dates keep listing order). A
// name may be followed by blanks and one parenthesised qualifier.
QList<LocalSnapshot> parseSnapshotList(const QString& text,
                                       const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// The mounted file systems: the kernel's table, else the mount tool's report.
QList<MountPair> currentMounts(const SnapshotSystem& system = {});
// The pairs of the mount tool's report ("<source> on <mount point> (<options>)").
QList<MountPair> parseMountOutput(const QString& text);

// The mounted local snapshots among the mounted file systems.
QList<SnapshotMount> snapshotMounts(const QList<MountPair>& mounts,
                                    const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// The backup disks of the destination listing; a mount point is kept only when the test accepts
// its path.
QList<BackupDestination> parseDestinations(const QString& text,
                                           const std::function<bool(const QString&)>& mountExists);
QList<BackupDestination> parseDestinations(const QString& text);

// The reference snapshot dates and the last backup date from the exported preferences; both
// absent when the bytes are no property list with a dictionary at the top.
std::pair<std::optional<QList<QDateTime>>, std::optional<QDateTime>>
parsePreferences(const QByteArray& bytes);

// Whether a status report says that a backup is running.
bool statusShowsRunningBackup(const QString& statusOutput);

// Runs the destination listing, the preferences export and the status report (up to 60 s).
TimeMachineState timeMachineState(const SnapshotSystem& system = {});

// One diagnosis per snapshot, in the order given.
QList<SnapshotDiagnosis> diagnose(const QList<LocalSnapshot>& snapshots,
                                  const QList<SnapshotMount>& mounts, const TimeMachineState& state,
                                  const QDateTime& now);
} // namespace StuckSnapshots
