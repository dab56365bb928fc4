/*
 * Checks the code that reads simulator lists and device support folders for Xcode, decides what is
 * old or still needed, and deletes simulators and runtimes by id. The parser tests work on
 * recorded JSON or short inline text. The folder tests build their input in a TestHome, and the
 * command tests pass in a ScriptedRunner, which answers a command by its full text and keeps the
 * order of calls. The snapshot tests join the two, from tool answers and folders to one
 * XcodeSnapshot, whose derived lists are tested on hand-made values.
 */
#include "scanners/XcodeTools.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {
// The source path comes in as a string macro and is joined to the rest at compile time. EXPECT is
// used because the ASSERT macros need a function that returns void; if the file cannot be opened,
// the test is marked as failed and goes on with empty data.
QByteArray fixture(const char* name) {
    const QString dir = QStringLiteral(VELTRY_SOURCE_DIR "/tests/scanners/fixtures/xcode");
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QDateTime utc(const char* text) {
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate).toUTC();
}

QStringList udids(const QList<SimDevice>& devices) {
    QStringList out;
    for (const SimDevice& device : devices)
        out.append(device.udid);
    return out;
}

QStringList identifiers(const QList<SimRuntime>& runtimes) {
    QStringList out;
    for (const SimRuntime& runtime : runtimes)
        out.append(runtime.identifier);
    return out;
}

SimDevice device(const char* udid, const char* runtime, bool available, qint64 bytes) {
    SimDevice d;
    d.udid = QLatin1String(udid);
    d.name = QStringLiteral("Sim");
    d.runtime = QLatin1String(runtime);
    d.state = QStringLiteral("Shutdown");
    d.available = available;
    d.dataBytes = bytes;
    return d;
}

// `identifier` names one installed runtime and is what olderRuntimes returns, while `runtimeId` is
// the value that devices refer to. Build, size and state keep their defaults.
SimRuntime runtime(const char* identifier, const char* runtimeId, const char* platform,
                   const char* version) {
    SimRuntime r;
    r.identifier = QLatin1String(identifier);
    r.runtimeIdentifier = QLatin1String(runtimeId);
    r.platform = QLatin1String(platform);
    r.version = QLatin1String(version);
    return r;
}

// Records every command and answers from a script; anything unscripted fails to launch, as the
// developer tools do on a machine without them.
struct ScriptedRunner {
    struct Call {
        QString executable;
        QStringList arguments;
        double timeout = 0;
        bool ownEnvironment = false;
    };
    QMap<QString, CommandResult> script;
    QList<Call> calls;

    void answer(const QString& command, int status, const QString& output, bool timedOut = false) {
        script.insert(command, CommandResult{status, output, timedOut});
    }
    // The returned function keeps a pointer to this object, so the object must outlive it. Calls
    // are recorded before the lookup, so unscripted ones appear in `calls` too.
    CommandRunner runner() {
        return [this](const QString& executable, const QStringList& arguments, double timeout,
                      const std::optional<Environment>& environment) {
            calls.append({executable, arguments, timeout, environment.has_value()});
            // Joining loses the borders between arguments: `a b` as one argument gives the same
            // key as two. Tests that care about the split compare `arguments` as well.
            const QString key = (QStringList{executable} + arguments).join(QLatin1Char(' '));
            return script.value(
                key, CommandResult{-1, QStringLiteral("No such file or directory"), false});
        };
    }
};
} // namespace

