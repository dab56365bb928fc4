/*
 * Exercises the shared widgets one by one: each test builds a widget, sizes or shows it, then
 * reads its accessors, looks at grabbed pixels or sends it mouse and key events. Many tests walk a
 * table of cases, with a trace naming the failing one. Visibility, animation and spinner checks
 * depend on whether the widget has been shown, so the order of show, resize and setter calls
 * matters. Widgets need a running QApplication, which must exist before these tests start.
 */
#include "Units.h"

#include "core/Format.h"
#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/DiskGauges.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/SelectRow.h"
#include "ui/components/Spinner.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {
// Hue distance, enough to tell the brand teal from orange and red after antialiasing.
bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    // Each channel is compared on its own and must be within the tolerance; alpha is ignored.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QList<QLabel*> plainLabels(QWidget* w) {
    // The search goes through nested children and also returns hidden labels, so callers that care
    // must ask isVisible themselves. Labels without text, such as those holding only a pixmap, are
    // left out.
    QList<QLabel*> out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l;
    return out;
}
} // namespace

TEST(Brand, ColoursAreTheOpaqueBrandPair) {
    // The tolerance of 0.002 is just over half a step of an 8-bit channel (1/510), so a colour
    // rounded to 8 bits still passes.
    EXPECT_NEAR(Brand::brand().redF(), 0.03, 0.002);
    EXPECT_NEAR(Brand::brand().greenF(), 0.58, 0.002);
    EXPECT_NEAR(Brand::brand().blueF(), 0.55, 0.002);
    EXPECT_NEAR(Brand::brandDeep().redF(), 0.03, 0.002);
    EXPECT_NEAR(Brand::brandDeep().greenF(), 0.27, 0.002);
    EXPECT_NEAR(Brand::brandDeep().blueF(), 0.36, 0.002);
    EXPECT_EQ(Brand::brand().alpha(), 255);
    EXPECT_EQ(Brand::brandDeep().alpha(), 255);
    EXPECT_EQ(&Brand::brand(), &Brand::brand()); // made once, shared
}

