/*
 * Checks the tray icon and its tool tip: the free space in the text, the low-space badge, the
 * pixel sizes and the opener for the main window. Disk figures reach the label through the
 * application state: a test sets `diskStatus`, calls `refreshDisk` and drains the queued work
 * before it looks. The drawing is judged by its pixels, with `read` measuring coverage, outline
 * contrast and warning colour on a given panel. One test also saves a contact sheet of the icons
 * for viewing by eye.
 */
#include "ShellFixture.h"

#include "ui/menubar/MenuBarLabel.h"

#include <QPainter>
#include <QSignalSpy>

#include <cmath>

namespace {
// The sizes trays of this system's desktops ask for most.
constexpr int checkedSizes[] = {16, 22, 24, 32};
const QColor darkPanel(0x20, 0x20, 0x20);
const QColor lightPanel(0xf0, 0xf0, 0xf0);

// Relative luminance as WCAG defines it: the sRGB channels are made linear before they are
// weighted. The result runs from 0 for black to 1 for white.
double luminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The order of the two colours does not matter, since the lighter one always goes on top. The
// ratio runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A warning colour: red to orange, strong and bright.
bool isWarningColour(const QColor& c) {
    const float hue = c.hsvHueF(); // -1 for greys
    // Red lies where the hue circle closes, so the range comes in two pieces, from 345 degrees up
    // and from 0 to 45. Only fully opaque pixels count, which leaves out the blended edge of the
    // badge.
    return c.alpha() == 255 && hue >= 0 && (hue <= 45.0f / 360 || hue >= 345.0f / 360) &&
           c.hsvSaturationF() >= 0.6f && c.valueF() >= 0.6f;
}

struct Reading {
    double coverage = 0;    // share of the square the icon covers
    double rimContrast = 0; // share of its outline that contrasts 3:1 with the panel
    int warningPixels = 0;
    bool markInBadge = false; // white pixels among the warning ones
};

// How the icon reads on a panel of colour `panel`: its outline (opaque pixels beside less than
// opaque ones) against the panel, and the warning colour it shows.
Reading read(const QPixmap& icon, const QColor& panel) {
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Points outside the image count as transparent, so an opaque pixel at the image's border
    // belongs to the outline too.
    auto alpha = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : qAlpha(image.pixel(x, y));
    };
    Reading r;
    int covered = 0, rim = 0, rimContrasting = 0;
    QRect badge;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            // Coverage accepts pixels that are at least half opaque, so smoothed edges count
            // towards the shape. Everything after the next line looks at fully opaque pixels only,
            // whose colour the panel cannot change.
            if (c.alpha() >= 128) ++covered;
            if (c.alpha() < 255) continue;
            if (isWarningColour(c)) {
                ++r.warningPixels;
                badge |= QRect(x, y, 1, 1);
            }
            if (alpha(x - 1, y) == 255 && alpha(x + 1, y) == 255 && alpha(x, y - 1) == 255 &&
                alpha(x, y + 1) == 255)
                continue;
            ++rim;
            if (contrast(c, panel) >= 3.0) ++rimContrasting;
        }
    }
    // The mark is looked for in a second pass, because the badge's bounding box is complete only
    // after all pixels have been seen.
    for (int y = badge.top(); y <= badge.bottom() && r.warningPixels; ++y)
        for (int x = badge.left(); x <= badge.right(); ++x)
            if (QColor::fromRgba(image.pixel(x, y)).lightness() >= 230) r.markInBadge = true;
    r.coverage = double(covered) / (w * h);
    // An icon with no opaque pixel has no outline; it scores 0 and fails the check instead of
    // dividing by zero.
    r.rimContrast = rim ? double(rimContrasting) / rim : 0;
    return r;
}

QImage onPanel(const QPixmap& icon, const QColor& panel, int zoom) {
    QImage tile(icon.size() * zoom, QImage::Format_RGB32);
    tile.fill(panel);
    QPainter p(&tile);
    // The icon is enlarged without smoothing, so each of its pixels stays a visible block on the
    // sheet.
    p.drawImage(tile.rect(), icon.toImage());
    return tile;
}
} // namespace

