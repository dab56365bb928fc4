#include "core/FileTrashPolicy.h"

#include "core/SafeFS.h"
#include "platform/Home.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTrashPolicy {
namespace {
const QSet<QString>& personalFolders() {
    static const QSet<QString> set{QStringLiteral("Desktop"),   QStringLiteral("Documents"),
                                   QStringLiteral("Downloads"), QStringLiteral("Movies"),
                                   QStringLiteral("Music"),     QStringLiteral("Pictures")};
    return set;
}

const QSet<QString>& ordinaryExtensions() {
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const char* name :
             {"pdf",  "txt",  "rtf",   "doc",     "docx", "odt",  "xls", "xlsx", "csv",  "ppt",
              "pptx", "key",  "pages", "numbers", "jpg",  "jpeg", "png", "gif",  "heic", "heif",
              "tif",  "tiff", "webp",  "bmp",     "avif", "mp4",  "mov", "m4v",  "mkv",  "avi",
              "webm", "mpg",  "mpeg",  "mp3",     "m4a",  "aac",  "wav", "aiff", "flac", "ogg",
              "zip",  "7z",   "rar",   "dmg",     "iso",  "epub"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return set;
}

const QSet<QString>& blockedDirectories() {
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const char* name :
             {"library", "applications", "node_modules", "vendor", "build", "dist", "target", "src",
              "projects", "repositories", "repos", "developer", "codex"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return set;
}

const QSet<QString>& bundleExtensions() {
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const char* name :
             {"app", "framework", "bundle", "photoslibrary", "photolibrary", "xcodeproj",
              "xcworkspace", "band", "logicx", "sparsebundle", "backupbundle"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return set;
}

// Names that make a folder part of a project when they stand directly inside it.
const QSet<QString>& projectMarkers() {
    static const QSet<QString> list{
        QStringLiteral(".git"),           QStringLiteral(".hg"),
        QStringLiteral(".svn"),           QStringLiteral("package.json"),
        QStringLiteral("Package.swift"),  QStringLiteral("Cargo.toml"),
        QStringLiteral("CMakeLists.txt"), QStringLiteral("pyproject.toml"),
        QStringLiteral("go.mod"),         QStringLiteral("pubspec.yaml"),
        QStringLiteral("Podfile"),        QStringLiteral(".idea")};
    return list;
}

const QSet<QString>& projectFileExtensions() {
    static const QSet<QString> set{QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"),
                                   QStringLiteral("sln")};
    return set;
}

// The lower-cased text after the last dot; none for a name without one or a dot-file.
QString lowerExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return QString();
    return name.mid(dot + 1).toLower();
}

// Symbolic links resolved the way the kernel would follow them: the longest existing leading
// part is made canonical and the rest is appended. Relative paths resolve to nothing.
QString resolvedPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) return QString();
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved))
        return QFile::decodeName(resolved);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype keep = parts.size(); keep >= 0; --keep) {
        const QString prefix = QLatin1Char('/') + parts.mid(0, keep).join(QLatin1Char('/'));
        const QString canonical = QFileInfo(prefix).canonicalFilePath();
        if (canonical.isEmpty()) continue;
        if (keep == parts.size()) return canonical;
        return QDir::cleanPath(canonical + QLatin1Char('/') +
                               parts.mid(keep).join(QLatin1Char('/')));
    }
    return QDir::cleanPath(path);
}

// The resolved path's components below the resolved home; nothing when it is not inside.
struct Placed {
    QString path;
    QString home;
    QStringList components;
};

std::optional<Placed> place(const QString& path, const QString& home) {
    Placed placed{resolvedPath(path), resolvedPath(home), {}};
    if (placed.path.isEmpty() || placed.home.isEmpty()) return std::nullopt;
    const QString prefix = placed.home + QLatin1Char('/');
    if (!placed.path.startsWith(prefix)) return std::nullopt;
    placed.components = placed.path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return placed;
}
} // namespace

