#pragma once

#include <QString>
#include <QWidget>

// One line of plain text that gives up width by eliding: in the middle for paths and names
// whose end matters, at the end otherwise. It asks for the width of the whole text, takes
// whatever its row gives it, and while elided offers the whole text as its (plain) tool tip.
// Line breaks show as blanks and a huge text is cut before it is measured. A tool tip
// set on the label wins over that; a label shown whole leaves hovering to the widget around it.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The text as it is drawn at the current width.
    QString shownText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    Qt::TextElideMode mode_;
    QString text_;
    QString line_; // what is measured and drawn
};