TEST(DiskGauge, UsedShareColoursAndBarLength) {
    struct Case {
        const char* what;
        DiskStatus disk;
        double used;
        bool critical;
        // Expected filled pixels of a bar 200 wide: share times 200, but never less than a stub of
        // 6. A share of 0.92 gives 184, while 0.01 would give 2 and is raised to 6.
        int fillOf200;
    };
    // The edges of the calculation: a total of zero or less counts as nothing used, free space
    // above the total is held at 0 instead of going to -0.2, and critical begins strictly above
    // 0.92. One byte less free on a 100 GB disk adds 1e-11 to the share, which is enough to cross
    // that limit.
    const Case cases[] = {
        {"unknown total", {5 * GB, 5 * GB, 0}, 0.0, false, 6},
        {"negative total", {5 * GB, 5 * GB, -1}, 0.0, false, 6},
        {"half used", {50 * GB, 50 * GB, 100 * GB}, 0.5, false, 100},
        {"exactly 0.92", {8 * GB, 8 * GB, 100 * GB}, 0.92, false, 184},
        {"just above 0.92", {8 * GB - 1, 8 * GB, 100 * GB}, 0.92 + 1e-11, true, 184},
        {"full", {0, 0, 100 * GB}, 1.0, true, 200},
        {"free above total", {120 * GB, 120 * GB, 100 * GB}, 0.0, false, 6},
        {"tiny share keeps the stub", {99 * GB, 99 * GB, 100 * GB}, 0.01, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(DiskGauge::usedShare(c.disk), c.used, 1e-12);
        // The comparison above would let a tiny negative share through; this one does not.
        EXPECT_GE(DiskGauge::usedShare(c.disk), 0.0);
        EXPECT_EQ(DiskGauge::isCritical(c.disk), c.critical);
        EXPECT_EQ(DiskGauge::startColour(c.disk), c.critical ? Brand::orange() : Brand::brand());
        EXPECT_EQ(DiskGauge::endColour(c.disk), c.critical ? Brand::red() : Brand::brandDeep());
        EXPECT_EQ(DiskGauge::barFillWidth(c.disk, 200), c.fillOf200);
    }
}

TEST(DiskRing, ArcStartsAtTheTopAndRunsClockwise) {
    // A quarter used: the arc covers the top-right quadrant only.
    DiskRing ring({75 * GB, 75 * GB, 100 * GB}, 20);
    ring.resize(200, 200);
    const QImage img = ring.grab().toImage();
    // Radius to the middle of the stroke, (200 - 20) / 2 = 90, so that samples stay clear of its
    // antialiased edges.
    const double r = (200 - 20) / 2.0;
    // Angle 0 points up, and the cosine is subtracted because y grows downwards in an image. For
    // 45 degrees this reads pixel (163, 36), halfway along the quarter arc.
    auto at = [&](double degreesClockwiseFromTop) {
        const double a = degreesClockwiseFromTop * M_PI / 180.0;
        return img.pixelColor(int(100 + r * std::sin(a)), int(100 - r * std::cos(a)));
    };
    // The brand colour is about (8, 148, 140) and the deep one (8, 69, 92). A tolerance of 60
    // still accepts the midpoint between them, so a gradient along the arc passes.
    EXPECT_TRUE(near(at(45), Brand::brand(), 60));
    EXPECT_FALSE(near(at(-45), Brand::brand(), 60)); // top-left stays the pale track
    EXPECT_FALSE(near(at(135), Brand::brand(), 60));
    EXPECT_EQ(ring.freeText(), formatBytes(75 * GB));
}

TEST(DiskRing, UnknownTotalShowsNoArcButStillTheFreeBytes) {
    DiskRing ring({5 * GB, 5 * GB, 0}, 20);
    ring.resize(200, 200);
    EXPECT_EQ(ring.shownShare(), 0.0);
    const QImage img = ring.grab().toImage();
    // Every third pixel in both directions is enough, as a stroke 20 wide can't slip between the
    // samples. The assertion stops at the first hit, which avoids a flood of failures.
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            ASSERT_FALSE(near(img.pixelColor(x, y), Brand::brand(), 30)) << x << "," << y;
    EXPECT_EQ(ring.freeText(), QStringLiteral("5 GB"));
    const QStringList texts = [&] {
        QStringList t;
        for (QLabel* l : plainLabels(&ring))
            t << l->text();
        return t;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("free")));
}

