#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// The product's one byte-count formatter: decimal units, "Zero KB" for nothing,
// whole KB, MB with one fraction digit, GB and above with two, trailing zeros dropped.
QString formatBytes(qint64 bytes, const QLocale& locale = QLocale());

// The date format of the abbreviated style in this locale, for QLocale::toString.
QString abbreviatedDateFormat(const QLocale& locale);

// The abbreviated date in the locale's order with its short month name: "Jan 5, 2024" in
// English, "5. Jan. 2024" in German.
QString formatDate(const QDateTime& date, const QLocale& locale = QLocale(),
                   const QTimeZone& zone = QTimeZone::systemTimeZone());

// The date format of the abbreviated month and the day of the month in this locale.
QString monthDayFormat(const QLocale& locale);
// The abbreviated month and the day of the month, in the order and with the month names of
// `locale`: "Oct 9" in English, "9. Okt." in German.
QString monthDay(const QDateTime& date, const QLocale& locale = QLocale(),
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
// The abbreviated date with the short time: "Jan 5, 2024 at 3:07 PM" in English.
QString formatDateTime(const QDateTime& date, const QLocale& locale = QLocale(),
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

// A path as the user sees or copies it: a leading "/System/Volumes/Data/" becomes a single
// slash. Revealing a file and the Trash rules keep the stored path.
QString displayPath(const QString& path);
