// Times the main thread's part of showing the Security Guide with many background items: the
// screen taking the results of a load and building its cards, the layout, and the first paint;
// then a repaint, and a paint after scrolling to the list's middle. The inspection itself runs on
// the background queue and is not counted. One item in every thousand carries a name of 1 MiB,
// and the first rows hold one, so the show and the repaints draw it; the same run with short
// names only is the comparison.
// Arguments: the number of items (default 10000) and the number of repaints (default 20). The
// last line is the show time in milliseconds, long names included.
#include "Figures.h"
#include "base/Executor.h"
#include "monitors/SecurityInspector.h"
#include "ui/ViewEnvironment.h"
#include "ui/screens/SecurityView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
using Scope = LaunchItem::Scope;

QList<LaunchItem> items(int count, bool longNames) {
    const QString longName(1 << 20, QLatin1Char('n'));
    QList<LaunchItem> found;
    found.reserve(count);
    for (int i = 0; i < count; ++i) {
        LaunchItem item;
        const bool unit = i % 3 == 2;
        item.label = longNames && i % 1000 == 1
                         ? longName
                         : (unit ? QStringLiteral("vendor-agent-%1.service").arg(i)
                                 : QStringLiteral("Helper application %1").arg(i));
        item.plistPath = unit ? QStringLiteral("/etc/systemd/system/multi-user.target.wants/"
                                               "vendor-agent-%1.service")
                                    .arg(i)
                              : QStringLiteral("/etc/xdg/autostart/helper-%1.desktop").arg(i);
        item.program = QStringLiteral("/usr/bin/helper-%1").arg(i);
        item.scope = unit ? Scope::system : (i % 3 == 0 ? Scope::user : Scope::allUsers);
        item.programExists = i % 7 != 3;
        item.checkable = i % 11 != 5;
        if (i % 5 != 4) item.signer = QStringLiteral("helper-package-%1").arg(i % 97);
        item.validSignature = i % 13 != 6;
        found.append(item);
    }
    return found;
}

struct Figures {
    double show = 0;
    double repaint = 0;
    double scrolled = 0;
};

Figures run(int count, int repaints, bool longNames) {
    ManualExecutor background, main;
    const QList<LaunchItem> found = items(count, longNames);
    SecurityView::Inspection inspection;
    inspection.protections = [] { return QList<ProtectionStatus>{}; };
    inspection.launchItems = [&found] { return found; };
    inspection.background = &background;
    inspection.main = &main;

    SecurityView view(ViewEnvironment{}, inspection);
    view.resize(830, 740);
    view.show();
    QCoreApplication::processEvents();
    (void)view.grab();
    background.drain(); // the inspection: not the main thread

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    main.drain();
    QCoreApplication::processEvents();
    (void)view.grab();
    figures.show = milliseconds(timer.nsecsElapsed());

    std::vector<double> repaint;
    for (int i = 0; i < repaints; ++i) {
        timer.start();
        (void)view.grab();
        repaint.push_back(milliseconds(timer.nsecsElapsed()));
    }
    figures.repaint = median(repaint);

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    timer.start();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    (void)view.grab();
    figures.scrolled = milliseconds(timer.nsecsElapsed());
    return figures;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 10000;
    int repaints = 20;
    if (argc > 1)
        if (const int asked = std::atoi(argv[1]); asked > 0) count = asked;
    if (argc > 2)
        if (const int asked = std::atoi(argv[2]); asked > 0) repaints = asked;

    const Figures plain = run(count, repaints, false);
    const Figures mixed = run(count, repaints, true);
    std::printf("background items: %d\n", count);
    std::printf("short names: show ms %.3f, repaint ms (median) %.3f, scrolled ms %.3f\n",
                plain.show, plain.repaint, plain.scrolled);
    std::printf("with 1 MiB names: show ms %.3f, repaint ms (median) %.3f, scrolled ms %.3f\n",
                mixed.show, mixed.repaint, mixed.scrolled);
    std::printf("%.3f\n", mixed.show);
    return 0;
}