TEST(DiskRing, TheFreeBytesAlwaysFitInsideTheRing) {
    struct Case {
        qint64 free;
        bool fullSize;
    };
    // The room inside the ring is 170 - 2 * 18 = 134 pixels. The short "5 GB" fits there at the
    // full 30 pixels, while the two longer values must shrink. The total of 2,000 GB lies above
    // each of the free values.
    for (const Case c :
         {Case{5 * GB, true}, Case{182'460'000'000, false}, Case{1'234'560'000'000, false}}) {
        SCOPED_TRACE(c.free);
        DiskRing ring({c.free, c.free, 2'000 * GB}, 18);
        ring.resize(170, 170);
        ring.show();
        const QLabel* free = nullptr;
        for (QLabel* l : plainLabels(&ring))
            if (l->text() == formatBytes(c.free)) free = l;
        // The label is found by its text, so this also proves that the formatted free bytes are on
        // display.
        ASSERT_TRUE(free);
        EXPECT_LE(QFontMetricsF(free->font()).horizontalAdvance(free->text()), 170 - 2 * 18);
        EXPECT_EQ(free->font().pixelSize() == 30, c.fullSize);
        // A wider ring gives the text its full size back.
        ring.resize(400, 400);
        // The same label is read again after the resize, so the ring has to change the font of its
        // existing label and not replace it.
        EXPECT_EQ(free->font().pixelSize(), 30);
    }
}

TEST(DiskRing, OffScreenChangesApplyAtOnceAndVisibleOnesAnimate) {
    DiskRing ring({50 * GB, 50 * GB, 100 * GB}, 10);
    // The ring has not been shown yet, so the new share (100 - 4) / 100 = 0.96 must be in place
    // without any animation.
    ring.setDisk({4 * GB, 4 * GB, 100 * GB});
    EXPECT_DOUBLE_EQ(ring.shownShare(), 0.96);
    ring.resize(120, 120);
    ring.show();
    // No events are processed between this call and the checks, so the animation's timer has no
    // chance to advance the shown share.
    ring.setDisk({50 * GB, 50 * GB, 100 * GB});
    // Heading for the new share, still showing the old one until the animation moves it.
    EXPECT_DOUBLE_EQ(ring.usedShare(), 0.5);
    EXPECT_DOUBLE_EQ(ring.shownShare(), 0.96);
}

TEST(DiskBar, CriticalDiskFillsOrangeToRed) {
    struct Case {
        DiskStatus disk;
        QColor left;
        int fill;
    };
    // Fills of a bar 200 wide: half used gives 100, 98 % used gives 196 in the critical colours,
    // and an unknown disk keeps the stub of 6.
    const Case cases[] = {
        {{50 * GB, 50 * GB, 100 * GB}, Brand::brand(), 100},
        {{2 * GB, 2 * GB, 100 * GB}, Brand::orange(), 196},
        {{0, 0, 0}, Brand::brand(), 6},
    };
    for (const Case& c : cases) {
        DiskBar bar(c.disk);
        bar.resize(200, 6);
        EXPECT_EQ(bar.fillWidth(), c.fill);
        const QImage img = bar.grab().toImage();
        // Row 3 is about the middle of the 6 pixel height, away from the top and bottom edges.
        EXPECT_TRUE(near(img.pixelColor(1, 3), c.left));
        // Past the fill only the faint track shows.
        if (c.fill < 190) {
            // For the fill of 196 this would read column 200, one past the last column of the
            // image, which is why the condition skips that case.
            EXPECT_FALSE(near(img.pixelColor(c.fill + 4, 3), c.left));
        }
    }
}

TEST(SelectRow, ADisabledRowShowsAnEmptyBoxAndIgnoresClicks) {
    struct Case {
        bool enabled;
        bool on;
        // What the box displays: on, but only if the row is enabled as well.
        bool checked;
        bool dimmed;
        // The remembered choice after one click: flipped for an enabled row, unchanged for a
        // disabled one.
        bool afterClick;
    };
    const Case cases[] = {
        {true, false, false, false, true},
        {true, true, true, false, false},
        {false, true, false, true, true},
        {false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " on " << c.on);
        SelectRow row(QStringLiteral("Chrome cache"), QStringLiteral("Library/Caches/Google"),
                      2 * GB, std::nullopt, c.enabled, c.on);
        row.resize(500, row.sizeHint().height());
        row.show();
        EXPECT_EQ(row.isChecked(), c.checked);
        auto* size = row.findChild<SizeLabel*>();
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->isDimmed(), c.dimmed);
        EXPECT_EQ(size->text(), formatBytes(2 * GB));

        // The spy starts after construction, so it counts only signals caused by the clicks below.
        QSignalSpy toggled(&row, &SelectRow::toggled);
        // Anywhere on the row: its title label, then its blank middle.
        auto* title = plainLabels(&row).first();
        QTest::mouseClick(title, Qt::LeftButton);
        EXPECT_EQ(row.isOn(), c.afterClick);
        EXPECT_EQ(toggled.count(), c.enabled ? 1 : 0);
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() / 2, row.height() / 2));
        // The second click undoes the first, so an enabled row is back at its starting choice with
        // two signals sent, and a disabled row never moved.
        EXPECT_EQ(row.isOn(), c.on);
        EXPECT_EQ(row.isChecked(), c.enabled && c.on);
        EXPECT_EQ(toggled.count(), c.enabled ? 2 : 0);
    }
}

TEST(SelectRow, KeyboardToggleFlipsOnceAndOwnerUpdatesDoNotEmit) {
    SelectRow row(QStringLiteral("npm"), QStringLiteral(".npm/_cacache"), GB, std::nullopt, true,
                  false);
    row.show();
    QSignalSpy toggled(&row, &SelectRow::toggled);
    auto* box = row.findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), QStringLiteral("npm"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(row.isOn());
    EXPECT_TRUE(row.isChecked());
    // This has to stop the test on failure, since the next line reads the first recorded signal.
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());

    // Setters called by the owner change the row silently. The choice made while the row is
    // disabled is kept but not drawn, and the box shows it once the row is enabled again. The
    // signal count therefore still stands at the one from the key press.
    row.setOn(false);
    row.setRowEnabled(false);
    row.setOn(true);
    EXPECT_FALSE(row.isChecked());
    row.setRowEnabled(true);
    EXPECT_TRUE(row.isChecked());
    EXPECT_EQ(toggled.count(), 1);
}

