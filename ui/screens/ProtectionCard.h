#pragma once

#include "monitors/SecurityInspector.h"
#include "ui/components/Card.h"

#include <QColor>
#include <QPalette>
#include <QString>

class Badge;
class QLabel;
class QPushButton;

// One protection of the Security Guide: its name with a badge of its state, what it does, and,
// while open, why it matters, what turning it on or leaving it off means and the button that
// opens where it is changed. The screen keeps which cards are open.
class ProtectionCard : public Card {
    Q_OBJECT
public:
    ProtectionCard(const ProtectionStatus& status, bool expanded, QWidget* parent = nullptr);

    // The badge of a state: its text, and its colour in `palette`.
    static QString badgeText(ProtectionStatus::State state);
    static QColor badgeColour(ProtectionStatus::State state, const QPalette& palette);
    // "Open in System Settings": the address when the text is a valid one; nothing happens
    // otherwise.
    static void openSettings(const QString& settingsURL);

    const ProtectionStatus& status() const { return status_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    Badge* badge() const { return badge_; }
    QPushButton* toggleButton() const { return toggle_; }
    QPushButton* settingsButton() const { return settings_; }
    QWidget* explanation() const { return explanation_; }

signals:
    // "Explain" or "Less" was pressed.
    void toggleRequested();

private:
    ProtectionStatus status_;
    bool expanded_;
    Badge* badge_;
    QPushButton* toggle_;
    QWidget* explanation_;
    QPushButton* settings_;
};
