/*
 * Turns symbol names into tinted pixmaps and icons. A name is looked up in a fixed table that
 * gives an SVG file; the file is rasterised into a transparent square, recoloured with one tint
 * and kept in the application-wide QPixmapCache. An icon holds just a name and a tint: its engine
 * works out the colour for the requested mode on each request and then goes through the same
 * cached pixmap path. An unknown name yields an empty path, and from there a null pixmap or a null
 * icon.
 */
#include "ui/components/Symbols.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <array>

namespace Symbols {
namespace {
// Sorted by symbol name. Where Bootstrap has no exact counterpart the closest drawing is used.
constexpr std::array<Entry, 63> entries{{
    {"archivebox", "archive.svg"},
    {"arrow.clockwise", "arrow-clockwise.svg"},
    {"arrow.down.circle", "arrow-down-circle.svg"},
    {"arrow.triangle.2.circlepath", "arrow-repeat.svg"},
    {"arrow.up.right", "arrow-up-right.svg"},
    {"camera.metering.matrix", "rulers.svg"},
    {"chart.bar.doc.horizontal", "file-earmark-bar-graph.svg"},
    {"chart.xyaxis.line", "graph-up.svg"},
    {"checkmark.circle.fill", "check-circle-fill.svg"},
    {"checkmark.seal", "patch-check.svg"},
    {"checkmark.seal.fill", "patch-check-fill.svg"},
    {"checkmark.shield", "shield-check.svg"},
    {"chevron.left.forwardslash.chevron.right", "code-slash.svg"},
    {"chevron.right", "chevron-right.svg"},
    {"clock", "clock.svg"},
    {"clock.arrow.2.circlepath", "arrow-counterclockwise.svg"},
    {"clock.arrow.circlepath", "clock-history.svg"},
    {"doc", "file-earmark.svg"},
    {"doc.on.doc", "files.svg"},
    {"doc.text", "file-earmark-text.svg"},
    {"doc.text.magnifyingglass", "file-earmark-text.svg"},
    {"doc.zipper", "file-earmark-zip.svg"},
    {"envelope", "envelope.svg"},
    {"exclamationmark.circle", "exclamation-circle.svg"},
    {"exclamationmark.circle.fill", "exclamation-circle-fill.svg"},
    {"exclamationmark.triangle.fill", "exclamation-triangle-fill.svg"},
    {"externaldrive.badge.plus", "usb-drive.svg"},
    {"externaldrive.badge.timemachine", "device-hdd.svg"},
    {"film", "file-earmark-play.svg"},
    {"folder", "folder.svg"},
    {"folder.badge.gearshape", "folder2-open.svg"},
    {"gauge.with.dots.needle.67percent", "speedometer2.svg"},
    {"gearshape", "gear.svg"},
    {"globe", "globe.svg"},
    {"hammer", "hammer.svg"},
    {"hourglass", "hourglass-split.svg"},
    {"iphone", "phone.svg"},
    {"iphone.gen3", "phone-fill.svg"},
    {"leaf", "recycle.svg"},
    {"lightbulb", "lightbulb.svg"},
    {"lock.open.display", "unlock.svg"},
    {"lock.shield", "shield-lock.svg"},
    {"macwindow", "window.svg"},
    {"magnifyingglass", "search.svg"},
    {"memorychip", "memory.svg"},
    {"message", "chat-dots.svg"},
    {"minus.circle", "dash-circle.svg"},
    {"minus.circle.fill", "dash-circle-fill.svg"},
    {"mug", "cup-hot.svg"},
    {"music.note", "file-earmark-music.svg"},
    {"photo", "file-earmark-image.svg"},
    {"play.rectangle", "play-btn.svg"},
    {"questionmark.circle", "question-circle.svg"},
    {"shield.checkered", "shield-shaded.svg"},
    {"shippingbox", "box-seam.svg"},
    {"shippingbox.circle", "boxes.svg"},
    {"shippingbox.fill", "box-seam-fill.svg"},
    {"sparkles", "stars.svg"},
    {"square.stack.3d.up", "stack.svg"},
    {"trash", "trash.svg"},
    {"trash.fill", "trash-fill.svg"},
    {"xmark.circle", "x-circle.svg"},
    {"xmark.octagon", "x-octagon.svg"},
}};

// The hash is built from the table on the first call and lives until the program ends, so
// references and iterators into it stay valid. If a name stood in the table twice, the later row
// would win.
const QHash<QString, QString>& fileByName() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const Entry& e : entries)
            m.insert(QString::fromLatin1(e.name), QString::fromLatin1(e.file));
        return m;
    }();
    return map;
}

