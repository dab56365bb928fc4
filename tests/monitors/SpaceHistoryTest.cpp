/*
 * Exercises the history of free-space samples and folder-size snapshots: which entries are kept,
 * how two snapshots are compared, and how both lists survive in two JSON files. Most store tests
 * follow one path: a store takes entries through record() and add(), and a second store opened on
 * the same folder shows what reached the disk. Time comes from a fake clock or from dates passed
 * in, so no test waits for real time to pass. The later tests disturb that path with damaged
 * files, odd directory entries, refused writes, a blocked writer thread and a delayed load.
 * Declaration order matters there, because a store that ends makes a last attempt to write.
 */
#include "monitors/SpaceHistory.h"
#include "base/Executor.h"
#include "monitors/SpaceBreakdown.h"

#include "Isolation.h"
#include "OddEntries.h"
#include "RefusedWrites.h"
#include "TestHome.h"
#include "Units.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <unistd.h>

namespace {
// This is 2027-01-15T08:00:00Z, the date spelled out in the JSON texts below. It is also a whole
// hour (500'000 * 3600), which the thinning tests rely on for their hour boundaries.
constexpr qint64 start = 1'800'000'000; // a fixed moment, in whole seconds

// Built in UTC with no fraction, so a date that went through the file, which holds whole seconds,
// compares equal to the one built here.
QDateTime at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// A file that cannot be opened and an empty one both give an empty array, so tests that care about
// the difference check for existence separately.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Free space is fixed at 1'000, so two snapshots made from the same seconds and sizes compare
// equal. Tests use that to build the expected value anew instead of keeping the original.
SizeSnapshot snapshot(qint64 seconds, QMap<QString, qint64> sizes = {},
                      std::optional<bool> fullAccess = true) {
    return SizeSnapshot{at(seconds), 1'000, fullAccess, std::move(sizes)};
}

// Each test gets its own folder and a clock standing at `start`. Stores follow the clock after
// they are built, so advancing it changes the date of the next record() that is given none.
struct StoreTest : ::testing::Test {
    TestHome data;
    FakeClock clock{at(start)};
    QString file(const QString& name) const { return data(name); }
};

// --- free-space samples ------------------------------------------------------------------

TEST_F(StoreTest, KeepsASampleOnlyOnceSixHundredSecondsHavePassed) {
    // The gap is measured from the last kept sample, and 600 s itself is enough. A clock that went
    // backwards gives a negative gap, which is turned away like a short one.
    struct Case {
        const char* name;
        double offset; // seconds after the last kept sample
        bool kept;
    };
    const Case cases[] = {
        {"just short", 599.999, false},       {"599 s", 599, false},     {"600 s", 600, true},
        {"earlier than the last", -1, false}, {"same moment", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome folder;
        // Folder and clock are new for each case and hide the fixture's, since a sample left by
        // one case would shift the gap that the next one measures.
        FakeClock clock{at(start)};
        SpaceHistoryStore store(folder.path(), clock);
        ASSERT_TRUE(store.record(10));
        clock.advance(c.offset);
        // The return value tells whether the sample was kept, so it has to agree with the list and
        // with the file checked below.
        EXPECT_EQ(store.record(20), c.kept);
        const QList<FreeSample> samples = store.samples();
        ASSERT_EQ(samples.size(), c.kept ? 2 : 1);
        EXPECT_EQ(samples.last().free, c.kept ? 20 : 10);
        // What was turned away never reaches the file either.
        EXPECT_EQ(SpaceHistoryJson::decodeSamples(readFile(store.samplesPath()))->size(),
                  samples.size());
    }
}

TEST(SpaceHistoryThin, KeepsRecentSamplesWholeAndTheFirstOfEachHourBeforeThat) {
    // `now` sits 30 minutes into an hour, so the cutoff and the 7-day line do too.
    const qint64 now = (start / 3600) * 3600 + 1800;
    // Both lines fall on the half hour, so each splits a clock hour in two. That shows whether
    // hours are counted by the clock or from the cutoff: cutoff + 1800 is only 30 minutes later
    // but already starts a new clock hour.
    const qint64 cutoff = now - 90 * day;
    const qint64 recent = now - 7 * day;
    const QList<FreeSample> samples{
        {at(cutoff - 1), 1},    // a second too old
        {at(cutoff), 2},        // exactly 90 days: first of its hour
        {at(cutoff + 60), 3},   // same hour
        {at(cutoff + 1800), 4}, // next hour
        {at(recent - 60), 5},   // first in its hour
        {at(recent), 6},        // exactly 7 days: kept whole, same hour as 5
        {at(recent + 1), 7},    // recent, same hour: kept
        {at(now), 8},
    };
    QList<qint64> kept;
    for (const FreeSample& sample : SpaceHistoryStore::thin(samples, at(now)))
        kept.append(sample.free);
    // 1 is past the cutoff and 3 is second in the hour of 2. 6 shares its clock hour with 5 yet
    // stays, because one-per-hour thinning stops at the 7-day line.
    EXPECT_EQ(kept, (QList<qint64>{2, 4, 5, 6, 7, 8}));
}

TEST(SpaceHistoryThin, HundredDaysOfSamplesEveryTenMinutes) {
    const qint64 now = start; // on the hour
    QList<FreeSample> samples;
    // Six samples an hour, with both ends included. As `now` is on the hour, the first sample of
    // each clock hour has a time divisible by 3600.
    for (qint64 t = now - 100 * day; t <= now; t += 600)
        samples.append({at(t), t});
    const QList<FreeSample> kept = SpaceHistoryStore::thin(samples, at(now));

    // Every sample of the last week; before it one per clock hour, the first (on the hour);
    // nothing older than 90 days.
    qsizetype lastWeek = 0;
    QSet<qint64> hours;
    for (const FreeSample& sample : kept) {
        const qint64 t = sample.date.toSecsSinceEpoch();
        ASSERT_GE(t, now - 90 * day);
        if (t >= now - 7 * day) {
            ++lastWeek;
            continue;
        }
        EXPECT_EQ(t % 3600, 0) << t;
        // A second sample from the same clock hour would go unnoticed in the set's size, so the
        // duplicate is caught before inserting.
        EXPECT_FALSE(hours.contains(t / 3600)) << t;
        hours.insert(t / 3600);
    }
    // 144 samples a day for 7 days make 1008, and the one exactly on the 7-day line makes 1009.
    EXPECT_EQ(lastWeek, 7 * 144 + 1);
    // The hours run from 90 days ago, included, to 7 days ago, excluded: 83 days of 24 hours, 1992
    // in all. The hour at the 7-day line was counted in the last week.
    EXPECT_EQ(hours.size(), 83 * 24);
}

TEST_F(StoreTest, RecordThinsWhatWasLoaded) {
    // Loading keeps both samples, even the one 91 days old. It goes when the next sample is
    // recorded, from memory and from the file alike.
    const QList<FreeSample> old{{at(start - 91 * day), 1}, {at(start - 30 * day), 2}};
    data.writeText("free-space.json", *SpaceHistoryJson::encodeSamples(old));
    SpaceHistoryStore store(data.path(), clock);
    EXPECT_EQ(store.samples(), old);
    ASSERT_TRUE(store.record(3));
    const QList<FreeSample> expected{{at(start - 30 * day), 2}, {at(start), 3}};
    EXPECT_EQ(store.samples(), expected);
    EXPECT_EQ(SpaceHistoryJson::decodeSamples(readFile(store.samplesPath())), expected);
}

// --- folder-size snapshots ---------------------------------------------------------------

TEST_F(StoreTest, TheSixtyFirstSnapshotPushesOutTheOldest) {
    SpaceHistoryStore store(data.path(), clock);
    // The size doubles as a serial number: snapshots 0 to 60 go in, so 1 must be first and 60 last
    // once the limit of 60 has pushed out 0. The clock stands still, as each snapshot brings its
    // own date.
    for (int i = 0; i < 61; ++i)
        store.add(snapshot(start + i * day, {{"Movies", i}}));
    const QList<SizeSnapshot> kept = store.snapshots();
    ASSERT_EQ(kept.size(), 60);
    EXPECT_EQ(kept.first().sizes.value("Movies"), 1);
    EXPECT_EQ(kept.last().sizes.value("Movies"), 60);

    const auto onDisk = SpaceHistoryJson::decodeSnapshots(readFile(store.snapshotsPath()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, kept);
    EXPECT_EQ(SpaceHistoryStore(data.path(), clock).snapshots(), kept);
}

// The target is the newest snapshot's date minus the window, and the earlier snapshot closest to
// it becomes the base. With days 0, 6, 10 and a window of 5 the target is day 5, so day 6 (1 away)
// beats day 0 (5 away). A window longer than the history still finds the oldest one.
TEST_F(StoreTest, ReportPicksTheEarlierSnapshotNearestToTheWindow) {
    struct Case {
        const char* name;
        QList<qint64> days; // snapshot dates, in days after start
        int window;
        std::optional<qint64> from; // day of the chosen earlier snapshot
    };
    const Case cases[] = {
        {"no snapshot", {}, 7, std::nullopt},
        {"one snapshot", {0}, 7, std::nullopt},
        {"two, short window", {0, 10}, 1, 0},
        {"two, long window", {0, 10}, 365, 0},
        {"two, no window", {0, 10}, 0, 0},
        {"nearest wins", {0, 6, 10}, 5, 6},
        {"tie goes to the earlier in the list", {4, 6, 10}, 5, 4},
        {"the newest is never its own base", {0, 9, 10}, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome folder;
        SpaceHistoryStore store(folder.path(), clock);
        for (qint64 d : c.days)
            store.add(snapshot(start + d * day, {{"Movies", d}}));
        const auto report = store.report(c.window);
        // At least two snapshots are needed for a report; with none or one there is no base to
        // compare against.
        ASSERT_EQ(report.has_value(), c.from.has_value());
        if (!report) continue;
        EXPECT_EQ(report->from.date, at(start + *c.from * day));
        EXPECT_EQ(report->to.date, at(start + c.days.last() * day));
    }
}

// The store supplies its own minimum here. A grows by exactly 50'000'000 and is listed, while B
// falls one byte short and appears in neither list.
TEST_F(StoreTest, ReportKeepsChangesOfFiftyMillionBytes) {
    SpaceHistoryStore store(data.path(), clock);
    store.add(snapshot(start, {{"A", 100'000'000}, {"B", 100'000'000}}));
    store.add(snapshot(start + day, {{"A", 150'000'000}, {"B", 149'999'999}}));
    const auto report = store.report(1);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->growth, (QList<Growth>{{"A", 100'000'000, 150'000'000}}));
    EXPECT_TRUE(report->shrink.isEmpty());
}

// --- growth report -----------------------------------------------------------------------

TEST(SpaceBreakdownCompare, ListsWhatChangedByAtLeastTheMinimum) {
    using Sizes = QMap<QString, qint64>;
    using Access = std::optional<bool>;
    // The bound is inclusive in both directions: a change from 0 to `min` is listed, one from 1 to
    // `min` is not.
    constexpr qint64 min = 50'000'000;
    // The access values decide what a folder present on one side means. With equal access it is
    // new or gone and counts from or to 0; with different access it may merely have been hidden,
    // so it is left out. Unknown access counts as no access. Folders present on both sides are
    // compared in either case.
    struct Case {
        const char* name;
        Sizes a;
        Access aAccess;
        Sizes b;
        Access bAccess;
        qint64 minimum;
        QList<Growth> growth;
        QList<Growth> shrink;
    };
    const Case cases[] = {
        {"growth at the minimum", {{"X", 0}}, true, {{"X", min}}, true, min, {{"X", 0, min}}, {}},
        {"growth just below", {{"X", 1}}, true, {{"X", min}}, true, min, {}, {}},
        {"shrink at the minimum", {{"X", min}}, true, {{"X", 0}}, true, min, {}, {{"X", min, 0}}},
        {"shrink just below", {{"X", min}}, true, {{"X", 1}}, true, min, {}, {}},
        {"new folder, same access",
         {},
         true,
         {{"New", 80'000'000}},
         true,
         min,
         {{"New", 0, 80'000'000}},
         {}},
        {"new folder, both without access",
         {},
         std::nullopt,
         {{"New", 80'000'000}},
         false,
         min,
         {{"New", 0, 80'000'000}},
         {}},
        {"gone folder, same access",
         {{"Old", 80'000'000}},
         false,
         {},
         false,
         min,
         {},
         {{"Old", 80'000'000, 0}}},
        {"new folder once access came", {}, std::nullopt, {{"New", 80'000'000}}, true, min, {}, {}},
        {"folder hidden once access went", {{"Old", 80'000'000}}, true, {}, false, min, {}, {}},
        {"shared folder across access change",
         {{"Both", 0}, {"Old", 80'000'000}},
         false,
         {{"Both", 90'000'000}, {"New", 80'000'000}},
         true,
         min,
         {{"Both", 0, 90'000'000}},
         {}},
        {"equal growth by path",
         {{"b", 0}, {"a", 0}, {"c", 0}},
         true,
         {{"b", 60'000'000}, {"a", 60'000'000}, {"c", 70'000'000}},
         true,
         min,
         {{"c", 0, 70'000'000}, {"a", 0, 60'000'000}, {"b", 0, 60'000'000}},
         {}},
        {"largest shrink first, ties by path",
         {{"b", 90'000'000}, {"a", 90'000'000}, {"c", 90'000'000}},
         true,
         {{"b", 30'000'000}, {"a", 30'000'000}, {"c", 0}},
         true,
         min,
         {},
         {{"c", 90'000'000, 0}, {"a", 90'000'000, 30'000'000}, {"b", 90'000'000, 30'000'000}}},
        {"no change with no minimum", {{"X", 5}}, true, {{"X", 5}}, true, 0, {}, {}},
    };
    // Lists are compared with their order: the largest change comes first and equal changes go by
    // path, so c with 70'000'000 precedes a and b with 60'000'000 each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SizeSnapshot a{at(start), 0, c.aAccess, c.a};
        const SizeSnapshot b{at(start + day), 0, c.bAccess, c.b};
        const GrowthReport report = SpaceBreakdown::compare(a, b, c.minimum);
        EXPECT_EQ(report.from, a);
        EXPECT_EQ(report.to, b);
        EXPECT_EQ(report.growth, c.growth);
        EXPECT_EQ(report.shrink, c.shrink);
    }
}

// Shrinking counts against growth: `up` gains 500'000'000 and `down` loses 200'000'000, which
// leaves 300'000'000.
TEST(SpaceBreakdownCompare, MeasuredGrowthIsTheNetOfBothLists) {
    const SizeSnapshot a{at(start), 0, true, {{"up", 0}, {"down", 300'000'000}}};
    const SizeSnapshot b{at(start + day), 0, true, {{"up", 500'000'000}, {"down", 100'000'000}}};
    EXPECT_EQ(SpaceBreakdown::compare(a, b, 50'000'000).measuredGrowth(), 300'000'000);

    // Sizes from a damaged file must not wrap around.
    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    const SizeSnapshot c{at(start), 0, true, {{"x", 0}, {"y", 0}, {"z", -huge}}};
    // x and y each grow by the largest 64-bit value, so their plain sum would overflow; the total
    // stops at that value instead. z would need twice the range for its difference alone and is
    // dropped from the list.
    const SizeSnapshot d{at(start + day), 0, true, {{"x", huge}, {"y", huge}, {"z", huge}}};
    const GrowthReport report = SpaceBreakdown::compare(c, d, 0);
    EXPECT_EQ(report.growth.size(), 2); // z's change does not fit in 64 bits
    EXPECT_EQ(report.measuredGrowth(), huge);
}

// --- files ---------------------------------------------------------------------------------

TEST_F(StoreTest, BothFilesRoundTripCompact) {
    // The values big + 1 and big + 3 need more than the 53 bits of a double, so they come back
    // intact only if the numbers are written and read as integers.
    constexpr qint64 big = qint64(1) << 60; // beyond what a double holds exactly
    {
        SpaceHistoryStore store(data.path(), clock);
        // The samples are taken at 250 ms past the second and 600 s apart, so both are kept. They
        // are read back as start and start + 600.
        clock.set(at(start).addMSecs(250)); // the fraction does not survive the file
        store.record(big + 1);
        clock.advance(600);
        store.record(7);
        store.add(
            SizeSnapshot{at(start), big + 3, std::nullopt, {{"(files)", 1}, {"Movies", big}}});
        store.add(SizeSnapshot{at(start + day), 5, false, {}});
        store.add(SizeSnapshot{at(start + 2 * day), 6, true, {{"Library/Caches/x", 2}}});
    }
    const QByteArray samples = readFile(file("free-space.json"));
    const QByteArray snapshots = readFile(file("folder-snapshots.json"));
    // Neither line breaks nor a space after a colon may appear, which is what sets the compact
    // form apart from the indented one.
    for (const QByteArray& json : {samples, snapshots}) {
        EXPECT_FALSE(json.contains('\n'));
        EXPECT_FALSE(json.contains(": "));
    }
    EXPECT_TRUE(samples.contains("\"date\":\"2027-01-15T08:00:00Z\"")) << samples.constData();

    const QJsonArray written = QJsonDocument::fromJson(snapshots).array();
    ASSERT_EQ(written.size(), 3);
    // Unknown access is written by leaving the key out, so it stays distinct from a written false
    // when the file is read back.
    EXPECT_FALSE(written[0].toObject().contains("fullAccess"));
    EXPECT_EQ(written[1].toObject().value("fullAccess"), QJsonValue(false));

    SpaceHistoryStore reread(data.path(), clock);
    EXPECT_EQ(reread.samples(), (QList<FreeSample>{{at(start), big + 1}, {at(start + 600), 7}}));
    const QList<SizeSnapshot> expected{
        {at(start), big + 3, std::nullopt, {{"(files)", 1}, {"Movies", big}}},
        {at(start + day), 5, false, {}},
        {at(start + 2 * day), 6, true, {{"Library/Caches/x", 2}}},
    };
    EXPECT_EQ(reread.snapshots(), expected);
}

TEST(SpaceHistoryJsonDecode, RecordedFiles) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<qsizetype> count; // nothing: the file loads as empty as a whole
    };
    // One bad entry rejects the whole file rather than being skipped, and unknown keys such as
    // "other" are ignored. An empty array is a valid empty list, whereas an empty file is no list
    // at all; the store treats the latter as unreadable.
    const Case samples[] = {
        {"two samples",
         R"([{"date":"2027-01-15T08:00:00Z","free":5},)"
         R"({"date":"2027-01-15T08:10:00Z","free":6,"other":1}])",
         2},
        {"empty array", "[]", 0},
        {"fraction of a second", R"([{"date":"2027-01-15T08:00:00.5Z","free":5}])", {}},
        {"no time zone", R"([{"date":"2027-01-15T08:00:00","free":5}])", {}},
        {"impossible date", R"([{"date":"2027-02-30T08:00:00Z","free":5}])", {}},
        {"free not whole", R"([{"date":"2027-01-15T08:00:00Z","free":1.5}])", {}},
        {"free as text", R"([{"date":"2027-01-15T08:00:00Z","free":"5"}])", {}},
        {"no free", R"([{"date":"2027-01-15T08:00:00Z"}])", {}},
        {"one bad among good", R"([{"date":"2027-01-15T08:00:00Z","free":5},{"free":6}])", {}},
        {"an object, not an array", R"({"date":"2027-01-15T08:00:00Z","free":5})", {}},
        {"truncated", R"([{"date":"2027-01-15T08:00:00Z","fr)", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : samples) {
        SCOPED_TRACE(c.name);
        const auto decoded = SpaceHistoryJson::decodeSamples(c.json);
        ASSERT_EQ(decoded.has_value(), c.count.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->size(), *c.count);
        }
    }

