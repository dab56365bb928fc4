/*
 * Hosts one replaceable content widget in a padded layout and paints the panel behind it; the
 * divider is a one-pixel strip in the same separator colour.
 */
#include "ui/components/Card.h"

#include "ui/components/Style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

Card::Card(int padding, QWidget* content, QWidget* parent) : QWidget(parent), padding_(padding) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(padding_, padding_, padding_, padding_);
    layout_->setSpacing(0);
    setContent(content);
}

void Card::setContent(QWidget* content) {
    // Without this check, passing the current content again would delete it and then insert the
    // dead pointer.
    if (content_ == content) return;
    // Deleting the old widget also takes it out of the layout; null is harmless here, and a null
    // `content` leaves the card empty.
    delete content_;
    content_ = content;
    if (content_) layout_->addWidget(content_);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the edge: inset the path by half the line width.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    p.fillPath(path, palette().color(QPalette::Base));
    QColor border = Style::separator(palette());
    border.setAlphaF(border.alphaF() * 0.6f);
    // The pen is centred on the path: at width 100 the path runs from 0.5 to 99.5, so the stroke
    // covers 0 to 100 unclipped.
    p.setPen(QPen(border, 1.0));
    p.drawPath(path);
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Style::separator(palette()));
}
