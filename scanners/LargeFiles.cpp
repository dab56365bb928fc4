#include "scanners/LargeFiles.h"

#include "core/Format.h"
#include "core/SafeFS.h"
#include "platform/Clipboard.h"
#include "platform/Home.h"
#include "platform/Trash.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr qint64 progressIntervalMs = 500;
constexpr mode_t executeBits = S_IXUSR | S_IXGRP | S_IXOTH;

using SafeFS::entryAt;
using SafeFS::entryOf;
using Entry = SafeFS::EntryInfo;
using Volume = SafeFS::Volume;

// The text of a raw name, or nothing when the text would name some other entry: the list, the
// Trash rules and the move to the Trash all work on text paths.
std::optional<QString> exactText(const char* raw, std::size_t length) {
    const QByteArray bytes = QByteArray::fromRawData(raw, static_cast<qsizetype>(length));
    QString text = QFile::decodeName(bytes);
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii && QFile::encodeName(text) != bytes) return std::nullopt;
    return text;
}

// What the Trash rules look at in a file's name: whether it is hidden and what follows its
// first dot. Files of one folder that agree on this get the same answer.
QByteArray ruleKey(const char* raw, std::size_t length) {
    const QByteArrayView name(raw, static_cast<qsizetype>(length));
    QByteArray key(1, name.startsWith('.') ? 'h' : 'v');
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0) key.append(name.sliced(dot));
    return key;
}

// One folder being listed: its stream owns its descriptor.
struct Frame {
    DIR* stream = nullptr;
    QString path;
    bool allowedFolder = false;      // the Trash rules allowed it (the root is not asked)
    QHash<QByteArray, bool> allowed; // the Trash rules' answers for this folder's files

    int fd() const { return ::dirfd(stream); }
};

class Walk {
public:
    Walk(const QString& personalHome, int limit, const ScanCancellation& cancellation,
         const LargeFileScanner::Progress& progress, const Clock& clock, LargeScanResult& result)
        : home_(personalHome), ranking_(limit), cancellation_(cancellation), progress_(progress),
          clock_(clock), result_(result), user_(::getuid()) {}

    ~Walk() {
        for (Frame& frame : stack_)
            ::closedir(frame.stream);
    }

    void run(int rootFd, const QString& rootPath, const Volume& volume) {
        volume_ = volume;
        // Paths built from an exact root by names read without following links are exact too.
        exactPaths_ = QFileInfo(rootPath).canonicalFilePath() == rootPath &&
                      QFileInfo(home_).canonicalFilePath() == home_;
        if (cancellation_.isCancelled()) return;
        // The root's own descriptor stays with the caller; the listing gets a second one.
        const int listing = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) {
            ++result_.skipped;
            return;
        }
        if (!push(listing, rootPath, false)) return;

        while (!stack_.empty()) {
            if (cancellation_.isCancelled()) break;
            Frame& frame = stack_.back();
            errno = 0;
            const dirent* item = ::readdir(frame.stream);
            if (!item) {
                if (errno != 0) ++result_.skipped;
                pop();
                continue;
            }
            const char* name = item->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            visit(frame, name);
        }
        result_.files = ranking_.files();
    }

