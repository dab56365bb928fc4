/*
 * Checks the code that turns the text output of macOS tools and property lists into snapshot,
 * mount and backup-destination facts. The parsers are called directly on literal text or fixture
 * files, mostly through tables of cases whose failures are labelled with SCOPED_TRACE. The
 * functions that start commands get a SnapshotSystem whose run member comes from ScriptedTools,
 * which answers from a table and logs each call, so that command lines, timeouts and order can be
 * compared afterwards. The parser tests pass an explicit time zone wherever a stamp's moment or
 * validity is compared, which keeps results independent of the machine's zone. One test starts
 * real processes, and it skips itself where the Time Machine tools are installed.
 */
#include "monitors/Snapshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <plist/plist.h>

namespace {
// The text needs its trailing Z: without it Qt reads the value as local time, and the expected
// moments would shift with the machine's zone.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// Takes an IANA id such as "Europe/Berlin". An id missing from the system's zone data gives an
// invalid QTimeZone instead of an error, so callers that depend on the rules of a zone should
// check isValid().
QTimeZone zone(const char* id) {
    return QTimeZone(QByteArray(id));
}

// Reads a file from the source tree, so tests do not depend on the working directory.
// VELTRY_SOURCE_DIR has to be a string literal, because it is joined to the path at compile time.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(VELTRY_SOURCE_DIR "/tests/monitors/fixtures/") + name);
    // ADD_FAILURE is used because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. The test is marked failed but goes on with empty bytes, so
    // further mismatches usually follow this message.
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

struct Call {
    QString executable;
    QStringList arguments;
    double timeout;
    // Keeps only whether an environment was handed over, not its contents; the tests expect that
    // none is.
    bool hasEnvironment;
};

// Answers each command from a table keyed by "executable arg…"; unknown commands fail to launch.
struct ScriptedTools {
    QHash<QString, CommandResult> answers;
    QList<Call> calls;

    // The returned function holds a pointer to this object, so the object must outlive the runner
    // and must not be moved while the runner is in use. Each call is logged before the lookup,
    // which means commands without an answer are recorded too.
    CommandRunner runner() {
        return [this](const QString& executable, const QStringList& arguments, double timeout,
                      const std::optional<Environment>& environment) {
            calls.append({executable, arguments, timeout, environment.has_value()});
            // Joins with single spaces, so a command without arguments has its bare path as the
            // key, as with /sbin/mount. An argument that itself contains a space would look the
            // same as two arguments.
            const QString key = (QStringList{executable} + arguments).join(QLatin1Char(' '));
            return answers.value(key,
                                 CommandResult{-1, QStringLiteral("Could not launch."), false});
        };
    }
};

// These keys must equal the joined command line character for character. A changed argument in the
// tested code makes the lookup miss, and the reader then sees a launch failure.
const QString destinationsKey = QStringLiteral("/usr/bin/tmutil destinationinfo");
const QString preferencesKey =
    QStringLiteral("/usr/bin/defaults export /Library/Preferences/com.apple.TimeMachine -");
const QString statusKey = QStringLiteral("/usr/bin/tmutil status");
} // namespace

// Separates two levels of checking: the pattern judges only the digits and dashes, while
// isValidStamp also demands a real calendar date and time. "2024-02-30-101500" therefore has the
// right shape but is not valid, and no case is valid without matching the pattern.
TEST(SnapshotStamp, AcceptsExactlyOneRealStamp) {
    struct Case {
        const char* text;
        bool shape; // what the pattern alone says
        bool valid;
    };
    // The trailing-newline case matters because a plain $ in a regular expression also matches
    // just before a final newline. The non-Latin digits matter because \d can accept them when
    // Unicode properties are switched on. Both must be refused.
    const Case cases[] = {
        {"2024-03-05-101500", true, true},
        {"2024-02-29-235959", true, true}, // leap day
        {"2024-03-05-101500\n", false, false},
        {"\n2024-03-05-101500", false, false},
        {" 2024-03-05-101500", false, false},
        {"2024-03-05-101500 ", false, false},
        {"2024-3-05-101500", false, false},
        {"2024-03-5-101500", false, false},
        {"2024-03-05-10150", false, false},
        {"2024-03-05-1015000", false, false},
        {"24-03-05-101500", false, false},
        {"2024-02-30-101500", true, false},
        {"2023-02-29-101500", true, false},
        {"2024-13-05-101500", true, false},
        {"2024-00-05-101500", true, false},
        {"2024-03-00-101500", true, false},
        {"2024-03-32-101500", true, false},
        {"2024-03-05-241500", true, false},
        {"2024-03-05-106000", true, false},
        {"2024-03-05-101560", true, false},
        {"2024/03/05-101500", false, false},
        {"2024-03-05-10:15:00", false, false},
        {"2024-03-05-101500;rm", false, false},
        {"-2024-03-05-101500", false, false},
        {"", false, false},
        {"\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-03-05-101500", false, false}, // Arabic-Indic digits
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-03-05-101500", false,
         false}, // full width
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(StuckSnapshots::stampPattern().match(text).hasMatch(), c.shape);
        // UTC has no skipped hours, so a refusal here comes from the stamp itself and not from a
        // clock change.
        EXPECT_EQ(StuckSnapshots::isValidStamp(text, QTimeZone::utc()), c.valid);
        // Wraps the same text in a full snapshot name. The name pattern must agree with the stamp
        // pattern in each case, so a name cannot carry a stamp that the stamp pattern refuses.
        const QString name = StuckSnapshots::snapshotPrefix + text + QStringLiteral(".local");
        const QRegularExpressionMatch named = StuckSnapshots::namePattern().match(name);
        EXPECT_EQ(named.hasMatch(), c.shape);
        if (named.hasMatch()) {
            // Group 1 is the bare stamp, without the prefix or ".local".
            EXPECT_EQ(named.captured(1), text);
        }
        // Even a name with a good stamp must fail once a newline follows ".local".
        EXPECT_FALSE(StuckSnapshots::namePattern().match(name + QLatin1Char('\n')).hasMatch());
    }
}