namespace {
bool componentsAllowed(const QStringList& components) {
    if (components.isEmpty() || !personalFolders().contains(components.first())) return false;
    for (const QString& component : components) {
        if (component.startsWith(QLatin1Char('.'))) return false;
        if (blockedDirectories().contains(component.toLower())) return false;
        if (bundleExtensions().contains(lowerExtension(component))) return false;
    }
    return true;
}

// One listing answers both questions: a project marker among the entries, or a project file. A
// marker counts when something exists under its name, links followed, so a link to nothing is no
// marker. Nothing when the folder cannot be listed, or not to its end. Takes over the stream.
std::optional<bool> listingAllowed(DIR* folder) {
    if (!folder) return std::nullopt;
    bool project = false;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (projectMarkers().contains(name)) {
            struct stat target {};
            if (::fstatat(::dirfd(folder), entry->d_name, &target, 0) == 0) project = true;
        } else if (projectFileExtensions().contains(lowerExtension(name))) {
            project = true;
        }
        if (project) break;
    }
    ::closedir(folder);
    if (project) return false;
    if (failed) return std::nullopt;
    return true;
}

// Whether something exists under one of the marker names directly inside a folder, links
// followed. A folder that may be searched but not listed still answers this; `at` and `prefix`
// name the folder for fstatat (a descriptor of it with no prefix, or the current folder with the
// folder's path and a slash). Project files cannot be found this way: their names are unknown.
bool markerByName(int at, const QByteArray& prefix) {
    for (const QString& marker : projectMarkers()) {
        const QByteArray name = prefix + QFile::encodeName(marker);
        struct stat target {};
        if (::fstatat(at, name.constData(), &target, 0) == 0) return true;
    }
    return false;
}
} // namespace

bool directoryAllowed(const QString& path, const QString& home) {
    const auto placed = place(path, home);
    if (!placed || !componentsAllowed(placed->components)) return false;
    const QByteArray folder = QFile::encodeName(placed->path);
    if (const auto listed = listingAllowed(::opendir(folder.constData()))) return *listed;
    return !markerByName(AT_FDCWD, folder + '/');
}

bool directoryAllowedAt(const QString& path, const QString& resolvedHome, int folderFd) {
    const QString prefix = resolvedHome + QLatin1Char('/');
    if (!path.startsWith(prefix)) return false;
    if (!componentsAllowed(path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)))
        return false;
    std::optional<bool> listed;
    if (const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        listing >= 0) {
        DIR* stream = ::fdopendir(listing);
        if (!stream) ::close(listing);
        listed = listingAllowed(stream);
    }
    if (listed) return *listed;
    return !markerByName(folderFd, QByteArray());
}

std::optional<QString> restriction(const QString& path, const QString& home) {
    const auto placed = place(path, home);
    if (!placed) return outsideHomeReason;
    const QStringList& components = placed->components;
    if (components.size() < 2 || !personalFolders().contains(components.first()))
        return notOrdinaryReason;
    for (const QString& component : components)
        if (component.startsWith(QLatin1Char('.'))) return notOrdinaryReason;
    if (!ordinaryExtensions().contains(lowerExtension(components.last()))) return notOrdinaryReason;
    // Every folder from the file's own up to (not including) home: a marker anywhere above
    // the file makes it part of a project.
    QString folder = placed->path.left(placed->path.lastIndexOf(QLatin1Char('/')));
    while (folder.size() > placed->home.size()) {
        if (!directoryAllowed(folder, placed->home)) return protectedFolderReason;
        folder.truncate(folder.lastIndexOf(QLatin1Char('/')));
    }
    return std::nullopt;
}

Result<void> trash(const QString& path, const QString& home, const TrashMover& mover) {
    if (const auto reason = restriction(path, home))
        return std::unexpected(Error{ErrorDomain::trash, protectedCode, *reason});
    struct stat info {};
    // The item itself: a link to a personal file is not that file.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::unexpected(SafeFS::posixError(errno));
    const bool ownRegularFile = S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
                                (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
    if (!ownRegularFile)
        return std::unexpected(
            Error{ErrorDomain::trash, notOwnRegularFileCode, notOwnRegularFileText});
    if (auto moved = mover(path); !moved) return std::unexpected(moved.error());
    return {};
}

Result<void> trash(const QString& path) {
    return trash(path, Platform::homePath(), &Platform::moveToTrash);
}
} // namespace FileTrashPolicy
