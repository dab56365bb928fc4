#pragma once

#include <QString>
#include <QTextDocument>

// Names as the disk may hand them over, for the tests of every place that shows one.
namespace Hostile {
// Markup that a rich-text guess would render bold and large.
inline const QString markup = QStringLiteral("<b>Q3</b> <font size=30>plan</font>");
// The same as a file name may hold it (no slash): tags left open still render.
inline const QString fileMarkup = QStringLiteral("<b>Q3 <font size=30>plan");
// A right-to-left override: read as "invoice fdp.exe.jpg", and it would turn the words after it.
inline const QString override = QStringLiteral("invoice \u202Egpj.exe.pdf");
// A line feed, which a single-line place shows as a blank.
inline const QString twoLines = QStringLiteral("two\nlines");

// What a tool tip shows once Qt has rendered it.
inline QString rendered(const QString& tip) {
    QTextDocument doc;
    if (Qt::mightBeRichText(tip))
        doc.setHtml(tip);
    else
        doc.setPlainText(tip);
    return doc.toPlainText();
}

// A data text as a sentence holds it: inside a first-strong isolate.
inline QString isolated(const QString& text) {
    return QChar(0x2068) + text + QChar(0x2069);
}
} // namespace Hostile
