#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Platform {
// The personal folders' names when the user has not chosen others, in the order of the user's
// folder settings: Desktop, Documents, Download, Music, Pictures, Videos.
const QStringList& defaultPersonalFolders();

// The personal folders that a user's folder settings text (user-dirs.dirs) names, home-relative,
// in that order and without repeats. A folder the text does not set keeps its default name; one
// set to home itself or to a place outside home is left out, since only what lies strictly inside
// home is the user's to tidy.
QStringList personalFoldersFrom(const QByteArray& userDirs, const QString& home);

// The same, read from "<home>/.config/user-dirs.dirs"; the default names when it cannot be read.
QStringList personalFolders(const QString& home);
} // namespace Platform
