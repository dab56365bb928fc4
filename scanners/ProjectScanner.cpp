#include "scanners/ProjectScanner.h"

#include "base/ProgressThrottle.h"
#include "core/FolderWalk.h"
#include "core/SafeFS.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Roots are depth 0, so folders down to ten levels below a root are examined.
constexpr int maximumDepth = 9;
constexpr qint64 progressIntervalMs = 400;

const QSet<QString>& skippedNames() {
    static const QSet<QString> names{QStringLiteral("Library"),  QStringLiteral("Applications"),
                                     QStringLiteral(".git"),     QStringLiteral(".Trash"),
                                     QStringLiteral("Pictures"), QStringLiteral("Music"),
                                     QStringLiteral("Movies")};
    return names;
}

const QSet<QByteArray>& junkFolderNames() {
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> set;
        for (const JunkKind& kind : JunkKind::all())
            set.insert(QFile::encodeName(kind.folderName));
        return set;
    }();
    return names;
}

using SafeFS::entryAt;
using SafeFS::EntryInfo;
using SafeFS::entryOf;
using SafeFS::FolderNames;
using Volume = SafeFS::Volume;

// A raw name and its text. Findings are later reopened by their text path, so a name that does
// not survive the trip to text and back would name some other entry.
struct Name {
    QByteArray raw;
    QString text;
    QByteArray sortKey; // UTF-8 of the composed form: byte order is scalar order
    bool exact = true;
};

Name makeName(const QByteArray& raw) {
    Name name{raw, QFile::decodeName(raw), {}, true};
    const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        name.sortKey = raw;
    } else {
        name.exact = QFile::encodeName(name.text) == raw;
        name.sortKey = name.text.normalized(QString::NormalizationForm_C).toUtf8();
    }
    return name;
}

// Where a finding was met in a walk of one root after another, depth first, entries in
// ascending name order: the root's position, then each folder's position among its parent's
// sorted names. Ordering by it gives the order in which a walk on one thread finds things.
using FoundAt = QList<qsizetype>;

struct Finding {
    ProjectJunk junk;
    FoundAt at;
};

// What the workers of one scan share.
struct Scan {
    Scan(const QString& home, const ScanCancellation& cancellation,
         const ProjectScanner::Progress& progress, const Clock& clock, WorkerPool* pool)
        : home(home), cancellation(cancellation), progress(progress),
          throttle(clock, progressIntervalMs), pool(pool) {}

    const QString& home;
    const ScanCancellation& cancellation;
    const ProjectScanner::Progress& progress;
    ProgressThrottle throttle;
    WorkerPool* pool;

    // The stop flag as last read, so that a stop seen by one worker stops the others at once.
    std::atomic<bool> stop{false};
    std::atomic<qint64> foldersVisited{0};

    std::mutex lock;          // guards the three below
    QList<ProjectJunk> found; // in the order found, for progress
    QList<Finding> findings;
    QHash<QString, FoundAt> seen; // every confirmed path, where it was first met
};

struct ScannerVisitor {
    struct Job {
        QString path;
        Volume volume; // the root's
        int depth = 0;
        FoundAt at;
    };
    struct Folder {
        QSet<QByteArray> present; // for marker look-ups
        QList<QByteArray> listed; // in listing order, for the project's last activity
        QList<Name> names;        // in the order visited
    };
    struct Local {
        int checks = 0; // entries met, for reading the stop flag now and then
    };

    static constexpr int entriesPerCheck = 16;

    Scan& scan;

    Local begin(const Job&) { return {}; }

