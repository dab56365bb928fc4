/*
 * Checks three UI building blocks: a list that makes row widgets as they scroll into view, a label
 * that shortens its text to one line, and the choice of icons for files and applications. The list
 * is driven through a small struct that supplies its make and bind callbacks and records which row
 * each widget was made for. The label tests set a width, then read the shown text and the tool
 * tip. The icon tests use a theme holding just three icons, so the fallbacks are reached.
 */
#include "HostileNames.h"
#include "TestTheme.h"

#include "ui/components/ElidedLabel.h"
#include "ui/components/FileIcons.h"
#include "ui/components/LazyRows.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {
// Rows of one fixed height that record what they were bound to.
struct Rows {
    QList<int> made; // the index each row was made for, in order
    QStringList texts;
    // Declared after the two containers its callbacks use, so they exist before the list can call
    // back and are destroyed after it.
    LazyRows list{[this](QWidget* parent) {
                      auto* row = new QLabel(parent);
                      row->setFixedHeight(20);
                      return row;
                  },
                  [this](QWidget* row, int index) {
                      // One widget can be bound many times, so the property marks it on its first
                      // bind and made gets a single entry per widget.
                      if (!row->property("made").isValid()) {
                          row->setProperty("made", true);
                          made.append(index);
                      }
                      static_cast<QLabel*>(row)->setText(texts.value(index));
                  }};
};

QString text(const LazyRows& list, int index) {
    // The cast relies on the make callback in Rows, which creates QLabels. A row that is not made
    // yet gives an empty string, so a comparison fails instead of crashing.
    const auto* row = static_cast<const QLabel*>(list.row(index));
    return row ? row->text() : QString();
}

} // namespace

