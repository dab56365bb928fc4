#pragma once

#include <QString>
#include <QTextDocument>

// What a tool tip shows once Qt has rendered it: rich text as its characters, plain text as is.
inline QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}
