#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QToolButton;
class QWidget;

// The button looks the screens use besides the plain one.
namespace Buttons {
// The bordered prominent style: filled with `tint`, white text, dimmed while disabled.
void makeProminent(QPushButton* button, const QColor& tint, int horizontalPadding = 14);
// The link style: borderless text in `tint`, dimmed while disabled.
void makeLink(QPushButton* button, const QColor& tint, int verticalPadding = 2,
              int horizontalPadding = 4);
// A button with a symbol before its title, such as a screen's "Scan again".
QPushButton* withSymbol(const QString& title, const QString& symbol, QWidget* parent = nullptr);
// A button drawn as a link: the link colour, no frame, dimmed while disabled.
QPushButton* link(const QString& title, QWidget* parent = nullptr);
// A small borderless symbol at the end of a row, such as "Show in Folder"; `help` is its tool tip
// and the name it is read out by.
QToolButton* rowButton(const QString& symbol, const QString& help, QWidget* parent = nullptr,
                       int iconSize = 14);
} // namespace Buttons
