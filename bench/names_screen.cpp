// Times what the screens do on the main thread with names from the disk, a short name against
// a 1 MiB one (within what the readers accept): one paint of an eliding label, of a report row
// and of a checkbox row, and the making of a name's tool tip as the tool tip draws it. Then the
// opening of a report's item list of 2,000 items at the sheet's size, up to its first paint.
// Arguments: the number of rounds (default 20); anything else is ignored. Each line gives the
// median in milliseconds.
#include "Figures.h"
#include "core/CleanupRecord.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/SelectRow.h"
#include "ui/screens/ReportSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
// The median time of `rounds` runs of `work`, in milliseconds.
double timed(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(milliseconds(clock));
    }
    return median(times);
}

// One paint of `widget` at `width`, into a picture as the window would.
double paint(int rounds, QWidget* widget, int width) {
    widget->resize(width, widget->sizeHint().height());
    widget->show();
    QCoreApplication::processEvents();
    QPixmap target(widget->size());
    return timed(rounds, [&] { widget->render(&target); });
}

CleanupItem itemNamed(const QString& name) {
    return CleanupItem{QUuid::createUuid(),
                       name,
                       1'234'000'000,
                       {QStringLiteral("In use: node.")},
                       CleanupItem::Outcome::partial};
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 20;
    if (argc > 1)
        if (const int asked = std::atoi(argv[1]); asked > 0) rounds = asked;

    const QString shortName = QStringLiteral("node_modules in ~/Projects/shop");
    // A megabyte of a name that never breaks, with a direction override and markup in it.
    const QString hugeName =
        QStringLiteral("node_modules in ~/<b>\u202E") + QString((1 << 20) - 20, QLatin1Char('m'));
    constexpr int width = 560; // a row of the report sheet

    for (const auto& [label, name] :
         {std::pair{"short", shortName}, std::pair{"1 MiB", hugeName}}) {
        ElidedLabel elided(Qt::ElideMiddle);
        double setText = timed(rounds, [&] {
            elided.setText(QString());
            elided.setText(name);
        });
        const double elidedPaint = paint(rounds, &elided, width);
        ReportItemRow row(itemNamed(name));
        const double rowPaint = paint(rounds, &row, width);
        SelectRow select(name, name, 1'000'000, name, true, false);
        const double selectPaint = paint(rounds, &select, width);
        // What a tool tip costs: the helper's text, laid out as the tip lays it out.
        const double tip = timed(rounds, [&] {
            QTextDocument document;
            document.setHtml(DataText::toolTip(name));
            document.setTextWidth(600);
            (void)document.size();
        });
        std::printf("%-6s name: label text %.2f ms, label paint %.2f ms, report row paint %.2f ms, "
                    "checkbox row paint %.2f ms, tool tip %.2f ms\n",
                    label, setText, elidedPaint, rowPaint, selectPaint, tip);
    }

    QList<CleanupItem> items;
    for (int i = 0; i < 2000; ++i)
        items.append(itemNamed(QStringLiteral("node_modules in ~/Projects/p%1").arg(i)));
    const double open = timed(rounds, [&] {
        ReportItemList list(items);
        list.resize(ReportSheet::sheetSize.width() - 52, 300);
        list.show();
        QCoreApplication::processEvents();
        QPixmap target(list.size());
        list.render(&target);
    });
    std::printf("report list of 2000 items: open and first paint %.2f ms\n", open);
    return 0;
}
