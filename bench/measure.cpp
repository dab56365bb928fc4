// Measures DIR with the parallel walker, as a cache scan does. Prints the time taken, then the
// allocated byte count alone on the last line.
#include "FolderArgument.h"
#include "core/SafeFS.h"
#include "platform/Descriptors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    // As the application's entry does: deep trees and busy disks need many descriptors.
    Platform::raiseDescriptorLimit();
    const auto folder = folderArgument(argc, argv, "DIR");
    if (!folder) return 2;
    const QString path = *folder;
    const QString home = QFileInfo(path).path();
    const QString relative = QFileInfo(path).fileName();
    QElapsedTimer timer;
    timer.start();
    const Measurement m = SafeFS::measureParallel(home, relative);
    std::printf("seconds: %.3f\n", timer.elapsed() / 1000.0);
    if (m.issue) std::printf("issue: %s\n", m.issue->toUtf8().constData());
    std::printf("%lld\n", static_cast<long long>(m.bytes));
    return 0;
}