    // fullAccess may be missing or null, but any other type than a boolean rejects the file. sizes
    // must be there, though it may be empty.
    const Case snapshots[] = {
        {"with access",
         R"([{"date":"2027-01-15T08:00:00Z","free":5,"fullAccess":true,)"
         R"("sizes":{"Movies":2000000}}])",
         1},
        {"access missing", R"([{"date":"2027-01-15T08:00:00Z","free":5,"sizes":{}}])", 1},
        {"access null",
         R"([{"date":"2027-01-15T08:00:00Z","free":5,"fullAccess":null,)"
         R"("sizes":{}}])",
         1},
        {"access as text",
         R"([{"date":"2027-01-15T08:00:00Z","free":5,"fullAccess":"yes",)"
         R"("sizes":{}}])",
         {}},
        {"no sizes", R"([{"date":"2027-01-15T08:00:00Z","free":5,"fullAccess":true}])", {}},
        {"size not a number",
         R"([{"date":"2027-01-15T08:00:00Z","free":5,"sizes":{"a":"1"}}])",
         {}},
    };
    for (const Case& c : snapshots) {
        SCOPED_TRACE(c.name);
        const auto decoded = SpaceHistoryJson::decodeSnapshots(c.json);
        ASSERT_EQ(decoded.has_value(), c.count.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->size(), *c.count);
        }
    }

    // The table above checks only counts, so this looks at the content: a missing fullAccess
    // becomes "unknown", not false.
    const auto missing = SpaceHistoryJson::decodeSnapshots(
        R"([{"date":"2027-01-15T08:00:00Z","free":5,"sizes":{"Movies":2000000}}])");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->first().fullAccess, std::nullopt);
    EXPECT_EQ(missing->first().sizes, (QMap<QString, qint64>{{"Movies", 2'000'000}}));
}

