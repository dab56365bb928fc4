#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application's own data files (the cleanup history, the space history) and the settings
// file are read and replaced only through these, so a link, a pipe or a device put in their place
// can neither hang the application, exhaust its memory nor redirect a write out of the folder.

// Far above any real data file, small enough to read into memory.
inline constexpr qint64 dataFileLimit = 64 * 1024 * 1024;

// The whole content of a data file; nothing when there is none. Anything else at the path (a
// link, which is never followed, a pipe, a device, a folder, a file over the limit or one that
// cannot be opened) gives nothing as well and sets `unreadable`.
std::optional<QByteArray> readDataFile(const QString& path, bool& unreadable);

// Moves whatever is at `path` to the first free name of "<path>.unreadable",
// "<path>.unreadable.1", "<path>.unreadable.2", …, so an older kept copy is never replaced.
// True when the path is free afterwards (also when nothing was there).
bool keepDataFileAside(const QString& path);

// Writes one of the application's data files whole, with an atomic replace of the path itself
// (a link there is replaced, its target left alone). When `keepAside` is set, the file already
// there could not be read: it is first kept aside as above, so a damaged file is kept for a later
// look and never overwritten in place; should that fail, nothing is written and `keepAside`
// stays set for the next try. Write errors are otherwise ignored.
void writeDataFile(const QString& path, const QByteArray& data, bool& keepAside);
