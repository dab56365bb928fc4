/*
 * Draws how full a volume is, as a ring and as a bar. Both take their share and colours from the
 * same DiskGauge functions, so they turn to the warning colours at the same point. The ring keeps
 * two values apart: disk_ holds the latest figures, while shown_ is the share painted now, which
 * the animation moves towards the new one. The bar has no such state and paints straight from its
 * disk.
 */
#include "ui/components/DiskGauges.h"

#include "core/Format.h"
#include "ui/components/Brand.h"
#include "ui/components/Style.h"

#include <QConicalGradient>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace DiskGauge {
double usedShare(const DiskStatus& disk) {
    // This guard also keeps the division below from dividing by zero.
    if (disk.total <= 0) return 0.0;
    // In floating point: a free figure above the total must not turn the share negative.
    const double used =
        std::max(static_cast<double>(disk.total) - static_cast<double>(disk.free), 0.0);
    return used / static_cast<double>(disk.total);
}

bool isCritical(const DiskStatus& disk) {
    // The comparison is strict: 920 used of 1000 is exactly 0.92 and still normal, 921 is
    // critical.
    return usedShare(disk) > criticalShare;
}

QColor startColour(const DiskStatus& disk) {
    return isCritical(disk) ? Brand::orange() : Brand::brand();
}

QColor endColour(const DiskStatus& disk) {
    return isCritical(disk) ? Brand::red() : Brand::brandDeep();
}

int barFillWidth(const DiskStatus& disk, int availableWidth) {
    const double fill = usedShare(disk) * std::max(availableWidth, 0);
    // At a width of 160, a share of 0.5 gives 80 pixels, while 0.01 gives 1.6, rounds to 2 and is
    // raised to 6. A negative width counts as 0 and also yields 6.
    return std::max(static_cast<int>(std::lround(fill)), minimumBarFill);
}
} // namespace DiskGauge

DiskRing::DiskRing(const DiskStatus& disk, qreal lineWidth, QWidget* parent)
    : QWidget(parent), disk_(disk), lineWidth_(lineWidth) {
    // The first share is shown without animation; only setDisk starts one.
    shown_ = DiskGauge::usedShare(disk_);
    animation_.setDuration(800);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });

    auto* centre = new QVBoxLayout(this);
    centre->setSpacing(2);
    centre->addStretch();
    free_ = new QLabel(this);
    free_->setTextFormat(Qt::PlainText);
    free_->setAlignment(Qt::AlignHCenter);
    caption_ = Style::label(tr("free"), Style::Text::body, this);
    caption_->setAlignment(Qt::AlignHCenter);
    Style::setSecondary(caption_);
    centre->addWidget(free_);
    centre->addWidget(caption_);
    centre->addStretch();
    free_->setText(formatBytes(disk_.free));
    fitFreeText();
}

QString DiskRing::freeText() const {
    return free_->text();
}

// The text and colours change at once and only the arc glides. Stopping the old run first keeps
// its ticks from overwriting shown_, and starting from shown_ rather than the old target lets an
// update in mid-animation carry on without a jump.
void DiskRing::setDisk(const DiskStatus& disk) {
    disk_ = disk;
    free_->setText(formatBytes(disk_.free));
    fitFreeText();
    const double target = DiskGauge::usedShare(disk_);
    animation_.stop();
    if (isVisible() && target != shown_) {
        animation_.setStartValue(shown_);
        animation_.setEndValue(target);
        animation_.start();
    } else {
        // Off screen there is nothing to animate; show the new share at once.
        shown_ = target;
    }
    update();
}

void DiskRing::setLineWidth(qreal lineWidth) {
    lineWidth_ = lineWidth;
    fitFreeText();
    update();
}

void DiskRing::resizeEvent(QResizeEvent*) {
    fitFreeText();
}

// Must run again whenever the text, the line width or the widget's size changes, as each alters
// what fits. A 180 pixel ring with a line of 14 leaves 180 - 28 - 12 = 140 pixels for the text.
// The size drops from 30 one pixel at a time and stops at 11, even if the text is still too wide.
void DiskRing::fitFreeText() {
    constexpr int fullSize = 30;
    constexpr int smallestSize = 11;
    // The inside of the ring, less a little air on each side.
    const qreal inside = std::min(width(), height()) - 2 * lineWidth_ - 12;
    QFont font = Style::font(fullSize, QFont::DemiBold);
    while (font.pixelSize() > smallestSize &&
           QFontMetricsF(font).horizontalAdvance(free_->text()) > inside)
        font.setPixelSize(font.pixelSize() - 1);
    free_->setFont(font);
}

void DiskRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the circle, so half its width falls outside. With 180 pixels and a
    // line of 14 the circle is 166 across and its outer edge just touches the widget's border.
    const qreal side = std::min(width(), height()) - lineWidth_;
    if (side <= 0) return;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);

    QColor track = Style::primary(palette());
    track.setAlphaF(0.07f);
    QPen trackPen(track, lineWidth_, Qt::SolidLine, Qt::FlatCap);
    p.setPen(trackPen);
    p.drawEllipse(circle);

    if (shown_ <= 0) return;
    // Symmetric stops: the gradient starts and ends at the top with the deep colour at the
    // bottom, whichever way it turns.
    QConicalGradient gradient(circle.center(), 90);
    gradient.setColorAt(0.0, DiskGauge::startColour(disk_));
    gradient.setColorAt(0.5, DiskGauge::endColour(disk_));
    gradient.setColorAt(1.0, DiskGauge::startColour(disk_));
    QPen arcPen(QBrush(gradient), lineWidth_, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arcPen);
    // From twelve o'clock, clockwise (negative spans turn clockwise).
    const int span = -static_cast<int>(std::lround(std::min(shown_, 1.0) * 360.0 * 16.0));
    // QPainter counts angles in sixteenths of a degree, from three o'clock, so 90 * 16 is the top.
    // A share of 0.25 gives a span of -1440, a quarter turn; shares above 1 are capped at one full
    // turn.
    p.drawArc(circle, 90 * 16, span);
}

DiskBar::DiskBar(const DiskStatus& disk, QWidget* parent) : QWidget(parent), disk_(disk) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DiskBar::setDisk(const DiskStatus& disk) {
    disk_ = disk;
    update();
}

void DiskBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(rect());
    const qreal radius = whole.height() / 2.0;

    QColor track = Style::primary(palette());
    track.setAlphaF(0.08f);
    QPainterPath trackPath;
    trackPath.addRoundedRect(whole, radius, radius);
    p.fillPath(trackPath, track);

    // The gradient spans the filled part, not the whole bar, so the end colour is reached at any
    // share.
    const QRectF fill(whole.left(), whole.top(), fillWidth(), whole.height());
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0.0, DiskGauge::startColour(disk_));
    gradient.setColorAt(1.0, DiskGauge::endColour(disk_));
    QPainterPath fillPath;
    fillPath.addRoundedRect(fill, radius, radius);
    p.fillPath(fillPath, gradient);
}
