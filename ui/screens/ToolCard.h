#pragma once

#include "ui/components/Card.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class SizeLabel;
class Spinner;

// One developer tool's card on the Developer screen: the tool's symbol in the brand colour, its
// title over a detail and an optional note, and, only while there is something to show, what it
// can free with the button that starts its clean-up. A small spinner over the symbol tells that
// the tool is being measured again.
class ToolCard : public Card {
    Q_OBJECT
public:
    ToolCard(const QString& symbol, const QString& title, const QString& buttonTitle,
             std::function<void()> action, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const;
    QString detail() const;
    QLabel* detailLabel() const { return detail_; }
    // Empty when no note is shown.
    QString note() const;
    // What the card shows as freeable; nothing when it shows neither size nor button.
    std::optional<qint64> bytes() const { return bytes_; }
    QPushButton* button() const { return button_; }
    SizeLabel* sizeLabel() const { return size_; }
    bool isSpinning() const;

    // The detail as plain text; a selectable one (a path the user may copy) when asked.
    void setDetail(const QString& detail, bool selectable = false);
    void setNote(const QString& note);
    void setBytes(std::optional<qint64> bytes);
    void setButtonEnabled(bool enabled);
    void setSpinning(bool spinning);

private:
    QString symbol_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* note_;
    QWidget* trailing_;
    SizeLabel* size_;
    QPushButton* button_;
    Spinner* spinner_;
    std::optional<qint64> bytes_;
};
