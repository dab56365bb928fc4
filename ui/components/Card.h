#pragma once

#include <QWidget>

class QVBoxLayout;

// The rounded panel that holds a screen's content: the full width, a raised background and a
// hairline border.
class Card : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 16;

    // The card takes ownership of `content`.
    explicit Card(int padding, QWidget* content = nullptr, QWidget* parent = nullptr);

    int padding() const { return padding_; }
    QWidget* content() const { return content_; }
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int padding_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

// The hairline between the rows of a card.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
