/*
 * Paints one line of text, shortened to the current width. The full text is kept in text_ for the
 * tool tip, while line_, its single-line form, is what gets measured, elided and drawn. The elided
 * form is worked out on demand, so a resize needs no bookkeeping.
 */
#include "ui/components/ElidedLabel.h"

#include "ui/components/DataText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QtMath>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    line_ = DataText::line(text);
    setAccessibleName(line_);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(line_, mode_, width());
}

bool ElidedLabel::isElided() const {
    return shownText() != line_;
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up, so the whole text fits the width it asked for.
    const QFontMetricsF metrics(font());
    return {qCeil(metrics.horizontalAdvance(line_)), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // A minimum width of 0 lets a layout squeeze the label below its hint.
    return {0, fontMetrics().height()};
}

bool ElidedLabel::event(QEvent* event) {
    // An unhandled tool tip event goes to QWidget, which shows the label's own tip or ignores the
    // event so that it reaches the parent.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        DataText::showToolTip(static_cast<QHelpEvent*>(event)->globalPos(), text_, this);
        return true;
    }
    return QWidget::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}