TEST(LazyRows, MakesRowsAsTheyComeIntoViewAndBindsThemAgainOnChange) {
    Rows rows;
    for (int i = 0; i < 100; ++i)
        rows.texts.append(QStringLiteral("row %1").arg(i));
    rows.list.resize(300, 100);
    rows.list.show();
    rows.list.setCount(100);
    EXPECT_EQ(rows.list.rowHeight(), 20);
    // A height of 100 fits five rows of 20, and one more is made past the edge: 0 to 5.
    EXPECT_EQ(rows.made, (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rows.list.row(10), nullptr);

    // Pixel 800 is the top of row 40. Six more rows are made there and the first six are kept,
    // hence 12.
    rows.list.verticalScrollBar()->setValue(40 * 20);
    EXPECT_EQ(rows.list.madeRows(), 12);
    EXPECT_EQ(text(rows.list, 43), "row 43");
    EXPECT_EQ(rows.list.row(43)->geometry(), QRect(0, 43 * 20, rows.list.viewport()->width(), 20));
    rows.list.scrollToRow(99);
    EXPECT_EQ(text(rows.list, 99), "row 99");

    // New contents reach every made row; rows past the end go away.
    rows.texts.replace(43, "changed");
    rows.list.setCount(50);
    EXPECT_EQ(text(rows.list, 43), "changed");
    EXPECT_EQ(rows.list.row(99), nullptr);
    EXPECT_EQ(rows.list.widget()->minimumHeight(), 50 * 20);
    rows.list.setCount(0);
    EXPECT_EQ(rows.list.madeRows(), 0);
    // Nothing scrolls to row 99 after this, so finding it shows that its widget outlived the count
    // of 0.
    rows.list.setCount(100);
    EXPECT_EQ(text(rows.list, 99), "row 99"); // the row made before, bound again
    EXPECT_TRUE(rows.list.row(99)->isVisibleTo(&rows.list));
}

TEST(ElidedLabel, ShowsOneLineThatFitsItsWidth) {
    ElidedLabel middle(Qt::ElideMiddle);
    middle.setText("/home/ann/Documents/a very long folder name/and a long file name.pdf");
    middle.resize(middle.sizeHint());
    EXPECT_EQ(middle.shownText(), middle.text());
    // Half the full width forces eliding. The cut falls in the middle, so the start of the path
    // and the file extension both survive.
    middle.resize(middle.sizeHint().width() / 2, middle.sizeHint().height());
    EXPECT_TRUE(middle.shownText().startsWith("/home"));
    EXPECT_TRUE(middle.shownText().endsWith(".pdf"));
    EXPECT_TRUE(middle.shownText().contains(QChar(0x2026)));
    EXPECT_EQ(middle.minimumSizeHint().width(), 0);

    ElidedLabel end(Qt::ElideRight);
    end.setText("two\nlines");
    end.resize(1000, 20);
    EXPECT_EQ(end.shownText(), "two lines");
    EXPECT_EQ(end.accessibleName(), "two lines"); // what a screen reader says, whole
}

TEST(ElidedLabel, OffersTheWholeTextAsToolTipOnlyWhileElided) {
    QWidget row;
    row.setToolTip("the row's help");
    auto* label = new ElidedLabel(Qt::ElideMiddle, &row);
    label->setText("/home/ann/Documents/a very long folder name/and a long file name.pdf");
    row.show();
    // The tool tip hovering the label shows; a help event the label passes on goes to the row.
    const auto hover = [label] {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        // QApplication offers a tool tip event to the parent widget when the receiver ignores it,
        // which is how the row's help can appear.
        QApplication::sendEvent(label, &help);
        return Hostile::rendered(QToolTip::text());
    };

    label->resize(label->sizeHint().width() / 2, label->sizeHint().height());
    ASSERT_TRUE(label->isElided());
    // Shown as plain text, whatever it holds.
    EXPECT_EQ(hover(), label->text());
    // A tool tip set on the label itself wins over the elided text.
    label->setToolTip("its own help");
    EXPECT_EQ(hover(), "its own help");

    label->setToolTip(QString());
    label->resize(label->sizeHint());
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(hover(), "the row's help");
}

TEST(FileIcons, ComeFromTheThemeByTypeWithTheKindsDrawingBesideThem) {
    TestTheme theme(
        {"mimetypes/application-pdf", "mimetypes/image-x-generic", "apps/org.example.Editor"});
    EXPECT_EQ(FileIcons::themeIcon("/home/ann/Documents/report.pdf").name(), "application-pdf");
    // Only the kind's icon: the generic one.
    EXPECT_EQ(FileIcons::themeIcon("/home/ann/Pictures/photo.heic").name(), "image-x-generic");
    EXPECT_TRUE(FileIcons::themeIcon("/home/ann/Movies/film.mkv").isNull());
    // Nothing in the theme: the kind's drawing, from the name alone.
    const struct {
        const char* path;
        const char* symbol;
    } kinds[] = {
        {"film.mkv", "film"},       {"song.flac", "music.note"}, {"photo.heic", "photo"},
        {"pack.zip", "doc.zipper"}, {"notes.txt", "doc.text"},   {"report.pdf", "doc.text"},
        {"disk.iso", "doc"},        {"no-extension", "doc"},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(FileIcons::kindSymbol(QString("/home/ann/") + k.path), k.symbol) << k.path;
    // The theme has nothing for this type, so the result is the drawing that kindSymbol names.
    const QIcon film = FileIcons::forFile("/home/ann/Movies/film.mkv");
    EXPECT_FALSE(film.isNull());
    EXPECT_EQ(film.name(), "film");

    // An application's icon: a theme name or a file.
    EXPECT_EQ(FileIcons::forApplication("org.example.Editor").name(), "org.example.Editor");
    EXPECT_TRUE(FileIcons::forApplication("org.example.Missing").isNull());
    const QString file = theme.home("editor.png");
    TestTheme::square(file);
    EXPECT_FALSE(FileIcons::forApplication(file).isNull());
    // This file exists but cannot be decoded, which must give a null icon just as a missing path
    // does.
    theme.home.writeText("broken.png", "not an image");
    EXPECT_TRUE(FileIcons::forApplication(theme.home("broken.png")).isNull());
    EXPECT_TRUE(FileIcons::forApplication(theme.home("absent.png")).isNull());
    EXPECT_TRUE(FileIcons::forApplication(QString()).isNull());
}
