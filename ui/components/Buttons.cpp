#include "ui/components/Buttons.h"

#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>

namespace Buttons {
void makeProminent(QPushButton* button, const QColor& tint, int horizontalPadding) {
    QColor disabled = tint;
    disabled.setAlphaF(0.35f);
    const QColor pressed = tint.darker(120);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { background-color: %1; color: white; border: none;"
            " border-radius: 7px; padding: 6px %4px; }"
            "QPushButton:pressed { background-color: %2; }"
            "QPushButton:disabled { background-color: %3; color: rgba(255,255,255,180); }")
            .arg(tint.name(QColor::HexArgb), pressed.name(QColor::HexArgb),
                 disabled.name(QColor::HexArgb))
            .arg(horizontalPadding));
}

QPushButton* withSymbol(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(Symbols::icon(symbol), title, parent);
    button->setIconSize(QSize(14, 14));
    return button;
}

QPushButton* link(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    const QPalette palette = QGuiApplication::palette();
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent;"
                                         " padding: 0; color: %1; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(palette.color(QPalette::Link).name(),
                                   Style::secondary(palette).name(QColor::HexArgb)));
    return button;
}
} // namespace Buttons
