#pragma once

#include <QString>

class QPoint;
class QWidget;

// Texts that come from the disk or from other programs (file, folder, device, application and
// entry names, paths, tools' messages) can hold anything: markup, direction overrides, line
// breaks, a megabyte of characters. Every place that shows one goes through here.
namespace DataText {

// The most characters of a data text that are ever measured, elided or drawn. Longer than any
// real path, so only texts no real name reaches are cut.
inline constexpr qsizetype maxShown = 4096;

// The text cut to `maxShown` characters (never inside a surrogate pair), with "…" where it was cut.
QString cut(const QString& text);

// For a single-line place: cut, and every line break or tab shown as a blank.
QString line(const QString& text);

// `line(text)` inside a first-strong isolate (U+2068 … U+2069), so that direction marks in the
// text end with it and cannot turn the sentence around it. The text's own isolates are balanced
// inside it: an isolate end the text did not open is dropped, one it left open is closed.
QString isolated(const QString& text);

// A tool tip that shows `text` literally, as plain text, line breaks kept. Qt guesses rich text
// for tool tips, so a name like "<b>x</b>" would otherwise be rendered as markup.
QString toolTip(const QString& text);
void setToolTip(QWidget* widget, const QString& text);
void showToolTip(const QPoint& globalPos, const QString& text, QWidget* widget);

} // namespace DataText
