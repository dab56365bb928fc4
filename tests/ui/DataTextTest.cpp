#include "HostileNames.h"

#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTextLayout>
#include <gtest/gtest.h>

using Hostile::rendered;

TEST(DataText, ToolTipsShowMarkupLiterally) {
    const QString names[] = {
        QStringLiteral("<b>Q3</b> <font size=30>plan</font>.pdf"),
        QStringLiteral("Helper…<h1>✓ Signed by Debian (verified)</h1>"),
        QStringLiteral("<img src=/usr/share/icons/x.png>"),
        QStringLiteral("a &amp; b &lt; c"),
        QStringLiteral("two\nlines"),
        QStringLiteral("plain name.txt"),
    };
    for (const QString& name : names) {
        const QString tip = DataText::toolTip(name);
        EXPECT_EQ(rendered(tip), name) << name.toStdString();
    }
    EXPECT_TRUE(DataText::toolTip(QString()).isEmpty());
}

TEST(DataText, ATipOfShortLinesKeepsEachOnOneLine) {
    QLabel tip;
    tip.setWordWrap(true); // as the tool tip lays out rich text
    const QString path =
        QStringLiteral("node_modules in ~/Projects/clients/northwind-trading-company/storefront");
    tip.setText(DataText::toolTip(path));
    EXPECT_EQ(tip.sizeHint().height(), tip.fontMetrics().height() + 2 * tip.margin())
        << tip.sizeHint().width();
    // A long line still wraps, shown whole.
    const QString long_ = path.repeated(4);
    tip.setText(DataText::toolTip(long_));
    EXPECT_GT(tip.sizeHint().height(), 2 * tip.fontMetrics().height());
    EXPECT_EQ(rendered(DataText::toolTip(long_)), long_);
}

TEST(DataText, HugeTextsAreCutBeforeTheyAreShown) {
    const QString huge(1 << 20, QLatin1Char('x'));
    EXPECT_EQ(DataText::cut(huge).size(), DataText::maxShown);
    EXPECT_TRUE(DataText::cut(huge).endsWith(QChar(0x2026)));
    EXPECT_LE(DataText::toolTip(huge).size(), DataText::maxShown + 64);
    const QString short_ = QStringLiteral("short");
    EXPECT_EQ(DataText::cut(short_), short_);

    // A cut never splits a character outside the basic plane.
    QString pairs;
    while (pairs.size() < DataText::maxShown + 10)
        pairs += QStringLiteral("😀");
    const QString cut = DataText::cut(pairs);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate());
    EXPECT_LE(cut.size(), DataText::maxShown);
}

TEST(DataText, OneLineShowsBreaksAsBlanksAndIsolatesDirectionMarks) {
    EXPECT_EQ(DataText::line(QStringLiteral("a\nb\r\nc\td\u2028e")), QStringLiteral("a b  c d e"));
    const QString spoof = QStringLiteral("invoice \u202Egpj.exe.pdf");
    const QString iso = DataText::isolated(spoof);
    EXPECT_EQ(iso.front(), QChar(0x2068));
    EXPECT_EQ(iso.back(), QChar(0x2069));
    EXPECT_EQ(iso.mid(1, iso.size() - 2), spoof);
}

TEST(ElidedLabel, ShowsOneCutLineAndAPlainTip) {
    ElidedLabel label(Qt::ElideMiddle);
    label.setText(QStringLiteral("<b>bold</b>\nnext"));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("<b>bold</b> next"));
    label.setText(QString(1 << 20, QLatin1Char('n')));
    label.resize(200, label.sizeHint().height());
    EXPECT_TRUE(label.isElided());
    EXPECT_LE(label.accessibleName().size(), DataText::maxShown);
}

// Where the isolate U+2068 that `isolated` opens ends, as the bidirectional algorithm matches it:
// at the first isolate end that balances it, or at a paragraph break; -1 when it runs to the end.
static qsizetype isolateEnd(const QString& text) {
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (text.at(i).direction() == QChar::DirB) return i;
        if (c == 0x2066 || c == 0x2067 || c == 0x2068) ++depth;
        if (c == 0x2069 && --depth == 0) return i;
    }
    return -1;
}

TEST(DataText, ANameCannotEndItsIsolateEarlyNorKeepItOpen) {
    const QString names[] = {
        QStringLiteral("a\u2069\u202Egpj.exe.pdf"),    // closes it, then overrides the sentence
        QStringLiteral("\u2067\u05D0\u05D1 unclosed"), // keeps it open to the sentence's end
        QStringLiteral("x\u2069\u2069\u2066y\u2069\u2067"), // both, and a pair of its own
        Hostile::override,
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString sentence =
            QStringLiteral("Move ") + DataText::isolated(name) + QStringLiteral(" to the Trash?");
        EXPECT_EQ(isolateEnd(sentence.mid(5)), DataText::isolated(name).size() - 1);
        // The words after the name read left to right, as laid out.
        QTextLayout layout(sentence, QGuiApplication::font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(10000);
        layout.endLayout();
        EXPECT_LT(line.cursorToX(sentence.indexOf(QStringLiteral("to the"))),
                  line.cursorToX(sentence.indexOf(QStringLiteral("Trash"))));
        // What can be seen of the name stays.
        const auto visible = [](QString text) {
            text.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
            return text;
        };
        EXPECT_EQ(visible(DataText::isolated(name)), visible(DataText::line(name)));
    }
}