private:
    void visit(Frame& frame, const char* name) {
        const auto entry = entryAt(frame.fd(), name);
        if (!entry) {
            ++result_.skipped;
            return;
        }
        if (!(entry->volume == volume_)) {
            ++result_.volumesSkipped;
            return;
        }
        const std::size_t length = std::strlen(name);
        if (S_ISDIR(entry->mode)) {
            const auto text = exactText(name, length);
            if (!text) return;
            QString path = frame.path + QLatin1Char('/') + *text;
            if (exactPaths_) {
                // A folder the rules refuse is no step of the walk.
                if (!enterIfAllowed(frame.fd(), name, *entry, std::move(path))) return;
            } else {
                if (!FileTrashPolicy::directoryAllowed(path, home_)) return;
                enter(frame.fd(), name, *entry, std::move(path)); // may move `frame`
            }
        } else if (S_ISREG(entry->mode)) {
            ++result_.examined;
            if (entry->owner == user_ && (entry->mode & executeBits) == 0)
                offer(frame, name, length, entry->blocks * 512, entry->size);
        }
        tick();
    }

    void enter(int parent, const char* name, const Entry& seen, QString path) {
        const int fd = ::openat(parent, name, folderFlags);
        if (fd < 0) {
            ++result_.skipped;
            return;
        }
        // Whatever was opened must be the folder just examined, on the same volume.
        const auto opened = entryOf(fd);
        if (!opened || !(opened->volume == volume_) || opened->inode != seen.inode) {
            ++result_.skipped;
            ::close(fd);
            return;
        }
        push(fd, std::move(path), true);
    }

    // With exact paths the folder is opened first and the Trash rules read it through its
    // descriptor, so nothing is resolved or looked up by path again. A folder the rules refuse is
    // never counted, whether or not it could be opened, just as on the path-based road.
    // False when the rules refuse the folder.
    bool enterIfAllowed(int parent, const char* name, const Entry& seen, QString path) {
        const int fd = ::openat(parent, name, folderFlags);
        const auto opened = fd >= 0 ? entryOf(fd) : std::nullopt;
        if (!opened || !(opened->volume == volume_) || opened->inode != seen.inode) {
            if (fd >= 0) ::close(fd);
            if (!FileTrashPolicy::directoryAllowed(path, home_)) return false;
            ++result_.skipped;
            return true;
        }
        if (!FileTrashPolicy::directoryAllowedAt(path, home_, fd)) {
            ::close(fd);
            return false;
        }
        push(fd, std::move(path), true);
        return true;
    }

    // Takes over `fd`; false when no stream could be made of it.
    bool push(int fd, QString path, bool allowedFolder) {
        DIR* stream = ::fdopendir(fd);
        if (!stream) {
            ++result_.skipped;
            ::close(fd);
            return false;
        }
        stack_.push_back(Frame{stream, std::move(path), allowedFolder, {}});
        return true;
    }

    void pop() {
        ::closedir(stack_.back().stream);
        stack_.pop_back();
    }

    void offer(Frame& frame, const char* name, std::size_t length, qint64 allocated,
               qint64 logical) {
        if (logical <= 0) return;
        // The size test first: most files never come near the list.
        if (!ranking_.wouldEnter(allocated, logical)) return;
        const QByteArray key = ruleKey(name, length);
        if (frame.allowedFolder && unlistedNames_.contains(key)) return;
        const auto text = exactText(name, length);
        if (!text) return;
        QString path = frame.path + QLatin1Char('/') + *text;
        auto known = frame.allowed.constFind(key);
        if (known == frame.allowed.constEnd()) {
            const auto reason = FileTrashPolicy::restriction(path, home_);
            // Inside a folder the rules allow, this reason can only come from the name itself,
            // so it holds for the same kind of name in every such folder.
            if (frame.allowedFolder && reason == FileTrashPolicy::notOrdinaryReason)
                unlistedNames_.insert(key);
            known = frame.allowed.insert(key, !reason);
        }
        if (!*known) return;
        ranking_.offer(LargeFile{std::move(path), allocated, logical});
    }

    void tick() {
        const QDateTime now = clock_.now();
        if (lastReport_.isValid() && lastReport_.msecsTo(now) < progressIntervalMs) return;
        lastReport_ = now;
        if (progress_) progress_(result_.examined, result_.skipped, ranking_.files());
    }

    const QString& home_;
    LargeFileRanking ranking_;
    const ScanCancellation& cancellation_;
    const LargeFileScanner::Progress& progress_;
    const Clock& clock_;
    LargeScanResult& result_;
    const uid_t user_;
    bool exactPaths_ = false;
    Volume volume_;
    // Walked without recursion: a deep tree cannot exhaust the thread's stack.
    std::vector<Frame> stack_;
    QSet<QByteArray> unlistedNames_; // kinds of names the rules never show
    QDateTime lastReport_;
};

// Code points of the composed form, so that both normal forms of a name sort alike.
QList<uint> sortKey(const QString& path) {
    return path.normalized(QString::NormalizationForm_C).toUcs4();
}
} // namespace

bool largeFileBefore(const LargeFile& a, const LargeFile& b) {
    if (a.allocated != b.allocated) return a.allocated > b.allocated;
    if (a.logical != b.logical) return a.logical > b.logical;
    if (a.path == b.path) return false;
    return sortKey(a.path) < sortKey(b.path);
}

bool LargeFileRanking::wouldEnter(qint64 allocated, qint64 logical) const {
    if (limit_ <= 0) return false;
    if (files_.size() < limit_) return true;
    const LargeFile& last = files_.constLast();
    return allocated > last.allocated || (allocated == last.allocated && logical > last.logical);
}

void LargeFileRanking::offer(LargeFile file) {
    if (!wouldEnter(file.allocated, file.logical)) return;
    // After every file it does not come before: the same place a stable sort would give it.
    const auto at = std::upper_bound(files_.begin(), files_.end(), file, largeFileBefore);
    files_.insert(at, std::move(file));
    if (files_.size() > limit_) files_.removeLast();
}

namespace LargeFileScanner {
LargeScanResult scan(const QString& root, int limit, const QString& personalHome,
                     const ScanCancellation& cancellation, const Progress& progress,
                     const Clock& clock) {
    LargeScanResult result;
    const int fd = ::open(QFile::encodeName(root).constData(), folderFlags);
    if (fd < 0) {
        result.error = SafeFS::posixError(errno).description;
        return result;
    }
    const auto self = entryOf(fd);
    if (!self) {
        result.error = SafeFS::posixError(errno).description;
        ::close(fd);
        return result;
    }
    {
        Walk walk(personalHome, limit, cancellation, progress, clock, result);
        walk.run(fd, root, self->volume);
    }
    result.cancelled = cancellation.isCancelled();
    ::close(fd);
    return result;
}
} // namespace LargeFileScanner

