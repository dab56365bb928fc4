/*
 * Checks the text report that a cleanup record renders, the figures behind it, and the written
 * forms of its identifiers and dates. Two helpers build records around one fixed date, and the
 * report tests compare the rendered text with lines written out by hand. The figures feed the
 * report: bytes removed minus the gain in free space decide whether a closing line explains space
 * that is still held. The remaining tests pin down strict parsing, limits at the ends of the
 * integer range, and equality and hashing.
 */
#include "core/CleanupRecord.h"
#include "core/JsonDate.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
// A fixed locale keeps month names, the AM/PM clock and the decimal point the same on every
// machine that runs the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// Rendered in UTC this reads "Jan 5, 2024 at 3:07 PM": 15:07 on the 12-hour clock, with the
// seconds dropped.
const QDateTime runDate(QDate(2024, 1, 5), QTime(15, 7, 9), Qt::UTC);

// Every call makes a new random id, so two items built from the same arguments still differ. Tests
// that need equal items copy a record instead.
CleanupItem item(const QString& name, qint64 bytes, CleanupItem::Outcome outcome,
                 QStringList notes = {}) {
    return CleanupItem{QUuid::createUuid(), name, bytes, std::move(notes), outcome};
}

// The date is the same for every record but the id is random. The final false fills the optional
// automatic flag, which is not the same as leaving it unset.
CleanupRecord record(QList<CleanupItem> items, qint64 before, qint64 after) {
    return CleanupRecord{QUuid::createUuid(), runDate, before, after, std::move(items), false};
}
} // namespace

