#include "core/Format.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cmath>

QString formatBytes(qint64 bytes, const QLocale& locale) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    // Magnitude as a double; the sign is put back in front at the end.
    const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);
    const QString sign = negative ? locale.negativeSign() : QString();
    if (magnitude < 1000.0) {
        const auto count = static_cast<qint64>(magnitude);
        return sign + locale.toString(count) +
               (count == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        const char* name;
        int digits;
    };
    static constexpr std::array<Unit, 6> units{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = magnitude / 1000.0;
    std::size_t index = 0;
    for (;;) {
        const double scale = std::pow(10.0, units[index].digits);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes rounds to 1,000 KB: show it as 1 MB instead.
        if (rounded >= 1000.0 && index + 1 < units.size()) {
            value /= 1000.0;
            ++index;
            continue;
        }
        QString text = locale.toString(rounded, 'f', units[index].digits);
        if (units[index].digits > 0) {
            const QString point = locale.decimalPoint();
            const qsizetype at = text.lastIndexOf(point);
            if (at >= 0) {
                qsizetype end = text.size();
                while (end > at + point.size() && text.at(end - 1) == locale.zeroDigit().at(0))
                    --end;
                if (end == at + point.size()) end = at;
                text.truncate(end);
            }
        }
        return sign + text + QLatin1Char(' ') + QLatin1String(units[index].name);
    }
}

namespace {
// One piece of a date format: a run of one pattern letter, a quoted literal, or one other
// character.
struct FormatPiece {
    QString text;
    QChar field; // the pattern letter of a run; none for literals
};

QList<FormatPiece> formatPieces(const QString& format) {
    QList<FormatPiece> pieces;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) {
            // A quoted literal runs to the next lone quote; a doubled quote stands for itself.
            while (end < format.size()) {
                if (format.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < format.size() && format.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            pieces.append({format.mid(i, end - i), QChar()});
        } else if (c.isLetter() && c.unicode() < 0x80) {
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append({format.mid(i, end - i), c});
        } else {
            pieces.append({QString(c), QChar()});
        }
        i = end;
    }
    return pieces;
}

bool isWeekday(const FormatPiece& piece) {
    return piece.field == QLatin1Char('d') && piece.text.size() >= 3;
}

bool isDateField(const FormatPiece& piece) {
    return !isWeekday(piece) &&
           (piece.field == QLatin1Char('d') || piece.field == QLatin1Char('M') ||
            piece.field == QLatin1Char('y'));
}

// Blanks and commas that only part a trailing weekday from the rest.
bool isSeparator(const FormatPiece& piece) {
    if (!piece.field.isNull() || piece.text.size() != 1) return false;
    const QChar c = piece.text.front();
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0x060C); // Arabic comma
}
} // namespace

// The locale's long date without its weekday and with the short month name: the platform's
// abbreviated style keeps the long style's order, words and punctuation.
QString abbreviatedDateFormat(const QLocale& locale) {
    QList<FormatPiece> pieces = formatPieces(locale.dateFormat(QLocale::LongFormat));
    const auto weekday = std::find_if(pieces.begin(), pieces.end(), isWeekday);
    if (weekday != pieces.end()) {
        const qsizetype at = weekday - pieces.begin();
        const bool leads = std::none_of(pieces.begin(), weekday, isDateField);
        if (leads) {
            // Everything up to the first date field belongs to the weekday ("dddd 'den' d.").
            const auto next = std::find_if(weekday, pieces.end(), isDateField);
            pieces.erase(weekday, next);
        } else {
            qsizetype from = at;
            while (from > 0 && isSeparator(pieces.at(from - 1)))
                --from;
            pieces.remove(from, at + 1 - from);
        }
    }
    QString format;
    for (const FormatPiece& piece : pieces)
        format += piece.field == QLatin1Char('M') && piece.text.size() >= 4 ? QStringLiteral("MMM")
                                                                            : piece.text;
    return format;
}

namespace {
// The text a literal piece stands for, its quotes taken away.
QString literalText(const FormatPiece& piece) {
    if (!piece.text.startsWith(QLatin1Char('\''))) return piece.text;
    QString inner = piece.text.mid(1);
    if (inner.endsWith(QLatin1Char('\''))) inner.chop(1);
    if (inner.isEmpty()) return QStringLiteral("'"); // a doubled quote alone
    inner.replace(QLatin1String("''"), QLatin1String("'"));
    return inner;
}

QString quoted(const QString& text) {
    if (text.isEmpty()) return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

bool hasLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}
} // namespace

// The day and month of the locale's long date, without weekday and year: the month abbreviated
// where the locale names it, the text between the two kept, and a word that closes the day or
// month ("日") kept too.
QString monthDayFormat(const QLocale& locale) {
    const QList<FormatPiece> parts = formatPieces(locale.dateFormat(QLocale::LongFormat));
    qsizetype day = -1, month = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].field == QLatin1Char('d') && !isWeekday(parts[i]) && day < 0) day = i;
        if (parts[i].field == QLatin1Char('M') && month < 0) month = i;
    }
    if (day < 0 || month < 0) return QStringLiteral("MMM d");
    auto field = [&](qsizetype i) {
        if (i == day) return QStringLiteral("d");
        return parts[i].text.size() >= 3 ? QStringLiteral("MMM") : QStringLiteral("M");
    };
    const qsizetype first = std::min(day, month), second = std::max(day, month);
    QString between;
    for (qsizetype i = first + 1; i < second; ++i) {
        // Another field between the two: they are parted by a blank alone.
        if (!parts[i].field.isNull()) {
            between = QStringLiteral(" ");
            break;
        }
        between += literalText(parts[i]);
    }
    QString format = field(first) + quoted(between) + field(second);
    if (second + 1 < parts.size() && parts[second + 1].field.isNull()) {
        const QString after = literalText(parts[second + 1]);
        if (hasLetter(after)) format += quoted(after.trimmed());
    }
    return format;
}

QString monthDay(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(date.toTimeZone(zone).date(), monthDayFormat(locale));
}

QString formatDateTime(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    const QString day = locale.toString(local.date(), abbreviatedDateFormat(locale));
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (locale.language() == QLocale::English) return day + QStringLiteral(" at ") + time;
    return day + QStringLiteral(", ") + time;
}

QString formatDate(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(date.toTimeZone(zone).date(), abbreviatedDateFormat(locale));
}

QString displayPath(const QString& path) {
    static const QString dataVolume = QStringLiteral("/System/Volumes/Data/");
    if (!path.startsWith(dataVolume)) return path;
    return QLatin1Char('/') + path.mid(dataVolume.size());
}
