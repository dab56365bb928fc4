#include "scanners/LargeFiles.h"

#include "base/ProgressThrottle.h"
#include "core/FolderWalk.h"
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
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr qint64 progressIntervalMs = 500;
constexpr mode_t executeBits = S_IXUSR | S_IXGRP | S_IXOTH;

using SafeFS::entryAt;
using SafeFS::EntryInfo;
using SafeFS::entryOf;
using SafeFS::FolderNames;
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

// What the workers of one scan share.
struct Scan {
    Scan(const QString& home, int limit, const ScanCancellation& cancellation,
         const LargeFileScanner::Progress& progress, const Clock& clock)
        : home(home), cancellation(cancellation), progress(progress),
          throttle(clock, progressIntervalMs), ranking(limit) {}

    const QString& home;
    const ScanCancellation& cancellation;
    const LargeFileScanner::Progress& progress;
    const uid_t user = ::getuid();
    bool exactPaths = false;
    Volume volume;

    // The stop flag as last read, so that a stop seen by one worker stops the others at once.
    std::atomic<bool> stop{false};
    std::atomic<qint64> examined{0}, skipped{0}, volumesSkipped{0};
    ProgressThrottle throttle;

    std::mutex lock; // guards the two below
    LargeFileRanking ranking;
    QSet<QByteArray> unlistedNames; // kinds of names the rules never show
};

// The walk of the large-file finder. Each task keeps its counts and what it learned about the
// rules, and hands the counts over now and then, so the workers rarely meet at a lock.
struct FinderVisitor {
    struct Job {
        QString path;
        bool allowedFolder = false; // the Trash rules allowed it (the root is not asked)
        bool askRules = false;      // the rules are still to read the opened folder
    };
    struct Folder {
        QHash<QByteArray, bool> allowed; // the Trash rules' answers for this folder's files
    };
    struct Local {
        qint64 examined = 0, skipped = 0, volumesSkipped = 0;
        int steps = 0;  // entries counted, for handing the counts over now and then
        int checks = 0; // entries met, for reading the stop flag now and then
        QSet<QByteArray> unlistedNames;
        // The last kept file when the list was last seen full: anything smaller stays out.
        bool full = false;
        qint64 lastAllocated = 0, lastLogical = 0;
    };

    static constexpr int stepsPerReport = 64;

    Scan& scan;

    Local begin(const Job&) {
        Local local;
        std::lock_guard guard(scan.lock);
        see(scan.ranking, local);
        return local;
    }

    bool listed(int fd, const Job& job, FolderNames&, int, Folder&, Local& local) {
        // A folder the rules refuse is no step of the walk.
        if (job.askRules && !FileTrashPolicy::directoryAllowedAt(job.path, scan.home, fd))
            return false;
        if (scan.cancellation.isCancelled()) scan.stop = true;
        report(local);
        return true;
    }

    std::optional<Job> entry(int fd, const Job& job, Folder& folder, const char* name, qsizetype,
                             EntryInfo& seen, Local& local) {
        const auto found = entryAt(fd, name);
        if (!found) {
            ++local.skipped;
            return std::nullopt;
        }
        if (!(found->volume == scan.volume)) {
            ++local.volumesSkipped;
            return std::nullopt;
        }
        step(local);
        const std::size_t length = std::strlen(name);
        if (S_ISDIR(found->mode)) {
            const auto text = exactText(name, length);
            if (!text) return std::nullopt;
            QString path = job.path + QLatin1Char('/') + *text;
            // With exact paths the folder is opened first and the rules read it through its
            // descriptor, so nothing is resolved or looked up by path again.
            if (!scan.exactPaths && !FileTrashPolicy::directoryAllowed(path, scan.home))
                return std::nullopt;
            seen = *found;
            return Job{std::move(path), true, scan.exactPaths};
        }
        if (S_ISREG(found->mode)) {
            ++local.examined;
            if (found->owner == scan.user && (found->mode & executeBits) == 0)
                offer(job, folder, name, length, found->blocks * 512, found->size, local);
        }
        return std::nullopt;
    }

    // A folder the rules refuse is never counted, whether or not it could be opened.
    void unopened(const Job& job, Local& local) {
        if (job.askRules && !FileTrashPolicy::directoryAllowed(job.path, scan.home)) return;
        ++local.skipped;
    }

    void done(const Job&, Folder&, int failed, Local& local) {
        if (failed != 0) ++local.skipped;
    }

    // The flag itself is read at every folder and every few entries; its copy at every entry.
    bool stopped(Local& local) {
        if (scan.stop.load(std::memory_order_relaxed)) return true;
        if (++local.checks % stepsPerReport == 0 && scan.cancellation.isCancelled())
            scan.stop = true;
        return scan.stop.load(std::memory_order_relaxed);
    }

    void end(Local&& local) { handOver(local); }

private:
    static void see(const LargeFileRanking& ranking, Local& local) {
        local.full = ranking.full();
        if (!local.full) return;
        local.lastAllocated = ranking.files().constLast().allocated;
        local.lastLogical = ranking.files().constLast().logical;
    }

    void handOver(Local& local) {
        scan.examined += std::exchange(local.examined, 0);
        scan.skipped += std::exchange(local.skipped, 0);
        scan.volumesSkipped += std::exchange(local.volumesSkipped, 0);
    }