TEST(SpaceHistoryJsonDecode, DatesWithAnOffsetAreTheSameMoment) {
    // Two failed parses would also compare equal; the check against at(start) below rules that
    // out.
    EXPECT_EQ(SpaceHistoryJson::parseDate("2027-01-15T10:00:00+02:00"),
              SpaceHistoryJson::parseDate("2027-01-15T08:00:00Z"));
    EXPECT_EQ(SpaceHistoryJson::parseDate("2027-01-15T08:00:00Z"), at(start));
    // An offset of a whole day is out of range, and trailing text, even a space, is refused rather
    // than trimmed.
    EXPECT_EQ(SpaceHistoryJson::parseDate("2027-01-15T08:00:00+24:00"), std::nullopt);
    EXPECT_EQ(SpaceHistoryJson::parseDate("2027-01-15T08:00:00Z "), std::nullopt);
}

TEST(SpaceHistoryStoreFiles, AnUnreadableFileIsMovedAsideOnceBeforeItIsReplaced) {
    struct Case {
        const char* file;
        // Each call moves the clock on by 600 s first, so the second call's sample is far enough
        // from the first to be kept and the file really changes.
        std::function<void(SpaceHistoryStore&, FakeClock&)> write;
    };
    const Case cases[] = {
        {"free-space.json",
         [](SpaceHistoryStore& store, FakeClock& clock) {
             clock.advance(600);
             store.record(1);
         }},
        {"folder-snapshots.json",
         [](SpaceHistoryStore& store, FakeClock& clock) {
             clock.advance(600);
             store.add(SizeSnapshot{clock.now(), 1, true, {}});
         }},
    };
    // Well-formed JSON, but the fraction of a second makes the date invalid, so the file counts as
    // unreadable as a whole.
    const QByteArray damaged = R"([{"date":"2027-01-15T08:00:00.5Z","free":5}])";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestHome data;
        FakeClock clock{at(start)};
        const QString name = QString::fromLatin1(c.file);
        const QString aside = name + ".unreadable";
        data.writeText(name, damaged);
        data.writeText(aside, "an older copy");

        SpaceHistoryStore store(data.path(), clock);
        EXPECT_TRUE(store.samples().isEmpty());
        EXPECT_TRUE(store.snapshots().isEmpty());
        EXPECT_EQ(readFile(data(name)), damaged); // loading alone changes nothing

        // The older copy stays; this one takes the next free name.
        c.write(store, clock);
        // ".unreadable" is already taken, so the damaged file goes to ".unreadable.1" and neither
        // copy is lost.
        EXPECT_EQ(readFile(data(aside)), "an older copy");
        EXPECT_EQ(readFile(data(aside + ".1")), damaged);
        const QByteArray first = readFile(data(name));
        EXPECT_NE(first, damaged);

        // Later writes leave the copies alone.
        c.write(store, clock);
        // Moving aside happens once per damaged file. By the second write the file is the store's
        // own, so no ".2" may appear while the content still has to change.
        EXPECT_EQ(readFile(data(aside + ".1")), damaged);
        EXPECT_FALSE(data.exists(aside + ".2"));
        EXPECT_NE(readFile(data(name)), first);
    }
}