TEST(XcodeVersions, ReadFromNames) {
    struct Case {
        const char* name;
        std::optional<QList<qint64>> expected;
    };
    // Digits straight after a comma do not start a version, so `,15.2 16.1` gives 16.1, yet a
    // letter in front does no harm, as in `a15.2`. In the overflow case the part that does not fit
    // in 64 bits is dropped and the remaining 4 is returned alone.
    const Case cases[] = {
        {"17.2 (21C62)", QList<qint64>{17, 2}},
        {"17.0.1 (21A340)", QList<qint64>{17, 0, 1}},
        {"iPhone15,2 17.0.1 (21A340)", QList<qint64>{17, 0, 1}},
        {"Watch6,1 10.0 (21R355)", QList<qint64>{10, 0}},
        {",15.2 16.1", QList<qint64>{16, 1}},
        {"a15.2", QList<qint64>{15, 2}},
        {"1.2.3.4", QList<qint64>{1, 2, 3}},
        {"1.2.x", QList<qint64>{1, 2}},
        {"99999999999999999999.4", QList<qint64>{4}}, // a run that does not fit is skipped
        {"Extras", std::nullopt},
        {"17", std::nullopt},
        {"17.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XcodeTools::version(QLatin1String(c.name)), c.expected) << c.name;
}

// Missing parts count as zero, so 17 equals 17.0 and an empty list equals 0.0, while a negative
// part sorts below a missing one. Parts compare as numbers, which puts 17.10 after 17.9.
TEST(XcodeVersions, CompareListsAndTexts) {
    struct Lists {
        QList<qint64> a, b;
        int expected;
    };
    const Lists lists[] = {
        {{17}, {17, 0}, 0},  {{17, 0}, {17, 0, 0}, 0}, {{17, 0, 1}, {17, 0}, 1},
        {{16, 9}, {17}, -1}, {{17, 10}, {17, 9}, 1},   {{}, {0, 0}, 0},
        {{-1}, {}, -1},
    };
    for (const Lists& c : lists) {
        EXPECT_EQ(XcodeTools::compare(c.a, c.b), c.expected);
        EXPECT_EQ(XcodeTools::compare(c.b, c.a), -c.expected);
    }

    struct Texts {
        const char* a;
        const char* b;
        int expected;
    };
    // Text is split at the dots, and a part that is not a whole number is dropped before
    // comparing. `17.a.1` becomes 17.1, `18.0 beta` becomes 18, and ` 17.1` becomes 1 because the
    // leading space spoils its first part. `?` leaves no parts and so equals 0.
    const Texts texts[] = {
        {"17.0", "17", 0},  {"17.2", "17.10", -1}, {"17.0.1", "17.0", 1},  {"17.a.1", "17.1", 0},
        {"+17.0", "17", 0}, {"17..2", "17.2", 0},  {"18.0 beta", "18", 0}, {" 17.1", "1", 0},
        {"?", "0", 0},      {"1.-1", "1", -1},
    };
    for (const Texts& c : texts) {
        EXPECT_EQ(XcodeTools::compare(QLatin1String(c.a), QLatin1String(c.b)), c.expected)
            << c.a << " vs " << c.b;
        EXPECT_EQ(XcodeTools::compare(QLatin1String(c.b), QLatin1String(c.a)), -c.expected);
    }
}

// The platform is the word before `DeviceSupport` in the last folder of the root, and the label
// joins it to the version. The label is worked out when asked for: once the root alone changes to
// visionOS, it follows.
TEST(XcodeVersions, Label) {
    DeviceSupportEntry entry;
    entry.root = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
    entry.name = QStringLiteral("17.0.1 (21A340)");
    entry.version = {17, 0, 1};
    EXPECT_EQ(entry.versionLabel(), QStringLiteral("17.0.1"));
    EXPECT_EQ(entry.platform(), QStringLiteral("iOS"));
    EXPECT_EQ(entry.label(), QStringLiteral("iOS 17.0.1"));
    EXPECT_EQ(entry.id(),
              QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport/17.0.1 (21A340)"));
    entry.root = QStringLiteral("Library/Developer/Xcode/visionOS DeviceSupport");
    EXPECT_EQ(entry.label(), QStringLiteral("visionOS 17.0.1"));
}

// The ids come back as written, one of them in lower case, so a later delete can pass the tool the
// same text that it printed.
TEST(XcodeParsers, DevicesFromRecordedList) {
    const QList<SimDevice> devices = XcodeTools::parseDevices(fixture("devices.json"));
    // Largest data first; the two of equal size stay in listed order. Objects whose udid is
    // not a UUID are gone.
    ASSERT_EQ(
        udids(devices),
        (QStringList{"5A1B7C2D-0E3F-4A5B-8C9D-0E1F2A3B4C5D", "6b2c8d3e-1f40-4b6c-9dae-1f2a3b4c5d6e",
                     "7C3D9E4F-2051-4C7D-AEBF-2A3B4C5D6E7F", "9E5F1061-4273-4E9F-C0D1-4C5D6E7F8091",
                     "8D4E0F50-3162-4D8E-BFC0-3B4C5D6E7F80"}));

    const QString ios17 = QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-17-2");
    const SimDevice& booted = devices[0];
    EXPECT_EQ(booted.name, QStringLiteral("iPhone 15 Pro"));
    EXPECT_EQ(booted.runtime, ios17);
    EXPECT_EQ(booted.state, QStringLiteral("Booted"));
    EXPECT_TRUE(booted.available);
    EXPECT_EQ(booted.dataBytes, 2147483648LL);
    // Only "lastBootedAt" is recorded for it; the simulator is in use, not idle.
    EXPECT_EQ(booted.lastUsed, utc("2024-05-02T08:15:00Z"));

    EXPECT_EQ(devices[1].lastUsed, utc("2024-04-20T15:45:10Z"));
    EXPECT_EQ(devices[1].name, QStringLiteral("iPad Air (5th generation)"));

    const SimDevice& fractional = devices[2];
    EXPECT_FALSE(fractional.lastUsed.has_value());
    EXPECT_FALSE(fractional.available);

    const SimDevice& mistyped = devices[3];
    EXPECT_EQ(mistyped.name, QStringLiteral("Simulator"));
    EXPECT_EQ(mistyped.runtime, QStringLiteral("com.apple.CoreSimulator.SimRuntime.watchOS-10-2"));
    EXPECT_FALSE(mistyped.available); // "true" as text is not a Boolean
    EXPECT_FALSE(mistyped.lastUsed.has_value());
    EXPECT_EQ(mistyped.dataBytes, 104857600);

    // These are the defaults for a device that says little about itself. Its size counts as 0,
    // which also puts it last in the order.
    const SimDevice& sparse = devices[4];
    EXPECT_EQ(sparse.name, QStringLiteral("Simulator"));
    EXPECT_EQ(sparse.state, QStringLiteral("Unknown"));
    EXPECT_FALSE(sparse.available);
    EXPECT_EQ(sparse.dataBytes, 0);
}

// A date must look like 2024-03-01T10:20:30 followed by Z or an offset; a fraction, a missing zone
// or an impossible day gives no date. With the offset -05:30 the time moves forward to 15:50:30
// UTC. `lastUsedAt` wins over `lastBootedAt` even when it is the earlier of the two, and the boot
// time is used when the first is null or absent.
TEST(XcodeParsers, LastUseDates) {
    struct Case {
        const char* members;
        std::optional<QDateTime> expected;
    };
    const std::optional<QDateTime> none;
    const Case cases[] = {
        {R"("lastUsedAt": "2024-03-01T10:20:30Z")", utc("2024-03-01T10:20:30Z")},
        {R"("lastUsedAt": "2024-03-01T10:20:30-05:30")", utc("2024-03-01T15:50:30Z")},
        {R"("lastUsedAt": "2024-03-01T10:20:30.5Z")", none},
        {R"("lastUsedAt": "2024-03-01T10:20:30")", none},
        {R"("lastUsedAt": "2024-03-01 10:20:30Z")", none},
        {R"("lastUsedAt": "2024-02-30T10:20:30Z")", none},
        {R"("lastUsedAt": 1709288430)", none},
        {R"("lastBootedAt": "2024-06-01T00:00:00Z")", utc("2024-06-01T00:00:00Z")},
        {R"("lastBootedAt": "2024-06-01T00:00:00.123Z")", none},
        {R"("lastUsedAt": "2024-03-01T10:20:30Z", "lastBootedAt": "2024-06-01T00:00:00Z")",
         utc("2024-03-01T10:20:30Z")},
        {R"("lastUsedAt": null, "lastBootedAt": "2024-06-01T00:00:00Z")",
         utc("2024-06-01T00:00:00Z")},
        {R"("name": "x")", none},
    };
    for (const Case& c : cases) {
        // The members follow a comma, so each case must supply at least one, and the case without
        // a date therefore carries a name. An empty one would make the JSON invalid and give no
        // device at all.
        const QByteArray json =
            QByteArray(R"({"devices": {"r": [{"udid": "5A1B7C2D-0E3F-4A5B-8C9D-0E1F2A3B4C5D", )") +
            c.members + "}]}}";
        const QList<SimDevice> devices = XcodeTools::parseDevices(json);
        ASSERT_EQ(devices.size(), 1) << c.members;
        EXPECT_EQ(devices[0].lastUsed, c.expected) << c.members;
    }
}

// The shape of the answer is all or nothing: a device that is not an object, a runtime that does
// not hold a list, or text ahead of the JSON empties the whole result. A wrong type in a single
// field of a device costs just that field.
TEST(XcodeParsers, UnreadableDeviceListsGiveNothing) {
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"devices": []})",
        R"({"devices": {"r": {}}})",
        R"({"devices": {"r": [1]}})",
        R"({"runtimes": {}})",
        // One malformed runtime spoils the whole answer.
        R"({"devices": {"a": [{"udid": "5A1B7C2D-0E3F-4A5B-8C9D-0E1F2A3B4C5D"}], "b": "oops"}})",
        // A warning the tool printed ahead of its answer.
        "warning: runtime unavailable\n{\"devices\": {}}",
    };
    for (const char* data : cases)
        EXPECT_TRUE(XcodeTools::parseDevices(data).isEmpty()) << data;
    // A valid answer with no devices gives the same empty list as an unreadable one, so the list
    // alone cannot tell the two apart.
    EXPECT_TRUE(XcodeTools::parseDevices(R"({"devices": {}})").isEmpty());
}

