#include "monitors/Snapshots.h"

#include <QSet>
#include <gtest/gtest.h>

#include <limits>

namespace {
// Defined first because the constants below are built from it, and globals in one file are
// initialized in order of definition.
const QDateTime taken = QDateTime::fromString(QStringLiteral("2024-03-05T10:15:00Z"), Qt::ISODate);
const LocalSnapshot snapshot{QStringLiteral("2024-03-05-101500"), taken};

// Converts to milliseconds because the reference cases turn on 1.499 s against 1.5 s, which whole
// seconds could not tell apart.
QDateTime at(double seconds) {
    return taken.addMSecs(static_cast<qint64>(seconds * 1000));
}

// No mount path means the disk is not attached, which leads to the plug-in fix rather than a
// backup.
const BackupDestination away{"Travel Disk", QStringLiteral("A"), std::nullopt};
const BackupDestination connected{"Desk Disk", QStringLiteral("B"),
                                  QStringLiteral("/Volumes/Desk Disk")};
// Carries the snapshot's own stamp, since mounts are paired with snapshots by stamp.
const SnapshotMount mounted{snapshot.stamp, QStringLiteral("/dev/disk3s1"),
                            QStringLiteral("/tmp/snap")};

using Fixes = QList<SnapshotFix>;
const SnapshotFix deleteIt = SnapshotFix::deleteSnapshot();
} // namespace

TEST(SnapshotDiagnosis, OffersTheRemediesThatApply) {
    struct Case {
        const char* name;
        // No value means the references could not be read; an empty list means they were read and
        // there are none. The first gives an unknown isReference, the second false.
        std::optional<QList<QDateTime>> references;
        bool backupRunning;
        QList<BackupDestination> destinations;
        QList<SnapshotMount> mounts;
        std::optional<bool> isReference;
        // Compared in order: the reference remedy first, then unmounting, then deletion.
        Fixes fixes;
    };
    const std::optional<QList<QDateTime>> unknown;
    const QList<QDateTime> empty;
    const QList<QDateTime> itself{at(0)};
    const QList<SnapshotMount> none;
    // A reference matches when it lies strictly less than 1.5 s from the snapshot on either side:
    // 1.4 and -1.499 match, 1.5 and -1.5 do not. For a match, a running backup takes precedence,
    // then a connected disk, then plugging one in.
    const Case cases[] = {
        // Without the preferences nothing is known about references, whatever else is true.
        {"references unknown", unknown, true, {connected}, none, std::nullopt, {deleteIt}},
        {"references unknown, mounted",
         unknown,
         false,
         {away},
         {mounted},
         std::nullopt,
         {SnapshotFix::unmount("/tmp/snap"), deleteIt}},
        {"no references", empty, true, {connected}, none, false, {deleteIt}},
        {"reference, backup running",
         itself,
         true,
         {connected},
         none,
         true,
         {SnapshotFix::waitForBackup(), deleteIt}},
        {"reference, disk connected",
         itself,
         false,
         {away, connected},
         none,
         true,
         {SnapshotFix::backUpNow("Desk Disk"), deleteIt}},
        {"reference, disk away",
         itself,
         false,
         {away},
         none,
         true,
         {SnapshotFix::plugInDisk("Travel Disk"), deleteIt}},
        {"reference, no destinations",
         itself,
         false,
         {},
         none,
         true,
         {SnapshotFix::plugInDisk("your backup disk"), deleteIt}},
        {"reference, mounted",
         itself,
         false,
         {connected},
         {mounted},
         true,
         {SnapshotFix::backUpNow("Desk Disk"), SnapshotFix::unmount("/tmp/snap"), deleteIt}},
        {"just inside 1.5 s after",
         QList<QDateTime>{at(1.4)},
         false,
         {connected},
         none,
         true,
         {SnapshotFix::backUpNow("Desk Disk"), deleteIt}},
        {"just inside 1.5 s before",
         QList<QDateTime>{at(-1.499)},
         false,
         {connected},
         none,
         true,
         {SnapshotFix::backUpNow("Desk Disk"), deleteIt}},
        {"exactly 1.5 s after",
         QList<QDateTime>{at(1.5)},
         false,
         {connected},
         none,
         false,
         {deleteIt}},
        {"exactly 1.5 s before",
         QList<QDateTime>{at(-1.5)},
         false,
         {connected},
         none,
         false,
         {deleteIt}},
        {"one of several references",
         QList<QDateTime>{at(-3600), at(0.5), at(7200)},
         true,
         {},
         none,
         true,
         {SnapshotFix::waitForBackup(), deleteIt}},
        {"mount of another snapshot",
         empty,
         false,
         {},
         {{"2024-03-05-101501", "/dev/disk3s1", "/tmp/other"}},
         false,
         {deleteIt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeMachineState state;
        state.destinations = c.destinations;
        state.referenceDates = c.references;
        state.backupRunning = c.backupRunning;
        // The snapshot is only 100 s old here, so fixes are offered well before it counts as
        // stuck.
        const QList<SnapshotDiagnosis> result =
            StuckSnapshots::diagnose({snapshot}, c.mounts, state, at(100));
        // Must be fatal, because front() on an empty list is undefined.
        ASSERT_EQ(result.size(), 1);
        const SnapshotDiagnosis& d = result.front();
        EXPECT_EQ(d.snapshot, snapshot);
        EXPECT_EQ(d.id(), snapshot.stamp);
        EXPECT_EQ(d.isReference, c.isReference);
        EXPECT_EQ(d.fixes, c.fixes);
        // A mount is reported exactly when the unmount fix is offered, so another snapshot's mount
        // must leave both out.
        EXPECT_EQ(d.mount.has_value(), c.fixes.contains(SnapshotFix::unmount("/tmp/snap")));
        EXPECT_EQ(d.fixes.back(), deleteIt);
    }
}

TEST(SnapshotDiagnosis, AgeAndStuckAroundOneDay) {
    struct Case {
        double secondsAfter;
        bool stuck;
    };
    // The limit is exclusive: 86400 s is not yet stuck, 86400.5 s is.
    const Case cases[] = {
        {86400, false}, {86400.5, true}, {90000, true}, {0, false}, {-3600, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsAfter);
        const auto result = StuckSnapshots::diagnose({snapshot}, {}, {}, at(c.secondsAfter));
        ASSERT_EQ(result.size(), 1);
        // Age keeps fractions of a second and is not clamped, so a snapshot dated an hour ahead
        // has age -3600.
        EXPECT_DOUBLE_EQ(result[0].age, c.secondsAfter);
        EXPECT_EQ(result[0].isStuck(), c.stuck);
    }
}

TEST(SnapshotDiagnosis, KeepsSnapshotOrderAndUsesTheFirstMatchingMount) {
    const LocalSnapshot later{QStringLiteral("2024-03-06-101500"), taken.addDays(1)};
    // Same stamp and device, so only list position can decide which mount is chosen.
    const QList<SnapshotMount> mounts{
        {later.stamp, "/dev/disk3s1", "/first"},
        {later.stamp, "/dev/disk3s1", "/second"},
    };
    TimeMachineState state;
    state.referenceDates = QList<QDateTime>{later.date};
    state.destinations = {connected};
    // The newer snapshot is passed first to show that output follows input order, not date. Only
    // its date is a reference; the other lies a day away and gets false.
    const auto result = StuckSnapshots::diagnose({later, snapshot}, mounts, state, at(0));
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].snapshot, later);
    EXPECT_EQ(result[0].mount, mounts[0]);
    EXPECT_EQ(result[0].fixes, (Fixes{SnapshotFix::backUpNow("Desk Disk"),
                                      SnapshotFix::unmount("/first"), deleteIt}));
    EXPECT_EQ(result[1].snapshot, snapshot);
    EXPECT_EQ(result[1].mount, std::nullopt);
    EXPECT_EQ(result[1].isReference, false);
    EXPECT_TRUE(StuckSnapshots::diagnose({}, mounts, state, at(0)).isEmpty());
}

