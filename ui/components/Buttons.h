#pragma once

#include <QColor>
#include <QString>

class QPushButton;
class QWidget;

// The two button looks the screens use besides the plain one.
namespace Buttons {
// The bordered prominent style: filled with `tint`, white text, dimmed while disabled.
void makeProminent(QPushButton* button, const QColor& tint, int horizontalPadding = 14);
// The link style: borderless text in `tint`, dimmed while disabled.
void makeLink(QPushButton* button, const QColor& tint);
// A button with a symbol before its title, such as a screen's "Scan again".
QPushButton* withSymbol(const QString& title, const QString& symbol, QWidget* parent = nullptr);
// A button drawn as a link: the link colour, no frame, dimmed while disabled.
QPushButton* link(const QString& title, QWidget* parent = nullptr);
} // namespace Buttons
