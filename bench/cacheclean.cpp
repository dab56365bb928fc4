// Cleans one catalog cache folder of COUNT top-level entries (2,000 unless given) with the real
// process check, as a user's cleanup does. The scratch home is made inside DIR and removed
// afterwards; nothing else in DIR is touched. Prints the time taken, then the bytes freed alone
// on the last line.
#include "cleanup/CleanupEngine.h"
#include "core/Catalog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
        return 2;
    }
    const QFileInfo dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", argv[1]);
        return 2;
    }
    const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 2000;
    if (count < 1) {
        std::fprintf(stderr, "not a count: %s\n", argv[2]);
        return 2;
    }
    const Target* npm = nullptr;
    for (const Target& target : Catalog::targets())
        if (target.id == QLatin1String("npm")) npm = &target;
    if (!npm) return 1;

    // The walkers refuse a home reached through a symbolic link.
    QTemporaryDir scratch(dir.canonicalFilePath() + QStringLiteral("/cacheclean-XXXXXX"));
    if (!scratch.isValid()) return 1;
    const QString home = scratch.path();
    const QString folder = home + QLatin1Char('/') + npm->path;
    if (!QDir().mkpath(folder)) return 1;
    for (long i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/entry-%1").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write("cached", 6) != 6) return 1;
    }

    QElapsedTimer timer;
    timer.start();
    const CleanupItem item = CleanupEngine().run(CleanAction::cache(*npm), home);
    std::printf("entries: %ld\nseconds: %.3f\n", count, timer.elapsed() / 1000.0);
    for (const QString& note : item.notes)
        std::printf("note: %s\n", note.toUtf8().constData());
    std::printf("%lld\n", static_cast<long long>(item.bytes));
    return item.outcome == CleanupItem::Outcome::cleaned ? 0 : 1;
}
