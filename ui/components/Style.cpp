/*
 * Supplies fonts, colours and label set-up derived from the application's font and palette. The
 * colour helpers vary only the alpha of the window text colour, and setForeground writes a colour
 * into a widget's own palette.
 */
#include "ui/components/Style.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace Style {
QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont font(Text style) {
    switch (style) {
    case Text::title:
        return font(22, QFont::Normal);
    case Text::title2:
        return font(17, QFont::Normal);
    case Text::title3:
        return font(15, QFont::Normal);
    case Text::headline:
        return font(13, QFont::Bold);
    case Text::body:
        return font(13, QFont::Normal);
    case Text::callout:
        return font(12, QFont::Normal);
    case Text::caption:
        return font(11, QFont::Normal);
    case Text::caption2:
        return font(10, QFont::Normal);
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QApplication::font();
}

QColor primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.55f);
    return c;
}

QColor separator(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    return c;
}

void setForeground(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, colour);
        p.setColor(group, QPalette::Text, colour);
    }
    // Disabled text keeps a dimmed form of the same colour.
    QColor dimmed = colour;
    // Halving the existing alpha keeps the levels apart: secondary text at 0.55 becomes 0.275 when
    // disabled.
    dimmed.setAlphaF(colour.alphaF() * 0.5f);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    p.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    widget->setPalette(p);
}

// Taken from the application palette, so setting it twice does not dim the text twice.
void setSecondary(QWidget* widget) {
    setForeground(widget, secondary(QApplication::palette(widget)));
}

QLabel* label(const QString& text, Text style, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Without this, QLabel guesses the format and could render text that looks like HTML.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font(style));
    return l;
}
void wrapWithinWidth(QLabel* label) {
    label->setWordWrap(true);
    // Ignored makes the layout disregard the text's own width, so a long word cannot push the
    // label wider.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A new policy starts without this flag, and replacing the label's policy would lose the one
    // that word wrap needs to grow in height.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}
} // namespace Style
