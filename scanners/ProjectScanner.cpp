#include "scanners/ProjectScanner.h"

#include "core/SafeFS.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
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
using SafeFS::entryOf;
using Entry = SafeFS::EntryInfo;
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

class Walk {
public:
    Walk(const QString& home, const ScanCancellation& cancellation,
         const ProjectScanner::Progress& progress, const Clock& clock, ProjectScanResult& result)
        : home_(home), cancellation_(cancellation), progress_(progress), clock_(clock),
          result_(result) {}

    void folder(int fd, const QString& path, const Volume& volume, int depth) {
        if (depth > maximumDepth) return;
        if (cancellation_.isCancelled()) return;
        const auto listed = SafeFS::names(fd);
        if (!listed) return;
        ++result_.foldersVisited;
        tick();

        const QSet<QByteArray> present(listed->begin(), listed->end());
        QList<Name> names;
        names.reserve(listed->size());
        for (const QByteArray& raw : *listed)
            names.append(makeName(raw));
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
            return a.raw < b.raw;
        });

        for (const Name& name : names) {
            if (cancellation_.isCancelled()) return;
            const auto entry = entryAt(fd, name.raw.constData());
            if (!entry || !S_ISDIR(entry->mode) || !(entry->volume == volume)) continue;
            if (!name.exact) continue;
            const QString child = path + QLatin1Char('/') + name.text;
            const QList<JunkKind> kinds = JunkKind::match(name.text);

            if (const auto kind = confirmed(fd, kinds, present)) {
                record(fd, *listed, name.raw, child, *kind);
                continue; // a confirmed folder is never entered
            }
            if (name.text.startsWith(QLatin1Char('.')) || skippedNames().contains(name.text) ||
                name.text.endsWith(QLatin1String(".app")) ||
                name.text.endsWith(QLatin1String(".photoslibrary")) || !kinds.isEmpty())
                continue;

            const int sub = ::openat(fd, name.raw.constData(), folderFlags);
            if (sub < 0) continue;
            // Whatever was opened must be the folder just examined, on the same volume.
            const auto opened = entryOf(sub);
            if (opened && opened->inode == entry->inode && opened->volume == volume)
                folder(sub, child, volume, depth + 1);
            ::close(sub);
        }
    }

    void tick() {
        const QDateTime now = clock_.now();
        if (lastReport_.isValid() && lastReport_.msecsTo(now) < progressIntervalMs) return;
        lastReport_ = now;
        if (progress_) progress_(result_.foldersVisited, result_.items);
    }

private:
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
                const QString& path, const JunkKind& kind) {
        if (seen_.contains(path)) return;
        seen_.insert(path);
        qint64 bytes = 0;
        if (const auto relative = SafeFS::relativeToHome(path, home_))
            bytes = SafeFS::measure(home_, *relative).bytes;
        if (bytes <= 0) return;
        result_.items.append(ProjectJunk{path, kind, bytes, lastActivity(parent, siblings, own)});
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

    const QString& home_;
    const ScanCancellation& cancellation_;
    const ProjectScanner::Progress& progress_;
    const Clock& clock_;
    ProjectScanResult& result_;
    QSet<QString> seen_;
    QDateTime lastReport_;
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
                       const Clock& clock) {
    ProjectScanResult result;
    Walk walk(home, cancellation, progress, clock, result);
    for (const QString& root : roots) {
        if (cancellation.isCancelled()) break;
        // Only folders strictly below home; home itself and anything outside are not scanned.
        const auto relative = SafeFS::relativeToHome(root, home);
        if (!relative) continue;
        const auto opened = SafeFS::openDirectory(home, *relative);
        if (!opened) continue;
        if (const auto self = entryOf(*opened)) walk.folder(*opened, root, self->volume, 0);
        ::close(*opened);
    }
    result.cancelled = cancellation.isCancelled();
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const ProjectJunk& a, const ProjectJunk& b) { return a.bytes > b.bytes; });
    return result;
}
} // namespace ProjectScanner
