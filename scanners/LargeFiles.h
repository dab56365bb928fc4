#pragma once

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/ScanCancellation.h"
#include "base/WorkerPool.h"
#include "core/FileTrashPolicy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// One large personal file. Its identity is the path.
struct LargeFile {
    QString path;         // the scan root, then "/" and each name down to the file
    qint64 allocated = 0; // bytes on disk: blocks × 512
    qint64 logical = 0;   // the file's size; above 0 for every kept file
    // The file as the scan met it: the move to the Trash moves nothing else.
    quint64 device = 0;
    quint64 inode = 0;
    // Why the Trash rules keep it from the Trash, as a refused move found (the scan lists only
    // files they allow); nothing while they allow it. Kept with the row, so no list change reads
    // the disk again.
    std::optional<QString> restriction;

    bool operator==(const LargeFile&) const = default;
};

// The order of every list of large files: more allocated bytes first, then the larger size,
// then the smaller path by code point of its composed form.
bool largeFileBefore(const LargeFile& a, const LargeFile& b);

// The first `limit` files offered so far in large-file order. That order is total, so the list
// kept does not depend on the order in which files are offered.
class LargeFileRanking {
public:
    explicit LargeFileRanking(int limit) : limit_(limit) {}
    bool full() const;
    // Whether a file of these sizes could enter now (a tie in both sizes enters with a smaller
    // path); the cheap test before any other check.
    bool wouldEnter(qint64 allocated, qint64 logical) const;
    // Inserts the file when it comes before the last one of a full list, which then drops out.
    void offer(LargeFile file);
    const QList<LargeFile>& files() const { return files_; }

private:
    int limit_;
    QList<LargeFile> files_;
};

struct LargeScanResult {
    QList<LargeFile> files;    // at most the limit, in large-file order
    qint64 examined = 0;       // regular files met on the root's volume, kept or not
    qint64 skipped = 0;        // entries and folders that could not be read
    qint64 volumesSkipped = 0; // entries on another volume; never shown
    bool cancelled = false;
    std::optional<QString> error; // only when the root itself cannot be opened or examined
    FileTrashPolicy::Rules rules; // what the walk followed
};

namespace LargeFileScanner {
// Receives the examined and skipped counts and the files kept so far.
using Progress =
    std::function<void(qint64 examined, qint64 skipped, const QList<LargeFile>& files)>;

// Walks `root` for the `limit` largest files that the Trash rules allow, entering only folders
// they allow or that lead to a personal folder, with the workers of `pool` (none: on this thread
// alone). Each folder's verdict is kept as the walk descends, so a file costs the same at any
// depth. Blocks; calls `progress` from one thread at a time, at most every 0.5 s.
LargeScanResult scan(const QString& root, int limit, const FileTrashPolicy::Rules& rules,
                     const ScanCancellation& cancellation, const Progress& progress,
                     const Clock& clock = SystemClock::shared(),
                     WorkerPool* pool = &WorkerPool::shared());
// The same with the rules of the user's folder settings in `personalHome`.
LargeScanResult scan(const QString& root, int limit, const QString& personalHome,
                     const ScanCancellation& cancellation, const Progress& progress,
                     const Clock& clock = SystemClock::shared(),
                     WorkerPool* pool = &WorkerPool::shared());
} // namespace LargeFileScanner

// The tab-separated list that Copy List puts on the clipboard: a header line, then rank,
// allocated bytes, size and path per file, lines joined by line feeds.
QString largeFileList(const QList<LargeFile>& files);

// The list of the Large Files screen: scans the home folder in the background, moves a chosen
// file to the Trash in the background and copies the list. Published fields change on the main
// thread only, and nothing on the main thread reads the disk.
class LargeFilesModel final : public QObject {
    Q_OBJECT
public:
    // What the model works on; each empty member takes the system's own.
    struct Services {
        QString home; // default: the user's home folder
        // Called on the main thread after a file went to the Trash, so whoever shows the
        // Trash's size measures it again.
        std::function<void()> trashChanged;
        const Clock* clock = nullptr;
        Executor* background = nullptr; // runs the walk and the moves; default: the worker pool
        Executor* main = nullptr;       // where results are published; default: the model's thread
        // The workers the walk shares out; none: the walk's own thread alone.
        WorkerPool* pool = &WorkerPool::shared();
    };

    static const QString initialStatus;
    static constexpr int limit = 100;

    explicit LargeFilesModel(QObject* parent = nullptr);
    explicit LargeFilesModel(Services services, QObject* parent = nullptr);
    ~LargeFilesModel() override; // stops a running walk

    const QList<LargeFile>& files() const { return files_; }
    bool busy() const { return busy_; }
    const QString& status() const { return status_; }
    bool scanned() const { return scanned_; }
    const std::optional<QString>& trashError() const { return trashError_; }
    void clearTrashError();
    qint64 trashedBytes() const { return trashedBytes_; }
    // A move to the Trash is on its way; no other move or scan starts meanwhile.
    bool moving() const { return moving_; }
    // The home-relative personal folders the scan looks in, from the user's folder settings
    // (their default names until those have been read).
    const QStringList& personalFolders() const { return personalFolders_; }
    // Reads them in the background, for a screen that names them before any scan.
    void readPersonalFolders();
    // The stop flag of the latest scan, for the Stop button; null before the first scan.
    ScanCancellationPtr cancellation() const { return cancellation_; }

    // Starts a scan of the home folder unless one runs; returns at once.
    void scan();
    // Moves a listed file to the Trash in the background, then drops its row or publishes why it
    // could not. Nothing while scanning or moving.
    void trash(const LargeFile& file);
    // Puts the list on the clipboard.
    void copyList() const;

signals:
    void filesChanged();
    void busyChanged();
    void statusChanged();
    void scannedChanged();
    void trashErrorChanged();
    void trashedBytesChanged();
    void movingChanged();
    void personalFoldersChanged();

private:
    void setFiles(QList<LargeFile> files);
    void setBusy(bool busy);
    void setStatus(const QString& status);
    void setScanned(bool scanned);
    void setTrashedBytes(qint64 bytes);
    void setMoving(bool moving);
    void setRules(FileTrashPolicy::Rules rules);
    void finish(const LargeScanResult& result);
    void moved(const LargeFile& file, const Result<QString>& result);
    std::shared_ptr<Executor> mainExecutor() const;
    Executor& backgroundExecutor() const;

    Services services_;
    QList<LargeFile> files_;
    bool busy_ = false;
    QString status_;
    bool scanned_ = false;
    std::optional<QString> trashError_;
    qint64 trashedBytes_ = 0;
    bool moving_ = false;
    bool foldersRead_ = false;
    FileTrashPolicy::Rules rules_; // of the latest scan; the moves follow them too
    QStringList personalFolders_;
    ScanCancellationPtr cancellation_;
    std::shared_ptr<Executor> ownMain_; // shared with running walks, which may outlive the model
    std::unique_ptr<Executor> ownBackground_;
};