TEST(SelectRow, TheBoxIsNamedWithTheTitleOnOneCutLine) {
    // 1 << 20 is 1,048,576 characters, far more than a screen reader should be given.
    const QString huge(1 << 20, QLatin1Char('n'));
    SelectRow row(QStringLiteral("two\nlines"), QString(), GB, std::nullopt, true, false);
    auto* box = row.findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), QStringLiteral("two lines"));
    // The row keeps the full title, while the box's name is cut. The added tab and word lie beyond
    // the cut, so the name equals the one made from the long run alone.
    row.setTitle(huge + QStringLiteral("\tend"));
    EXPECT_EQ(row.title(), huge + QStringLiteral("\tend"));
    EXPECT_EQ(box->accessibleName(), DataText::line(huge));
}

TEST(SelectRow, TextsAreShownVerbatimAndTheWarningOnlyWhenPresent) {
    // Handed over to the row, which becomes its parent and deletes it, so nothing here frees it.
    auto* accessory = new Badge(QStringLiteral("Recommended"), Brand::brand());
    // Markup in title, detail and warning must come out as typed characters. The size of 0 covers
    // the "Zero KB" text.
    SelectRow row(QStringLiteral("<b>bold</b> & co"), QStringLiteral("~/<i>x</i>"), 0,
                  QStringLiteral("In use: <script>. Quit these apps and scan again."), true, false,
                  accessory);
    row.show();
    EXPECT_EQ(accessory->parentWidget(), &row);
    QStringList texts;
    for (QLabel* l : plainLabels(&row)) {
        // Checked for hidden labels too, since one that is shown later must not start to interpret
        // markup.
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        if (l->isVisible()) texts << l->text();
    }
    // The title is drawn as it is, on one line, and elides rather than widen the row.
    EXPECT_EQ(row.title(), QStringLiteral("<b>bold</b> & co"));
    auto* title = row.findChild<ElidedLabel*>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->shownText(), QStringLiteral("<b>bold</b> & co"));
    EXPECT_TRUE(texts.contains(QStringLiteral("~/<i>x</i>")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("In use: <script>. Quit these apps and scan again.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Zero KB")));

    // Without a warning its label may be hidden or emptied; the loop accepts either.
    row.setWarning(std::nullopt);
    for (QLabel* l : plainLabels(&row))
        EXPECT_FALSE(l->isVisible() && l->text().startsWith(QStringLiteral("In use")));
}

TEST(SelectRow, ALongTitleOrDetailElidesOrWrapsWhileTheBadgeAndSizeStay) {
    auto* badge = new Badge(QStringLiteral("Older version"), Brand::orange());
    const QString longTitle =
        QStringLiteral("iPhone 15 Pro Max simulator with a long name ").repeated(6);
    // 600 letters with no blank between them, so wrapping at words alone can't make the text fit.
    // It serves as both detail and warning.
    const QString longDetail = QStringLiteral("~/") + QString(600, QLatin1Char('p'));
    QWidget page;
    // The page on the stack is the parent and deletes the row, so a plain new is enough.
    auto* row = new SelectRow(longTitle, longDetail, 4 * GB, longDetail, true, false, badge, &page);
    page.resize(500, 200);
    // heightForWidth returns -1 for a widget whose height does not depend on its width; 120 is
    // used then.
    row->setGeometry(0, 0, 500, row->heightForWidth(500) > 0 ? row->heightForWidth(500) : 120);
    page.show();
    // Lets pending layout work finish before positions are read.
    QCoreApplication::processEvents();
    // A larger minimum would mean that the long texts push the row wider than its page.
    EXPECT_LE(row->minimumSizeHint().width(), 500);
    auto* title = row->findChild<ElidedLabel*>();
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isElided());
    // Both pointers are cast to QWidget because the list needs a single element type.
    for (const QWidget* part :
         {static_cast<QWidget*>(badge), static_cast<QWidget*>(row->findChild<SizeLabel*>())}) {
        // The part's rectangle in the row's coordinates, which holds even if the part sits in a
        // nested widget.
        const QRect at(part->mapTo(row, QPoint(0, 0)), part->size());
        EXPECT_TRUE(row->rect().contains(at));
        EXPECT_GE(part->width(), part->sizeHint().width());
    }
}