TEST(SnapshotFix, EqualityAndHashCoverCaseAndPayload) {
    // Seven entries collapse to six because only the repeated backUpNow("A") is a duplicate.
    // Sharing the payload "A" does not make different kinds of fix equal.
    const QSet<SnapshotFix> fixes{SnapshotFix::backUpNow("A"),    SnapshotFix::backUpNow("A"),
                                  SnapshotFix::plugInDisk("A"),   SnapshotFix::backUpNow("B"),
                                  SnapshotFix::unmount("A"),      deleteIt,
                                  SnapshotFix::deleteInTerminal()};
    EXPECT_EQ(fixes.size(), 6);
    EXPECT_EQ(SnapshotFix::backUpNow("A").disk(), QStringLiteral("A"));
    // Asking a fix for a payload it doesn't carry gives an empty string.
    EXPECT_EQ(SnapshotFix::backUpNow("A").mountPoint(), QString());
    EXPECT_EQ(SnapshotFix::unmount("/x").mountPoint(), QStringLiteral("/x"));
}

TEST(SnapshotThinning, PassesTheAmountAndUrgency) {
    struct Case {
        qint64 bytes;
        const char* amount;
    };
    // Amounts below one byte are raised to 1, including the lowest qint64, while the largest must
    // come through with every digit intact.
    const Case cases[] = {
        {0, "1"},
        {-5, "1"},
        {std::numeric_limits<qint64>::min(), "1"},
        {1, "1"},
        {1'000'000'000'000, "1000000000000"},
        {std::numeric_limits<qint64>::max(), "9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        QString executable;
        QStringList arguments;
        // The timeout and environment flag start at values the checks reject, so a runner that is
        // never called fails the test.
        double timeout = 0;
        bool hasEnvironment = true;
        // A nonzero status with the timeout flag set shows that failures are returned to the
        // caller rather than replaced.
        const CommandResult answer{70, QStringLiteral("Thinned local snapshots:\n"), true};
        const CommandResult result = SnapshotTools::thin(
            c.bytes, [&](const QString& exe, const QStringList& args, double limit,
                         const std::optional<Environment>& environment) {
                executable = exe;
                arguments = args;
                timeout = limit;
                hasEnvironment = environment.has_value();
                return answer;
            });
        EXPECT_EQ(executable, QStringLiteral("/usr/bin/tmutil"));
        // The amount is plain decimal bytes, and the final 4 is tmutil's highest urgency.
        EXPECT_EQ(arguments, (QStringList{"thinlocalsnapshots", "/", c.amount, "4"}));
        EXPECT_EQ(timeout, 600);
        EXPECT_FALSE(hasEnvironment);
        // Handed back untouched.
        EXPECT_EQ(result.status, answer.status);
        EXPECT_EQ(result.output, answer.output);
        EXPECT_EQ(result.timedOut, answer.timedOut);
    }
}
