/*
 * Checks the texts shown for byte counts, dates and stored paths, each with a table of inputs and
 * exact expected strings. Locale and time zone are passed in by the tests, so the results do not
 * depend on the settings of the machine.
 */
#include "core/Format.h"

#include <gtest/gtest.h>

TEST(FormatBytes, FileStyleTable) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        qint64 bytes;
        // A reference, so the locales above have to outlive the table.
        const QLocale& locale;
        const char* expected;
    };
    // Units step by 1000. KB has no decimals and a half rounds up: 1499 gives 1 KB, 1500 gives 2
    // KB. MB has at most one decimal, GB two, and trailing zeros go: 1'049'999 is 1.05 MB short by
    // one byte, rounds to 1.0 and shows as 1 MB. A value that rounds up to 1000 moves to the next
    // unit, so 999'999 shows as 1 MB and not as 1000 KB.
    const Case cases[] = {
        {0, english, "Zero KB"},
        {1, english, "1 byte"},
        {2, english, "2 bytes"},
        {999, english, "999 bytes"},
        {1000, english, "1 KB"},
        {1499, english, "1 KB"},
        {1500, english, "2 KB"},
        {999'499, english, "999 KB"},
        {999'999, english, "1 MB"},
        {1'000'000, english, "1 MB"},
        {1'500'000, english, "1.5 MB"},
        {1'049'999, english, "1 MB"},
        {12'345'678'901, english, "12.35 GB"},
        {12'000'000'000, english, "12 GB"},
        {12'300'000'000, english, "12.3 GB"},
        {1'200'000'000'000, english, "1.2 TB"},
        {1'500'000, german, "1,5 MB"},
        {12'345'678'901, german, "12,35 GB"},
        {-1'500'000, english, "-1.5 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatBytes(c.bytes, c.locale).toStdString(), c.expected) << c.bytes;
}

// The abbreviated date takes its order and month name from the locale; English joins the
// time with " at ".
TEST(FormatDate, AbbreviatedDateFollowsTheLocale) {
    const QDateTime moment(QDate(2024, 1, 5), QTime(15, 7), QTimeZone::utc());
    struct Case {
        QLocale locale;
        const char* date;
        const char* dateTime;
    };
    // The clock follows the locale too: 3:07 PM in the United States, 15:07 in most others here,
    // and 15.07 with a dot in Danish.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jan 5, 2024", "Jan 5, 2024 at 3:07 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Jan 2024", "5 Jan 2024 at 15:07"},
        {QLocale(QLocale::German, QLocale::Germany), "5. Jan. 2024", "5. Jan. 2024, 15:07"},
        {QLocale(QLocale::French, QLocale::France), "5 janv. 2024", "5 janv. 2024, 15:07"},
        {QLocale(QLocale::Danish, QLocale::Denmark), "5. jan. 2024", "5. jan. 2024, 15.07"},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), "2024. jan. 5.", "2024. jan. 5., 15:07"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2024年1月5日", "2024年1月5日, 15:07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(formatDate(moment, c.locale, QTimeZone::utc()).toStdString(), c.date);
        EXPECT_EQ(formatDateTime(moment, c.locale, QTimeZone::utc()).toStdString(), c.dateTime);
    }
    // The day is the one of the given zone.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Tokyo is nine hours ahead of UTC, so 23:30 on 5 January is 08:30 on 6 January there.
    EXPECT_EQ(formatDate(QDateTime(QDate(2024, 1, 5), QTime(23, 30), QTimeZone::utc()), english,
                         QTimeZone(QByteArrayLiteral("Asia/Tokyo"))),
              QStringLiteral("Jan 6, 2024"));
}

TEST(DisplayPath, OnlyTheDataVolumesWholeLeadingFolderGoes) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The prefix goes only when a slash follows it, and that slash stays as the start of the shown
    // path. So the bare folder name is left alone rather than becoming empty, Datacenter is not
    // cut in the middle, and the same names further down a path do not count.
    const Case cases[] = {
        {"/System/Volumes/Data/Users/al/a.mov", "/Users/al/a.mov"},
        {"/System/Volumes/Data/", "/"},
        {"/System/Volumes/Data", "/System/Volumes/Data"},
        {"/System/Volumes/Datacenter/a", "/System/Volumes/Datacenter/a"},
        {"/home/al/System/Volumes/Data/a", "/home/al/System/Volumes/Data/a"},
        {"/home/al/a.mov", "/home/al/a.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayPath(QString::fromUtf8(c.stored)).toStdString(), c.shown) << c.stored;
}
