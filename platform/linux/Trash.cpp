/*
 * Moves one folder entry into the Trash of a home and returns its new path. moveToTrashAt walks
 * down from home by open descriptors, making missing folders on the way, then creates the
 * information file in "info" to claim a free name and only after that renames the entry into
 * "files". A name already taken leads to the next numbered one. After the rename, device and inode
 * are compared with the expected ones, and an entry that differs is moved back if that is
 * possible.
 */
#include "platform/Trash.h"

#include "platform/Files.h"
#include "platform/Home.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// sizeof counts the closing NUL, so this is 10; with a NAME_MAX of 255 a candidate may take 245
// bytes.
constexpr std::size_t infoSuffixLength = sizeof(".trashinfo") - 1;
constexpr int maxCandidates = 10000;

// An open descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Takes over the new descriptor and closes the one held; openOrMake has finished with the
    // parent by then.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

Error folderError(int error) {
    return Error{trashDomain, trashFolderCode,
                 QStringLiteral("The Trash folder could not be opened: ") +
                     QString::fromLocal8Bit(std::strerror(error))};
}

// The folder `name` of `parent`, made (for this user only) where missing; never through a link.
int openOrMake(int parent, const char* name) {
    int fd = ::openat(parent, name, folderFlags);
    if (fd < 0 && errno == ENOENT) {
        // EEXIST means another process made the folder in between; the second open then decides,
        // and still refuses a link or a plain file.
        if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
        fd = ::openat(parent, name, folderFlags);
    }
    return fd;
}

// The name an entry takes in the Trash: its own, then "stem.2.ext", "stem.3.ext" and so on, cut
// so that its information file's name still fits the file system's limit.
QByteArray candidateName(const QByteArray& name, int attempt) {
    // With attempt 2, "notes.txt" becomes "notes.2.txt", "a.tar.gz" becomes "a.tar.2.gz" and
    // ".bashrc", whose dot at 0 starts no extension, becomes ".bashrc.2".
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    const QByteArray number = attempt > 1 ? '.' + QByteArray::number(attempt) : QByteArray();
    const qsizetype room =
        static_cast<qsizetype>(NAME_MAX - infoSuffixLength) - number.size() - extension.size();
    if (stem.size() > room) {
        // A long extension can leave room at zero or below; one byte is kept here, and the cut
        // further down shortens the whole name.
        stem.truncate(std::max<qsizetype>(room, 1));
        // Never half a character.
        while (stem.size() > 1 && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.chop(1);
        // A byte from 0xC0 up starts a character whose rest is gone.
        if (!stem.isEmpty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.chop(1);
    }
    QByteArray candidate = stem + number + extension;
    if (static_cast<std::size_t>(candidate.size()) + infoSuffixLength > NAME_MAX)
        candidate.truncate(NAME_MAX - infoSuffixLength);
    return candidate;
}

// Percent encoding turns a newline in the path into %0A, so it cannot start a line of its own; "/"
// stays as it is. The date is local time without a zone.
QByteArray infoText(const QString& originalPath, const QDateTime& deleted) {
    return QByteArrayLiteral("[Trash Info]\nPath=") +
           QFile::encodeName(originalPath).toPercentEncoding("/") +
           QByteArrayLiteral("\nDeletionDate=") +
           deleted.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
}
} // namespace

Result<QString> moveToTrashAt(int folderFd, const QByteArray& name, const QString& originalPath,
                              const QString& home, EntryIdentity expected,
                              const QDateTime& deleted) {
    Fd current(::open(QFile::encodeName(home).constData(), folderFlags));
    if (current.get() < 0) return std::unexpected(folderError(errno));
    for (const char* step : {".local", "share", "Trash"}) {
        const int next = openOrMake(current.get(), step);
        if (next < 0) return std::unexpected(folderError(errno));
        current.reset(next);
    }
    const Fd files(openOrMake(current.get(), "files"));
    if (files.get() < 0) return std::unexpected(folderError(errno));
    const Fd info(openOrMake(current.get(), "info"));
    if (info.get() < 0) return std::unexpected(folderError(errno));

    const QByteArray text = infoText(originalPath, deleted);
    for (int attempt = 1; attempt <= maxCandidates; ++attempt) {
        const QByteArray candidate = candidateName(name, attempt);
        const QByteArray infoName = candidate + ".trashinfo";
        // Creating the information file claims the name.
        const Fd record(::openat(info.get(), infoName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (record.get() < 0) {
            // O_EXCL leaves one winner per name, so EEXIST just means trying the next number.
            if (errno == EEXIST) continue;
            return std::unexpected(folderError(errno));
        }
        const auto dropRecord = [&] { ::unlinkat(info.get(), infoName.constData(), 0); };
        if (!writeAll(record.get(), text)) {
            // Saved first, since unlinkat may change errno.
            const int error = errno;
            dropRecord();
            return std::unexpected(folderError(error));
        }
        if (renameNoReplaceAt(folderFd, name.constData(), files.get(), candidate.constData()) != 0) {
            const int error = errno;
            dropRecord();
            if (error == EEXIST) continue; // a file without its information file holds the name
            // A rename cannot cross file systems and no copy is tried, so the entry stays where it
            // was.
            if (error == EXDEV)
                return std::unexpected(
                    Error{trashDomain, otherVolumeCode,
                          QStringLiteral("The Trash lies on another disk than this file, so it "
                                         "was not moved.")});
            return std::unexpected(posixErrorFor(error));
        }
        // What arrived must be what was meant; anything swapped in goes back where it was.
        struct stat arrived {};
        // AT_SYMLINK_NOFOLLOW compares a moved link by itself, not by what it points to.
        const bool same =
            ::fstatat(files.get(), candidate.constData(), &arrived, AT_SYMLINK_NOFOLLOW) == 0 &&
            static_cast<quint64>(arrived.st_dev) == expected.device &&
            static_cast<quint64>(arrived.st_ino) == expected.inode;
        if (!same) {
            // The record goes only when the way back worked; otherwise the item is still in the
            // Trash and keeps its information file.
            if (renameNoReplaceAt(files.get(), candidate.constData(), folderFd, name.constData()) ==
                0)
                dropRecord();
            return std::unexpected(Error{trashDomain, notTheEntryCode,
                                         QStringLiteral("The item changed while it was moved.")});
        }
        return home + QLatin1Char('/') + trashFolderInHome + QStringLiteral("/files/") +
               QFile::decodeName(candidate);
    }
    return std::unexpected(folderError(EEXIST));
}

QString trashFolder() {
    return homePath() + QLatin1Char('/') + trashFolderInHome;
}
} // namespace Platform
