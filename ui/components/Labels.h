#pragma once

#include <QColor>
#include <QLabel>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};
