#pragma once

// The texts screens make from paths. Byte amounts (formatBytes), the month and day (monthDay), the
// abbreviated date with short time (formatDateTime) and the display path of a stored path
// (displayPath) come from core/Format.h, included here so one include serves a screen.
#include "core/Format.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace Formats {
// An absolute path with the home folder shown as "~": "~" for the home folder itself,
// "~/<rest>" inside it, unchanged elsewhere. Compared folder by folder, so a home of "/home/al"
// leaves "/home/alice/x" alone.
QString tildePath(const QString& path, const QString& home);
// A home-relative path as the user reads it: "~/" followed by the path.
QString homeRelativePath(const QString& relative);
} // namespace Formats
