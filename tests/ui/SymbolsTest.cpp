/*
 * Renders symbols by name and checks the results by counting pixels. The walk over the table shows
 * that its names are unique, in order, and backed by a file that paints in the requested tint. Two
 * further tests look up the names that the sidebar sections and the screens ask for, and the rest
 * cover unknown names, a zero size, exact sizes, the disabled look and the device pixel ratio. The
 * pixel tests rely on coverage(), whose two counts are equal when every solid pixel has the tint.
 */
#include "ui/components/Symbols.h"
#include "app/AppSection.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// Pixels the drawing covers at least half, and how many of them carry the tint.
struct Coverage {
    int painted = 0;
    int tinted = 0;
};

// Pixels with an alpha below 128 enter neither count, so faint edges can't spoil the comparison.
// Each channel may differ by 2: for a tint with red 8, a pixel with red 10 still matches and one
// with red 11 doesn't.
Coverage coverage(const QImage& image, const QColor& tint) {
    Coverage c;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor px = img.pixelColor(x, y);
            if (px.alpha() < 128) continue;
            ++c.painted;
            // Premultiplied storage rounds the colour of partly covered pixels a little.
            if (std::abs(px.red() - tint.red()) <= 2 && std::abs(px.green() - tint.green()) <= 2 &&
                std::abs(px.blue() - tint.blue()) <= 2)
                ++c.tinted;
        }
    return c;
}
} // namespace

TEST(Symbols, EveryNameInTheTableDrawsFromAnExistingFile) {
    QSet<QString> names;
    // Starts out null, which sorts before any non-empty name, so the first entry passes the order
    // check.
    QString previous;
    for (const Symbols::Entry& e : Symbols::table()) {
        const QString name = QString::fromLatin1(e.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        // Kept in name order, so a missing name is easy to spot.
        EXPECT_LT(previous, name);
        previous = name;

        const QFileInfo file(Symbols::path(name));
        EXPECT_TRUE(file.isFile()) << file.filePath().toStdString();
        const QPixmap pm = Symbols::pixmap(name, 24, Qt::red);
        // Ends the whole test at the first symbol that can't be drawn, since the size and pixel
        // checks mean nothing on a null pixmap.
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.size(), QSize(24, 24));
        const Coverage c = coverage(pm.toImage(), Qt::red);
        // Needed beside the next check: a blank drawing would pass that one with 0 == 0.
        EXPECT_GT(c.painted, 0);
        EXPECT_EQ(c.tinted, c.painted);
    }
}

TEST(Symbols, EverySidebarSectionHasItsSymbol) {
    for (AppSection section : AppSections::all()) {
        const QString name = AppSections::symbol(section);
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(Symbols::path(name).isEmpty());
    }
}

TEST(Symbols, TheSymbolsTheScreensUseAreInTheTable) {
    // The sidebar sections, then the symbols of the shared components and the screens.
    const char* const used[] = {
        "gauge.with.dots.needle.67percent",
        "chart.xyaxis.line",
        "archivebox",
        "hammer",
        "chevron.left.forwardslash.chevron.right",
        "externaldrive.badge.timemachine",
        "doc.text.magnifyingglass",
        "memorychip",
        "trash",
        "clock.arrow.circlepath",
        "lock.shield",
        "exclamationmark.triangle.fill",
        "magnifyingglass",
        "shippingbox",
        "globe",
        "sparkles",
        "play.rectangle",
        "envelope",
        "arrow.down.circle",
        "mug",
        "shippingbox.circle",
        "checkmark.circle.fill",
        "exclamationmark.circle.fill",
        "minus.circle.fill",
        "questionmark.circle",
        "checkmark.seal",
        "trash.fill",
        "folder",
        "minus.circle",
        "clock",
    };
    // The list is kept by hand, so a symbol that a screen starts to use is covered only once it is
    // added above.
    for (const char* name : used) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Symbols::path(QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(Symbols::icon(QString::fromLatin1(name)).isNull());
    }
}

TEST(Symbols, UnknownNamesDrawNothing) {
    EXPECT_TRUE(Symbols::path(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
    EXPECT_TRUE(Symbols::icon(QStringLiteral("no.such.symbol")).isNull());
    // This name is in the table, so the null result comes from the size of 0 and not from the
    // lookup.
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("trash"), 0, Qt::black).isNull());
}

TEST(Symbols, IconsRenderAtTheAskedSizeInTheirTint) {
    const QColor tint(8, 148, 140);
    const QIcon icon = Symbols::icon(QStringLiteral("trash.fill"), tint);
    // One icon serves all three sizes. QIcon doesn't enlarge a stored pixmap, so an icon holding
    // only a small one would fail at 64.
    for (int size : {16, 38, 64}) {
        SCOPED_TRACE(size);
        const QImage normal = icon.pixmap(size, size).toImage();
        EXPECT_EQ(normal.size(), QSize(size, size));
        const Coverage c = coverage(normal, tint);
        EXPECT_GT(c.painted, 0);
        EXPECT_EQ(c.tinted, c.painted);
    }
    // Disabled icons keep the shape, dimmed.
    const QImage disabled = icon.pixmap(32, 32, QIcon::Disabled).toImage();
    // The strongest alpha in the picture decides: above 0 something was drawn, and below 255 not
    // one pixel is fully opaque.
    int maxAlpha = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x)
            maxAlpha = std::max(maxAlpha, disabled.pixelColor(x, y).alpha());
    EXPECT_GT(maxAlpha, 0);
    EXPECT_LT(maxAlpha, 255);

    // At a device pixel ratio of 2 the drawing has twice the pixels.
    const QPixmap sharp = Symbols::pixmap(QStringLiteral("trash"), 20, tint, 2.0);
    // size() counts device pixels, 20 × 2.0 = 40, while the ratio makes painters lay the pixmap
    // out as 20 wide.
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}
