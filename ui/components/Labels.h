#pragma once

#include "ui/components/Style.h"

#include <QColor>
#include <QLabel>
#include <QMargins>

class QPainter;

// A byte amount in the product's formatter, dimmed where the row cannot be cleaned.
class SizeLabel : public QLabel {
    Q_OBJECT
public:
    explicit SizeLabel(qint64 bytes = 0, bool dimmed = false, QWidget* parent = nullptr);
    qint64 bytes() const { return bytes_; }
    bool isDimmed() const { return dimmed_; }
    void setBytes(qint64 bytes);
    void setDimmed(bool dimmed);

private:
    void applyColour();
    qint64 bytes_ = 0;
    bool dimmed_ = false;
};

// A small tinted tag: the text in the colour over a pale capsule of the same colour.
class Badge : public QLabel {
    Q_OBJECT
public:
    Badge(const QString& text, const QColor& colour, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

    // The same tag drawn without a widget, as in the rows of a list view: its size for `text`,
    // and the tag painted in `box`.
    static QSize sizeFor(const QString& text);
    static void paint(QPainter& painter, const QRect& box, const QString& text,
                      const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont textFont();
    static QMargins textMargins();
    static void paintCapsule(QPainter& painter, const QRectF& box, const QColor& colour);

    QColor colour_;
};

// A symbol alone, `size` pixels square in `tint`; or sized to stand beside a text in `style`.
QLabel* symbolImage(const QString& symbol, int size, const QColor& tint, QWidget* parent = nullptr);
QLabel* symbolImage(const QString& symbol, Style::Text style, const QColor& tint,
                    QWidget* parent = nullptr);

// A symbol before a text: the headings of cards and the labelled lines of the screens. The text
// is plain; the symbol takes the text's colour unless given one of its own.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QString& text, Style::Text style = Style::Text::body,
                const QColor& symbolColour = QColor(), QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    QString text() const;
    QLabel* textLabel() const { return text_; }

private:
    QString symbol_;
    QLabel* icon_;
    QLabel* text_;
};
