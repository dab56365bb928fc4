// Runs the large-file finder on DIR as the personal home, as the Large Files screen does on the
// real one. Prints the time taken and the counts, then the number of files examined alone on the
// last line. Only the personal folders are walked, so a generated tree belongs below
// DIR/Documents (bench/make-tree DIR/Documents FILES, or a hard-linked copy of another tree).
#include "scanners/LargeFiles.h"
#include "FolderArgument.h"
#include "platform/Descriptors.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    // As the application's entry does: deep trees and busy disks need many descriptors.
    Platform::raiseDescriptorLimit();
    const auto folder = folderArgument(argc, argv, "DIR");
    if (!folder) return 2;
    const QString home = *folder;
    ScanCancellation cancellation;
    qint64 reports = 0;
    QElapsedTimer timer;
    timer.start();
    const LargeScanResult result =
        LargeFileScanner::scan(home, LargeFilesModel::limit, home, cancellation,
                               [&](qint64, qint64, const QList<LargeFile>&) { ++reports; });
    std::printf("seconds: %.3f\n", timer.elapsed() / 1000.0);
    if (result.error) std::printf("error: %s\n", result.error->toUtf8().constData());
    std::printf("kept: %lld\n", static_cast<long long>(result.files.size()));
    if (!result.files.isEmpty())
        std::printf("largest: %lld %s\n", static_cast<long long>(result.files.first().allocated),
                    result.files.first().path.toUtf8().constData());
    std::printf("inaccessible: %lld\n", static_cast<long long>(result.skipped));
    std::printf("other volumes: %lld\n", static_cast<long long>(result.volumesSkipped));
    std::printf("progress reports: %lld\n", static_cast<long long>(reports));
    std::printf("%lld\n", static_cast<long long>(result.examined));
    return 0;
}