TEST(ActionBar, ButtonIsDisabledWhileBusyOrNotEnabled) {
    struct Case {
        bool enabled;
        bool busy;
        bool button;
    };
    const Case cases[] = {
        {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " busy " << c.busy);
        // Declared before the bar, so the counter outlives the callback that refers to it.
        int runs = 0;
        ActionBar bar(QStringLiteral("3 selected • 2 GB"), QStringLiteral("Clean Selected"),
                      c.enabled, true, [&] { ++runs; });
        bar.setBusy(c.busy);
        bar.show();
        EXPECT_EQ(bar.button()->isEnabled(), c.button);
        // Clicking as well as asking isEnabled proves that the callback really runs once, or not
        // at all when the button is off.
        QTest::mouseClick(bar.button(), Qt::LeftButton);
        EXPECT_EQ(runs, c.button ? 1 : 0);
    }
}

TEST(ActionBar, WhileCleaningTheStatusReplacesTheSummary) {
    ActionBar bar(QStringLiteral("Nothing selected"), QStringLiteral("Clean"), true, false);
    bar.resize(700, bar.sizeHint().height());
    bar.show();
    EXPECT_EQ(bar.shownText(), QStringLiteral("Nothing selected"));
    EXPECT_FALSE(bar.showsProgress());

    // The application state: a cleanup runs, which also makes it busy.
    bar.setCleaning(true);
    bar.setBusy(true);
    bar.setStatus(QStringLiteral("Cleaning <chrome cache>…"));
    EXPECT_TRUE(bar.showsProgress());
    EXPECT_EQ(bar.shownText(), QStringLiteral("Cleaning <chrome cache>…"));
    EXPECT_FALSE(bar.button()->isEnabled());
    // The pointer is used again after the cleanup ends, so the bar must hide its spinner and keep
    // the object alive.
    auto* spinner = bar.findChild<Spinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isSpinning());
    for (QLabel* l : plainLabels(&bar)) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        // The summary may keep its text in a label during the cleanup, as long as that label is
        // hidden.
        if (l->text() == QStringLiteral("Nothing selected")) {
            EXPECT_FALSE(l->isVisible());
        }
    }

    // Takes back all three settings, after which the original summary must return without being
    // set again.
    bar.setCleaning(false);
    bar.setBusy(false);
    bar.setStatus(QString());
    EXPECT_EQ(bar.shownText(), QStringLiteral("Nothing selected"));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(bar.button()->isEnabled());
}

TEST(ActionBar, OnlyTheDestructiveButtonWearsTheBrandColour) {
    ActionBar plain(QString(), QStringLiteral("Scan"), true, false);
    EXPECT_EQ(plain.tint(), QApplication::palette().color(QPalette::Highlight));
    // Makes sure the system highlight is not the brand colour by chance, as the two kinds of
    // button could not be told apart then.
    EXPECT_NE(plain.tint(), Brand::brand());
    ActionBar destructive(QString(), QStringLiteral("Clean"), true, true);
    EXPECT_EQ(destructive.tint(), Brand::brand());
    // The painted button carries its tint.
    destructive.resize(500, destructive.sizeHint().height());
    destructive.show();
    QPushButton* b = destructive.button();
    const QImage img = b->grab().toImage();
    // Eight pixels from the left edge at mid height, to hit the button's fill and not its text.
    EXPECT_TRUE(near(img.pixelColor(8, b->height() / 2), Brand::brand(), 10));
    EXPECT_GE(b->width(), 140);
}

