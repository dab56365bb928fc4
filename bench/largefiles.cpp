// Runs the large-file finder on DIR as the personal home, as the Large Files screen does on the
// real one. Prints the time taken and the counts, then the number of files examined alone on the
// last line. Only the personal folders are walked, so a generated tree belongs below
// DIR/Documents (bench/make-tree DIR/Documents FILES, or a hard-linked copy of another tree).
#include "scanners/LargeFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QFileInfo dir(QString::fromLocal8Bit(argv[1]));
    const QString home = dir.canonicalFilePath();
    if (home.isEmpty() || !dir.isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", argv[1]);
        return 2;
    }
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
