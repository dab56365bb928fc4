/*
 * Converts between QDateTime and the whole-second UTC text of the data files, with nullopt for
 * input that does not fit. What one function writes, the other reads back as the same instant,
 * less any milliseconds.
 */
#include "core/JsonDate.h"

#include <QRegularExpression>

std::optional<QString> internetDateText(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    // Checked after the conversion, because an offset can push a date of late 9999 into the year
    // 10000, which has no four-digit form.
    if (day.year() < 1 || day.year() > 9999) return std::nullopt;
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(),
                             time.hour(), time.minute(), time.second());
}

std::optional<QDateTime> dateFromInternetText(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})"
                       "(?:(Z)|([+-])(\\d{2}):?(\\d{2}))\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate day(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (match.captured(7).isEmpty()) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59) return std::nullopt;
        // "+02:30" gives 2 * 3600 + 30 * 60 = 9000 seconds, so 15:00:00 becomes 12:30:00 UTC.
        offset = (hours * 3600 + minutes * 60) * (match.captured(8) == u'-' ? -1 : 1);
    }
    return QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
}
