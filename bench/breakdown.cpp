// Runs the folder-size breakdown on the folder given as home and prints its figures; the number
// of keys is the last line.
#include "monitors/SpaceBreakdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[1]);
    QElapsedTimer timer;
    timer.start();
    const QMap<QString, qint64> sizes = SpaceBreakdown::measure(home, true);
    const double seconds = timer.nsecsElapsed() / 1e9;
    qint64 total = 0;
    for (qint64 bytes : sizes)
        total += bytes;
    std::printf("seconds %.3f\n", seconds);
    std::printf("bytes %lld\n", static_cast<long long>(total));
    std::printf("%lld\n", static_cast<long long>(sizes.size()));
    return 0;
}