TEST(SpaceHistoryStoreFiles, AnythingButARegularFileLoadsEmptyAndIsKeptAsideUnread) {
    TestHome elsewhere;
    // A valid sample, so a store that read through a link to this file would show it and fail the
    // emptiness check.
    const QString outside =
        elsewhere.writeText("outside.json", R"([{"date":"2027-01-15T08:00:00Z","free":5}])");
    for (const OddEntry& entry : oddEntries()) {
        SCOPED_TRACE(entry.name);
        TestHome data;
        FakeClock clock{at(start)};
        entry.make(data, "free-space.json", outside);
        entry.make(data, "folder-snapshots.json", outside);
        const QString target = linkTarget(data("free-space.json"));
        // In a child, so a start that hangs or aborts fails this case alone.
        const int status = inChild([&] {
            ::alarm(20);
            SpaceHistoryStore store(data.path(), clock);
            if (!store.samples().isEmpty() || !store.snapshots().isEmpty()) return 1;
            store.record(7);
            store.add(SizeSnapshot{at(start), 1, true, {}});
            return 0;
        });
        EXPECT_EQ(status, 0);
        for (const char* name : {"free-space.json", "folder-snapshots.json"}) {
            const QString file = QString::fromLatin1(name);
            ASSERT_TRUE(isRegularFile(data(file))) << name;
            // The entry itself must have been renamed: a link set aside still points where it did
            // before. The last check of this test makes sure that the file outside was not written
            // through it.
            EXPECT_EQ(linkTarget(data(file + ".unreadable")), target) << name;
        }
        SpaceHistoryStore reread(data.path(), clock);
        EXPECT_EQ(reread.samples(), (QList<FreeSample>{{at(start), 7}}));
        EXPECT_EQ(reread.snapshots().size(), 1);
    }
    EXPECT_EQ(readFile(outside), R"([{"date":"2027-01-15T08:00:00Z","free":5}])");
}

