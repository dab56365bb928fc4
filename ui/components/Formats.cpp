#include "ui/components/Formats.h"

#include <QList>

namespace {
// One piece of a date format: a field (a run of one pattern letter) or literal text.
struct Piece {
    bool field = false;
    QString text; // the letters of a field, or the literal's own characters
};

QList<Piece> pieces(const QString& format) {
    QList<Piece> out;
    auto literal = [&out](QChar c) {
        if (out.isEmpty() || out.last().field) out.append({false, QString()});
        out.last().text.append(c);
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text, where two quotes stand for one.
            ++i;
            if (i < format.size() && format.at(i) == QLatin1Char('\'')) {
                literal(c);
                ++i;
                continue;
            }
            while (i < format.size()) {
                if (format.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                        literal(c);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(format.at(i++));
            }
            continue;
        }
        if (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c)
                ++end;
            out.append({true, format.mid(i, end - i)});
            i = end;
            continue;
        }
        literal(c);
        ++i;
    }
    return out;
}

QString quoted(const QString& text) {
    if (text.isEmpty()) return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

bool hasLetter(const QString& text) {
    for (const QChar c : text)
        if (c.isLetter()) return true;
    return false;
}

// The day and month of the locale's long date, without weekday and year: the month abbreviated
// where the locale names it, the text between the two kept, and a word that closes the day or
// month ("日") kept too.
QString monthDayFormat(const QLocale& locale) {
    const QList<Piece> parts = pieces(locale.dateFormat(QLocale::LongFormat));
    qsizetype day = -1, month = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!parts[i].field) continue;
        if (parts[i].text.startsWith(QLatin1Char('d')) && parts[i].text.size() <= 2 && day < 0)
            day = i;
        if (parts[i].text.startsWith(QLatin1Char('M')) && month < 0) month = i;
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
        if (parts[i].field) {
            between = QStringLiteral(" ");
            break;
        }
        between += parts[i].text;
    }
    QString format = field(first) + quoted(between) + field(second);
    if (second + 1 < parts.size() && !parts[second + 1].field && hasLetter(parts[second + 1].text))
        format += quoted(parts[second + 1].text.trimmed());
    return format;
}
} // namespace

namespace Formats {
QString tildePath(const QString& path, const QString& home) {
    QString base = home;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Without a home folder below the root there is nothing to abbreviate.
    if (base.isEmpty() || base == QLatin1String("/")) return path;
    if (path == base) return QStringLiteral("~");
    if (path.startsWith(base) && path.at(base.size()) == QLatin1Char('/'))
        return QLatin1Char('~') + path.mid(base.size());
    return path;
}

QString homeRelativePath(const QString& relative) {
    return QStringLiteral("~/") + relative;
}

QString monthDay(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(date.toTimeZone(zone).date(), monthDayFormat(locale));
}
} // namespace Formats