TEST(XcodeParsers, RuntimesFromRecordedList) {
    const QList<SimRuntime> runtimes = XcodeTools::parseRuntimes(fixture("runtimes.json"));
    ASSERT_EQ(
        identifiers(runtimes),
        (QStringList{"4D5E6F70-8192-43A4-B5C6-D7E8F9011223", "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0",
                     "1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9", "6F708192-A3B4-45C6-D7E8-F90112233445",
                     "3C4D5E6F-7081-4293-A4B5-C6D7E8F90112", "2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901",
                     "5E6F7081-92A3-44B5-C6D7-E8F901122334"}));
    // Runtimes are grouped by platform name with regard to case, so the capital S of Simulator
    // comes before iOS. Within a platform the newest version comes first.
    QStringList platforms;
    for (const SimRuntime& r : runtimes)
        platforms.append(r.platform);
    EXPECT_EQ(platforms,
              (QStringList{"Simulator", "iOS", "iOS", "iOS", "tvOS", "visionOS", "watchOS"}));

    const SimRuntime& ios = runtimes[1];
    EXPECT_EQ(ios.runtimeIdentifier, QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-17-2"));
    EXPECT_EQ(ios.version, QStringLiteral("17.2"));
    EXPECT_EQ(ios.build, QStringLiteral("21C62"));
    EXPECT_EQ(ios.bytes, 7516192768LL);
    EXPECT_TRUE(ios.deletable);
    EXPECT_EQ(ios.state, QStringLiteral("Ready"));

    const SimRuntime& bare = runtimes[0];
    EXPECT_EQ(bare.build, QString());
    EXPECT_EQ(bare.bytes, 0);
    EXPECT_FALSE(bare.deletable);
    EXPECT_EQ(bare.state, QString());

    // A version that cannot be read becomes `?`, which compares as 0 and so ranks below versions
    // such as 17.2.
    const SimRuntime& mistyped = runtimes[6];
    EXPECT_EQ(mistyped.version, QStringLiteral("?"));
    EXPECT_EQ(mistyped.bytes, 0);
    EXPECT_FALSE(mistyped.deletable);

    for (const char* data : {"", "[]", R"({"a": 1})", "{\"a\": {}, \"b\": []}"})
        EXPECT_TRUE(XcodeTools::parseRuntimes(data).isEmpty()) << data;
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so this case fails if whole numbers
// are read through floating point. Fractions are cut off, values out of range stop at the 64-bit
// limits, and a value that is not a number gives 0. A negative size is passed on as it is.
TEST(XcodeParsers, Sizes) {
    struct Case {
        const char* value;
        qint64 expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"9007199254740993", 9007199254740993LL},
        {"1.9", 1},
        {"-4096", -4096},
        {"1e30", std::numeric_limits<qint64>::max()},
        {"-1e30", std::numeric_limits<qint64>::min()},
        {"true", 0},
        {"null", 0},
    };
    for (const Case& c : cases) {
        const QByteArray json =
            QByteArray(
                R"({"R": {"identifier": "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0", "sizeBytes": )") +
            c.value + "}}";
        const QList<SimRuntime> runtimes = XcodeTools::parseRuntimes(json);
        ASSERT_EQ(runtimes.size(), 1) << c.value;
        EXPECT_EQ(runtimes[0].bytes, c.expected) << c.value;
    }
}

// The runtime id is tried first and the platform text only when the id gives nothing: a watchOS id
// next to an iPhone platform gives watchOS. The marker `xrOS` is reported as visionOS. A bare
// `iOS-17-2` with nothing in front does not match, and when neither text helps, the name is
// `Simulator`.
TEST(XcodeParsers, PlatformNames) {
    struct Case {
        const char* runtimeId;
        const char* platform;
        const char* expected;
    };
    const Case cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "", "iOS"},
        {"com.apple.CoreSimulator.SimRuntime.watchOS-10-2", "com.apple.platform.iphonesimulator",
         "watchOS"},
        {"com.apple.CoreSimulator.SimRuntime.tvOS-17-2", "", "tvOS"},
        {"com.apple.CoreSimulator.SimRuntime.visionOS-1-1", "", "visionOS"},
        {"com.apple.CoreSimulator.SimRuntime.xrOS-1-0", "", "visionOS"},
        {"com.apple.CoreSimulator.SimRuntime.ios-17-2", "",
         "Simulator"}, // markers are case-sensitive
        {"iOS-17-2", "", "Simulator"},
        {"custom", "com.apple.platform.iphonesimulator", "iOS"},
        {"custom", "com.apple.platform.watchsimulator", "watchOS"},
        {"custom", "com.apple.platform.appletvsimulator", "tvOS"},
        {"custom", "com.apple.platform.AppleTVSimulator", "Simulator"},
        {"", "", "Simulator"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XcodeTools::platformName(QLatin1String(c.runtimeId), QLatin1String(c.platform)),
                  QLatin1String(c.expected))
            << c.runtimeId << " / " << c.platform;
}

