// Times the main thread's part of one 2-second refresh of the Memory & Apps screen with 300
// processes: the model publishing the rows and figures, the screen binding its rows, and one
// paint of the screen. The sampling itself runs on the model's queue and is not counted here
// (memory_refresh times it). Every shown row has been scrolled into view once, so each refresh
// binds all 60, and the list is sorted by processor share, which reorders it every time.
// Arguments: the number of refreshes (default 50), then "huge" to give every application and
// process a name of 1 MiB (names come from the disk and other programs, and may be anything);
// anything else is ignored. The median of the totals in milliseconds is the last line.
#include "Figures.h"
#include "monitors/MemoryModel.h"
#include "platform/Applications.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/LazyRows.h"
#include "ui/screens/MemoryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
constexpr int processCount = 300;
constexpr int applicationCount = 60;
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 50;
    if (argc > 1)
        if (const int asked = std::atoi(argv[1]); asked > 0) rounds = asked;
    const bool huge = argc > 2 && QByteArray(argv[2]) == "huge";
    // Each application's name is its own; the lone processes share one, which keeps the
    // memory the names take to some 130 MB.
    const QString hugeName(1 << 20, QLatin1Char('x'));
    const auto name = [huge, &hugeName](const QString& shortName) {
        return huge ? hugeName : shortName;
    };
    const auto applicationName = [huge, &hugeName](const QString& shortName) {
        return huge ? shortName + hugeName : shortName;
    };

    // 60 installed applications with two to five processes each (about 200), the rest lone.
    QList<Platform::InstalledApplication> installed;
    for (int i = 0; i < applicationCount; ++i)
        installed.append({QStringLiteral("/usr/share/applications/app%1.desktop").arg(i),
                          QStringLiteral("org.example.App%1").arg(i),
                          applicationName(QStringLiteral("Application %1").arg(i)),
                          QStringLiteral("/opt/app%1/app%1").arg(i), false,
                          QStringLiteral("org.example.App%1").arg(i)});
    QList<ProcessSample> processes;
    for (int i = 0; processes.size() < processCount; ++i) {
        const int application = i % (applicationCount * 2);
        const QString path = application < applicationCount
                                 ? QStringLiteral("/opt/app%1/app%1").arg(application)
                                 : QStringLiteral("/usr/bin/tool%1").arg(i);
        processes.append({1000 + i, name(path.mid(path.lastIndexOf('/') + 1)), path,
                          static_cast<qint64>(1 + (i * 7919) % 997) * 1'000'000, 0});
    }

    ManualExecutor queue, main;
    int round = 0;
    MemoryModel::Services services;
    services.sample = [&] {
        // Each process uses a different share each time, so the CPU order changes.
        QList<ProcessSample> now = processes;
        for (qsizetype i = 0; i < now.size(); ++i)
            now[i].cpuTime =
                static_cast<quint64>(round) * ((i * 104729 + round * 31) % 2'000) * 1'000'000;
        return now;
    };
    services.applications = [&] { return Platform::ApplicationIndex(installed); };
    services.quit = [](const Platform::RunningApplication&, bool,
                       const Platform::ApplicationIndex&) { return false; };
    services.queue = &queue;
    services.main = &main;

    MemoryView view(ViewEnvironment{}, services);
    view.resize(830, 740);
    view.show();
    view.sortByCpu()->click();
    queue.drain();
    main.drain();
    for (int i = 0; i < view.list()->count(); ++i)
        view.list()->scrollToRow(i);
    view.list()->scrollToRow(0);

    std::vector<double> publish, paint, total;
    QElapsedTimer timer;
    for (round = 1; round <= rounds; ++round) {
        view.model().refresh();
        queue.drain(); // the model's queue: not the main thread
        timer.start();
        main.drain();
        const qint64 published = timer.nsecsElapsed();
        (void)view.grab();
        const qint64 painted = timer.nsecsElapsed();
        publish.push_back(milliseconds(published));
        paint.push_back(milliseconds(painted - published));
        total.push_back(milliseconds(painted));
    }
    std::printf("processes: %d\n", processCount);
    std::printf("names: %s\n", huge ? "1 MiB each" : "short");
    std::printf("rows listed: %lld of %lld\n", static_cast<long long>(view.shown().size()),
                static_cast<long long>(view.model().apps().size()));
    std::printf("rows made: %d\n", view.list()->madeRows());
    std::printf("refreshes: %d\n", rounds);
    std::printf("publish and bind ms (median): %.3f\n", median(publish));
    std::printf("paint ms (median): %.3f\n", median(paint));
    std::printf("total ms (max): %.3f\n", largest(total));
    std::printf("%.3f\n", median(total));
    return 0;
}
