// Runs the folder-size breakdown on the folder given as home and prints its figures; the number
// of keys is the last line.
#include "monitors/SpaceBreakdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 2;
    }
    // The walk refuses a home that is a symbolic link, so resolve the one given.
    const QFileInfo dir(QString::fromLocal8Bit(argv[1]));
    const QString home = dir.canonicalFilePath();
    if (home.isEmpty() || !dir.isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", argv[1]);
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const QMap<QString, qint64> sizes = SpaceBreakdown::measure(home, true);
    const double seconds = timer.elapsed() / 1000.0;
    qint64 total = 0;
    for (qint64 bytes : sizes)
        total += bytes;
    std::printf("seconds: %.3f\n", seconds);
    std::printf("bytes: %lld\n", static_cast<long long>(total));
    std::printf("%lld\n", static_cast<long long>(sizes.size()));
    return 0;
}
