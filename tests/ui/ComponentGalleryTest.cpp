/*
 * Builds one window out of the shared interface components in fixed example states and saves it as
 * a picture. Three helpers each return a parentless panel of rows, gauges or symbols, and the test
 * wraps these in cards and stacks them under a header and a permission card, with placeholders and
 * three action bars below. Layouts take over the widgets handed to them, so the window on the
 * stack ends up owning the tree. The checks compare only the size of the saved picture, while its
 * look is left to whoever opens it.
 */
#include "Pictures.h"
#include "Units.h"

#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Card.h"
#include "ui/components/DiskGauges.h"
#include "ui/components/FullDiskAccessCard.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/SelectRow.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
QWidget* rows() {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The only row both enabled and switched on. Its 3.4 GB is the amount that the action bars
    // further down quote as "1 selected".
    column->addWidget(new SelectRow(
        QStringLiteral("Chrome cache"), QStringLiteral("Rebuilt as you browse."), 3'400'000'000,
        std::nullopt, true, true, new Badge(QStringLiteral("Recommended"), Brand::brand())));
    column->addWidget(new SelectRow(QStringLiteral("Xcode DerivedData"),
                                    QStringLiteral("Build products Xcode makes again on the next "
                                                   "build."),
                                    12'800'000'000, std::nullopt, true, false));
    // Switched on but not enabled, with a warning: the box is drawn empty although the row
    // remembers its choice.
    column->addWidget(new SelectRow(
        QStringLiteral("Spotify cache"), QStringLiteral("Offline songs are kept."), 900'000'000,
        QStringLiteral("In use: spotify. Quit these apps and scan again."), false, true,
        new Badge(QStringLiteral("Opt-in"), Brand::orange())));
    return w;
}

QWidget* gauges() {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setSpacing(24);
    // Used share (494 - 182) / 494, about 0.63, which stays in the normal colours.
    auto* ring = new DiskRing({182 * GB, 182 * GB, 494 * GB}, 16);
    ring->setFixedSize(190, 190);
    // Here (494 - 20) / 494 is about 0.96, above the 0.92 limit, so this ring shows the critical
    // colours.
    auto* full = new DiskRing({20 * GB, 20 * GB, 494 * GB}, 16);
    full->setFixedSize(190, 190);
    row->addWidget(ring);
    row->addWidget(full);

    auto* bars = new QVBoxLayout;
    bars->setSpacing(6);
    // The same two disks as the rings, then a default status for the look of a bar that has no
    // disk figures.
    for (const DiskStatus& d : {DiskStatus{182 * GB, 182 * GB, 494 * GB},
                                DiskStatus{20 * GB, 20 * GB, 494 * GB}, DiskStatus{}}) {
        auto* bar = new DiskBar(d);
        bar->setFixedHeight(6);
        bars->addWidget(bar);
        // Both values go into one arg call, so text put in for %1 is not searched again for %2.
        auto* caption = Style::label(
            QStringLiteral("%1 free of %2")
                .arg(QString::number(d.free / GB) + " GB", QString::number(d.total / GB) + " GB"),
            Style::Text::caption);
        Style::setSecondary(caption);
        bars->addWidget(caption);
        bars->addSpacing(8);
    }
    // The bars and captions get their parent here, when their layout joins one that already
    // belongs to a widget. The stretch of 1 gives them the width that the fixed rings leave.
    row->addLayout(bars, 1);
    return w;
}

QWidget* symbols() {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setSpacing(10);
    for (const char* name : {"gauge.with.dots.needle.67percent", "chart.xyaxis.line", "archivebox",
                             "hammer", "chevron.left.forwardslash.chevron.right",
                             "externaldrive.badge.timemachine", "doc.text.magnifyingglass",
                             "memorychip", "trash", "clock.arrow.circlepath", "lock.shield"}) {
        auto* l = new QLabel;
        l->setPixmap(Symbols::pixmap(QString::fromLatin1(name), 22, Brand::brandDeep()));
        l->setToolTip(QString::fromLatin1(name));
        row->addWidget(l);
    }
    row->addStretch();
    return w;
}
} // namespace

TEST(ComponentGallery, SavesAPictureOfEveryComponent) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Components"));
    auto* outer = new QVBoxLayout(&window);
    // No margins here, so the action bars reach the window's edges; the content widget brings its
    // own 24.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(new PageHeader(
        QStringLiteral("Caches"), QStringLiteral("Folders that apps rebuild on their own."),
        new QPushButton(Symbols::icon(QStringLiteral("arrow.clockwise")),
                        QStringLiteral("Scan again"))));
    column->addWidget(new FullDiskAccessCard(FullDiskAccessCard::standardReason()));
    column->addWidget(new Card(18, gauges()));
    column->addWidget(new Card(16, rows()));
    column->addWidget(new Card(14, symbols()));
    auto* placeholders = new QWidget;
    auto* pair = new QHBoxLayout(placeholders);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(18);
    pair->addWidget(
        new Card(18, new EmptyStateView(QStringLiteral("clock"), QStringLiteral("No cleanups yet"),
                                        QStringLiteral("Your cleanup reports will "
                                                       "appear here."))));
    pair->addWidget(new Card(18, new ScanningView(QStringLiteral("Measuring caches…"))));
    column->addWidget(placeholders);
    outer->addWidget(content, 1);

    auto* cleaning = new ActionBar(QStringLiteral("1 selected • 3.4 GB"),
                                   QStringLiteral("Clean Selected"), true, true);
    // A running cleanup sets cleaning, busy and status together, and the status text then takes
    // the place of the summary.
    cleaning->setCleaning(true);
    cleaning->setBusy(true);
    cleaning->setStatus(QStringLiteral("Cleaning chrome cache…"));
    outer->addWidget(cleaning);
    outer->addWidget(new ActionBar(QStringLiteral("1 selected • 3.4 GB"),
                                   QStringLiteral("Clean Selected"), true, true));
    outer->addWidget(
        new ActionBar(QStringLiteral("Nothing to scan yet"), QStringLiteral("Scan"), true, false));

    // The width is fixed and the height follows from the layout, so adding a component makes the
    // picture taller instead of squeezing the others.
    const QString file =
        savePicture(&window, QStringLiteral("components"), {860, window.sizeHint().height()});
    ASSERT_FALSE(file.isEmpty());
    // A file that can't be read gives a null image of size 0 x 0, so this also catches a picture
    // that was not written properly.
    EXPECT_EQ(QImage(file).size(), window.grab().size());
}
