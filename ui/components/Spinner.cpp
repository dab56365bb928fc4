/*
 * Draws a ring of fading spokes and advances it by timer. Each tick moves the step and asks for a
 * repaint, and the show and hide events start and stop the timer.
 */
#include "ui/components/Spinner.h"

#include "ui/components/Style.h"

#include <QPainter>

namespace {
constexpr int spokes = 8;
}

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter_, diameter_);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Eight steps of 100 ms make one turn in 0.8 seconds.
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}
void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal radius = qMin(width(), height()) / 2.0;
    QColor colour = Style::primary(palette());
    QPen pen;
    pen.setWidthF(qMax(1.5, radius / 4.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (step_ - i + spokes) % spokes;
        // Alpha falls from 1.0 at age 0 to 0.2 at age 7. At step 1, spoke 6 has age (1 - 6 + 8) %
        // 8 = 3, so about 0.66.
        colour.setAlphaF(1.0f - 0.8f * float(age) / float(spokes - 1));
        pen.setColor(colour);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 / spokes * i);
        p.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        p.restore();
    }
}