TEST(XcodeSnapshotLists, DerivedLists) {
    XcodeSnapshot snapshot;
    DeviceSupportEntry kept, old;
    kept.name = QStringLiteral("17.2");
    kept.keep = true;
    old.name = QStringLiteral("16.4");
    snapshot.deviceSupport = {kept, old};
    snapshot.devices = {device("A", "rt.ios17", true, 30), device("B", "rt.ios16", false, 20),
                        device("C", "rt.ios17", false, 10)};
    snapshot.runtimes = {runtime("R1", "rt.ios17", "iOS", "17.2"),
                         runtime("R2", "rt.ios16", "iOS", "16.4"),
                         runtime("R3", "rt.watch", "watchOS", "10.2")};

    EXPECT_EQ(snapshot.removableDeviceSupport(), QList<DeviceSupportEntry>{old});
    EXPECT_EQ(udids(snapshot.unavailableDevices()), (QStringList{"B", "C"}));
    // Devices are matched on the runtimeIdentifier, not on the identifier R1, and availability
    // makes no difference: C is unavailable and still listed.
    EXPECT_EQ(udids(snapshot.devicesUsing(snapshot.runtimes[0])), (QStringList{"A", "C"}));
    EXPECT_TRUE(snapshot.devicesUsing(snapshot.runtimes[2]).isEmpty());
    // The result holds identifiers. R1 is the newest iOS, so R2 is older; R3 is the only watchOS
    // runtime, so nothing is newer than it.
    EXPECT_EQ(snapshot.olderRuntimes(), (QSet<QString>{"R2"}));
}