TEST(SpaceHistoryStoreFiles, ADateWithoutAFileFormWritesNothing) {
    TestHome data;
    FakeClock clock{at(start)};
    SpaceHistoryStore store(data.path(), clock);
    store.record(5);
    store.add(SizeSnapshot{at(start), 5, true, {}});
    const QByteArray samples = readFile(data("free-space.json"));
    const QByteArray snapshots = readFile(data("folder-snapshots.json"));

    // Past the year 9999 the file form has no text for the date.
    const QDateTime farOff(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC);
    // The sample is accepted in memory, so record() reports true. Only turning the list into text
    // fails, and then the previous file must stay as it was instead of being emptied or cut short.
    EXPECT_TRUE(store.record(6, farOff));
    // A default-made QDateTime is invalid and has no text form either.
    store.add(SizeSnapshot{QDateTime(), 6, true, {}});
    EXPECT_EQ(readFile(data("free-space.json")), samples);
    EXPECT_EQ(readFile(data("folder-snapshots.json")), snapshots);

    SpaceHistoryStore reread(data.path(), clock);
    EXPECT_EQ(reread.samples(), (QList<FreeSample>{{at(start), 5}}));
    EXPECT_EQ(reread.snapshots().size(), 1);
}

TEST(SpaceHistoryStoreFiles, MissingOrReadableFilesAreNeverMovedAside) {
    TestHome data;
    FakeClock clock{at(start)};
    // One file is readable but empty and the other does not exist; neither state counts as damage.
    data.writeText("free-space.json", "[]");
    SpaceHistoryStore store(data.path(), clock);
    store.record(1);
    store.add(SizeSnapshot{at(start), 1, true, {}});
    EXPECT_FALSE(data.exists("free-space.json.unreadable"));
    EXPECT_FALSE(data.exists("folder-snapshots.json.unreadable"));
    EXPECT_EQ(SpaceHistoryStore(data.path(), clock).samples().size(), 1);
}

