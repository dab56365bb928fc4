#include "platform/Trash.h"

#include "platform/Home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Platform {
namespace {
const QString notMovedText = QStringLiteral("The item could not be moved to the Trash.");

// "<trash>/files/<name>" with <trash> named "Trash" (home) or ".Trash…" (another volume).
bool isTrashLocation(const QString& location) {
    if (!QDir::isAbsolutePath(location)) return false;
    QDir folder = QFileInfo(location).dir();
    if (folder.dirName() != QLatin1String("files") || !folder.cdUp()) return false;
    const QString trash = folder.dirName();
    return trash == QLatin1String("Trash") || trash.startsWith(QLatin1String(".Trash"));
}

// Undoes a move that did not land in a Trash: the file goes back where it was and the
// information file and folders made for it are removed.
void putBack(const QString& location, const QString& original) {
    if (!QFile::rename(location, original)) return;
    const QFileInfo moved(location);
    QDir trash = moved.dir();
    if (!trash.cdUp()) return;
    const QString info =
        trash.filePath(QStringLiteral("info/") + moved.fileName() + QStringLiteral(".trashinfo"));
    if (QFileInfo(info).isFile() && !QFileInfo(info).isSymLink()) QFile::remove(info);
    trash.rmdir(QStringLiteral("files"));
    trash.rmdir(QStringLiteral("info"));
}
} // namespace

Result<QString> moveToTrash(const QString& path) {
    // The home Trash lives in the data folder, which Qt does not create; without it Qt falls
    // back to "files" and "info" below the current folder and still reports success.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));

    QFile file(path);
    if (file.moveToTrash()) {
        const QString location = file.fileName();
        if (isTrashLocation(location)) return QDir::cleanPath(location);
        putBack(location, path);
        return std::unexpected(Error{QStringLiteral("QFileDevice"),
                                     static_cast<int>(QFileDevice::RenameError), notMovedText});
    }
    QString description = file.errorString();
    if (description.isEmpty() || description == QLatin1String("Unknown error"))
        description = notMovedText;
    return std::unexpected(
        Error{QStringLiteral("QFileDevice"), static_cast<int>(file.error()), description});
}

QString trashFolder() {
    return homePath() + QLatin1Char('/') + trashFolderInHome;
}
} // namespace Platform