// A runtime is older when another of the same platform is ahead of it, by version or, for equal
// versions, by place in the list. 17.2 and 17.2.0 compare as equal, so the second one is reported.
// The third case puts the older entry first, as the result must not depend on sorted input.
TEST(XcodeSnapshotLists, OlderRuntimes) {
    struct Case {
        QList<SimRuntime> runtimes;
        QSet<QString> older;
    };
    const Case cases[] = {
        // Parsed order: the newest of each platform comes first.
        {XcodeTools::parseRuntimes(R"({
            "a": {"identifier": "11111111-1111-1111-1111-111111111111", "runtimeIdentifier": "x.iOS-17-0", "version": "17.0.1"},
            "b": {"identifier": "22222222-2222-2222-2222-222222222222", "runtimeIdentifier": "x.iOS-17-2", "version": "17.2"}})"),
         {"11111111-1111-1111-1111-111111111111"}},
        // Equal versions: the later one in the list is the older.
        {XcodeTools::parseRuntimes(R"({
            "a": {"identifier": "11111111-1111-1111-1111-111111111111", "runtimeIdentifier": "x.iOS-17-2", "version": "17.2"},
            "b": {"identifier": "22222222-2222-2222-2222-222222222222", "runtimeIdentifier": "x.iOS-17-2", "version": "17.2.0"}})"),
         {"22222222-2222-2222-2222-222222222222"}},
        // An unsorted list: the newest is found wherever it is.
        {{runtime("old", "", "iOS", "16.4"), runtime("new", "", "iOS", "17.2"),
          runtime("tv", "", "tvOS", "1.0")},
         {"old"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        XcodeSnapshot snapshot;
        snapshot.runtimes = c.runtimes;
        EXPECT_EQ(snapshot.olderRuntimes(), c.older);
    }
    // The first case lists 17.0.1 before 17.2 in the JSON, so finding 17.2 in front shows that the
    // parser did the sorting.
    const QList<SimRuntime> parsed = cases[0].runtimes;
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0].version, QStringLiteral("17.2"));
}

// An id must be 36 characters of hexadecimal digits with hyphens in the UUID positions, in either
// letter case, before a command is run. Words such as `all` and `unavailable` are accepted by
// simctl itself and can stand for many simulators at once, so letting them through could delete
// far more than one.
TEST(XcodeDelete, OnlyUuidsReachTheTool) {
    struct Case {
        QString identifier;
        bool runs;
    };
    const QString upper = QStringLiteral("5A1B7C2D-0E3F-4A5B-8C9D-0E1F2A3B4C5D");
    // Several cases differ from a valid id in one detail: 35 or 37 characters, a G, an underscore
    // at index 8, or a hyphen moved one place to the right. The line break, space and braces test
    // that the whole text has to match, not just a part of it.
    const Case cases[] = {
        {upper, true},
        {upper.toLower(), true},
        {QStringLiteral("5a1B7c2D-0e3F-4A5B-8C9D-0E1F2A3B4C5D"), true},
        {QStringLiteral("all"), false},
        {QStringLiteral("unavailable"), false},
        {QStringLiteral("booted"), false},
        {QStringLiteral("ALL"), false},
        {QString(), false},
        {QStringLiteral("abc"), false},
        {upper + QLatin1Char('\n'), false},
        {QLatin1Char(' ') + upper, false},
        {upper + QStringLiteral(" all"), false},
        {QLatin1Char('{') + upper + QLatin1Char('}'), false},
        {QString(upper).remove(QLatin1Char('-')), false},
        {upper.left(35), false},
        {upper + QLatin1Char('0'), false},
        {QString(upper).replace(0, 1, QLatin1Char('G')), false},
        {QString(upper).replace(8, 1, QLatin1Char('_')), false},
        {QStringLiteral("5A1B7C2D0-E3F-4A5B-8C9D-0E1F2A3B4C5D"), false},
        {QStringLiteral("--set"), false},
        // Full-width digits look like a UUID to a lenient reader.
        {QString(upper).replace(0, 1, QChar(0xFF15)), false},
    };
    for (const Case& c : cases) {
        // Both commands are scripted to succeed for each id, valid or not, so a rejected id that
        // still reached the runner would show up as a recorded call and a status of 0.
        ScriptedRunner simulators;
        simulators.answer(QStringLiteral("/usr/bin/xcrun simctl delete ") + c.identifier, 0,
                          QString());
        const CommandResult deleted =
            XcodeTools::deleteSimulator(c.identifier, simulators.runner());

        ScriptedRunner runtimes;
        runtimes.answer(QStringLiteral("/usr/bin/xcrun simctl runtime delete ") + c.identifier, 0,
                        QString());
        const CommandResult removed = XcodeTools::deleteRuntime(c.identifier, runtimes.runner());

        if (c.runs) {
            ASSERT_EQ(simulators.calls.size(), 1) << c.identifier.toStdString();
            EXPECT_EQ(simulators.calls[0].executable, QStringLiteral("/usr/bin/xcrun"));
            EXPECT_EQ(simulators.calls[0].arguments,
                      (QStringList{"simctl", "delete", c.identifier}));
            EXPECT_EQ(simulators.calls[0].timeout, 300);
            EXPECT_FALSE(simulators.calls[0].ownEnvironment);
            EXPECT_FALSE(deleted.failed());

            ASSERT_EQ(runtimes.calls.size(), 1) << c.identifier.toStdString();
            EXPECT_EQ(runtimes.calls[0].executable, QStringLiteral("/usr/bin/xcrun"));
            EXPECT_EQ(runtimes.calls[0].arguments,
                      (QStringList{"simctl", "runtime", "delete", c.identifier}));
            EXPECT_EQ(runtimes.calls[0].timeout, 900);
            EXPECT_FALSE(runtimes.calls[0].ownEnvironment);
            EXPECT_FALSE(removed.failed());
        } else {
            EXPECT_TRUE(simulators.calls.isEmpty()) << c.identifier.toStdString();
            EXPECT_TRUE(runtimes.calls.isEmpty()) << c.identifier.toStdString();
            // The refusal uses -1, the same status the scripted runner gives for a command that
            // could not be launched, so the message is what tells the two apart.
            EXPECT_EQ(deleted.status, -1);
            EXPECT_EQ(deleted.output, QStringLiteral("Invalid simulator id."));
            EXPECT_FALSE(deleted.timedOut);
            EXPECT_EQ(removed.status, -1);
            EXPECT_EQ(removed.output, QStringLiteral("Invalid runtime id."));
            EXPECT_FALSE(removed.timedOut);
        }
    }
}

