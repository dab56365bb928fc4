#pragma once

#include <QByteArray>
#include <QString>

// Writes one of the application's data files whole, with an atomic replace. When `keepAside` is
// set, the file already there could not be read: it is first moved to "<path>.unreadable"
// (replacing an older copy), so a damaged file is kept for a later look and never overwritten in
// place; should that move fail, nothing is written and `keepAside` stays set for the next try.
// Write errors are otherwise ignored.
void writeDataFile(const QString& path, const QByteArray& data, bool& keepAside);
