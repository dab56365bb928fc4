#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Dates in the data files: ISO-8601 text in UTC with whole seconds ("2026-01-05T15:07:09Z").
// Nothing for an invalid date or one outside the years 1 to 9999.
std::optional<QString> internetDateText(const QDateTime& date);
// Reads "Z" or a ±HH:MM (or ±HHMM) offset; nothing for any other form or an impossible date.
std::optional<QDateTime> dateFromInternetText(const QString& text);