TEST(XcodeDelete, ToolResultComesBackUnchanged) {
    const QString udid = QStringLiteral("6b2c8d3e-1f40-4b6c-9dae-1f2a3b4c5d6e");
    ScriptedRunner runner;
    runner.answer(QStringLiteral("/usr/bin/xcrun simctl delete ") + udid, 164,
                  QStringLiteral("Invalid device: ") + udid);
    runner.answer(QStringLiteral("/usr/bin/xcrun simctl runtime delete ") + udid, 15, QString(),
                  true);
    const CommandResult deleted = XcodeTools::deleteSimulator(udid, runner.runner());
    EXPECT_EQ(deleted.status, 164);
    EXPECT_EQ(deleted.output, QStringLiteral("Invalid device: ") + udid);
    EXPECT_FALSE(deleted.timedOut);
    const CommandResult removed = XcodeTools::deleteRuntime(udid, runner.runner());
    EXPECT_EQ(removed.status, 15);
    EXPECT_TRUE(removed.timedOut);
    EXPECT_TRUE(removed.failed());
}

namespace {
const QString iosRoot = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
const QString watchRoot = QStringLiteral("Library/Developer/Xcode/watchOS DeviceSupport");
const QString visionRoot = QStringLiteral("Library/Developer/Xcode/visionOS DeviceSupport");

QStringList names(const QList<DeviceSupportEntry>& entries) {
    QStringList out;
    for (const DeviceSupportEntry& entry : entries)
        out.append(entry.name);
    return out;
}

// The order in which the file system lists a folder, which decides ties.
QStringList listingOrder(const TestHome& home, const QString& root, const QStringList& among) {
    // QDir sorts by name unless told otherwise, so Unsorted is needed to get the order in which
    // the file system returns the entries. The loop below walks this listing and not `among`,
    // which keeps that order.
    const QStringList all =
        QDir(home(root))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    QStringList out;
    for (const QString& name : all)
        if (among.contains(name)) out.append(name);
    return out;
}
} // namespace

// The newest version sets the rule: a folder is kept when its first two numbers match those of the
// newest. With 17.2.1 at the top, 17.2 is kept as well, while 17.0 and 16.4.1 are not. The model
// name in front of 16.4.1 does not affect its version.
TEST(XcodeDeviceSupport, NewestFirstAndKeepRule) {
    TestHome home;
    home.write(iosRoot + "/17.2.1 (21C66)/Symbols/dyld", 200000);
    home.write(iosRoot + "/17.2 (21C62)/Symbols/dyld", 100000);
    home.write(iosRoot + "/17.0 (21A329)/Symbols/dyld", 50000);
    home.write(iosRoot + "/iPhone15,2 16.4.1 (20E252)/Info.plist", 10);
    home.write(iosRoot + "/.DS_Store", 6148);
    home.mkdir(iosRoot + "/Extras");
    // This hidden folder has the highest version here. If it were read, it would come first, and
    // 17.2.1 and 17.2 would no longer match the newest.
    home.mkdir(iosRoot + "/.17.3 (21E219)");

    const QList<DeviceSupportEntry> entries = XcodeTools::deviceSupport(iosRoot, home.path());
    ASSERT_EQ(names(entries), (QStringList{"17.2.1 (21C66)", "17.2 (21C62)", "17.0 (21A329)",
                                           "iPhone15,2 16.4.1 (20E252)"}));
    const QList<bool> keep{true, true, false, false};
    const QList<QList<qint64>> versions{{17, 2, 1}, {17, 2}, {17, 0}, {16, 4, 1}};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].root, iosRoot);
        EXPECT_EQ(entries[i].version, versions[i]) << entries[i].name.toStdString();
        EXPECT_EQ(entries[i].keep, keep[i]) << entries[i].name.toStdString();
    }
    EXPECT_GE(entries[0].bytes, 200000);
    EXPECT_GE(entries[1].bytes, 100000);
    EXPECT_GE(entries[2].bytes, 50000);
    EXPECT_GT(entries[0].bytes, entries[1].bytes);
    EXPECT_GT(entries[1].bytes, entries[2].bytes);
    EXPECT_GT(entries[3].bytes, 0);
}

