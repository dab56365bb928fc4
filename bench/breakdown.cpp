// Runs the folder-size breakdown on the folder given as home and prints its figures; the number
// of keys is the last line.
#include "FolderArgument.h"
#include "monitors/SpaceBreakdown.h"
#include "platform/Descriptors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    // As the application's entry does: deep trees and busy disks need many descriptors.
    Platform::raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    const auto folder = folderArgument(argc, argv, "HOME");
    if (!folder) return 2;
    const QString home = *folder;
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
