#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

// The named text styles and foreground levels the screens are written against, rendered with
// this toolkit's fonts and palette. Sizes are in pixels, one per design point.
namespace Style {
enum class Text { title, title2, title3, headline, body, callout, caption, caption2 };

QFont font(Text style);
// A font of an explicit size and weight in the application's family.
QFont font(int pixelSize, QFont::Weight weight);

// Foreground levels derived from the palette's text colour, so dark palettes work too.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor separator(const QPalette& palette);

// Sets the colour a label or other text widget draws its text in.
void setForeground(QWidget* widget, const QColor& colour);
void setSecondary(QWidget* widget);

// A label that shows its text verbatim: data is never read as markup.
QLabel* label(const QString& text, Text style = Text::body, QWidget* parent = nullptr);
// Makes `label` wrap its words within the width its layout gives it, however long one word is:
// a path with no place to break then is cut at the label's edge instead of widening the page.
void wrapWithinWidth(QLabel* label);
} // namespace Style