TEST(CleanupReport, ShowsEveryOutcomeTwelveNotesAndTheSnapshotLine) {
    QStringList fifteen;
    // Three notes more than the report shows for one item, so entry13 to entry15 have to be
    // missing from the text.
    for (int i = 1; i <= 15; ++i)
        fifteen << QStringLiteral("entry%1: Permission denied").arg(i);
    // Sizes print in decimal units: 5'000'000'000 bytes become "5 GB" and 1'500'000 become "1.5
    // MB". The skipped item has 700 bytes, yet its line carries no size.
    const CleanupRecord run =
        record({item("Xcode DerivedData", 5'000'000'000, CleanupItem::Outcome::cleaned),
                item("npm cache", 1'500'000, CleanupItem::Outcome::partial, fifteen),
                item("Docker", 700, CleanupItem::Outcome::skipped, {"Docker is running."})},
               100'000'000'000, 101'000'000'000);

    QStringList expected{"Veltry cleanup, Jan 5, 2024 at 3:07 PM",
                         "Cleaned: Xcode DerivedData, 5 GB", "Partly cleaned: npm cache, 1.5 MB"};
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("  entry%1: Permission denied").arg(i);
    expected << "Skipped: Docker"
             << "  Docker is running."
             << "Free space: 100 GB before, 101 GB after."
             // removed 5.0015 GB, gain 1 GB
             << "4 GB removed but not yet free: Time Machine local snapshots still reference it. "
                "macOS releases it within about a day.";
    // Comparing as std::string lets a failed expectation print readable text with its line breaks.
    EXPECT_EQ(run.text(english, QTimeZone::utc()).toStdString(), expected.join('\n').toStdString());
}

TEST(CleanupReport, EveryLineOfAMultiLineNoteStaysIndentedUnderItsItem) {
    // A tool's output as one note, with each kind of line break; the cap still counts notes.
    QStringList notes{"Error: prune failed\nERR_PNPM_EPERM: operation not permitted",
                      "first\r\nsecond", "old\rmac", "ends in a break\n"};
    // Four notes above and nine here make thirteen, one over the cap. Counting lines instead would
    // cut earlier, because three of the first four notes hold two lines.
    for (int i = 5; i <= 13; ++i)
        notes << QStringLiteral("note %1").arg(i);
    // Only 1'000 bytes are removed, far below the threshold, so the report ends with the free
    // space line. The item of 0 bytes shows how the locale writes an empty size, "Zero KB".
    const CleanupRecord run = record({item("pnpm store", 0, CleanupItem::Outcome::partial, notes),
                                      item("npm cache", 1'000, CleanupItem::Outcome::cleaned)},
                                     5'000, 5'000);

    QStringList expected{"Veltry cleanup, Jan 5, 2024 at 3:07 PM",
                         "Partly cleaned: pnpm store, Zero KB",
                         "  Error: prune failed",
                         "  ERR_PNPM_EPERM: operation not permitted",
                         "  first",
                         "  second",
                         "  old",
                         "  mac",
                         "  ends in a break"};
    // Note 12 is the last one shown. The twelve notes fill fifteen lines, and the break at the end
    // of the fourth note adds no blank line.
    for (int i = 5; i <= 12; ++i)
        expected << QStringLiteral("  note %1").arg(i);
    expected << "Cleaned: npm cache, 1 KB"
             << "Free space: 5 KB before, 5 KB after.";
    EXPECT_EQ(run.text(english, QTimeZone::utc()).toStdString(), expected.join('\n').toStdString());

    // The sheet's notes read the same lines.
    EXPECT_EQ(run.items.first().noteLines().mid(0, 4),
              (QStringList{"Error: prune failed", "ERR_PNPM_EPERM: operation not permitted",
                           "first", "second"}));
}

TEST(CleanupReport, HeadlineUsesTheGivenTimeZoneAndAnEmptyRunHasTwoLines) {
    const CleanupRecord empty = record({}, 2'000, 2'000);
    // The zone is two hours ahead of UTC, so 15:07 becomes 17:07. With no items, the headline is
    // followed directly by the free space line.
    EXPECT_EQ(empty.text(english, QTimeZone(2 * 3600)).toStdString(),
              "Veltry cleanup, Jan 5, 2024 at 5:07 PM\n"
              "Free space: 2 KB before, 2 KB after.");
}

TEST(CleanupReport, SnapshotLineOnlyAboveOneGigabyteHeldBack) {
    struct Case {
        const char* label;
        qint64 removed;
        qint64 before;
        qint64 after;
        std::optional<std::string> line;
    };
    const std::string tail =
        " removed but not yet free: Time Machine local snapshots still reference it. macOS "
        "releases it within about a day.";
    // Held space is removed minus gain and must exceed 1'000'000'000 bytes. In the first case
    // 2'000'000'000 - 1'000'000'000 equals the threshold, so no line appears; one more byte brings
    // it, rounded to "1 GB". Where free space fell, the gain counts as 0 and the whole 1.5 GB is
    // held.
    const Case cases[] = {
        {"exactly the threshold", 2'000'000'000, 10'000'000'000, 11'000'000'000, std::nullopt},
        {"one byte over", 2'000'000'001, 10'000'000'000, 11'000'000'000, "1 GB" + tail},
        {"free space fell: all removed counts", 1'500'000'000, 10'000'000'000, 9'000'000'000,
         "1.5 GB" + tail},
        {"gain larger than removed", 0, 10'000'000'000, 20'000'000'000, std::nullopt},
    };
    for (const Case& c : cases) {
        // One item without notes gives three lines: headline, item and free space. A fourth can
        // only be the explanation.
        const CleanupRecord run =
            record({item("a", c.removed, CleanupItem::Outcome::cleaned)}, c.before, c.after);
        const QStringList lines = run.text(english, QTimeZone::utc()).split('\n');
        // Stops the test here if the report is too short, before the last line is read.
        ASSERT_GE(lines.size(), 3) << c.label;
        if (c.line) {
            ASSERT_EQ(lines.size(), 4) << c.label;
            EXPECT_EQ(lines.last().toStdString(), *c.line) << c.label;
        } else {
            EXPECT_EQ(lines.size(), 3) << c.label;
            EXPECT_TRUE(lines.last().startsWith("Free space: ")) << c.label;
        }
    }
}

TEST(CleanupReport, WithoutSnapshotsTheGapIsPutDownToFilesStillOpen) {
    // Removed 5 GB with a gain of 1 GB leaves 4 GB held, the same amount as with snapshots; only
    // the reason given for it changes.
    const CleanupRecord run = record({item("a", 5'000'000'000, CleanupItem::Outcome::cleaned)},
                                     10'000'000'000, 11'000'000'000);
    const QString text = run.text(english, QTimeZone::utc(), HeldSpace::openFiles);
    EXPECT_EQ(text.split('\n').last().toStdString(),
              "4 GB removed but not yet free: a deleted file's space returns when the last program "
              "that has it open closes it, and other programs may have written in the meantime.");
    EXPECT_FALSE(text.contains("Time Machine"));
    EXPECT_FALSE(text.contains("macOS"));
    // Below the threshold there is nothing to explain, whatever holds space.
    const CleanupRecord small = record({item("a", 1'000'000'000, CleanupItem::Outcome::cleaned)},
                                       10'000'000'000, 10'500'000'000);
    // Removed 1 GB and gained 0.5 GB, so 0.5 GB is held. Neither reason is printed and both texts
    // come out identical.
    EXPECT_EQ(small.text(english, QTimeZone::utc(), HeldSpace::openFiles),
              small.text(english, QTimeZone::utc(), HeldSpace::snapshots));
}

TEST(CleanupRecordFigures, RemovedSumsEveryItemAndGainNeverGoesNegative) {
    const CleanupRecord run = record({item("a", 10, CleanupItem::Outcome::cleaned),
                                      item("b", 5, CleanupItem::Outcome::skipped),
                                      item("c", 7, CleanupItem::Outcome::partial)},
                                     1'000, 900);
    // 10 + 5 + 7: the skipped and the partly cleaned item count towards the sum as well.
    EXPECT_EQ(run.removed(), 22);
    // Free space fell from 1'000 to 900, which gives 0 rather than -100.
    EXPECT_EQ(run.gain(), 0);
    EXPECT_EQ(record({}, 900, 1'000).gain(), 100);

    // Figures read from a damaged file must not overflow.
    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    // Both figures leave the 64-bit range if computed plainly: huge + huge, and huge minus the
    // smallest value. Each has to stop at the largest value instead of wrapping round to a
    // negative one.
    const CleanupRecord extreme = record({item("a", huge, CleanupItem::Outcome::cleaned),
                                          item("b", huge, CleanupItem::Outcome::cleaned)},
                                         std::numeric_limits<qint64>::min(), huge);
    EXPECT_EQ(extreme.removed(), huge);
    EXPECT_EQ(extreme.gain(), huge);
    EXPECT_FALSE(extreme.text(english, QTimeZone::utc()).isEmpty());
}

TEST(CleanupRecordForms, IdentifiersAndDatesInTheirFileForm) {
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // The written form is upper case without braces, unlike QUuid's own default text, which is
    // lower case inside braces. Reading accepts either case.
    EXPECT_EQ(uuidText(id).toStdString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuidFromText("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
    EXPECT_EQ(uuidFromText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), id);
    // Refused are braces, missing hyphens, a last group one digit short, and empty text.
    for (const char* bad :
         {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F8C36C495A93FC0C247A3E6E5F",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5", ""})
        EXPECT_FALSE(uuidFromText(bad)) << bad;

    // Milliseconds are dropped and any zone is written as UTC.
    const QDateTime berlin(QDate(2024, 1, 5), QTime(16, 7, 9, 750), QTimeZone(3600));
    // 16:07:09.750 at one hour ahead of UTC is 15:07:09 UTC.
    EXPECT_EQ(internetDateText(berlin), QStringLiteral("2024-01-05T15:07:09Z"));
    EXPECT_FALSE(internetDateText(QDateTime()));
    // The form has room for four year digits, so the year 10000 gives no text, just like an
    // invalid date.
    EXPECT_FALSE(internetDateText(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)));

    struct Case {
        const char* text;
        std::optional<QDateTime> date;
    };
    const QDateTime utc(QDate(2024, 1, 5), QTime(15, 7, 9), Qt::UTC);
    // Offsets are subtracted to reach UTC: 17:07:09+02:00 and 13:07:09-0200 are both 15:07:09.
    // Fractions, a missing zone, a space in place of the T, impossible dates or hours, bare
    // numbers and leading blanks are refused.
    const Case cases[] = {
        {"2024-01-05T15:07:09Z", utc},          {"2024-01-05T17:07:09+02:00", utc},
        {"2024-01-05T13:07:09-0200", utc},      {"2024-01-05T15:07:09.500Z", std::nullopt},
        {"2024-01-05T15:07:09", std::nullopt},  {"2024-01-05 15:07:09Z", std::nullopt},
        {"2024-02-30T15:07:09Z", std::nullopt}, {"2024-01-05T25:07:09Z", std::nullopt},
        {"1704467229", std::nullopt},           {" 2024-01-05T15:07:09Z", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateFromInternetText(c.text), c.date) << c.text;
}

TEST(CleanupRecordForms, EqualityAndHashCoverEveryField) {
    const CleanupRecord base = record({item("a", 10, CleanupItem::Outcome::partial, {"n"})}, 1, 2);
    EXPECT_EQ(qHash(base), qHash(CleanupRecord(base)));

    // Seven copies of the base, ids included, each then changed in a single place, so a difference
    // can only come from that change.
    std::vector<CleanupRecord> variants(7, base);
    variants[0].id = QUuid::createUuid();
    variants[1].date = base.date.addSecs(1);
    variants[2].before = 3;
    variants[3].after = 3;
    // The base holds false here, so an unset flag must compare and hash differently from false.
    variants[4].automatic = std::nullopt;
    variants[5].items[0].outcome = CleanupItem::Outcome::skipped;
    variants[6].items[0].notes.append("m");
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i], base) << i;
        EXPECT_NE(qHash(variants[i]), qHash(base)) << i;
    }
}