TEST(XcodeDeviceSupport, EqualVersionsKeepListingOrder) {
    TestHome home;
    const QStringList tied{"10.0 (21R355)", "10.0.0 (21R356)", "10 .0", "10.0.0.7 (x)"};
    for (const QString& name : tied)
        home.mkdir(watchRoot + "/" + name);
    home.mkdir(watchRoot + "/9.1 (20S75)");
    home.mkdir(watchRoot + "/10.1");
    home.mkdir(watchRoot + "/11"); // no number pair

    const QList<DeviceSupportEntry> entries = XcodeTools::deviceSupport(watchRoot, home.path());
    // "10 .0" has no pair next to each other, so it is not a version folder.
    const QStringList equal =
        listingOrder(home, watchRoot, {"10.0 (21R355)", "10.0.0 (21R356)", "10.0.0.7 (x)"});
    ASSERT_EQ(names(entries), QStringList{"10.1"} + equal + QStringList{"9.1 (20S75)"});
    EXPECT_TRUE(entries[0].keep);
    for (qsizetype i = 1; i < entries.size(); ++i)
        EXPECT_FALSE(entries[i].keep) << entries[i].name.toStdString();

    // With 10.1 gone, the three equal 10.0 folders are all current.
    QDir(home(watchRoot + "/10.1")).removeRecursively();
    const QList<DeviceSupportEntry> rest = XcodeTools::deviceSupport(watchRoot, home.path());
    ASSERT_EQ(names(rest), equal + QStringList{"9.1 (20S75)"});
    EXPECT_EQ(QList<bool>({rest[0].keep, rest[1].keep, rest[2].keep, rest[3].keep}),
              QList<bool>({true, true, true, false}));
}

TEST(XcodeDeviceSupport, UnreachableRootsAndNamesAddNothing) {
    TestHome home;
    // The link's target holds a folder with a valid version, so an empty result shows that the
    // link was refused and not that there was nothing to find.
    home.mkdir(QStringLiteral("elsewhere/1.0 (21N301)"));
    home.mkdir(QStringLiteral("Library/Developer/Xcode"));
    home.symlink(home(QStringLiteral("elsewhere")), visionRoot);
    EXPECT_TRUE(
        XcodeTools::deviceSupport(visionRoot, home.path()).isEmpty()); // a link is not followed
    EXPECT_TRUE(XcodeTools::deviceSupport(
                    QStringLiteral("Library/Developer/Xcode/tvOS DeviceSupport"), home.path())
                    .isEmpty());
    EXPECT_TRUE(XcodeTools::deviceSupport(QStringLiteral("../elsewhere"), home.path()).isEmpty());

    // Only hidden and unversioned entries: nothing.
    home.write(iosRoot + "/.DS_Store", 10);
    home.mkdir(iosRoot + "/Extras");
    EXPECT_TRUE(XcodeTools::deviceSupport(iosRoot, home.path()).isEmpty());

    // A name that is not valid UTF-8 could not be reached again by its text name.
    home.mkdir(iosRoot + "/17.0 (21A329)");
    // The byte 0xff cannot occur in UTF-8 and would be lost in a QString, so the path is built as
    // bytes and the folder is made with the system call.
    const QByteArray raw = QFile::encodeName(home(iosRoot)) + "/18.0 \xff";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    const QList<DeviceSupportEntry> entries = XcodeTools::deviceSupport(iosRoot, home.path());
    EXPECT_EQ(names(entries), QStringList{"17.0 (21A329)"});
    // 18.0 would be the newest if it counted, so the keep mark on 17.0 shows that the skipped
    // folder has no say in the rule either. The emptiness test comes first because the EXPECT
    // above does not stop the test.
    EXPECT_TRUE(!entries.isEmpty() && entries[0].keep);
    ::rmdir(raw.constData()); // the temporary folder's own cleanup cannot name it
}

