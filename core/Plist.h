#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Property lists (XML or binary) as Qt values: dictionaries become QVariantMap, arrays
// QVariantList, strings QString, integers qint64, reals double, Booleans bool, dates QDateTime
// (UTC) and data QByteArray.
namespace Plist {
inline constexpr qint64 defaultMaxBytes = 8 * 1024 * 1024;

std::optional<QVariant> parse(const QByteArray& data);

// Reads a small regular file without following a symbolic link and without blocking on a
// pipe or device; nothing when it is anything else, larger than maxBytes or unreadable.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = defaultMaxBytes);
// The same for the entry `name` of an open folder.
std::optional<QByteArray> readRegularFileAt(int folderFd, const QByteArray& name,
                                            qint64 maxBytes = defaultMaxBytes);

// readRegularFile + parse.
std::optional<QVariant> load(const QString& path, qint64 maxBytes = defaultMaxBytes);
} // namespace Plist
