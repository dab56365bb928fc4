/*
 * Styles existing buttons through style sheets and builds small ready-made ones on top of that.
 * The pressed and disabled colours are derived from the one tint passed in, and the resulting text
 * is fixed until the next call, so a caller whose tint follows the palette has to call again.
 */
#include "ui/components/Buttons.h"

#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

namespace Buttons {
// Replaces the button's whole style sheet, so it can be called again to change the tint.
void makeProminent(QPushButton* button, const QColor& tint, int horizontalPadding) {
    QColor disabled = tint;
    // Alpha 0.35 becomes the leading 59 in the #AARRGGBB name, which is why the colours are
    // written as HexArgb: the plain name would lose the transparency.
    disabled.setAlphaF(0.35f);
    const QColor pressed = tint.darker(120);
    button->setCursor(Qt::PointingHandCursor);
    // The three-string arg() fills %1 to %3 in one pass and the next arg() takes the lowest marker
    // left, %4, so a padding of 14 gives "padding: 6px 14px".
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

void makeLink(QPushButton* button, const QColor& tint, int verticalPadding, int horizontalPadding) {
    QColor disabled = tint;
    disabled.setAlphaF(0.4f);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Here %4 and %5 are filled one after the other, vertical first: the defaults 2 and 4 give
    // "padding: 2px 4px".
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                         " border: none; padding: %4px %5px; }"
                                         "QPushButton:pressed { color: %2; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(tint.name(QColor::HexArgb),
                                   tint.darker(130).name(QColor::HexArgb),
                                   disabled.name(QColor::HexArgb))
                              .arg(verticalPadding)
                              .arg(horizontalPadding));
}

QPushButton* withSymbol(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(Symbols::icon(symbol), title, parent);
    button->setIconSize(QSize(14, 14));
    return button;
}

QPushButton* link(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // The link colour is read from the application palette once, when the button is made.
    makeLink(button, QGuiApplication::palette().color(QPalette::Link));
    return button;
}

QToolButton* rowButton(const QString& symbol, const QString& help, QWidget* parent, int iconSize) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(help);
    // The button has no text, so the help string also has to serve as its name for screen readers.
    button->setAccessibleName(help);
    return button;
}
} // namespace Buttons
