#include "scanners/LargeFiles.h"

#include "base/ProgressThrottle.h"
#include "core/FolderWalk.h"
#include "core/Format.h"
#include "core/SafeFS.h"
#include "platform/Clipboard.h"
#include "platform/Home.h"
#include "platform/PersonalFolders.h"

#include <QFile>
#include <QLocale>
#include <QPointer>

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

using FileTrashPolicy::FolderVerdict;

// What the workers of one scan share.
struct Scan {
    Scan(const FileTrashPolicy::Rules& rules, int limit, const ScanCancellation& cancellation,
         const LargeFileScanner::Progress& progress, const Clock& clock)
        : rules(rules), cancellation(cancellation), progress(progress),
          throttle(clock, progressIntervalMs), ranking(limit) {}

    const FileTrashPolicy::Rules& rules;
    const ScanCancellation& cancellation;
    const LargeFileScanner::Progress& progress;
    const uid_t user = ::getuid();
    Volume volume;

    // The stop flag as last read, so that a stop seen by one worker stops the others at once.
    std::atomic<bool> stop{false};
    std::atomic<qint64> examined{0}, skipped{0}, volumesSkipped{0};
    ProgressThrottle throttle;

    std::mutex lock; // guards the ranking
    LargeFileRanking ranking;
};

// The walk of the large-file finder. Each folder carries the Trash rules' verdict down from its
// parent, completed from its own names once they are read, so no folder is looked up by path or
// listed twice. Each task keeps its counts and hands them over now and then, so the workers
// rarely meet at a lock.
struct FinderVisitor {
    struct Job {
        QString path;
        FolderVerdict verdict; // from the names down to here; its own entries may be pending
        bool root = false;     // walked whatever the rules say of it
    };
    struct Folder {
        FolderVerdict verdict; // complete
    };
    struct Local {
        qint64 examined = 0, skipped = 0, volumesSkipped = 0;
        int steps = 0;  // entries counted, for handing the counts over now and then
        int checks = 0; // entries met, for reading the stop flag now and then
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

    bool listed(int fd, const Job& job, FolderNames& names, int failed, Folder& folder,
                Local& local) {
        folder.verdict =
            job.verdict.needsEntries()
                ? job.verdict.withEntries(FileTrashPolicy::holdsProject(fd, names, failed == 0))
                : job.verdict;
        // A folder the rules refuse is no step of the walk.
        if (!job.root && !folder.verdict.entered()) return false;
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
            FolderVerdict verdict = folder.verdict.child(scan.rules, *text);
            if (!verdict.entered()) return std::nullopt;
            seen = *found;
            return Job{job.path + QLatin1Char('/') + *text, verdict, false};
        }
        if (S_ISREG(found->mode)) {
            ++local.examined;
            if (found->owner == scan.user && (found->mode & executeBits) == 0)
                offer(job, folder, name, length, *found, local);
        }
        return std::nullopt;
    }

    // Only folders the rules let the walk enter get here.
    void unopened(const Job&, Local& local) { ++local.skipped; }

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

    void offer(const Job& job, const Folder& folder, const char* name, std::size_t length,
               const EntryInfo& found, Local& local) {
        const qint64 allocated = found.blocks * 512;
        const qint64 logical = found.size;
        if (logical <= 0) return;
        // The size test first: most files never come near the list.
        if (local.full && (allocated < local.lastAllocated ||
                           (allocated == local.lastAllocated && logical < local.lastLogical)))
            return;
        if (!folder.verdict.allowed()) return;
        const auto text = exactText(name, length);
        if (!text || folder.verdict.restriction(*text)) return;
        LargeFile file{job.path + QLatin1Char('/') + *text,
                       allocated,
                       logical,
                       found.volume.device,
                       found.inode,
                       std::nullopt};
        std::lock_guard guard(scan.lock);
        scan.ranking.offer(std::move(file));
        see(scan.ranking, local);
    }
};

// Code points of the composed form, so that both normal forms of a name sort alike.
QList<uint> sortKey(QStringView path) {
    return path.toString().normalized(QString::NormalizationForm_C).toUcs4();
}
} // namespace