// When the application folder exists, xcode-select is not asked. Otherwise its answer has to
// succeed in time and name a path inside an `.app` bundle, matched with regard to case; if not, no
// simctl command runs and the missing-Xcode text is set. Once simctl is used, both lists are
// requested, even when the first fails.
TEST(XcodeSnapshotScan, RunsTheToolsAsXcodeAllows) {
    const QByteArray devices = fixture("devices.json");
    const QByteArray runtimes = fixture("runtimes.json");
    const QString select = QStringLiteral("/usr/bin/xcode-select -p");
    const QString listDevices = QStringLiteral("/usr/bin/xcrun simctl list devices -j");
    const QString listRuntimes = QStringLiteral("/usr/bin/xcrun simctl runtime list -j");
    const QString selectCall = select + " @10";
    const QString devicesCall = listDevices + " @60";
    const QString runtimesCall = listRuntimes + " @60";
    const QString missing =
        QStringLiteral("Xcode is not installed, so there are no simulators to manage.");
    const QString unlisted =
        QStringLiteral("Could not list simulators. Open Xcode once to finish its setup.");
    struct Answer {
        int status;
        QString output;
        bool timedOut = false;
    };
    struct Case {
        const char* name;
        bool appPresent;
        std::optional<Answer> select, devices, runtimes; // absent: the tool cannot be launched
        QStringList calls;
        std::optional<QString> issue;
        qsizetype deviceCount, runtimeCount;
    };
    const Answer devicesOk{0, QString::fromUtf8(devices)};
    const Answer runtimesOk{0, QString::fromUtf8(runtimes)};
    const QStringList all{selectCall, devicesCall, runtimesCall};
    const QStringList simctl{devicesCall, runtimesCall};
    // Only a failed or late device list sets the second message. Output that cannot be parsed
    // gives 0 devices and no message, and a failed runtime list just gives 0 runtimes. The late
    // device answer carries the full list, which must be ignored all the same.
    const Case cases[] = {
        {"developer folder in a bundle", false,
         Answer{0, "/Applications/Xcode-beta.app/Contents/Developer\n"}, devicesOk, runtimesOk, all,
         std::nullopt, 5, 7},
        {"application present", true, std::nullopt, devicesOk, runtimesOk, simctl, std::nullopt, 5,
         7},
        {"command-line tools only",
         false,
         Answer{0, "/Library/Developer/CommandLineTools\n"},
         devicesOk,
         runtimesOk,
         {selectCall},
         missing,
         0,
         0},
        {"xcode-select cannot launch",
         false,
         std::nullopt,
         devicesOk,
         runtimesOk,
         {selectCall},
         missing,
         0,
         0},
        {"xcode-select fails",
         false,
         Answer{2, "error: /Applications/Xcode.app/ is damaged"},
         devicesOk,
         runtimesOk,
         {selectCall},
         missing,
         0,
         0},
        {"xcode-select times out",
         false,
         Answer{0, "/Applications/Xcode.app/Contents/Developer", true},
         devicesOk,
         runtimesOk,
         {selectCall},
         missing,
         0,
         0},
        {"bundle suffix in other case",
         false,
         Answer{0, "/Applications/Xcode.APP/Contents/Developer"},
         devicesOk,
         runtimesOk,
         {selectCall},
         missing,
         0,
         0},
        {"device list fails", true, std::nullopt, Answer{1, "xcrun: error: unable to find utility"},
         runtimesOk, simctl, unlisted, 0, 7},
        {"device list times out", true, std::nullopt, Answer{0, QString::fromUtf8(devices), true},
         runtimesOk, simctl, unlisted, 0, 7},
        {"device list unreadable", true, std::nullopt, Answer{0, "garbage"}, runtimesOk, simctl,
         std::nullopt, 0, 7},
        {"no simulators", true, std::nullopt, Answer{0, R"({"devices": {}})"}, runtimesOk, simctl,
         std::nullopt, 0, 7},
        {"runtime list fails", true, std::nullopt, devicesOk, Answer{72, "failed"}, simctl,
         std::nullopt, 5, 0},
        {"both lists fail", true, std::nullopt, std::nullopt, std::nullopt, simctl, unlisted, 0, 0},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        // This folder is there in every case and is expected back each time, so listing device
        // support must not depend on Xcode or simctl.
        home.write(iosRoot + "/17.0 (21A329)/Symbols/dyld", 4096);
        if (c.appPresent) home.mkdir(QStringLiteral("Applications/Xcode.app/Contents"));

        ScriptedRunner runner;
        if (c.select) runner.answer(select, c.select->status, c.select->output, c.select->timedOut);
        if (c.devices)
            runner.answer(listDevices, c.devices->status, c.devices->output, c.devices->timedOut);
        if (c.runtimes)
            runner.answer(listRuntimes, c.runtimes->status, c.runtimes->output,
                          c.runtimes->timedOut);

        const XcodeSnapshot snapshot = XcodeTools::snapshot(
            home.path(), runner.runner(), home(QStringLiteral("Applications/Xcode.app")));

        QStringList calls;
        for (const auto& call : runner.calls) {
            // The timeout is a double, but arg() prints 10.0 as `10`, which matches the `@10` in
            // the expected text.
            calls.append((QStringList{call.executable} + call.arguments).join(' ') +
                         QStringLiteral(" @%1").arg(call.timeout));
            EXPECT_FALSE(call.ownEnvironment);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(snapshot.simctlIssue, c.issue);
        EXPECT_EQ(snapshot.devices.size(), c.deviceCount);
        EXPECT_EQ(snapshot.runtimes.size(), c.runtimeCount);
        ASSERT_EQ(names(snapshot.deviceSupport), QStringList{"17.0 (21A329)"});
        EXPECT_TRUE(snapshot.deviceSupport[0].keep);
    }
}

// The folders are created in an order unlike the expected one. The result has to follow the fixed
// root order iOS, watchOS, tvOS, visionOS, with the newest first in each.
TEST(XcodeSnapshotScan, RootsInOrder) {
    TestHome home;
    home.mkdir(QStringLiteral("Library/Developer/Xcode/visionOS DeviceSupport/1.0 (21N301)"));
    home.mkdir(QStringLiteral("Library/Developer/Xcode/tvOS DeviceSupport/17.2 (21K364)"));
    home.mkdir(watchRoot + "/10.2 (21S364)");
    home.mkdir(watchRoot + "/9.0 (20R362)");
    home.mkdir(iosRoot + "/16.4 (20E247)");
    home.mkdir(iosRoot + "/17.2 (21C62)");
    ScriptedRunner runner;
    const XcodeSnapshot snapshot = XcodeTools::snapshot(home.path(), runner.runner(), home("none"));
    QStringList ids;
    for (const DeviceSupportEntry& entry : snapshot.deviceSupport)
        ids.append(entry.id());
    EXPECT_EQ(ids, (QStringList{iosRoot + "/17.2 (21C62)", iosRoot + "/16.4 (20E247)",
                                watchRoot + "/10.2 (21S364)", watchRoot + "/9.0 (20R362)",
                                "Library/Developer/Xcode/tvOS DeviceSupport/17.2 (21K364)",
                                "Library/Developer/Xcode/visionOS DeviceSupport/1.0 (21N301)"}));
    // The newest version is found per root, so visionOS 1.0 is kept although 17.2 exists under
    // other roots.
    EXPECT_EQ(names(snapshot.removableDeviceSupport()),
              (QStringList{"16.4 (20E247)", "9.0 (20R362)"}));
}
