// Times the steps of one memory-screen refresh on this system (sampling the user's processes,
// reading the installed applications, grouping the rows, the memory figures) and prints them;
// the number of rows of the last round is the last line.
#include "core/ProcessInspector.h"
#include "platform/Applications.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    qint64 sampleNs = 0, applicationsNs = 0, usageNs = 0, memoryNs = 0;
    qsizetype processes = 0, rows = 0;
    QHash<qint32, quint64> previous;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        const QList<ProcessSample> samples = ProcessInspector::sample();
        sampleNs += timer.nsecsElapsed();
        timer.start();
        const Platform::ApplicationIndex index(Platform::installedApplications());
        applicationsNs += timer.nsecsElapsed();
        timer.start();
        const QList<AppUsage> usage = ProcessInspector::usage(samples, previous, 2.0, index);
        usageNs += timer.nsecsElapsed();
        timer.start();
        const MemoryStatus status = ProcessInspector::memory();
        memoryNs += timer.nsecsElapsed();
        (void)status;
        previous.clear();
        for (const ProcessSample& sample : samples)
            previous.insert(sample.pid, sample.cpuTime);
        processes = samples.size();
        rows = usage.size();
    }
    const auto ms = [rounds](qint64 ns) { return static_cast<double>(ns) / rounds / 1e6; };
    std::printf("rounds: %d\n", rounds);
    std::printf("processes: %lld\n", static_cast<long long>(processes));
    std::printf("sample ms: %.3f\n", ms(sampleNs));
    std::printf("applications ms: %.3f\n", ms(applicationsNs));
    std::printf("usage ms: %.3f\n", ms(usageNs));
    std::printf("memory ms: %.3f\n", ms(memoryNs));
    std::printf("%lld\n", static_cast<long long>(rows));
    return 0;
}
