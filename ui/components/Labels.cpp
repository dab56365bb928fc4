/*
 * Provides the small labels used in rows and headings: byte amounts, tinted tags, and symbols with
 * or without text. A tag can be a widget or be painted directly by a list view, and both ways
 * share one font, one set of margins and one capsule routine, so they look alike.
 */
#include "ui/components/Labels.h"

#include "core/Format.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

SizeLabel::SizeLabel(qint64 bytes, bool dimmed, QWidget* parent)
    : QLabel(parent), bytes_(bytes), dimmed_(dimmed) {
    setTextFormat(Qt::PlainText);
    setFont(Style::font(13, QFont::Medium));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setText(formatBytes(bytes_));
    applyColour();
}

void SizeLabel::setBytes(qint64 bytes) {
    bytes_ = bytes;
    setText(formatBytes(bytes_));
}

void SizeLabel::setDimmed(bool dimmed) {
    if (dimmed_ == dimmed) return;
    dimmed_ = dimmed;
    applyColour();
}

void SizeLabel::applyColour() {
    // Read from the application's palette rather than the label's own, which holds whatever colour
    // was set on it before.
    const QPalette& app = QApplication::palette(this);
    Style::setForeground(this, dimmed_ ? Style::secondary(app) : Style::primary(app));
}

Badge::Badge(const QString& text, const QColor& colour, QWidget* parent)
    : QLabel(parent), colour_(colour) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(textFont());
    setContentsMargins(textMargins());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Style::setForeground(this, colour_);
}

QFont Badge::textFont() {
    return Style::font(10, QFont::DemiBold);
}

QMargins Badge::textMargins() {
    return {7, 3, 7, 3};
}

void Badge::setColour(const QColor& colour) {
    colour_ = colour;
    Style::setForeground(this, colour_);
    update();
}

// Works on a copy of the colour, so the caller's stays opaque for the text. A radius of half the
// height makes the ends full half circles, and save and restore leave a list view's painter as it
// was.
void Badge::paintCapsule(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour;
    fill.setAlphaF(0.13f);
    const qreal radius = box.height() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    p.fillPath(capsule, fill);
    p.restore();
}

// Must use the same font and margins as paint. A text 30 wide in a font 12 high needs 30 + 14 by
// 12 + 6, so 44 by 18.
QSize Badge::sizeFor(const QString& text) {
    const QFontMetrics metrics(textFont());
    const QMargins m = textMargins();
    return {metrics.horizontalAdvance(text) + m.left() + m.right(),
            metrics.height() + m.top() + m.bottom()};
}

void Badge::paint(QPainter& p, const QRect& box, const QString& text, const QColor& colour) {
    paintCapsule(p, box, colour);
    p.save();
    p.setFont(textFont());
    p.setPen(colour);
    p.drawText(box.marginsRemoved(textMargins()), Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
}

void Badge::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before QLabel opens its own, since a widget can have
        // only one active painter. The capsule comes first so that the text lies on top.
        QPainter p(this);
        paintCapsule(p, QRectF(rect()), colour_);
    }
    QLabel::paintEvent(event);
}

QLabel* symbolImage(const QString& symbol, int size, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Rendered for the screen's pixel ratio to stay sharp, while the fixed size below is in
    // logical pixels.
    label->setPixmap(Symbols::pixmap(symbol, size, tint, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QLabel* symbolImage(const QString& symbol, Style::Text style, const QColor& tint, QWidget* parent) {
    // Needs a font sized in pixels, as one sized in points reports -1 here. A 14 pixel font gives
    // an 18 pixel symbol.
    return symbolImage(symbol, Style::font(style).pixelSize() + 4, tint, parent);
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, Style::Text style,
                         const QColor& symbolColour, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    text_ = Style::label(text, style, this);
    const int size = text_->font().pixelSize() + 2;
    // An invalid colour, the default argument, means the primary text colour.
    const QColor tint = symbolColour.isValid() ? symbolColour : Style::primary(palette());
    icon_ = symbolImage(symbol_, size, tint, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

QString SymbolLabel::text() const {
    return text_->text();
}