using MenuBarLabelTest = ShellFixture;

TEST_F(MenuBarLabelTest, TheToolTipCarriesTheFreeSpaceInDecimalGigabytesInAnyLocale) {
    struct Case {
        qint64 free;
        const char* text;
    };
    const Case cases[] = {
        {42'500'000'000, "42.5 GB"},
        // Below 100 the one-decimal form applies, even where it rounds up to 100.
        {99'990'000'000, "100.0 GB"},
        {100'000'000'000, "100 GB"},
        {100'900'000'000, "100 GB"},
        {123'900'000'000, "123 GB"},
        {1'234'567'000'000, "1234 GB"},
        {0, "0.0 GB"},
    };
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    // The default locale belongs to the whole process, so it is put back at the end for the tests
    // that follow. The loop uses only non-fatal checks, which means a failed one cannot skip that
    // step.
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English), QLocale(QLocale::German)}) {
        // A comma locale still gets a full stop.
        QLocale::setDefault(locale);
        // From 100 GB on the figure is cut to whole gigabytes, not rounded: 100.9 gives 100 and
        // 123.9 gives 123. There is no group separator either, as 1234 shows.
        for (const Case& c : cases) {
            diskStatus = {c.free, c.free, 2'000'000'000'000};
            state->refreshDisk();
            drain();
            EXPECT_EQ(label.toolTip(), QStringLiteral("Veltry\n") + c.text)
                << c.free << " in " << locale.name().toStdString();
        }
    }
    QLocale::setDefault(saved);
}

TEST_F(MenuBarLabelTest, TheFreeSpaceSwitchDecidesWhatTheToolTipHolds) {
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    QSignalSpy redraws(&label, &MenuBarLabel::changed);
    EXPECT_EQ(label.toolTip(), "Veltry\n50.0 GB"); // on by default
    settings.setValue("menuBarShowsSpace", false);
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(label.toolTip(), "Veltry");
    // New figures leave it at the name alone.
    diskStatus = {7'000'000'000, 7'000'000'000, 500'000'000'000};
    state->refreshDisk();
    drain();
    EXPECT_EQ(label.toolTip(), "Veltry");
    redraws.clear();
    // The figures that arrived while the switch was off are not lost: turning it on shows 7.0 GB
    // without another disk refresh.
    settings.setValue("menuBarShowsSpace", true);
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(label.toolTip(), "Veltry\n7.0 GB");
    // Another setting is no reason to draw again.
    redraws.clear();
    settings.setValue("staleProjectDays", 60);
    EXPECT_EQ(redraws.count(), 0);
}

TEST_F(MenuBarLabelTest, TheIconStandsOutOnDarkAndLightPanelsAndWarnsWithARedBadge) {
    // Four icons at four times their size with five gaps of 8 pixels make 4 * 94 + 40 = 416 pixels
    // across. The four rows pair each panel with enough and with low space, and each is as high as
    // the largest icon, 128 pixels, plus 12.
    QImage sheet(4 * (16 + 22 + 24 + 32) + 5 * 8, 4 * (32 * 4 + 12) + 12, QImage::Format_RGB32);
    sheet.fill(Qt::gray);
    QPainter sheetPainter(&sheet);
    int row = 0;
    for (const QColor& panel : {darkPanel, lightPanel}) {
        for (bool low : {false, true}) {
            int x = 8;
            const int y = row * (32 * 4 + 12) + 6;
            for (int size : checkedSizes) {
                SCOPED_TRACE(QStringLiteral("%1 px, %2 panel, %3")
                                 .arg(size)
                                 .arg(panel.name(), low ? "low space" : "enough space")
                                 .toStdString());
                const QPixmap icon = MenuBarLabel::draw(low, size);
                ASSERT_EQ(icon.size(), QSize(size, size));
                const Reading r = read(icon, panel);
                // A solid shape, not a thin line, whose whole outline reads against the panel.
                EXPECT_GE(r.coverage, 0.6);
                // `draw` is not told the panel, so the same icon has to pass on both. A pixel of
                // the outline reaches 3:1 against the dark and the light grey only with a
                // luminance between about 0.14 and 0.26.
                EXPECT_GE(r.rimContrast, 0.9);
                if (low) {
                    // At least a tenth of the square must be warning colour: 25 pixels at size 16,
                    // 102 at size 32.
                    EXPECT_GE(r.warningPixels, size * size / 10);
                    EXPECT_TRUE(r.markInBadge);
                } else {
                    EXPECT_EQ(r.warningPixels, 0);
                }
                sheetPainter.drawImage(x, y, onPanel(icon, panel, 4));
                x += size * 4 + 8;
            }
            ++row;
        }
    }
    // Ends the painting before the image is saved.
    sheetPainter.end();
    ASSERT_TRUE(QDir().mkpath(screensFolder()));
    EXPECT_TRUE(sheet.save(screensFolder() + "/tray-icon.png"));
}

TEST_F(MenuBarLabelTest, TheIconWarnsWhileSpaceIsLow) {
    struct Case {
        const char* what;
        DiskStatus disk;
        bool warns;
    };
    // The default threshold is 15 GB.
    const Case cases[] = {
        {"plenty", {42'500'000'000, 42'500'000'000, 500'000'000'000}, false},
        {"one byte below the threshold", {14'999'999'999, 14'999'999'999, 500'000'000'000}, true},
        {"at the threshold", {15'000'000'000, 15'000'000'000, 500'000'000'000}, false},
        {"no disk figures", {}, false},
    };
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    QSignalSpy redraws(&label, &MenuBarLabel::changed);
    // Looks at the drawn pixels, so the badge is checked apart from what `warns` reports. The
    // panel passed here has no effect on the count of warning pixels.
    auto badged = [&] { return read(label.render(22), darkPanel).warningPixels > 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        diskStatus = c.disk;
        redraws.clear();
        state->refreshDisk();
        drain();
        // A disk refresh asks for a redraw even when the warning stays as it was, as between the
        // last two cases.
        EXPECT_GE(redraws.count(), 1);
        EXPECT_EQ(label.warns(), c.warns);
        EXPECT_EQ(badged(), c.warns);
    }

    // A higher threshold moves the badge as well.
    diskStatus = {42'500'000'000, 42'500'000'000, 500'000'000'000};
    state->refreshDisk();
    drain();
    redraws.clear();
    // No disk refresh follows: the new threshold alone has to turn the warning on, since 42.5 GB
    // is now below 50 GB.
    settings.setValue("lowSpaceThresholdGB", 50);
    EXPECT_GE(redraws.count(), 1);
    EXPECT_TRUE(badged());
}

TEST_F(MenuBarLabelTest, TheIconIsSquareAtEveryTraySize) {
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    for (int size : MenuBarLabel::traySizes) {
        EXPECT_EQ(label.render(size).size(), QSize(size, size));
        // The second argument is the device pixel ratio. The pixmap's own size is counted in
        // device pixels and so doubles.
        EXPECT_EQ(label.render(size, 2.0).size(), QSize(2 * size, 2 * size));
    }
    const QList<QSize> sizes = label.icon().availableSizes();
    EXPECT_EQ(sizes.size(), std::size(MenuBarLabel::traySizes));
    for (const QSize& size : sizes)
        EXPECT_EQ(size.width(), size.height());
    // A size the icon was not made at is scaled, still square.
    EXPECT_EQ(label.icon().pixmap(QSize(20, 20)).size(), QSize(20, 20));
}

TEST_F(MenuBarLabelTest, AppearingInstallsTheMainWindowOpener) {
    build();
    MenuBarLabel label({state.get(), nullptr, recordingActions()});
    EXPECT_FALSE(state->openMainWindow());
    label.appear();
    // Only `appear` installs the opener; constructing the label does not. This is an assertion
    // because the opener is called below.
    ASSERT_TRUE(state->openMainWindow());
    // Starting from the accessory policy makes the last check count: opening the window has to
    // switch it to regular.
    Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    state->openMainWindow()();
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
}