// A stamp carries no zone, so the same digits mean different moments in different places. Noon in
// Berlin is 11:00 UTC in January, at one hour ahead, and 10:00 UTC in July, at two hours ahead.
TEST(SnapshotStamp, ReadsLocalTimeOfTheGivenZone) {
    struct Case {
        const char* zone;
        const char* stamp;
        const char* expected; // empty: names no moment there
    };
    // The New York rows bracket the change on 10 March: 01:59:59 at five hours behind is 06:59:59
    // UTC, and 03:00:00 at four hours behind is 07:00:00 UTC, just one second later. In November,
    // 01:30 could be 05:30 or 06:30 UTC, and the second is expected.
    const Case cases[] = {
        {"UTC", "2024-03-05-101500", "2024-03-05T10:15:00Z"},
        {"Europe/Berlin", "2024-01-15-120000", "2024-01-15T11:00:00Z"},
        {"Europe/Berlin", "2024-07-15-120000", "2024-07-15T10:00:00Z"},
        {"Asia/Kolkata", "2024-03-05-101500", "2024-03-05T04:45:00Z"},
        {"America/New_York", "2024-03-10-015959", "2024-03-10T06:59:59Z"},
        // The hour skipped when clocks go forward.
        {"America/New_York", "2024-03-10-020000", ""},
        {"America/New_York", "2024-03-10-023000", ""},
        {"America/New_York", "2024-03-10-030000", "2024-03-10T07:00:00Z"},
        {"Europe/Berlin", "2024-03-31-023000", ""},
        // A half-hour gap, and a whole day that a zone skipped.
        {"Australia/Lord_Howe", "2024-10-06-021500", ""},
        {"Pacific/Apia", "2011-12-30-120000", ""},
        // The hour that repeats when clocks go back reads as its later occurrence.
        {"America/New_York", "2024-11-03-013000", "2024-11-03T06:30:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.stamp);
        const QTimeZone tz = zone(c.zone);
        // Stops the test when the system lacks the zone, since the expected moments mean nothing
        // without its rules.
        ASSERT_TRUE(tz.isValid());
        const auto date = StuckSnapshots::date(QString::fromLatin1(c.stamp), tz);
        // An empty expected text marks a local time that never occurred in the zone. Both
        // functions must then refuse it, so isValidStamp depends on the zone and not only on the
        // calendar.
        if (*c.expected == '\0') {
            EXPECT_FALSE(date);
            EXPECT_FALSE(StuckSnapshots::isValidStamp(QString::fromLatin1(c.stamp), tz));
        } else {
            ASSERT_TRUE(date);
            // QDateTime compares the moment, so it does not matter whether the result is expressed
            // in the given zone or in UTC.
            EXPECT_EQ(*date, utc(c.expected));
        }
    }
}

// Spaces and tabs around a stamp are ignored, repeats are kept and nothing is sorted. The heading,
// the blank line, the impossible 30 February and the full snapshot name are dropped. The line
// ending in a carriage return is dropped as well, which is why no 6 March date is expected. The
// last line counts although no newline ends it.
TEST(SnapshotListing, ParsesDatesInListingOrderWithRepeats) {
    const QString listing = QStringLiteral("Snapshot dates for all disks:\n"
                                           "2024-03-05-101500\n"
                                           "  2024-03-04-090000\t\n"
                                           "\n"
                                           "2024-03-05-101500\n"
                                           "2024-02-30-101500\n"
                                           "2024-03-06-101500\r\n"
                                           "com.apple.TimeMachine.2024-03-06-101500.local\n"
                                           "2024-03-07-080000");
    const QList<QDateTime> expected{utc("2024-03-05T10:15:00Z"), utc("2024-03-04T09:00:00Z"),
                                    utc("2024-03-05T10:15:00Z"), utc("2024-03-07T08:00:00Z")};
    EXPECT_EQ(SnapshotTools::parseDates(listing, QTimeZone::utc()), expected);
    EXPECT_TRUE(SnapshotTools::parseDates(QString(), QTimeZone::utc()).isEmpty());
}

// Unlike parseDates, this parser sorts its result: the listing starts with 5 March, but 1 March
// comes out first. The repeated 4 March name still yields two entries. Names with extra text
// before or after them are refused.
TEST(SnapshotListing, ParsesNamesOldestFirst) {
    const QString listing = QStringLiteral("Snapshots for disk /:\n"
                                           "com.apple.TimeMachine.2024-03-05-101500.local\n"
                                           "   com.apple.TimeMachine.2024-03-04-090000.local \t\n"
                                           "com.apple.TimeMachine.2024-03-05-101500.local.extra\n"
                                           "com.apple.TimeMachine.2024-3-05-101500.local\n"
                                           "com.apple.TimeMachine.2024-02-30-101500.local\n"
                                           "com.apple.TimeMachine.2024-03-10-023000.local\n"
                                           "xcom.apple.TimeMachine.2024-03-01-101500.local\n"
                                           "com.apple.TimeMachine.2024-03-01-101500.local\n"
                                           "com.apple.TimeMachine.2024-03-04-090000.local\n");
    // New York is chosen so that 02:30 on 10 March falls into the skipped hour and is dropped; in
    // UTC the same name would be accepted. The remaining stamps lie before the change, so 10:15
    // becomes 15:15 UTC.
    const QTimeZone newYork = zone("America/New_York");
    const QList<LocalSnapshot> expected{
        {"2024-03-01-101500", utc("2024-03-01T15:15:00Z")},
        {"2024-03-04-090000", utc("2024-03-04T14:00:00Z")},
        {"2024-03-04-090000", utc("2024-03-04T14:00:00Z")},
        {"2024-03-05-101500", utc("2024-03-05T15:15:00Z")},
    };
    EXPECT_EQ(StuckSnapshots::parseSnapshotList(listing, newYork), expected);
}

// Recent systems may print a qualifier after a name; the snapshot is still there.
TEST(SnapshotListing, ANameFollowedByOneQualifierIsStillASnapshot) {
    struct Case {
        const char* line;
        const char* stamp; // empty: the line names no snapshot
    };
    // The accepted qualifier is a single, non-empty pair of parentheses with no parentheses inside
    // it, set off from the name by spaces or tabs. Anything else after ".local" disqualifies the
    // whole line, and a good qualifier does not rescue a bad stamp.
    const Case cases[] = {
        {"com.apple.TimeMachine.2023-09-12-174710.local (dataless)", "2023-09-12-174710"},
        {"  com.apple.TimeMachine.2023-09-12-174710.local\t (dataless) ", "2023-09-12-174710"},
        {"com.apple.TimeMachine.2023-09-12-174710.local  (purgeable, 2 GB)", "2023-09-12-174710"},
        {"com.apple.TimeMachine.2023-09-12-174710.local(dataless)", ""},
        {"com.apple.TimeMachine.2023-09-12-174710.local ()", ""},
        {"com.apple.TimeMachine.2023-09-12-174710.local (a) (b)", ""},
        {"com.apple.TimeMachine.2023-09-12-174710.local (a (b))", ""},
        {"com.apple.TimeMachine.2023-09-12-174710.local (dataless) x", ""},
        {"com.apple.TimeMachine.2023-09-12-174710.local dataless", ""},
        {"com.apple.TimeMachine.2023-9-12-174710.local (dataless)", ""},
        {"com.apple.TimeMachine.2023-02-30-174710.local (dataless)", ""},
        {"com.apple.TimeMachine.2023-09-12-174710.local.extra (dataless)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QList<LocalSnapshot> found =
            StuckSnapshots::parseSnapshotList(QString::fromLatin1(c.line), QTimeZone::utc());
        if (*c.stamp == '\0') {
            EXPECT_TRUE(found.isEmpty());
        } else {
            // Must be an ASSERT, because first() on an empty list is undefined.
            ASSERT_EQ(found.size(), 1);
            EXPECT_EQ(found.first().stamp, QString::fromLatin1(c.stamp));
        }
    }
    // The qualified oldest snapshot keeps its place at the front.
    const QString listing = QStringLiteral("Snapshots for disk /:\n"
                                           "com.apple.TimeMachine.2023-09-13-080000.local\n"
                                           "com.apple.TimeMachine.2023-09-12-174710.local "
                                           "(dataless)\n");
    const QList<LocalSnapshot> both = StuckSnapshots::parseSnapshotList(listing, QTimeZone::utc());
    ASSERT_EQ(both.size(), 2);
    // The qualified name is listed second but is a day older, so sorting has to bring it to the
    // front.
    EXPECT_EQ(both.first().stamp, QStringLiteral("2023-09-12-174710"));
}

// A snapshot mount has a source of the form name@device. The device is whatever follows the first
// ".local@", so it may be empty or contain ".local@" style text of its own. Sources without the @
// part, with an impossible date or with text before the prefix are left out, and the kept ones
// stay in table order.
TEST(SnapshotMounts, TakesStampAndDeviceFromTheSource) {
    const QList<MountPair> mounts{
        {"/dev/disk3s1s1", "/"},
        {"com.apple.TimeMachine.2024-03-05-101500.local@/dev/disk3s1",
         "/Volumes/com.apple.TimeMachine.localsnapshots/Backups.backupdb/Mac/2024-03-05-101500/"
         "Data"},
        {"com.apple.TimeMachine.2024-03-05-101500.local", "/private/tmp/no-device-part"},
        {"com.apple.TimeMachine.2024-02-30-101500.local@/dev/disk3s1", "/tmp/impossible"},
        {"com.apple.TimeMachine.2024-03-05-101500.x.local@/dev/disk3s1", "/tmp/extra"},
        {"com.apple.TimeMachine.2024-03-06-080000.local@", "/tmp/empty-device"},
        {"com.apple.TimeMachine.2024-03-06-080000.local@/dev/disk5s2.local@x", "/tmp/twice"},
        {"backup com.apple.TimeMachine.2024-03-06-080000.local@/dev/disk3", "/tmp/not-prefix"},
    };
    const QList<SnapshotMount> expected{
        {"2024-03-05-101500", "/dev/disk3s1",
         "/Volumes/com.apple.TimeMachine.localsnapshots/Backups.backupdb/Mac/2024-03-05-101500/"
         "Data"},
        {"2024-03-06-080000", "", "/tmp/empty-device"},
        {"2024-03-06-080000", "/dev/disk5s2.local@x", "/tmp/twice"},
    };
    EXPECT_EQ(StuckSnapshots::snapshotMounts(mounts, QTimeZone::utc()), expected);
}

// Each line reads "source on mount point (options)". The options start at the last " (", which
// keeps "/Volumes/My (Old) Disk" whole. A line is dropped when " on " is missing or when no " ("
// follows it, as in "a (b on /c". An empty mount point is still reported as a pair.
TEST(SnapshotMounts, ReadsTheMountToolsReport) {
    const QString report =
        QStringLiteral("/dev/disk3s1s1 on / (apfs, sealed, local, read-only, journaled)\n"
                       "map auto_home on /System/Volumes/Data/home (autofs, automounted)\n"
                       "\n"
                       "/dev/disk5s2 on /Volumes/My (Old) Disk (apfs, local)\n"
                       "no marker here (apfs)\n"
                       "a (b on /c\n"
                       "src on  (empty mount point)\n"
                       "devfs on /dev (devfs, local, nobrowse)");
    const QList<MountPair> expected{
        {"/dev/disk3s1s1", "/"},
        {"map auto_home", "/System/Volumes/Data/home"},
        {"/dev/disk5s2", "/Volumes/My (Old) Disk"},
        {"src", ""},
        {"devfs", "/dev"},
    };
    EXPECT_EQ(StuckSnapshots::parseMountOutput(report), expected);
}

// The mount tool is only a fallback: a table with entries is returned unchanged and no command is
// started. An empty table and an unreadable one are treated alike.
TEST(SnapshotMounts, AsksTheMountToolOnlyWhenTheKernelListsNothing) {
    const QList<MountPair> kernel{{"/dev/sda1", "/"}};
    const QString mountKey = QStringLiteral("/sbin/mount");
    struct Case {
        const char* name;
        std::optional<QList<MountPair>> table;
        bool asksTool;
    };
    const Case cases[] = {
        {"kernel table", kernel, false},
        {"empty table", QList<MountPair>{}, true},
        {"unreadable table", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case starts with an empty call log, so the counts below belong to
        // this case alone.
        ScriptedTools tools;
        // A failing status does not matter: the report is read all the same.
        tools.answers.insert(mountKey,
                             {1, QStringLiteral("map auto_home on /home (autofs)\n"), false});
        SnapshotSystem system;
        system.run = tools.runner();
        // Captures the loop variable by reference, which works because the system object is gone
        // before the next case begins.
        system.mountTable = [&] { return c.table; };
        const QList<MountPair> mounts = StuckSnapshots::currentMounts(system);
        if (c.asksTool) {
            ASSERT_EQ(tools.calls.size(), 1);
            EXPECT_EQ(tools.calls[0].executable, mountKey);
            EXPECT_TRUE(tools.calls[0].arguments.isEmpty());
            EXPECT_EQ(tools.calls[0].timeout, 15);
            EXPECT_FALSE(tools.calls[0].hasEnvironment);
            // The pair comes from the scripted report, which proves that the tool's output was
            // parsed in spite of exit status 1.
            EXPECT_EQ(mounts, (QList<MountPair>{{"map auto_home", "/home"}}));
        } else {
            EXPECT_TRUE(tools.calls.isEmpty());
            EXPECT_EQ(mounts, kernel);
        }
    }
}

TEST(BackupDestinations, ParsesTheRecordedListing) {
    QStringList asked;
    // Records each path it is asked about, so the test can also check how often the parser
    // consults the file system.
    const auto exists = [&](const QString& path) {
        asked.append(path);
        return path == QStringLiteral("/Volumes/Backup Disk");
    };
    const QList<BackupDestination> expected{
        {"Backup Disk", QStringLiteral("2B8C5E2A-1D3F-4C8E-9A51-3E2F7D6B1A90"),
         QStringLiteral("/Volumes/Backup Disk")},
        {"Office NAS", QStringLiteral("7F1E0C44-8B2A-4E55-BC13-95A0D2E4F617"), std::nullopt},
    };
    EXPECT_EQ(StuckSnapshots::parseDestinations(
                  QString::fromUtf8(fixture(QStringLiteral("tmutil-destinationinfo.txt"))), exists),
              expected);
    // The question is asked once, for the destination with a mount point. The other destination
    // has none, so no path is tested for it.
    EXPECT_EQ(asked, QStringList{QStringLiteral("/Volumes/Backup Disk")});
}

// Covers the "key : value" blocks between separator lines. A line is split at its first colon and
// both halves are trimmed, so "/Volumes/Back:up 2" survives whole. Keys are case-sensitive, a
// repeated key overwrites the earlier value, and a block without a Name yields no destination.
TEST(BackupDestinations, ReadsVariedBlocks) {
    const QString colonPath = QStringLiteral("/Volumes/Back:up 2");
    // Only this one path counts as present. A mount point that does not exist is reported as no
    // mount point, while its destination is kept.
    const auto exists = [&](const QString& path) { return path == colonPath; };
    struct Case {
        const char* name;
        const char* text;
        QList<BackupDestination> expected;
    };
    // A separator may be indented but must consist of equals signs alone. "=== three" therefore
    // does not end the block, and the ID after it still belongs to A. The tool's error text does
    // contain a colon, but its key is not Name, so nothing comes of it.
    const Case cases[] = {
        {"no separator line",
         "Name : Solo\nID : A1\n",
         {{"Solo", QStringLiteral("A1"), std::nullopt}}},
        {"block without a name",
         "====\nKind : Local\nID : A1\n====\nName : B\n",
         {{"B", std::nullopt, std::nullopt}}},
        {"second separator starts a new one",
         "Name : A\n====\nName : B\nID : 2\n",
         {{"A", std::nullopt, std::nullopt}, {"B", QStringLiteral("2"), std::nullopt}}},
        {"path with a colon that exists",
         "Name : Disk\n  Mount Point  :  /Volumes/Back:up 2 \n",
         {{"Disk", std::nullopt, QStringLiteral("/Volumes/Back:up 2")}}},
        {"path with a colon that is gone",
         "Name : Disk\nMount Point : /Volumes/Back:up 3\n",
         {{"Disk", std::nullopt, std::nullopt}}},
        {"later value replaces",
         "Name : First\nName : Second\n",
         {{"Second", std::nullopt, std::nullopt}}},
        {"names are case-sensitive", "name : lower\nNAME : upper\n", {}},
        {"lines without colon ignored",
         "Name : A\nsome words\n\n",
         {{"A", std::nullopt, std::nullopt}}},
        {"indented separator",
         "Name : A\n   ======   \nName : B\n",
         {{"A", std::nullopt, std::nullopt}, {"B", std::nullopt, std::nullopt}}},
        {"not a separator",
         "Name : A\n=== three\nID : 9\n",
         {{"A", QStringLiteral("9"), std::nullopt}}},
        {"empty output", "", {}},
        {"tool error", "tmutil: No destinations configured.\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StuckSnapshots::parseDestinations(QString::fromUtf8(c.text), exists), c.expected);
    }
}

// Leaves out the second argument, so the parser's own existence test runs against the real disk.
// The temporary folder stands for a connected disk and a missing folder below it for one that is
// gone.
TEST(BackupDestinations, DefaultTestLooksAtTheFileSystem) {
    const QString existing = QDir::tempPath();
    // Both %1 marks are filled by the single arg() call, since Qt replaces every occurrence of the
    // lowest-numbered mark.
    const QString text = QStringLiteral("Name : Here\nMount Point : %1\n====\nName : Gone\n"
                                        "Mount Point : %1/veltry-no-such-folder\n")
                             .arg(existing);
    const QList<BackupDestination> destinations = StuckSnapshots::parseDestinations(text);
    ASSERT_EQ(destinations.size(), 2);
    EXPECT_EQ(destinations[0].mountPoint, existing);
    EXPECT_EQ(destinations[1].mountPoint, std::nullopt);
}

// The first destination with a mount point wins, so {a, b, c} gives b although a comes earlier and
// c is connected too. With none connected the first entry is used, and an empty list gives no
// value.
TEST(BackupDestinations, BackupDiskPrefersAConnectedOne) {
    const BackupDestination a{"A", std::nullopt, std::nullopt};
    const BackupDestination b{"B", std::nullopt, QStringLiteral("/Volumes/B")};
    const BackupDestination c{"C", std::nullopt, QStringLiteral("/Volumes/C")};
    struct Case {
        QList<BackupDestination> destinations;
        std::optional<BackupDestination> expected;
    };
    const Case cases[] = {
        {{a, b, c}, b},
        {{a, {"A2", std::nullopt, std::nullopt}}, a},
        {{}, std::nullopt},
    };
    for (const Case& t : cases) {
        TimeMachineState state;
        state.destinations = t.destinations;
        EXPECT_EQ(state.destination(), t.expected);
    }
}

// The parser takes raw bytes and must give the same answer for XML and binary property lists. The
// binary form is made from the XML fixture here, so the two cannot drift apart.
TEST(TimeMachinePreferences, ReadsReferencesAndLastBackup) {
    const QByteArray xml = fixture(QStringLiteral("timemachine-preferences.plist"));
    // The same preferences in binary form.
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    // Ends the test if the fixture could not be parsed, before the missing node is handed to the
    // conversion.
    ASSERT_NE(root, nullptr);
    char* binaryData = nullptr;
    uint32_t binaryLength = 0;
    plist_to_bin(root, &binaryData, &binaryLength);
    // QByteArray copies the bytes, so the buffer from libplist and the node tree can both be
    // released before the loop starts.
    const QByteArray binary(binaryData, binaryLength);
    free(binaryData);
    plist_free(root);

    // The newer date comes first, so the references are not put in ascending order.
    const QList<QDateTime> references{utc("2024-03-05T10:15:00Z"), utc("2024-03-04T07:00:00Z")};
    for (const QByteArray& bytes : {xml, binary}) {
        // The references come back as an optional list. Comparing it with a plain list also fails
        // when the optional is empty, so a separate has_value() check is not needed.
        const auto [parsedReferences, lastBackup] = StuckSnapshots::parsePreferences(bytes);
        EXPECT_EQ(parsedReferences, references);
        // The third destination's list holds a text, so its dates do not count.
        EXPECT_EQ(lastBackup, utc("2024-03-06T09:00:00Z"));
    }
}

// Keeps two outcomes apart: no value means the bytes were not a property list with a dictionary at
// the top, while an empty list means they were readable but held no usable reference dates.
TEST(TimeMachinePreferences, TellsUnreadableFromEmpty) {
    const auto plist = [](const char* body) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") +
               body + "</plist>";
    };
    // A named list is needed because {} in the table would create an optional without a value,
    // which is the opposite outcome.
    const QList<QDateTime> none;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QList<QDateTime>> references;
        std::optional<QDateTime> lastBackup;
    };
    // One entry that is not a dictionary voids the whole Destinations list, including the good
    // date beside it. A reference stored as text is merely ignored: that destination's
    // SnapshotDates still count, and 1 March is reported rather than 1 February.
    const Case cases[] = {
        {"no destinations", plist("<dict><key>AutoBackup</key><true/></dict>"), none, std::nullopt},
        {"destinations not a list", plist("<dict><key>Destinations</key><string>x</string></dict>"),
         none, std::nullopt},
        {"a destination that is no dictionary",
         plist("<dict><key>Destinations</key><array><dict><key>ReferenceLocalSnapshotDate</key>"
               "<date>2024-03-05T10:15:00Z</date></dict><string>x</string></array></dict>"),
         none, std::nullopt},
        {"reference written as text",
         plist("<dict><key>Destinations</key><array><dict><key>ReferenceLocalSnapshotDate</key>"
               "<string>2024-03-05T10:15:00Z</string><key>SnapshotDates</key><array>"
               "<date>2024-03-01T00:00:00Z</date><date>2024-02-01T00:00:00Z</date></array>"
               "</dict></array></dict>"),
         none, utc("2024-03-01T00:00:00Z")},
        {"top level is a list", plist("<array><dict/></array>"), std::nullopt, std::nullopt},
        {"not a property list", "defaults: Domain does not exist", std::nullopt, std::nullopt},
        {"nothing", QByteArray(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [references, lastBackup] = StuckSnapshots::parsePreferences(c.bytes);
        EXPECT_EQ(references, c.references);
        EXPECT_EQ(lastBackup, c.lastBackup);
    }
}

// Looks for Running, an equals sign, 1 and a semicolon, with any white space between them, line
// breaks included. The semicolon is required, which is what keeps "Running = 10;" from counting as
// running. The word is case-sensitive.
TEST(TimeMachineStatus, FindsARunningBackup) {
    struct Case {
        const char* output;
        bool running;
    };
    const Case cases[] = {
        {"Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n    Running = 1;\n}\n",
         true},
        {"Running=1 ;", true},
        {"Running\t=\n1\n;", true},
        {"Running = 0;", false},
        {"running = 1;", false},
        {"Running = 1", false},
        {"Running = 10;", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(StuckSnapshots::statusShowsRunningBackup(QString::fromLatin1(c.output)),
                  c.running);
    }
}

TEST(TimeMachineState, RunsTheThreeReadersAndAssemblesTheState) {
    ScriptedTools tools;
    tools.answers.insert(
        destinationsKey,
        {0, QString::fromUtf8(fixture(QStringLiteral("tmutil-destinationinfo.txt"))), false});
    // Command output is text, so the property list passes through a QString here before it is
    // parsed. The dates expected below equal those of the direct parser test, which shows that
    // nothing is lost on the way.
    tools.answers.insert(
        preferencesKey,
        {0, QString::fromUtf8(fixture(QStringLiteral("timemachine-preferences.plist"))), false});
    tools.answers.insert(statusKey, {0, QStringLiteral("{\n    Running = 1;\n}\n"), false});
    SnapshotSystem system;
    system.run = tools.runner();
    // Replaces the disk check, so the recorded mount point counts as connected on a machine that
    // has no such volume.
    system.pathExists = [](const QString& path) {
        return path == QStringLiteral("/Volumes/Backup Disk");
    };

    const TimeMachineState state = StuckSnapshots::timeMachineState(system);
    ASSERT_EQ(state.destinations.size(), 2);
    EXPECT_EQ(state.destinations[0].mountPoint, QStringLiteral("/Volumes/Backup Disk"));
    EXPECT_EQ(state.referenceDates,
              (QList<QDateTime>{utc("2024-03-05T10:15:00Z"), utc("2024-03-04T07:00:00Z")}));
    EXPECT_EQ(state.lastBackup, utc("2024-03-06T09:00:00Z"));
    EXPECT_TRUE(state.backupRunning);

    // Exactly three commands may run. The check also protects the indexing in the loop below.
    ASSERT_EQ(tools.calls.size(), 3);
    // Order matters as well as content: destinations first with 30 seconds, then preferences and
    // status with 15 each.
    const QList<std::pair<QString, double>> expected{
        {destinationsKey, 30}, {preferencesKey, 15}, {statusKey, 15}};
    for (int i = 0; i < 3; ++i) {
        const Call& call = tools.calls[i];
        EXPECT_EQ((QStringList{call.executable} + call.arguments).join(QLatin1Char(' ')),
                  expected[i].first);
        EXPECT_EQ(call.timeout, expected[i].second);
        EXPECT_FALSE(call.hasEnvironment);
    }
}

// The readers fail independently, so one bad command empties its own fact and leaves the other two
// intact. The listing and the export count only with exit status 0 and no timeout, even when their
// output would parse. The status text is searched whatever the exit status or timeout flag says.
TEST(TimeMachineState, FailedReadersLeaveTheirFactsEmpty) {
    const QString listing = QStringLiteral("Name : Disk\n");
    // A readable dictionary without destinations, so a successful export gives an empty reference
    // list rather than no value, and never a last backup.
    const QString prefs = QStringLiteral("<plist version=\"1.0\"><dict/></plist>");
    const QString running = QStringLiteral("Running = 1;");
    struct Case {
        const char* name;
        CommandResult destinations, preferences, status;
        bool hasDestinations, hasReferences, running;
    };
    const Case cases[] = {
        {"all fine", {0, listing, false}, {0, prefs, false}, {0, running, false}, true, true, true},
        {"listing fails",
         {1, listing, false},
         {0, prefs, false},
         {0, running, false},
         false,
         true,
         true},
        {"listing times out",
         {0, listing, true},
         {0, prefs, false},
         {0, running, false},
         false,
         true,
         true},
        {"export fails",
         {0, listing, false},
         {4, prefs, false},
         {0, running, false},
         true,
         false,
         true},
        {"export times out",
         {0, listing, false},
         {0, prefs, true},
         {0, running, false},
         true,
         false,
         true},
        {"export is no property list",
         {0, listing, false},
         {0, QStringLiteral("oops"), false},
         {0, running, false},
         true,
         false,
         true},
        {"status read whatever its exit",
         {0, listing, false},
         {0, prefs, false},
         {1, running, true},
         true,
         true,
         true},
        {"status launch failure",
         {0, listing, false},
         {0, prefs, false},
         {-1, QStringLiteral("Could not launch /usr/bin/tmutil: No such file or directory."),
          false},
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTools tools;
        tools.answers.insert(destinationsKey, c.destinations);
        tools.answers.insert(preferencesKey, c.preferences);
        tools.answers.insert(statusKey, c.status);
        SnapshotSystem system;
        system.run = tools.runner();
        const TimeMachineState state = StuckSnapshots::timeMachineState(system);
        EXPECT_EQ(!state.destinations.isEmpty(), c.hasDestinations);
        EXPECT_EQ(state.referenceDates.has_value(), c.hasReferences);
        if (c.hasReferences) {
            EXPECT_TRUE(state.referenceDates->isEmpty());
        }
        EXPECT_EQ(state.lastBackup, std::nullopt);
        // In the launch-failure case the output is an error message without "Running = 1;", so the
        // backup counts as not running although no status was checked.
        EXPECT_EQ(state.backupRunning, c.running);
    }
}

// Without the Time Machine tools every reader's launch fails: nothing is known.
TEST(TimeMachineState, IsUndeterminedWhereTheToolsAreMissing) {
    // Either tool alone could supply real data and break the comparison with an empty state, so
    // finding one is enough to skip. GTEST_SKIP returns from the test at once.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/tmutil")) ||
        QFileInfo::exists(QStringLiteral("/usr/bin/defaults")))
        GTEST_SKIP() << "Time Machine tools present";
    // Called without a system, so the default one starts real processes. The result must equal a
    // default-built state, with no reference value instead of an empty list.
    EXPECT_EQ(StuckSnapshots::timeMachineState(), TimeMachineState{});
    const CommandResult dates =
        SnapshotCommands::run(SystemInfo::defaultRunner(), SnapshotCommands::snapshotDates());
    EXPECT_EQ(dates.status, -1);
    // The output of a failed launch is an error message, and the parsers must find no snapshot in
    // it even though nobody checks the status first.
    EXPECT_TRUE(SnapshotTools::parseDates(dates.output).isEmpty());
    const CommandResult names =
        SnapshotCommands::run(SystemInfo::defaultRunner(), SnapshotCommands::snapshotNames());
    EXPECT_TRUE(StuckSnapshots::parseSnapshotList(names.output).isEmpty());
}

// The result is the second number minus the first, held at zero: 350 - 100 gives 250, while 100 -
// 300 would be negative and gives 0. The third number has no effect in these cases.
TEST(LocalSnapshots, PurgeableIsNeverNegative) {
    EXPECT_EQ(LocalSnapshots::purgeableBytes({100, 350, 1000}), 250);
    EXPECT_EQ(LocalSnapshots::purgeableBytes({100, 100, 1000}), 0);
    EXPECT_EQ(LocalSnapshots::purgeableBytes({300, 100, 1000}), 0);
}

TEST(SnapshotCommands, AreTheFixedToolInvocations) {
    struct Case {
        // Held by reference, so the command returned by each function has to outlive the table.
        const SnapshotCommand& command;
        const char* line;
        double timeout;
    };
    const Case cases[] = {
        {SnapshotCommands::snapshotDates(), "/usr/bin/tmutil listlocalsnapshotdates /", 30},
        {SnapshotCommands::snapshotNames(), "/usr/bin/tmutil listlocalsnapshots /", 30},
        {SnapshotCommands::destinations(), "/usr/bin/tmutil destinationinfo", 30},
        {SnapshotCommands::preferences(),
         "/usr/bin/defaults export /Library/Preferences/com.apple.TimeMachine -", 15},
        {SnapshotCommands::backupStatus(), "/usr/bin/tmutil status", 15},
        {SnapshotCommands::mountTable(), "/sbin/mount", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptedTools tools;
        // No answers are scripted, so each command reports a launch failure. The result is ignored
        // because only the logged call matters here.
        SnapshotCommands::run(tools.runner(), c.command);
        ASSERT_EQ(tools.calls.size(), 1);
        const Call& call = tools.calls[0];
        // Compares the joined line, so the path, each argument and their order are all fixed,
        // including the final "-" that sends the exported preferences to standard output.
        EXPECT_EQ((QStringList{call.executable} + call.arguments).join(QLatin1Char(' ')),
                  QString::fromLatin1(c.line));
        EXPECT_EQ(call.timeout, c.timeout);
        EXPECT_FALSE(call.hasEnvironment);
    }
}