TEST(Badge, TextInTheColourOverAPaleCapsule) {
    Badge badge(QStringLiteral("<b>Opt-in</b>"), Brand::orange());
    EXPECT_EQ(badge.textFormat(), Qt::PlainText);
    badge.resize(badge.sizeHint());
    // Drawn onto a white image made here, so the pale capsule blends with a known colour and not
    // with the desktop theme's background.
    QImage img(badge.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    badge.render(&img, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    // In the middle of the left padding: 13 % of the colour over white.
    const QColor px = img.pixelColor(3, badge.height() / 2);
    // Each channel moves 13 % of the way from white to the colour: a channel of 0 gives 255 -
    // int(33.15) = 222, and one of 255 stays 255. The tolerance of 3 absorbs rounding in the
    // blend.
    const QColor expected(255 - int((255 - Brand::orange().red()) * 0.13),
                          255 - int((255 - Brand::orange().green()) * 0.13),
                          255 - int((255 - Brand::orange().blue()) * 0.13));
    EXPECT_TRUE(near(px, expected, 3));
    EXPECT_EQ(badge.palette().color(QPalette::WindowText), Brand::orange());
}

TEST(PageHeaderAndCard, LayOutTheirContent) {
    auto* button = new QPushButton(QStringLiteral("Scan"));
    PageHeader header(QStringLiteral("Caches"), QStringLiteral("Rebuilt on demand."), button);
    EXPECT_EQ(header.title(), QStringLiteral("Caches"));
    EXPECT_EQ(header.subtitle(), QStringLiteral("Rebuilt on demand."));
    header.resize(700, header.sizeHint().height());
    header.show();
    EXPECT_GT(button->geometry().left(), 600); // pushed to the right edge
    // The guarded pointer turns null when the button is destroyed. No events run before the check,
    // so the header has to delete its old trailing widget at once; a deferred delete would fail
    // here.
    QPointer<QPushButton> old = button;
    header.setTrailing(new QPushButton(QStringLiteral("Refresh")));
    EXPECT_TRUE(old.isNull());

    auto* content = new QLabel(QStringLiteral("inside"));
    Card card(18, content);
    card.resize(400, 100);
    card.show();
    // The padding of 18 shows up as the content's offset from the card's top left corner.
    EXPECT_EQ(content->geometry().topLeft(), QPoint(18, 18));
    EXPECT_EQ(card.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(Placeholders, EmptyStateAndScanningLine) {
    EmptyStateView empty(QStringLiteral("clock"), QStringLiteral("No cleanups yet"),
                         QStringLiteral("Your cleanup reports will appear here."));
    empty.show();
    EXPECT_EQ(empty.title(), QStringLiteral("No cleanups yet"));
    EXPECT_EQ(empty.message(), QStringLiteral("Your cleanup reports will appear here."));
    // Without this flag the size check would pass silently if no label had a pixmap.
    bool sawIcon = false;
    for (QLabel* l : empty.findChildren<QLabel*>()) {
        if (!l->pixmap().isNull()) {
            sawIcon = true;
            // Measured in device independent pixels, so the result is the same on a high density
            // screen.
            EXPECT_EQ(l->pixmap().deviceIndependentSize().toSize(), QSize(38, 38));
        }
        if (l->text() == empty.message()) {
            // The cap on the width makes a long message wrap instead of running across the whole
            // view.
            EXPECT_LE(l->maximumWidth(), 420);
        }
    }
    EXPECT_TRUE(sawIcon);

    ScanningView scanning(QStringLiteral("Looking through your projects…"));
    // The spinner follows visibility: still before the view is shown, running while it is, and
    // stopped again on hide.
    EXPECT_FALSE(scanning.spinner()->isSpinning());
    scanning.show();
    EXPECT_TRUE(scanning.spinner()->isSpinning());
    scanning.hide();
    EXPECT_FALSE(scanning.spinner()->isSpinning());
    EXPECT_EQ(scanning.message(), QStringLiteral("Looking through your projects…"));
}
