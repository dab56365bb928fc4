#include "core/RelativeDate.h"

#include <QTimeZone>

#include <algorithm>

namespace {
enum class Unit { year, month, week, day, hour, minute, second };

// Whole calendar steps from `from` to `to` (from <= to), the largest fitting count up to `cap`.
template <typename Step>
qint64 wholeSteps(const QDateTime& from, const QDateTime& to, qint64 cap, Step step) {
    qint64 low = 0;
    qint64 high = 1;
    while (high <= cap && step(from, high) <= to) {
        low = high;
        high *= 2;
    }
    // step(from, low) <= to < step(from, high)
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (step(from, middle) <= to)
            low = middle;
        else
            high = middle;
    }
    return low;
}

QString unitName(Unit unit, bool plural) {
    static const char* const singular[] = {"year", "month",  "week",  "day",
                                           "hour", "minute", "second"};
    return QString::fromLatin1(singular[static_cast<int>(unit)]) +
           (plural ? QStringLiteral("s") : QString());
}

QString phrase(Unit unit, qint64 count, bool past, const QLocale& locale) {
    if (count == 1) {
        // Named forms where the language has them.
        switch (unit) {
        case Unit::year:
            return past ? QStringLiteral("last year") : QStringLiteral("next year");
        case Unit::month:
            return past ? QStringLiteral("last month") : QStringLiteral("next month");
        case Unit::week:
            return past ? QStringLiteral("last week") : QStringLiteral("next week");
        case Unit::day:
            return past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow");
        default:
            break;
        }
    }
    const QString amount = locale.toString(count) + QLatin1Char(' ') + unitName(unit, count != 1);
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}
} // namespace

QString relativeDate(const std::optional<QDateTime>& date, const QDateTime& now,
                     const QLocale& locale) {
    if (!date || !date->isValid()) return QStringLiteral("never");
    const bool past = *date <= now;
    // Count from the earlier moment towards the later one, in the zone of `now`.
    const QDateTime zoned = date->toTimeZone(now.timeZone());
    const QDateTime from = past ? zoned : now;
    const QDateTime to = past ? now : zoned;

    // Dates far apart stop counting at a million years rather than leave Qt's date range.
    const qint64 months = wholeSteps(from, to, 12'000'000, [](const QDateTime& start, qint64 n) {
        return start.addMonths(static_cast<int>(n));
    });
    if (months >= 12) return phrase(Unit::year, months / 12, past, locale);
    if (months >= 1) return phrase(Unit::month, months, past, locale);

    // Less than a month apart here.
    const qint64 days =
        wholeSteps(from, to, 31, [](const QDateTime& start, qint64 n) { return start.addDays(n); });
    if (days >= 7) return phrase(Unit::week, days / 7, past, locale);
    if (days >= 1) return phrase(Unit::day, days, past, locale);

    const qint64 seconds = from.secsTo(to);
    if (seconds >= 3600) return phrase(Unit::hour, seconds / 3600, past, locale);
    if (seconds >= 60) return phrase(Unit::minute, seconds / 60, past, locale);
    if (seconds == 0) return QStringLiteral("now");
    return phrase(Unit::second, seconds, past, locale);
}

QString relativeDate(const std::optional<QDateTime>& date) {
    return relativeDate(date, QDateTime::currentDateTime());
}
