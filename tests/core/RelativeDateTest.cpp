/*
 * Checks the wording of a date relative to a given moment, which is passed in so that results do
 * not depend on when the tests run. A table covers the units in both directions, and a second test
 * checks that days follow the calendar of that moment's time zone.
 */
#include "core/RelativeDate.h"

#include <QTimeZone>
#include <gtest/gtest.h>

TEST(RelativeDate, PhrasesAroundAFixedNow) {
    const QDateTime now(QDate(2024, 3, 31), QTime(12, 0, 0), Qt::UTC);
    struct Case {
        // An absent date and an invalid QDateTime are different inputs, and both must read
        // "never".
        std::optional<QDateTime> date;
        const char* expected;
    };
    // Units are cut off, not rounded: 59 min 59 s stays at 59 minutes and 22 days are 3 weeks. A
    // count of one gets its own word from days upwards, so 36 hours, one full day, is "yesterday".
    const Case cases[] = {
        {std::nullopt, "never"},
        {QDateTime(), "never"},
        {now, "now"},
        {now.addMSecs(-400), "now"},
        {now.addSecs(-1), "1 second ago"},
        {now.addSecs(-45), "45 seconds ago"},
        {now.addSecs(-60), "1 minute ago"},
        {now.addSecs(-59 * 60 - 59), "59 minutes ago"},
        {now.addSecs(-3600), "1 hour ago"},
        {now.addSecs(-23 * 3600), "23 hours ago"},
        {now.addSecs(-36 * 3600), "yesterday"},
        {now.addDays(-2), "2 days ago"},
        {now.addDays(-6), "6 days ago"},
        {now.addDays(-7), "last week"},
        {now.addDays(-22), "3 weeks ago"},
        // Feb 29 + 1 month = Mar 29, before now.
        {QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC), "last month"},
        {now.addMonths(-11), "11 months ago"},
        {now.addMonths(-12), "last year"},
        {now.addYears(-3).addDays(-40), "3 years ago"},
        {now.addSecs(30), "in 30 seconds"},
        {now.addSecs(5 * 60), "in 5 minutes"},
        {now.addSecs(2 * 3600), "in 2 hours"},
        {now.addDays(1), "tomorrow"},
        {now.addDays(8), "next week"},
        {now.addMonths(2), "in 2 months"},
        {now.addYears(1), "next year"},
        {now.addYears(1500), "in 1,500 years"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeDate(c.date, now).toStdString(), c.expected)
            << (c.date ? c.date->toString(Qt::ISODateWithMs).toStdString() : "absent");
    }
}

TEST(RelativeDate, CalendarUnitsCountInTheZoneOfNow) {
    // 23:30 in Berlin on Mar 30 and 00:30 the next day is one hour, not "yesterday".
    const QTimeZone berlin("Europe/Berlin");
    // Stops here if the system has no time zone data, since the times below would then be
    // meaningless.
    ASSERT_TRUE(berlin.isValid());
    const QDateTime now(QDate(2024, 3, 31), QTime(0, 30), berlin);
    const QDateTime lateEvening(QDate(2024, 3, 30), QTime(23, 30), berlin);
    EXPECT_EQ(relativeDate(lateEvening, now).toStdString(), "1 hour ago");
    // Across the change to summer time a calendar day is 23 hours.
    const QDateTime morning(QDate(2024, 3, 31), QTime(9, 0), berlin);
    // 09:00 on Mar 30 is 08:00 UTC and 09:00 on Mar 31 is 07:00 UTC, which makes the 23 hours.
    EXPECT_EQ(
        relativeDate(QDateTime(QDate(2024, 3, 30), QTime(9, 0), berlin), morning).toStdString(),
        "yesterday");
    // The same 23 hours counted in UTC are less than a day.
    EXPECT_EQ(relativeDate(morning.toUTC().addSecs(-23 * 3600), morning.toUTC()).toStdString(),
              "23 hours ago");
}