QString largeFileList(const QList<LargeFile>& files) {
    QStringList lines{QStringLiteral("Rank\tOn disk (bytes)\tFile size (bytes)\tPath")};
    for (qsizetype i = 0; i < files.size(); ++i) {
        const LargeFile& file = files[i];
        lines.append(QString::number(i + 1) + QLatin1Char('\t') + QString::number(file.allocated) +
                     QLatin1Char('\t') + QString::number(file.logical) + QLatin1Char('\t') +
                     displayPath(file.path));
    }
    return lines.join(QLatin1Char('\n'));
}

const QString LargeFilesModel::initialStatus =
    QStringLiteral("Find up to 100 large personal files. Protected and unknown files are hidden.");

LargeFilesModel::LargeFilesModel(QObject* parent) : LargeFilesModel(Services{}, parent) {}

LargeFilesModel::LargeFilesModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), status_(initialStatus) {
    if (services_.home.isEmpty()) services_.home = Platform::homePath();
    if (!services_.mover) services_.mover = &Platform::moveToTrash;
    if (!services_.clock) services_.clock = &SystemClock::shared();
    if (!services_.main) ownMain_ = std::make_shared<ObjectExecutor>(this);
    if (!services_.background) ownBackground_ = std::make_unique<BackgroundExecutor>();
}

LargeFilesModel::~LargeFilesModel() {
    if (cancellation_) cancellation_->cancel();
}

void LargeFilesModel::clearTrashError() {
    if (!trashError_) return;
    trashError_.reset();
    emit trashErrorChanged();
}

void LargeFilesModel::scan() {
    if (busy_) return;
    const auto cancellation = std::make_shared<ScanCancellation>();
    cancellation_ = cancellation;
    setFiles({});
    setBusy(true);
    setScanned(false);
    setTrashedBytes(0);
    setStatus(QStringLiteral("Scanning…"));

    // The walk may outlive the model: it keeps the executor alive and checks the model is still
    // there before publishing.
    const std::shared_ptr<Executor> main =
        ownMain_ ? ownMain_ : std::shared_ptr<Executor>(std::shared_ptr<void>(), services_.main);
    Executor* background = services_.background ? services_.background : ownBackground_.get();
    const QPointer<LargeFilesModel> self(this);
    background->post([main, self, home = services_.home, clock = services_.clock, cancellation] {
        const auto progress = [&](qint64 examined, qint64 skipped, const QList<LargeFile>& files) {
            main->post([self, examined, skipped, files] {
                if (!self) return;
                const QLocale locale;
                self->setFiles(files);
                self->setStatus(locale.toString(examined) + QStringLiteral(" files checked • ") +
                                locale.toString(skipped) + QStringLiteral(" inaccessible"));
            });
        };
        LargeScanResult result =
            LargeFileScanner::scan(home, limit, home, *cancellation, progress, *clock);
        main->post([self, result = std::move(result)] {
            if (self) self->finish(result);
        });
    });
}

void LargeFilesModel::finish(const LargeScanResult& result) {
    setFiles(result.files);
    setBusy(false);
    setScanned(true);
    if (result.error) {
        setStatus(QStringLiteral("Could not scan: ") + *result.error);
        return;
    }
    const QString outcome = result.cancelled ? QStringLiteral("Stopped, partial results")
                                             : QStringLiteral("Scan complete");
    setStatus(outcome + QStringLiteral(" • ") + QLocale().toString(result.examined) +
              QStringLiteral(" files checked • top ") + QString::number(result.files.size()));
}

void LargeFilesModel::trash(const LargeFile& listed) {
    if (busy_) return;
    const LargeFile file = listed; // `listed` may be one of the rows about to go
    const auto moved = FileTrashPolicy::trash(file.path, services_.home, services_.mover);
    if (!moved) {
        trashError_ = moved.error().description;
        emit trashErrorChanged();
        return;
    }
    QList<LargeFile> kept = files_;
    kept.removeIf([&](const LargeFile& row) { return row.path == file.path; });
    setFiles(std::move(kept));
    setTrashedBytes(trashedBytes_ + file.allocated);
    if (services_.trashChanged) services_.trashChanged();
}

void LargeFilesModel::copyList() const {
    Platform::setClipboardText(largeFileList(files_));
}

void LargeFilesModel::setFiles(QList<LargeFile> files) {
    if (files == files_) return;
    files_ = std::move(files);
    emit filesChanged();
}

void LargeFilesModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void LargeFilesModel::setStatus(const QString& status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void LargeFilesModel::setScanned(bool scanned) {
    if (scanned == scanned_) return;
    scanned_ = scanned;
    emit scannedChanged();
}

void LargeFilesModel::setTrashedBytes(qint64 bytes) {
    if (bytes == trashedBytes_) return;
    trashedBytes_ = bytes;
    emit trashedBytesChanged();
}