    void step(Local& local) {
        if (++local.steps % stepsPerReport == 0) report(local);
    }

    void report(Local& local) {
        handOver(local);
        const bool reported = scan.throttle.tick([&] {
            if (!scan.progress) return;
            QList<LargeFile> files;
            {
                std::lock_guard guard(scan.lock);
                files = scan.ranking.files();
            }
            scan.progress(scan.examined.load(), scan.skipped.load(), files);
        });
        // The receiver of the progress may be the one who stops the scan.
        if (reported && scan.cancellation.isCancelled()) scan.stop = true;
    }

    void offer(const Job& job, Folder& folder, const char* name, std::size_t length,
               qint64 allocated, qint64 logical, Local& local) {
        if (logical <= 0) return;
        // The size test first: most files never come near the list.
        if (local.full && (allocated < local.lastAllocated ||
                           (allocated == local.lastAllocated && logical < local.lastLogical)))
            return;
        const QByteArray key = ruleKey(name, length);
        if (job.allowedFolder && unlisted(key, local)) return;
        const auto text = exactText(name, length);
        if (!text) return;
        QString path = job.path + QLatin1Char('/') + *text;
        auto known = folder.allowed.constFind(key);
        if (known == folder.allowed.constEnd()) {
            const auto reason = FileTrashPolicy::restriction(path, scan.home);
            // Inside a folder the rules allow, this reason can only come from the name itself,
            // so it holds for the same kind of name in every such folder.
            if (job.allowedFolder && reason == FileTrashPolicy::notOrdinaryReason) {
                local.unlistedNames.insert(key);
                std::lock_guard guard(scan.lock);
                scan.unlistedNames.insert(key);
            }
            known = folder.allowed.insert(key, !reason);
        }
        if (!*known) return;
        std::lock_guard guard(scan.lock);
        scan.ranking.offer(LargeFile{std::move(path), allocated, logical});
        see(scan.ranking, local);
    }

    bool unlisted(const QByteArray& key, Local& local) {
        if (local.unlistedNames.contains(key)) return true;
        std::lock_guard guard(scan.lock);
        if (!scan.unlistedNames.contains(key)) return false;
        local.unlistedNames.insert(key);
        return true;
    }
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

bool LargeFileRanking::full() const {
    return limit_ <= 0 || files_.size() >= limit_;
}

bool LargeFileRanking::wouldEnter(qint64 allocated, qint64 logical) const {
    if (limit_ <= 0) return false;
    if (files_.size() < limit_) return true;
    const LargeFile& last = files_.constLast();
    return allocated > last.allocated || (allocated == last.allocated && logical >= last.logical);
}

namespace {
// Large-file order, with two paths that differ only in their normal form told apart by their
// text, so that no two files tie.
bool keptBefore(const LargeFile& a, const LargeFile& b) {
    if (largeFileBefore(a, b)) return true;
    if (largeFileBefore(b, a)) return false;
    return a.path < b.path;
}
} // namespace

void LargeFileRanking::offer(LargeFile file) {
    if (limit_ <= 0) return;
    if (full() && !keptBefore(file, files_.constLast())) return;
    const auto at = std::upper_bound(files_.begin(), files_.end(), file, keptBefore);
    files_.insert(at, std::move(file));
    if (files_.size() > limit_) files_.removeLast();
}

namespace LargeFileScanner {
LargeScanResult scan(const QString& root, int limit, const QString& personalHome,
                     const ScanCancellation& cancellation, const Progress& progress,
                     const Clock& clock, WorkerPool* pool) {
    LargeScanResult result;
    SafeFS::Descriptor fd(::open(QFile::encodeName(root).constData(), folderFlags));
    if (fd.get() < 0) {
        result.error = SafeFS::posixError(errno).description;
        return result;
    }
    const auto self = entryOf(fd.get());
    if (!self) {
        result.error = SafeFS::posixError(errno).description;
        return result;
    }
    Scan shared(personalHome, limit, cancellation, progress, clock);
    shared.volume = self->volume;
    // Paths built from an exact root by names read without following links are exact too.
    shared.exactPaths = QFileInfo(root).canonicalFilePath() == root &&
                        QFileInfo(personalHome).canonicalFilePath() == personalHome;
    if (!cancellation.isCancelled()) {
        // The root's own descriptor stays here; the walk reads a second one.
        SafeFS::Descriptor listing(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (listing.get() < 0) {
            ++shared.skipped;
        } else {
            FinderVisitor visitor{shared};
            SafeFS::FolderWalk<FinderVisitor> walk(visitor, pool);
            walk.add(std::move(listing), FinderVisitor::Job{root, false, false});
            walk.wait();
        }
    }
    result.files = shared.ranking.files();
    result.examined = shared.examined;
    result.skipped = shared.skipped;
    result.volumesSkipped = shared.volumesSkipped;
    result.cancelled = cancellation.isCancelled();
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
    background->post([main, self, home = services_.home, clock = services_.clock,
                      pool = services_.pool, cancellation] {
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
            LargeFileScanner::scan(home, limit, home, *cancellation, progress, *clock, pool);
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