    bool listed(int, const Job& job, FolderNames& names, int failed, Folder& folder, Local&) {
        if (job.depth > maximumDepth || stopNow() || failed != 0) return false;
        ++scan.foldersVisited;
        tick();
        folder.listed.reserve(names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            folder.listed.append(QByteArray(names.at(i), names.length(i)));
        folder.present = QSet<QByteArray>(folder.listed.begin(), folder.listed.end());
        std::vector<qsizetype> order(static_cast<std::size_t>(names.size()));
        QList<Name> made;
        made.reserve(names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            order[static_cast<std::size_t>(i)] = i;
            made.append(makeName(folder.listed[i]));
        }
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            if (made[a].sortKey != made[b].sortKey) return made[a].sortKey < made[b].sortKey;
            return made[a].raw < made[b].raw;
        });
        names.reorder(order);
        folder.names.reserve(names.size());
        for (const qsizetype i : order)
            folder.names.append(made[i]);
        return true;
    }

    std::optional<Job> entry(int fd, const Job& job, Folder& folder, const char*, qsizetype index,
                             EntryInfo& seen, Local&) {
        const Name& name = folder.names[index];
        const auto found = entryAt(fd, name.raw.constData());
        if (!found || !S_ISDIR(found->mode) || !(found->volume == job.volume)) return std::nullopt;
        if (!name.exact) return std::nullopt;
        const QString child = job.path + QLatin1Char('/') + name.text;
        const QList<JunkKind> kinds = JunkKind::match(name.text);
        FoundAt at = job.at;
        at.append(index);
        if (const auto kind = confirmed(fd, kinds, folder.present)) {
            record(fd, folder.listed, name.raw, child, *kind, std::move(at));
            return std::nullopt; // a confirmed folder is never entered
        }
        if (name.text.startsWith(QLatin1Char('.')) || skippedNames().contains(name.text) ||
            name.text.endsWith(QLatin1String(".app")) ||
            name.text.endsWith(QLatin1String(".photoslibrary")) || !kinds.isEmpty())
            return std::nullopt;
        // Below the deepest level walked, a folder is not even opened.
        if (job.depth + 1 > maximumDepth) return std::nullopt;
        seen = *found;
        return Job{child, job.volume, job.depth + 1, std::move(at)};
    }

    void unopened(const Job&, Local&) {}
    void done(const Job&, Folder&, int, Local&) {}
    // The flag itself is read at every folder and every few entries; its copy at every entry.
    bool stopped(Local& local) {
        if (scan.stop.load(std::memory_order_relaxed)) return true;
        return ++local.checks % entriesPerCheck == 0 && stopNow();
    }
    void end(Local&&) {}

private:
    bool stopNow() {
        if (scan.stop.load(std::memory_order_relaxed)) return true;
        if (scan.cancellation.isCancelled()) scan.stop = true;
        return scan.stop.load(std::memory_order_relaxed);
    }

    void tick() {
        const bool reported = scan.throttle.tick([&] {
            if (!scan.progress) return;
            QList<ProjectJunk> found;
            {
                std::lock_guard guard(scan.lock);
                found = scan.found;
            }
            scan.progress(scan.foldersVisited.load(), found);
        });
        // The receiver of the progress may be the one who stops the scan.
        if (reported) stopNow();
    }

    // The first kind whose marker lies beside the folder as a regular file.
    static std::optional<JunkKind> confirmed(int fd, const QList<JunkKind>& kinds,
                                             const QSet<QByteArray>& present) {
        for (const JunkKind& kind : kinds) {
            for (const QString& marker : kind.markers) {
                const QByteArray raw = QFile::encodeName(marker);
                if (!present.contains(raw)) continue;
                const auto entry = entryAt(fd, raw.constData());
                if (entry && S_ISREG(entry->mode)) return kind;
            }
        }
        return std::nullopt;
    }

    void record(int parent, const QList<QByteArray>& siblings, const QByteArray& own,
                const QString& path, const JunkKind& kind, FoundAt at) {
        {
            // Reached through two roots, a folder is listed once, where it is met first.
            std::lock_guard guard(scan.lock);
            const auto earlier = scan.seen.find(path);
            if (earlier != scan.seen.end()) {
                if (at < *earlier) *earlier = at;
                return;
            }
            scan.seen.insert(path, at);
        }
        qint64 bytes = 0;
        if (const auto relative = SafeFS::relativeToHome(path, scan.home))
            bytes = scan.pool ? SafeFS::measureParallel(scan.home, *relative, *scan.pool).bytes
                              : SafeFS::measure(scan.home, *relative).bytes;
        if (bytes <= 0) return;
        ProjectJunk junk{path, kind, bytes, lastActivity(parent, siblings, own)};
        std::lock_guard guard(scan.lock);
        scan.found.append(junk);
        scan.findings.append(Finding{std::move(junk), std::move(at)});
    }

    // The project's own files tell when it was last worked on; build output beside them does
    // not, since a build rewrites it.
    static std::optional<QDateTime> lastActivity(int parent, const QList<QByteArray>& siblings,
                                                 const QByteArray& own) {
        qint64 newest = 0;
        for (const QByteArray& name : siblings) {
            if (name == own || junkFolderNames().contains(name)) continue;
            if (const auto entry = entryAt(parent, name.constData()))
                newest = std::max(newest, entry->modified);
        }
        if (newest <= 0) return std::nullopt;
        return QDateTime::fromSecsSinceEpoch(newest, Qt::UTC);
    }
};
} // namespace