// Draws the file into a square or other box of device pixels and returns a null image when the
// file doesn't load or the size is empty. The tint's own alpha takes part in the result.
QImage render(const QString& file, QSize size, const QColor& tint) {
    QSvgRenderer renderer(file);
    if (!renderer.isValid() || size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. The recolouring below relies on alpha being zero
    // wherever nothing was drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keep the drawing's proportions, centred in the square.
    QSizeF drawn = renderer.defaultSize().toSizeF();
    // A drawing that states no usable size is stretched over the whole image, since there are no
    // proportions to keep.
    if (drawn.isEmpty()) drawn = QSizeF(size);
    // A 16 × 8 drawing in a 32 × 32 image becomes 32 × 16, and the target then starts at (0, 8).
    drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
    const QRectF target((size.width() - drawn.width()) / 2.0,
                        (size.height() - drawn.height()) / 2.0, drawn.width(), drawn.height());
    renderer.render(&painter, target);
    // The files draw in one colour; replace it with the tint, keeping the coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the tint's alpha by the alpha already there: an edge pixel covered by
    // half, filled with a tint of alpha 0.4, ends at 0.2, and empty pixels stay empty.
    painter.fillRect(image.rect(), tint);
    painter.end();
    return image;
}

QColor defaultTint() {
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// Draws on request instead of holding pixmaps, so one icon serves any size, pixel ratio and
// palette. Whatever shape is asked for, the symbol fills a square on the shorter side.
class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(QString name, QColor tint) : name_(std::move(name)), tint_(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // The target's pixel ratio decides how finely the symbol is rasterised: a 20-unit side on
        // a 1.5 device is rendered at 30 pixels and drawn back into 20 units. A painter without a
        // device counts as 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = qMin(rect.width(), rect.height());
        const QPixmap pm = Symbols::pixmap(name_, side, colourFor(mode, state), ratio);
        if (pm.isNull()) return;
        const QRect square(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(square, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const int side = qMin(size.width(), size.height());
        QPixmap pm = Symbols::pixmap(name_, side, colourFor(mode, state));
        return pm.isNull() ? QPixmap() : pm;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        const int side = qMin(size.width(), size.height());
        // The size arrives in device pixels while Symbols::pixmap expects device-independent ones
        // and multiplies by the scale again. A side of 51 at scale 1.5 becomes 34 here and is
        // rendered at 51.
        return Symbols::pixmap(name_, qRound(side / scale), colourFor(mode, state), scale);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    bool isNull() override { return Symbols::path(name_).isEmpty(); }
    // An invalid tint is copied as it is, so the clone goes on following the palette.
    QIconEngine* clone() const override { return new SymbolEngine(name_, tint_); }
    QString key() const override { return QStringLiteral("veltry-symbol"); }
    QString iconName() override { return name_; }

private:
    // An explicit tint is kept for selected icons too; without one they switch to the palette's
    // highlighted text colour. Disabled icons keep their colour at 0.4 of its alpha, so an opaque
    // tint drops from 255 to 102.
    QColor colourFor(QIcon::Mode mode, QIcon::State) const {
        QColor c = tint_.isValid() ? tint_ : defaultTint();
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.4f);
        if (mode == QIcon::Selected && !tint_.isValid())
            c = QGuiApplication::palette().color(QPalette::HighlightedText);
        return c;
    }

    QString name_;
    QColor tint_;
};
} // namespace

// The span points into a constant array with static storage, so callers may keep it.
std::span<const Entry> table() {
    return entries;
}

QString iconDirectory() {
    // VELTRY_ICON_DIR must be defined by the build as a string literal, because it is joined to
    // "/svg" at compile time.
    return QStringLiteral(VELTRY_ICON_DIR "/svg");
}

QString path(const QString& name) {
    const auto it = fileByName().constFind(name);
    if (it == fileByName().constEnd()) return {};
    return iconDirectory() + QLatin1Char('/') + it.value();
}

QPixmap pixmap(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio) {
    const QString file = path(name);
    if (file.isEmpty() || pixelSize <= 0) return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int devicePixels = qMax(1, qRound(pixelSize * ratio));
    // The key holds device pixels but not the ratio, so 16 units at ratio 2 and 32 units at ratio
    // 1 share one entry. The tint is written as eight hex digits including alpha, which keeps
    // dimmed and full-strength versions apart.
    const QString cacheKey = QStringLiteral("veltry-symbol:%1:%2:%3")
                                 .arg(name)
                                 .arg(devicePixels)
                                 .arg(tint.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap pm;
    if (!QPixmapCache::find(cacheKey, &pm)) {
        const QImage image = render(file, QSize(devicePixels, devicePixels), tint);
        // A failed render isn't cached, so the next request tries the file again.
        if (image.isNull()) return {};
        pm = QPixmap::fromImage(image);
        QPixmapCache::insert(cacheKey, pm);
    }
    // Set after the lookup because the entry may have been stored for another ratio. QPixmap is
    // implicitly shared and detaches here, which leaves the cached copy unchanged.
    pm.setDevicePixelRatio(ratio);
    return pm;
}

QIcon icon(const QString& name, const QColor& tint) {
    if (path(name).isEmpty()) return {};
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolEngine(name, tint));
}
} // namespace Symbols