TEST(SpaceHistoryStoreFiles, AFolderThatCannotBeCreatedLeavesTheStoreInMemory) {
    TestHome home;
    home.write("file");
    FakeClock clock{at(start)};
    // The path leads through a plain file, so the folder can never be created. Entries are still
    // accepted and can be read back from memory.
    SpaceHistoryStore store(home("file/Veltry"), clock);
    EXPECT_TRUE(store.record(42));
    store.add(SizeSnapshot{at(start), 1, true, {}});
    EXPECT_EQ(store.samples(), (QList<FreeSample>{{at(start), 42}}));
    EXPECT_EQ(store.snapshots().size(), 1);
}
TEST(SpaceHistoryStoreFiles, ReadsAndChangesNeverWaitForAWriterThatIsHeldUp) {
    TestHome data;
    FakeClock clock{at(start)};
    data.writeText("free-space.json", *SpaceHistoryJson::encodeSamples({{at(start), 1}}));
    const QByteArray samplesBefore = readFile(data("free-space.json"));

    // The writer's thread is held by other work, as a busy disk or a starved thread holds it.
    SerialQueue writer(QStringLiteral("writer"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This job occupies the queue until `release` is set, so whatever the store posts afterwards
    // has to wait behind it.
    writer.post([released] { released.wait(); });

    SpaceHistoryStore store(data.path(), clock, &writer);
    // A sample from one thread and a snapshot from another, as the work queue and the
    // measurement hand them over; neither waits for the writer.
    std::thread work([&] { EXPECT_TRUE(store.record(2, at(start + 600))); });
    std::thread measurement([&] { store.add(snapshot(start + 600, {{"Library", 80}})); });
    work.join();
    measurement.join();

    // The main thread's reads see both at once, while nothing has reached the disk.
    EXPECT_EQ(store.samples(), (QList<FreeSample>{{at(start), 1}, {at(start + 600), 2}}));
    EXPECT_EQ(store.snapshots().size(), 1);
    // A single snapshot has no base, so even a correct read gives no report here.
    EXPECT_EQ(store.report(1), std::nullopt);
    EXPECT_TRUE(store.writesPending());
    EXPECT_EQ(readFile(data("free-space.json")), samplesBefore);
    EXPECT_FALSE(data.exists("folder-snapshots.json"));

    // Once the writer is free, the newest lists reach the files.
    store.record(3, at(start + 1200));
    release.set_value();
    std::promise<void> done;
    // The queue runs its jobs in order, so once this marker runs, the writes posted before it are
    // done.
    writer.post([&done] { done.set_value(); });
    done.get_future().wait();
    EXPECT_FALSE(store.writesPending());
    SpaceHistoryStore reread(data.path(), clock);
    EXPECT_EQ(reread.samples(), store.samples());
    EXPECT_EQ(reread.snapshots(), store.snapshots());
}

TEST(SpaceHistoryStoreFiles, ARefusedWriteReachesTheFileAtTheNextTryOrAtTheEnd) {
    TestHome home;
    home.mkdir("data");
    // Root is not held back by file permissions, so the refusal is only meaningful without
    // privileges. Status 99 means they could not be dropped, and the test is skipped rather than
    // failed.
    const int status = checkedWithoutPrivileges(home.path(), [&] {
        FakeClock clock{at(start)};
        {
            SpaceHistoryStore store(home("data"), clock);
            ASSERT_TRUE(refuseWrites(home("data")));
            // A refused write does not make record() fail: the entry is held in memory and the
            // store reports a write as pending until a later try succeeds.
            EXPECT_TRUE(store.record(1));
            store.add(snapshot(start));
            EXPECT_TRUE(store.writesPending());
            clock.advance(600);
            store.record(2);
            store.retryWrites(); // refused again
            EXPECT_TRUE(store.writesPending());
            EXPECT_FALSE(home.exists("data/free-space.json"));

            ASSERT_TRUE(refuseWrites(home("data"), false));
            store.retryWrites();
            EXPECT_FALSE(store.writesPending());
            {
                SpaceHistoryStore reread(home("data"), clock);
                EXPECT_EQ(reread.samples(), store.samples());
                EXPECT_EQ(reread.snapshots(), store.snapshots());
            }

            // Refused again; the folder accepts before the end, whose try writes it.
            ASSERT_TRUE(refuseWrites(home("data")));
            clock.advance(600);
            store.record(3);
            store.add(snapshot(start + 1200));
            // Nothing calls retryWrites() after this, so the third sample and second snapshot can
            // reach the files only through the try made when the store ends.
            ASSERT_TRUE(refuseWrites(home("data"), false));
        }
        SpaceHistoryStore reread(home("data"), clock);
        EXPECT_EQ(reread.samples().size(), 3);
        EXPECT_EQ(reread.snapshots().size(), 2);
    });
    if (status == 99) GTEST_SKIP() << "privileges could not be dropped";
    EXPECT_EQ(status, 0);
}

// Entries given before loading are held back and then applied to the files' content under the
// usual rules, whether load() is called or the store ends first.
TEST(SpaceHistoryStoreFiles, WhatComesBeforeTheFilesAreReadFollowsWhatTheyHold) {
    const QList<FreeSample> samples{{at(start), 10}, {at(start + 600), 11}};
    // The one sample of the two that is 600 s after the files' last.
    QList<FreeSample> merged = samples;
    merged.append({at(start + 1500), 13});
    QList<SizeSnapshot> snapshots;
    // The file is filled exactly to the limit, so the one snapshot added later must push out the
    // first. That is why snapshots.at(1) is expected at the front.
    for (int i = 0; i < SpaceHistoryStore::snapshotLimit; ++i)
        snapshots.append(snapshot(start + i));
    struct Case {
        const char* label;
        bool ends; // the store ends before anything reads the files
    };
    for (const Case& c : {Case{"read later", false}, Case{"never read, at the end", true}}) {
        SCOPED_TRACE(c.label);
        TestHome data;
        FakeClock clock{at(start + 900)};
        data.writeText("free-space.json", *SpaceHistoryJson::encodeSamples(samples));
        data.writeText("folder-snapshots.json", *SpaceHistoryJson::encodeSnapshots(snapshots));
        {
            // With no writer queue, writes happen within the call itself, so nothing is pending
            // any more once load() returns.
            SpaceHistoryStore store(data.path(), clock, nullptr,
                                    SpaceHistoryStore::Loading::later);
            EXPECT_FALSE(store.loaded());
            EXPECT_TRUE(store.samples().isEmpty());
            // Kept for now; once the files are read, it is too close to their last sample.
            EXPECT_TRUE(store.record(12, at(start + 900)));
            EXPECT_TRUE(store.record(13, at(start + 1500)));
            store.add(snapshot(start + 1500));
            EXPECT_TRUE(store.writesPending());
            // Nothing is written before the files are read.
            EXPECT_EQ(SpaceHistoryStore(data.path(), clock).samples(), samples);
            // In the other case the block simply ends, and the store has to read, merge and write
            // while it is being destroyed.
            if (!c.ends) {
                store.load();
                EXPECT_TRUE(store.loaded());
                EXPECT_EQ(store.samples(), merged);
                EXPECT_EQ(store.snapshots().size(), SpaceHistoryStore::snapshotLimit);
                EXPECT_EQ(store.snapshots().last(), snapshot(start + 1500));
                EXPECT_FALSE(store.writesPending());
            }
        }
        SpaceHistoryStore reread(data.path(), clock);
        EXPECT_EQ(reread.samples(), merged);
        const QList<SizeSnapshot> kept = reread.snapshots();
        ASSERT_EQ(kept.size(), SpaceHistoryStore::snapshotLimit);
        EXPECT_EQ(kept.first(), snapshots.at(1));
        EXPECT_EQ(kept.last(), snapshot(start + 1500));
    }

    // A store read later that is given nothing writes nothing.
    TestHome untouched;
    FakeClock clock{at(start)};
    untouched.writeText("free-space.json", "[ damaged");
    {
        SpaceHistoryStore store(untouched.path(), clock, nullptr,
                                SpaceHistoryStore::Loading::later);
    }
    // With nothing to write there is no reason to replace the file, so even a damaged one stays in
    // place under its own name.
    EXPECT_EQ(readFile(untouched("free-space.json")), "[ damaged");
    EXPECT_FALSE(untouched.exists("free-space.json.unreadable"));
}
} // namespace
