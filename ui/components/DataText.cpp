#include "ui/components/DataText.h"

#include <QPoint>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace DataText {
namespace {
// Longer lines wrap in a tool tip.
constexpr qsizetype longestUnwrappedLine = 120;
} // namespace

QString cut(const QString& text) {
    if (text.size() <= maxShown) return text;
    qsizetype end = maxShown - 1;
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + QChar(0x2026);
}

QString line(const QString& text) {
    QString shown = cut(text);
    for (QChar& c : shown) {
        switch (c.unicode()) {
        case '\n':
        case '\r':
        case '\t':
        case '\v':
        case '\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return shown;
}

QString isolated(const QString& text) {
    // The text's own isolates are balanced inside this one: an end it did not open would end
    // this isolate early, and what follows (an override, say) would turn the sentence; one it
    // leaves open would take this isolate's end and keep the rest of the sentence inside it.
    const QString shown = line(text);
    QString result;
    result.reserve(shown.size() + 2);
    result += QChar(0x2068);
    qsizetype open = 0;
    for (const QChar c : shown) {
        switch (c.unicode()) {
        case 0x2066: // left-to-right, right-to-left and first-strong isolates
        case 0x2067:
        case 0x2068:
            ++open;
            break;
        case 0x2069:
            if (open == 0) continue;
            --open;
            break;
        default:
            break;
        }
        result += c;
    }
    result += QString(open + 1, QChar(0x2069));
    return result;
}

QString toolTip(const QString& text) {
    if (text.isEmpty()) return {};
    const QString shown = cut(text);
    // A tip of short lines shows each on one line; a wrapping tip would be laid out narrow,
    // a path broken at every slash.
    qsizetype longest = 0;
    for (const QStringView line : QStringView(shown).split(QLatin1Char('\n')))
        longest = std::max(longest, line.size());
    const bool wraps = longest > longestUnwrappedLine;
    // Escaped inside a paragraph that keeps its blanks and breaks: rich text whose only content is
    // the literal characters.
    return (wraps ? QStringLiteral("<p style='white-space:pre-wrap'>")
                  : QStringLiteral("<p style='white-space:pre'>")) +
           shown.toHtmlEscaped() + QStringLiteral("</p>");
}

void setToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(toolTip(text));
}

void showToolTip(const QPoint& globalPos, const QString& text, QWidget* widget) {
    QToolTip::showText(globalPos, toolTip(text), widget);
}

} // namespace DataText
