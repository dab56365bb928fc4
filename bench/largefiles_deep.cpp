// The large-file finder on one very deep tree: LEVELS folders one inside the other below
// Documents of a temporary home (default 3000), with a small document in each. Prints the time
// the whole scan takes (with the shared workers and on one thread), then, for stops asked at
// several depths, how long the scan takes to return after the stop (the stop latency). The walk
// uses the shared workers, as the screen's does. The last line is the largest stop latency in
// milliseconds.
#include "EveryReadingClock.h"
#include "Figures.h"
#include "core/FolderWalk.h"
#include "core/SafeFS.h"
#include "platform/Descriptors.h"
#include "scanners/LargeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
bool makeChain(const QString& top, int levels) {
    QDir().mkpath(top);
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const QByteArray data(4096, 'x');
    for (int level = 1; level <= levels; ++level) {
        if (::mkdirat(fd, "d", 0755) != 0) return false;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return false;
        fd = next;
        const int file = ::openat(fd, "f.pdf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, data.constData(), data.size()) != data.size()) return false;
        ::close(file);
    }
    ::close(fd);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int levels = 3000;
    if (argc > 1)
        if (const int asked = std::atoi(argv[1]); asked > 0) levels = asked;
    Platform::raiseDescriptorLimit();
    std::printf("levels: %d\n", levels);

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/veltry-deep-XXXXXX"));
    const QString home = QFileInfo(scratch.path()).canonicalFilePath();
    if (!makeChain(home + QStringLiteral("/Documents"), levels)) {
        std::fprintf(stderr, "could not make the tree\n");
        return 1;
    }

    // With the shared workers, as the screen scans, and on one thread.
    for (WorkerPool* pool : {&WorkerPool::shared(), static_cast<WorkerPool*>(nullptr)}) {
        QElapsedTimer timer;
        timer.start();
        const LargeScanResult whole =
            LargeFileScanner::scan(home, LargeFilesModel::limit, home, ScanCancellation(), {},
                                   SystemClock::shared(), pool);
        std::printf("scan seconds (%s): %.3f; examined %lld, kept %lld, inaccessible %lld\n",
                    pool ? "shared workers" : "one thread", timer.nsecsElapsed() / 1e9,
                    static_cast<long long>(whole.examined),
                    static_cast<long long>(whole.files.size()),
                    static_cast<long long>(whole.skipped));
    }

    double worst = 0;
    for (const int depth : {levels / 6, levels / 3, (2 * levels) / 3, levels - levels / 30}) {
        ScanCancellation stop;
        EveryReadingClock clock;
        std::atomic<qint64> reached{0};
        std::atomic<bool> finished{false};
        LargeScanResult result;
        std::thread walk([&] {
            result = LargeFileScanner::scan(
                home, LargeFilesModel::limit, home, stop,
                [&](qint64 examined, qint64, const QList<LargeFile>&) { reached = examined; },
                clock);
            finished = true;
        });
        while (reached.load() < depth && !finished.load())
            std::this_thread::yield();
        QElapsedTimer latency;
        latency.start();
        stop.cancel();
        while (!finished.load())
            std::this_thread::yield();
        const double ms = milliseconds(latency);
        walk.join();
        worst = std::max(worst, ms);
        std::printf("stop at depth %lld: returned after %.3f ms (examined %lld)\n",
                    static_cast<long long>(reached.load()), ms,
                    static_cast<long long>(result.examined));
    }

    // The temporary folder's own clean-up goes by path, which this tree's depth passes.
    const QFileInfo top(home);
    const int parent =
        ::open(QFile::encodeName(top.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        (void)SafeFS::remove(parent, QFile::encodeName(top.fileName()));
        ::close(parent);
    }
    std::printf("%.3f\n", worst);
    return 0;
}
