#include "ui/menubar/MenuBarLabel.h"

#include "app/AppState.h"
#include "ui/components/Brand.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
const QString showsSpaceKey = QStringLiteral("menuBarShowsSpace");
} // namespace

MenuBarLabel::MenuBarLabel(const ViewEnvironment& environment, QObject* parent)
    : QObject(parent), environment_(environment), capture_(environment.windows) {
    AppState* state = environment_.state;
    // The threshold moves the low-space badge too; AppState announces that as lowSpace.
    connect(state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::disk || field == AppState::Field::lowSpace) emit changed();
    });
    connect(state->environment().settings, &Settings::changed, this, [this](const QString& key) {
        if (key == showsSpaceKey) emit changed();
    });
}

QString MenuBarLabel::freeSpaceText(qint64 freeBytes) {
    const double x = static_cast<double>(freeBytes) / 1'000'000'000.0;
    // asprintf ignores the locale, so the decimal separator is always a full stop.
    if (x < 100) return QString::asprintf("%.1f GB", x);
    return QString::number(static_cast<qint64>(x)) + QStringLiteral(" GB");
}

QPixmap MenuBarLabel::draw(bool lowSpace, int size, qreal devicePixelRatio) {
    const qreal pixels = size * devicePixelRatio;
    QPixmap pixmap(qRound(pixels), qRound(pixels));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / 100.0, pixels / 100.0); // drawn on a 100 × 100 grid
    p.setPen(Qt::NoPen);

    // A red badge with an exclamation mark sits in the corner while space is low, set apart from
    // the tile by a gap so that its edge reads on any panel; a band of the tile keeps the white
    // drive off that gap, where a light panel would swallow it.
    const QPointF badgeCentre(70, 70);
    // At least a pixel and a half of each, or the smallest sizes blur them away.
    const qreal unitsPerPixel = 100.0 / pixels;
    const qreal badgeRadius = 29, gap = std::max(7.0, 1.25 * unitsPerPixel),
                band = std::max(6.0, 1.5 * unitsPerPixel);

    // The tile: the brand colour is mid-bright, so it stands apart from dark and light panels,
    // and the white drive stands apart from it.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 96, 96), 22, 22);
    p.fillPath(tile, Brand::brand());

    // The drive, as the application's icon draws it: a lighter top over a solid body.
    p.save();
    if (lowSpace) {
        QPainterPath away;
        away.addRect(QRectF(0, 0, 100, 100));
        QPainterPath near;
        const qreal keepOff = badgeRadius + gap + band;
        near.addEllipse(badgeCentre, keepOff, keepOff);
        p.setClipPath(away.subtracted(near));
    }
    QColor top = Qt::white;
    top.setAlphaF(0.72f);
    QPainterPath lid;
    lid.moveTo(32, 22);
    lid.lineTo(68, 22);
    lid.lineTo(84, 48);
    lid.lineTo(16, 48);
    lid.closeSubpath();
    p.fillPath(lid, top);
    QPainterPath body;
    body.addRoundedRect(QRectF(14, 52, 72, 28), 8, 8);
    p.fillPath(body, Qt::white);
    p.setBrush(Brand::brand());
    p.drawEllipse(QPointF(28, 66), 5, 5);
    p.restore();

    if (lowSpace) {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        p.drawEllipse(badgeCentre, badgeRadius + gap, badgeRadius + gap);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(Brand::red());
        p.drawEllipse(badgeCentre, badgeRadius, badgeRadius);
        p.setBrush(Qt::white);
        const qreal x = badgeCentre.x(), y = badgeCentre.y();
        p.drawRoundedRect(QRectF(x - 5.5, y - 19, 11, 24), 5.5, 5.5);
        p.drawEllipse(QPointF(x, y + 13), 6, 6);
    }
    p.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

bool MenuBarLabel::warns() const {
    return environment_.state->lowSpace();
}

QString MenuBarLabel::toolTip() const {
    const QString name = QStringLiteral("Veltry");
    if (!environment_.state->environment().settings->boolValue(showsSpaceKey)) return name;
    return name + QLatin1Char('\n') + freeSpaceText(environment_.state->disk().free);
}

QPixmap MenuBarLabel::render(int size, qreal devicePixelRatio) const {
    return draw(warns(), size, devicePixelRatio);
}

QIcon MenuBarLabel::icon() const {
    QIcon icon;
    for (int size : traySizes)
        icon.addPixmap(render(size));
    return icon;
}

void MenuBarLabel::appear() {
    capture_.install(*environment_.state);
}
