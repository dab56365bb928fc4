#include "core/FileTrashPolicy.h"

#include "core/FolderWalk.h"
#include "core/SafeFS.h"
#include "platform/PersonalFolders.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTrashPolicy {
namespace {
QSet<QString> latinSet(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

const QSet<QString>& ordinaryExtensions() {
    static const QSet<QString> set = latinSet(
        {"pdf", "txt",  "rtf",  "doc",   "docx",    "odt", "ods",  "odp",  "xls", "xlsx", "csv",
         "ppt", "pptx", "key",  "pages", "numbers", "jpg", "jpeg", "png",  "gif", "heic", "heif",
         "tif", "tiff", "webp", "bmp",   "avif",    "mp4", "mov",  "m4v",  "mkv", "avi",  "webm",
         "mpg", "mpeg", "mp3",  "m4a",   "aac",     "wav", "aiff", "flac", "ogg", "zip",  "7z",
         "rar", "tar",  "tgz",  "gz",    "xz",      "bz2", "zst",  "dmg",  "iso", "img",  "epub"});
    return set;
}

const QSet<QString>& blockedDirectories() {
    static const QSet<QString> set =
        latinSet({"library", "applications", "node_modules", "vendor", "build", "dist", "target",
                  "src", "projects", "repositories", "repos", "developer", "codex"});
    return set;
}

const QSet<QString>& bundleExtensions() {
    static const QSet<QString> set =
        latinSet({"app", "framework", "bundle", "photoslibrary", "photolibrary", "xcodeproj",
                  "xcworkspace", "band", "logicx", "sparsebundle", "backupbundle"});
    return set;
}

// Names that make a folder part of a project when they stand directly inside it.
constexpr std::array<const char*, 12> projectMarkers{
    ".git",          ".hg",          ".svn",           "package.json",
    "Package.swift", "Cargo.toml",   "CMakeLists.txt", "pyproject.toml",
    "go.mod",        "pubspec.yaml", "Podfile",        ".idea"};

constexpr std::array<const char*, 3> projectFileExtensions{"xcodeproj", "xcworkspace", "sln"};

// The lower-cased text after the last dot; none for a name without one or a dot-file.
QString lowerExtension(QStringView name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return QString();
    return name.mid(dot + 1).toString().toLower();
}

bool isMarker(QByteArrayView name) {
    for (const char* marker : projectMarkers)
        if (name == QByteArrayView(marker)) return true;
    return false;
}

bool isProjectFile(QByteArrayView name) {
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) return false;
    const QByteArrayView extension = name.sliced(dot + 1);
    for (const char* wanted : projectFileExtensions)
        if (extension.compare(QByteArrayView(wanted), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whether something exists under the name, links followed: a link to nothing is no marker.
bool existsAt(int folderFd, const char* name) {
    struct stat target {};
    return ::fstatat(folderFd, name, &target, 0) == 0;
}

// A folder name the rules let a walk pass into below a personal folder.
bool plainFolderName(const QString& name) {
    return !name.startsWith(QLatin1Char('.')) && !blockedDirectories().contains(name.toLower()) &&
           !bundleExtensions().contains(lowerExtension(name));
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

QString homePrefix(const QString& home) {
    return home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
}

// The names of a path below home, links resolved; nothing when it does not lie below home.
std::optional<QStringList> placed(const QString& path, const Rules& rules) {
    const QString resolved = resolvedPath(path);
    const QString prefix = homePrefix(rules.home);
    if (resolved.isEmpty() || rules.home.isEmpty() || !resolved.startsWith(prefix))
        return std::nullopt;
    return resolved.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

constexpr int readFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int pathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Folders opened from home down, one name at a time, never through a link and never onto another
// volume. A folder that may be searched but not read is held by a path-only descriptor.
class Descent {
public:
    // errno-like code of a folder on the way that is a link, no folder, or another volume.
    static constexpr int notTheFolder = -1;

    explicit Descent(const QString& home) {
        if (!open(AT_FDCWD, QFile::encodeName(home).constData())) return;
        volume_ = current_->volume;
    }

    bool ok() const { return fd_.get() >= 0; }
    int fd() const { return fd_.get(); }
    int error() const { return error_; }
    const SafeFS::EntryInfo& current() const { return *current_; }

    bool down(const QString& name) {
        if (!ok()) return false;
        const SafeFS::Descriptor parent = std::move(fd_);
        if (!open(parent.get(), QFile::encodeName(name).constData())) return false;
        if (!(current_->volume == volume_)) return fail(notTheFolder);
        return true;
    }

    // Whether the folder reached holds a project; one that cannot be read holds none, unless
    // its markers are found by name.
    bool holdsProject() const {
        SafeFS::FolderNames names;
        bool complete = false;
        const SafeFS::Descriptor listing(
            readable_ ? ::openat(fd_.get(), ".", readFlags & ~O_NOFOLLOW) : -1);
        if (listing.get() >= 0) complete = names.read(listing.get()) == 0;
        return FileTrashPolicy::holdsProject(fd_.get(), names, complete);
    }

private:
    bool open(int at, const char* name) {
        readable_ = true;
        SafeFS::Descriptor fd(::openat(at, name, readFlags));
        if (fd.get() < 0 && errno == EACCES) {
            readable_ = false;
            fd = SafeFS::Descriptor(::openat(at, name, pathFlags));
        }
        if (fd.get() < 0) return fail(errno == ELOOP || errno == ENOTDIR ? notTheFolder : errno);
        current_ = SafeFS::entryOf(fd.get());
        if (!current_) return fail(errno);
        if (!current_->isFolder()) return fail(notTheFolder);
        fd_ = std::move(fd);
        return true;
    }

    bool fail(int error) {
        error_ = error;
        fd_.reset();
        return false;
    }

    SafeFS::Descriptor fd_;
    std::optional<SafeFS::EntryInfo> current_;
    SafeFS::Volume volume_;
    bool readable_ = true;
    int error_ = 0;
};

// The verdict of the folder reached by `names` below home; each folder's entries are checked
// where the verdict needs them (`checkLast` for the last folder), as far as the folders can be
// opened. A folder that cannot be opened counts as holding no project.
FolderVerdict descend(const Rules& rules, const QStringList& names, bool checkAbove,
                      bool checkLast) {
    FolderVerdict verdict = FolderVerdict::home(rules);
    Descent descent(rules.home);
    for (qsizetype i = 0; i < names.size(); ++i) {
        verdict = verdict.child(rules, names[i]);
        descent.down(names[i]);
        const bool check = i + 1 < names.size() ? checkAbove : checkLast;
        if (check && verdict.needsEntries())
            verdict = verdict.withEntries(descent.ok() && descent.holdsProject());
    }
    return verdict;
}

Error trashError(int code, const QString& text) {
    return Error{ErrorDomain::trash, code, text};
}
} // namespace

Rules Rules::with(const QString& home, const QStringList& personalFolders) {
    Rules rules;
    rules.home = resolvedPath(home);
    while (rules.home.size() > 1 && rules.home.endsWith(QLatin1Char('/')))
        rules.home.chop(1);
    for (const QString& folder : personalFolders) {
        const QStringList names = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool plain = !names.isEmpty() && !names.contains(QStringLiteral(".")) &&
                           !names.contains(QStringLiteral(".."));
        // The verdicts keep one bit per personal folder.
        if (!plain || rules.personalComponents.size() >= 32) continue;
        rules.personalFolders.append(names.join(QLatin1Char('/')));
        rules.personalComponents.append(names);
    }
    return rules;
}

Rules Rules::forHome(const QString& home) {
    return with(home, Platform::personalFolders(resolvedPath(home)));
}

FolderVerdict FolderVerdict::home(const Rules& rules) {
    FolderVerdict verdict;
    const auto count = rules.personalComponents.size();
    verdict.towards_ = count >= 32 ? ~0u : (1u << count) - 1;
    return verdict;
}

FolderVerdict FolderVerdict::outside() {
    FolderVerdict verdict;
    verdict.outside_ = true;
    return verdict;
}

FolderVerdict FolderVerdict::child(const Rules& rules, const QString& name) const {
    FolderVerdict child;
    child.outside_ = outside_;
    child.depth_ = depth_ + 1;
    bool personal = false;
    for (quint32 bits = towards_; bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const QStringList& folder = rules.personalComponents[i];
        if (folder.at(depth_) != name) continue;
        if (folder.size() == depth_ + 1)
            personal = true;
        else
            child.towards_ |= 1u << i;
    }
    if (personal) {
        // The user named this folder theirs: the rules start afresh with its entries.
        child.inside_ = true;
        child.pending_ = true;
    } else if (inside_) {
        child.inside_ = true;
        child.hidden_ = hidden_ || name.startsWith(QLatin1Char('.'));
        child.protected_ = protected_ || !plainFolderName(name);
        child.pending_ = !child.protected_;
    }
    return child;
}

FolderVerdict FolderVerdict::withEntries(bool holdsProject) const {
    FolderVerdict verdict = *this;
    verdict.pending_ = false;
    if (holdsProject) verdict.protected_ = true;
    return verdict;
}

std::optional<QString> FolderVerdict::restriction(QStringView name) const {
    if (outside_) return outsideHomeReason;
    if (!inside_ || hidden_ || name.startsWith(QLatin1Char('.'))) return notOrdinaryReason;
    if (!ordinaryExtensions().contains(lowerExtension(name))) return notOrdinaryReason;
    if (protected_) return protectedFolderReason;
    return std::nullopt;
}

bool holdsProject(int folderFd, const SafeFS::FolderNames& names, bool complete) {
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArrayView name(names.at(i), names.length(i));
        if (isMarker(name) ? existsAt(folderFd, names.at(i)) : isProjectFile(name)) return true;
    }
    if (complete) return false;
    for (const char* marker : projectMarkers)
        if (existsAt(folderFd, marker)) return true;
    return false;
}

bool directoryAllowed(const QString& path, const Rules& rules) {
    const auto names = placed(path, rules);
    if (!names || names->isEmpty()) return false;
    // The folders above are the rules' business only by their names: restriction() asks each.
    return descend(rules, *names, false, true).allowed();
}

bool directoryAllowed(const QString& path, const QString& home) {
    return directoryAllowed(path, Rules::forHome(home));
}

std::optional<QString> restriction(const QString& path, const Rules& rules) {
    const auto names = placed(path, rules);
    if (!names) return outsideHomeReason;
    if (names->isEmpty()) return notOrdinaryReason;
    return descend(rules, names->mid(0, names->size() - 1), true, true)
        .restriction(names->constLast());
}

std::optional<QString> restriction(const QString& path, const QString& home) {
    return restriction(path, Rules::forHome(home));
}

FolderVerdict verdictOf(const QString& folder, const Rules& rules) {
    const QString resolved = resolvedPath(folder);
    if (!resolved.isEmpty() && resolved == rules.home) return FolderVerdict::home(rules);
    const auto names = placed(folder, rules);
    if (!names) return FolderVerdict::outside();
    return descend(rules, *names, true, false);
}

Result<QString> trash(const ListedFile& file, const Rules& rules) {
    const QString prefix = homePrefix(rules.home);
    if (rules.home.isEmpty() || !file.path.startsWith(prefix))
        return std::unexpected(trashError(protectedCode, outsideHomeReason));
    const auto names = SafeFS::components(file.path.mid(prefix.size()));
    if (!names) return std::unexpected(trashError(changedCode, changedText));

    // The file's folder, reached as the scan reached it, with the rules read on the way.
    FolderVerdict verdict = FolderVerdict::home(rules);
    Descent descent(rules.home);
    if (!descent.ok()) return std::unexpected(SafeFS::posixError(descent.error()));
    for (qsizetype i = 0; i + 1 < names->size(); ++i) {
        verdict = verdict.child(rules, names->at(i));
        if (!descent.down(names->at(i))) {
            if (descent.error() == Descent::notTheFolder)
                return std::unexpected(trashError(changedCode, changedText));
            return std::unexpected(SafeFS::posixError(descent.error()));
        }
        if (verdict.needsEntries()) verdict = verdict.withEntries(descent.holdsProject());
    }
    const QString& name = names->constLast();
    if (const auto reason = verdict.restriction(name))
        return std::unexpected(trashError(protectedCode, *reason));

    // The file itself: a link to a personal file is not that file.
    const QByteArray raw = QFile::encodeName(name);
    const auto entry = SafeFS::entryAt(descent.fd(), raw.constData());
    if (!entry) return std::unexpected(SafeFS::posixError(errno));
    const bool ownRegularFile = entry->isFile() && entry->owner == ::getuid() &&
                                (entry->mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
    if (!ownRegularFile)
        return std::unexpected(trashError(notOwnRegularFileCode, notOwnRegularFileText));
    if (entry->volume.device != file.device || entry->inode != file.inode)
        return std::unexpected(trashError(changedCode, changedText));

    auto moved = Platform::moveToTrashAt(descent.fd(), raw, file.path, rules.home,
                                         {file.device, file.inode}, QDateTime::currentDateTime());
    if (!moved) {
        if (moved.error().domain == Platform::trashDomain &&
            moved.error().code == Platform::notTheEntryCode)
            return std::unexpected(trashError(changedCode, changedText));
        return std::unexpected(moved.error());
    }
    return moved;
}
} // namespace FileTrashPolicy
