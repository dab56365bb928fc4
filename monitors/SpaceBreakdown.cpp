#include "monitors/SpaceBreakdown.h"

#include "core/Catalog.h"
#include "core/SafeFS.h"
#include "platform/Trash.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SpaceBreakdown {
namespace {
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
const QString filesKey = QStringLiteral("(files)");

class Walk {
public:
    Walk(const QString& home, bool fullAccess, WorkerPool& pool)
        : home_(home), fullAccess_(fullAccess), pool_(pool) {}

    QMap<QString, qint64> run() {
        visit(QString());
        return std::move(sizes_);
    }

private:
    int open(const QString& relative) const {
        if (relative.isEmpty()) return ::open(QFile::encodeName(home_).constData(), folderFlags);
        auto opened = SafeFS::openDirectory(home_, relative);
        return opened ? *opened : -1;
    }

    // Walks one open folder; the descriptor stays open until its entries are done, so the walk
    // holds at most one per level (home, .local and .local/share).
    void visit(const QString& relative) {
        const int fd = open(relative);
        if (fd < 0) return;
        const auto self = SafeFS::entryOf(fd);
        QList<QByteArray> names = SafeFS::names(fd).value_or(QList<QByteArray>());
        std::sort(names.begin(), names.end());

        qint64 loose = 0;
        for (const QByteArray& raw : names) {
            const auto status = SafeFS::entryAt(fd, raw.constData());
            if (!status) continue;
            const QString name = QString::fromUtf8(raw);
            // Subfolders are reopened from home by text; a name that does not survive the trip
            // to text and back could reach a different folder.
            const bool exactName = name.toUtf8() == raw;
            const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
            if (!fullAccess_ && DiskAccess::needsFullDiskAccess(path)) continue;

            if (S_ISDIR(status->mode)) {
                // The Trash is measured on its own.
                if (relative.isEmpty() && raw == ".Trash") continue;
                if (path == Platform::trashFolderInHome) continue;
                if (!exactName) continue;
                // A mounted disk inside home is not part of the home volume's space.
                if (!self || !(status->volume == self->volume)) continue;
                if (walked().contains(path)) {
                    visit(path);
                    continue;
                }
                const Measurement measured = SafeFS::measureParallel(home_, path, pool_);
                if (measured.bytes >= folderThreshold) sizes_.insert(path, measured.bytes);
            } else if (S_ISREG(status->mode)) {
                loose += status->blocks * 512;
            }
        }
        ::close(fd);
        if (loose >= folderThreshold)
            sizes_.insert(relative.isEmpty() ? filesKey : relative + QLatin1Char('/') + filesKey,
                          loose);
    }

    QString home_;
    bool fullAccess_;
    WorkerPool& pool_;
    QMap<QString, qint64> sizes_;
};

bool growsMore(const Growth& a, const Growth& b) {
    if (a.change() != b.change()) return a.change() > b.change();
    return a.path < b.path;
}

bool shrinksMore(const Growth& a, const Growth& b) {
    if (a.change() != b.change()) return a.change() < b.change();
    return a.path < b.path;
}
} // namespace

const QSet<QString>& expanded() {
    // Where this system's applications keep what grows: caches, data (Steam, mail, games),
    // settings, Flatpak and Snap applications, documents and projects.
    static const QSet<QString> folders{
        QStringLiteral(".cache"),   QStringLiteral(".local"),    QStringLiteral(".local/share"),
        QStringLiteral(".config"),  QStringLiteral(".var/app"),  QStringLiteral("snap"),
        QStringLiteral("Documents"), QStringLiteral("Developer"),
    };
    return folders;
}

const QSet<QString>& walked() {
    // The expanded folders and the folders on the way to them (.var for .var/app).
    static const QSet<QString> folders = [] {
        QSet<QString> all;
        for (const QString& folder : expanded())
            for (qsizetype at = folder.indexOf(QLatin1Char('/')); at >= 0;
                 at = folder.indexOf(QLatin1Char('/'), at + 1))
                all.insert(folder.left(at));
        return all.unite(expanded());
    }();
    return folders;
}

QMap<QString, qint64> measure(const QString& home, bool fullAccess, WorkerPool& pool) {
    return Walk(home, fullAccess, pool).run();
}

GrowthReport compare(const SizeSnapshot& a, const SizeSnapshot& b, qint64 minimumChange) {
    const bool sameAccess = a.fullAccess.value_or(false) == b.fullAccess.value_or(false);
    // Without the same access one side may simply not have seen a folder; only shared keys
    // say anything about growth then.
    QStringList keys;
    for (auto it = a.sizes.cbegin(); it != a.sizes.cend(); ++it)
        if (sameAccess || b.sizes.contains(it.key())) keys.append(it.key());
    if (sameAccess)
        for (auto it = b.sizes.cbegin(); it != b.sizes.cend(); ++it)
            if (!a.sizes.contains(it.key())) keys.append(it.key());

    GrowthReport report{a, b, {}, {}};
    for (const QString& key : keys) {
        const Growth entry{key, a.sizes.value(key, 0), b.sizes.value(key, 0)};
        qint64 change = 0;
        // Sizes read back from a damaged file could be anything; such a pair has no change.
        if (__builtin_sub_overflow(entry.after, entry.before, &change)) continue;
        const __int128 magnitude = change < 0 ? -static_cast<__int128>(change) : change;
        if (magnitude < minimumChange) continue;
        if (change > 0)
            report.growth.append(entry);
        else if (change < 0)
            report.shrink.append(entry);
    }
    std::sort(report.growth.begin(), report.growth.end(), growsMore);
    std::sort(report.shrink.begin(), report.shrink.end(), shrinksMore);
    return report;
}
} // namespace SpaceBreakdown
