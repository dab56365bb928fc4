#include "core/Format.h"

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

QString formatDateTime(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    const QString day = locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (locale.language() == QLocale::English) return day + QStringLiteral(" at ") + time;
    return day + QStringLiteral(", ") + time;
}

QString displayPath(const QString& path) {
    static const QString dataVolume = QStringLiteral("/System/Volumes/Data/");
    if (!path.startsWith(dataVolume)) return path;
    return QLatin1Char('/') + path.mid(dataVolume.size());
}