size_t qHash(const ProjectJunk& junk, size_t seed) {
    const qint64 activity = junk.lastActivity ? junk.lastActivity->toSecsSinceEpoch() : -1;
    return qHashMulti(seed, junk.path, junk.kind, junk.bytes, junk.lastActivity.has_value(),
                      activity);
}

namespace ProjectScanner {
const QStringList& defaultRootNames() {
    static const QStringList names{QStringLiteral("Documents"), QStringLiteral("Developer"),
                                   QStringLiteral("Projects"),  QStringLiteral("Code"),
                                   QStringLiteral("code"),      QStringLiteral("src"),
                                   QStringLiteral("Sites"),     QStringLiteral("GitHub"),
                                   QStringLiteral("repos"),     QStringLiteral("Desktop")};
    return names;
}

QStringList defaultRoots(const QString& home) {
    QStringList roots;
    for (const QString& name : defaultRootNames()) {
        const QString path = home + QLatin1Char('/') + name;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            roots.append(path);
    }
    return roots;
}

ProjectScanResult scan(const QStringList& roots, const QString& home,
                       const ScanCancellation& cancellation, const Progress& progress,
                       const Clock& clock, WorkerPool* pool) {
    Scan shared(home, cancellation, progress, clock, pool);
    {
        ScannerVisitor visitor{shared};
        SafeFS::FolderWalk<ScannerVisitor> walk(visitor, pool);
        for (qsizetype i = 0; i < roots.size(); ++i) {
            const QString& root = roots[i];
            if (cancellation.isCancelled()) break;
            // Only folders strictly below home; home itself and anything outside are not
            // scanned.
            const auto relative = SafeFS::relativeToHome(root, home);
            if (!relative) continue;
            const auto opened = SafeFS::openDirectory(home, *relative);
            if (!opened) continue;
            SafeFS::Descriptor fd(*opened);
            if (const auto self = entryOf(fd.get()))
                walk.add(std::move(fd), ScannerVisitor::Job{root, self->volume, 0, {i}});
        }
        walk.wait();
    }
    ProjectScanResult result;
    result.foldersVisited = shared.foldersVisited;
    result.cancelled = cancellation.isCancelled();
    // Largest first; equal sizes in the order a walk on one thread would have found them.
    QList<Finding>& findings = shared.findings;
    for (Finding& finding : findings)
        finding.at = shared.seen.value(finding.junk.path, finding.at);
    std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.junk.bytes != b.junk.bytes) return a.junk.bytes > b.junk.bytes;
        return a.at < b.at;
    });
    result.items.reserve(findings.size());
    for (Finding& finding : findings)
        result.items.append(std::move(finding.junk));
    return result;
}
} // namespace ProjectScanner