bool largeFileBefore(const LargeFile& a, const LargeFile& b) {
    if (a.allocated != b.allocated) return a.allocated > b.allocated;
    if (a.logical != b.logical) return a.logical > b.logical;
    if (a.path == b.path) return false;
    // Only what follows the common part needs composing, from an ASCII character on: nothing
    // composes with one or is reordered across it. Deep paths share long folders.
    const qsizetype shorter = std::min(a.path.size(), b.path.size());
    qsizetype from = 0;
    // Whole blocks first: memcmp is far quicker than a loop over characters.
    constexpr qsizetype block = 64;
    while (from + block <= shorter &&
           std::memcmp(a.path.constData() + from, b.path.constData() + from,
                       block * sizeof(QChar)) == 0)
        from += block;
    while (from < shorter && a.path.at(from) == b.path.at(from))
        ++from;
    const auto ascii = [](QChar c) { return c.unicode() < 0x80; };
    if (from == shorter || !ascii(a.path.at(from)) || !ascii(b.path.at(from))) {
        if (from > 0) --from;
        while (from > 0 && !ascii(a.path.at(from)))
            --from;
    }
    return sortKey(QStringView(a.path).sliced(from)) < sortKey(QStringView(b.path).sliced(from));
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
LargeScanResult scan(const QString& root, int limit, const FileTrashPolicy::Rules& rules,
                     const ScanCancellation& cancellation, const Progress& progress,
                     const Clock& clock, WorkerPool* pool) {
    LargeScanResult result;
    result.rules = rules;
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
    Scan shared(rules, limit, cancellation, progress, clock);
    shared.volume = self->volume;
    if (!cancellation.isCancelled()) {
        // The root's own descriptor stays here; the walk reads a second one.
        SafeFS::Descriptor listing(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (listing.get() < 0) {
            ++shared.skipped;
        } else {
            FinderVisitor visitor{shared};
            SafeFS::FolderWalk<FinderVisitor> walk(visitor, pool);
            walk.add(std::move(listing),
                     FinderVisitor::Job{root, FileTrashPolicy::verdictOf(root, rules), true});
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

LargeScanResult scan(const QString& root, int limit, const QString& personalHome,
                     const ScanCancellation& cancellation, const Progress& progress,
                     const Clock& clock, WorkerPool* pool) {
    return scan(root, limit, FileTrashPolicy::Rules::forHome(personalHome), cancellation, progress,
                clock, pool);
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
    : QObject(parent), services_(std::move(services)), status_(initialStatus),
      personalFolders_(Platform::defaultPersonalFolders()) {
    if (services_.home.isEmpty()) services_.home = Platform::homePath();
    if (!services_.clock) services_.clock = &SystemClock::shared();
    if (!services_.main) ownMain_ = std::make_shared<ObjectExecutor>(this);
    if (!services_.background) ownBackground_ = std::make_unique<BackgroundExecutor>();
}

void LargeFilesModel::readPersonalFolders() {
    // Once; a scan reads them afresh anyway.
    if (foldersRead_ || busy_ || scanned_) return;
    foldersRead_ = true;
    const QPointer<LargeFilesModel> self(this);
    backgroundExecutor().post([main = mainExecutor(), self, home = services_.home] {
        FileTrashPolicy::Rules rules = FileTrashPolicy::Rules::forHome(home);
        main->post([self, rules = std::move(rules)]() mutable {
            if (self && !self->busy_ && !self->scanned_) self->setRules(std::move(rules));
        });
    });
}

LargeFilesModel::~LargeFilesModel() {
    if (cancellation_) cancellation_->cancel();
}

// Jobs may outlive the model: they keep the executor alive and check the model is still there
// before publishing.
std::shared_ptr<Executor> LargeFilesModel::mainExecutor() const {
    return ownMain_ ? ownMain_ : std::shared_ptr<Executor>(std::shared_ptr<void>(), services_.main);
}

Executor& LargeFilesModel::backgroundExecutor() const {
    return services_.background ? *services_.background : *ownBackground_;
}

void LargeFilesModel::clearTrashError() {
    if (!trashError_) return;
    trashError_.reset();
    emit trashErrorChanged();
}

void LargeFilesModel::scan() {
    if (busy_ || moving_) return;
    const auto cancellation = std::make_shared<ScanCancellation>();
    cancellation_ = cancellation;
    setFiles({});
    setBusy(true);
    setScanned(false);
    setTrashedBytes(0);
    setStatus(QStringLiteral("Scanning…"));

    const QPointer<LargeFilesModel> self(this);
    backgroundExecutor().post([main = mainExecutor(), self, home = services_.home,
                               clock = services_.clock, pool = services_.pool, cancellation] {
        const auto progress = [&](qint64 examined, qint64 skipped, const QList<LargeFile>& files) {
            main->post([self, examined, skipped, files] {
                if (!self) return;
                const QLocale locale;
                self->setFiles(files);
                self->setStatus(locale.toString(examined) + QStringLiteral(" files checked • ") +
                                locale.toString(skipped) + QStringLiteral(" inaccessible"));
            });
        };
        // The user's folders are read afresh for every scan; the screen names the same ones.
        LargeScanResult result =
            LargeFileScanner::scan(home, limit, FileTrashPolicy::Rules::forHome(home),
                                   *cancellation, progress, *clock, pool);
        main->post([self, result = std::move(result)] {
            if (self) self->finish(result);
        });
    });
}

void LargeFilesModel::finish(const LargeScanResult& result) {
    setRules(result.rules);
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
    if (busy_ || moving_) return;
    setMoving(true);
    const QPointer<LargeFilesModel> self(this);
    backgroundExecutor().post([main = mainExecutor(), self, file = listed, rules = rules_] {
        Result<QString> result =
            FileTrashPolicy::trash({file.path, file.device, file.inode}, rules);
        main->post([self, file, result = std::move(result)] {
            if (self) self->moved(file, result);
        });
    });
}

void LargeFilesModel::moved(const LargeFile& file, const Result<QString>& result) {
    setMoving(false);
    if (!result) {
        // The rules now protect it: its row says so from here on, as a fresh scan would.
        if (result.error().domain == ErrorDomain::trash &&
            result.error().code == FileTrashPolicy::protectedCode) {
            QList<LargeFile> marked = files_;
            for (LargeFile& row : marked)
                if (row.path == file.path) row.restriction = result.error().description;
            setFiles(std::move(marked));
        }
        trashError_ = result.error().description;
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

void LargeFilesModel::setMoving(bool moving) {
    if (moving == moving_) return;
    moving_ = moving;
    emit movingChanged();
}

void LargeFilesModel::setRules(FileTrashPolicy::Rules rules) {
    rules_ = std::move(rules);
    if (rules_.personalFolders == personalFolders_) return;
    personalFolders_ = rules_.personalFolders;
    emit personalFoldersChanged();
}

void LargeFilesModel::setTrashedBytes(qint64 bytes) {
    if (bytes == trashedBytes_) return;
    trashedBytes_ = bytes;
    emit trashedBytesChanged();
}
