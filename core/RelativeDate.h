#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// "never" for no date (or an invalid one), else a phrase relative to `now` such as "yesterday",
// "3 hours ago" or "in 2 weeks". Calendar units are counted in the time zone of `now`.
QString relativeDate(const std::optional<QDateTime>& date, const QDateTime& now,
                     const QLocale& locale = QLocale());
// The same relative to the present moment in the local time zone.
QString relativeDate(const std::optional<QDateTime>& date);
