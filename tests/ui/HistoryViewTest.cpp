#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/Symbols.h"
#include "ui/screens/HistoryView.h"
#include "ui/screens/ReportSheet.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {
using Outcome = CleanupItem::Outcome;

CleanupItem item(const QString& name, qint64 bytes, Outcome outcome = Outcome::cleaned) {
    return CleanupItem{QUuid::createUuid(), name, bytes, {}, outcome};
}

// A names line as read, without the isolation marks around each name.
QString withoutIsolates(QString line) {
    return line.remove(QChar(0x2068)).remove(QChar(0x2069));
}

// Items named "a", "b", ... each removing 1 MB.
QList<CleanupItem> lettered(int count) {
    QList<CleanupItem> items;
    for (int i = 0; i < count; ++i)
        items.append(item(QString(QChar('a' + i)), MB));
    return items;
}
} // namespace

class HistoryViewTest : public ScreenFixture {
protected:
    // Records the history as if its cleanup had finished `age` seconds ago.
    CleanupRecord add(qint64 age, QList<CleanupItem> items, std::optional<bool> automatic = false) {
        CleanupRecord record;
        record.date = clock.now().addSecs(-age);
        record.before = 40 * GB;
        record.after = 40 * GB;
        for (const CleanupItem& i : items)
            record.after += i.bytes;
        record.items = std::move(items);
        record.automatic = automatic;
        state->history().add(record);
        return record;
    }

    std::unique_ptr<HistoryView> show() {
        auto view = std::make_unique<HistoryView>(screenEnvironment());
        view->resize(screenPictureSize);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    // Clicks the row at `row` of the list, on the gap between its texts and its size.
    static void clickRow(HistoryView& view, int row) {
        QListView* list = view.list();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + rect.width() * 2 / 3, rect.center().y()));
    }

    QByteArray historyFile() {
        QFile file(state->history().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(HistoryViewTest, AnEmptyHistoryShowsTheEmptyStateAndCannotBeCleared) {
    build();
    auto view = show();
    EXPECT_EQ(view->header()->title(), "History");
    EXPECT_EQ(view->header()->subtitle(), "Every cleanup, kept on this computer only.");
    EXPECT_EQ(view->header()->trailing(), view->clearButton());
    EXPECT_EQ(view->clearButton()->text(), "Clear history");
    EXPECT_FALSE(view->clearButton()->isEnabled());
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->symbol(), "clock");
    EXPECT_EQ(view->emptyState()->title(), "No cleanups yet");
    EXPECT_EQ(view->emptyState()->message(), "Your cleanup reports will appear here.");
    EXPECT_FALSE(view->list());
    EXPECT_FALSE(view->totalValue());
    // The card sits right under the header, not in the middle of the page.
    const QWidget* card = view->emptyState()->parentWidget();
    EXPECT_LT(card->mapTo(view.get(), QPoint(0, card->height())).y(), view->height() / 2);
}

TEST_F(HistoryViewTest, EachRowNamesItsItemsAndFlagsWhatWasNotCleanedInFull) {
    struct Case {
        const char* what;
        QList<CleanupItem> items;
        QString names;
        const char* symbol;
    };
    const Case cases[] = {
        {"no items", {}, "", "checkmark.circle.fill"},
        {"one item", lettered(1), "a", "checkmark.circle.fill"},
        {"three items", lettered(3), "a, b, c", "checkmark.circle.fill"},
        {"four items", lettered(4), "a, b, c and 1 more", "checkmark.circle.fill"},
        {"six items", lettered(6), "a, b, c and 3 more", "checkmark.circle.fill"},
        {"one skipped among cleaned",
         {item("a", MB), item("b", 0, Outcome::skipped), item("c", MB)},
         "a, b, c",
         "exclamationmark.circle"},
        {"one partly cleaned", {item("a", MB, Outcome::partial)}, "a", "exclamationmark.circle"},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanupRecord record;
        record.items = c.items;
        EXPECT_EQ(withoutIsolates(HistoryView::namesLine(record)), c.names);
        EXPECT_EQ(HistoryView::statusSymbol(record), c.symbol);
        EXPECT_FALSE(Symbols::path(HistoryView::statusSymbol(record)).isEmpty());
    }

    // The rows read the same rules; a Trash emptying (no automatic flag) is listed like the rest.
    const CleanupRecord trash = add(2 * day, {item("Emptied Trash", 300 * MB)}, std::nullopt);
    const CleanupRecord mixed = add(hour, {item("npm", 2 * GB), item("Xcode", 0, Outcome::skipped),
                                           item("pip", 500 * MB), item("Yarn", 100 * MB)});
    auto view = show();
    const HistoryModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex first = model->index(0, 0);
    EXPECT_EQ(first.data().toString(), formatDateTime(mixed.date));
    EXPECT_EQ(withoutIsolates(first.data(HistoryModel::namesRole).toString()),
              "npm, Xcode, pip and 1 more");
    EXPECT_EQ(first.data(HistoryModel::bytesRole).toLongLong(), 2'600 * MB);
    EXPECT_TRUE(first.data(HistoryModel::attentionRole).toBool());
    const QModelIndex second = model->index(1, 0);
    EXPECT_EQ(second.data().toString(), formatDateTime(trash.date));
    EXPECT_EQ(second.data(HistoryModel::symbolRole).toString(), "checkmark.circle.fill");
    EXPECT_FALSE(second.data(HistoryModel::attentionRole).toBool());
}

TEST_F(HistoryViewTest, ANamesLineStaysOneLineAndEachNameEndsItsOwnDirection) {
    build();
    const QString override = QStringLiteral("invoice \u202Egpj.exe.pdf");
    const QString markup = QStringLiteral("<b>Q3</b> <font size=30>plan</font>");
    CleanupRecord record;
    record.items = {item("two\nlines\r\nhere", MB), item(override, MB), item(markup, MB),
                    item("fourth", MB)};
    const QString line = HistoryView::namesLine(record);
    EXPECT_EQ(line, QStringLiteral("\u2068two lines  here\u2069, \u2068") + override +
                        QStringLiteral("\u2069, \u2068") + markup +
                        QStringLiteral("\u2069 and 1 more"));
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_FALSE(line.contains('\r'));

    // The row gives the model's line to the painter whole, on the row's one line.
    state->history().add(record);
    auto view = show();
    EXPECT_EQ(view->model()->index(0, 0).data(HistoryModel::namesRole).toString(), line);
}

TEST_F(HistoryViewTest, TheLastCleanupIsToldAgainEachMinuteWhileTheScreenIsShown) {
    build();
    add(0, {item("npm", 3 * GB)});
    auto view = show();
    EXPECT_EQ(view->lastValue()->text(), "now");
    timers.advance(5 * 60);
    EXPECT_EQ(view->lastValue()->text(), "5 minutes ago");
    timers.advance(2 * 3600);
    EXPECT_EQ(view->lastValue()->text(), "2 hours ago");

    // Hidden, it does nothing; shown again, it is right at once.
    view->hide();
    const int running = timers.activeCount();
    timers.advance(day);
    EXPECT_EQ(view->lastValue()->text(), "2 hours ago");
    view->show();
    EXPECT_EQ(view->lastValue()->text(), "yesterday");
    EXPECT_EQ(timers.activeCount(), running + 1);
}

TEST_F(HistoryViewTest, TheFiguresCountTheKeptRecordsOnly) {
    build();
    // 205 cleanups, one a day, the newest two hours ago; the store keeps the newest 200.
    for (int i = 205; i >= 1; --i)
        add((i - 1) * day + 2 * hour, {item("npm", i * MB)});
    auto view = show();
    ASSERT_EQ(state->history().records().size(), 200);
    // 1 MB + ... + 200 MB: the five oldest, 201 to 205 MB, are gone.
    EXPECT_EQ(view->totalValue()->text(), formatBytes(200 * 201 / 2 * MB));
    EXPECT_EQ(view->countValue()->text(), "200");
    EXPECT_EQ(view->lastValue()->text(), "2 hours ago");
    EXPECT_TRUE(labelTexts(view.get()).contains("freed in total"));
    EXPECT_TRUE(view->clearButton()->isEnabled());
    EXPECT_FALSE(view->emptyState());

    ASSERT_EQ(view->model()->rowCount(), 200);
    EXPECT_EQ(view->model()->index(0, 0).data(HistoryModel::bytesRole).toLongLong(), MB);
    EXPECT_EQ(view->model()->index(199, 0).data(HistoryModel::bytesRole).toLongLong(), 200 * MB);
    // Rows are drawn, not built: the screen holds no widgets per record.
    EXPECT_LT(view->findChildren<QLabel*>().size(), 30);
    // The list scrolls inside its card; the page itself does not.
    EXPECT_GT(view->list()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->maximum(), 0);

    // A new cleanup comes first and is the last cleanup.
    add(0, {item("Yarn", 7 * GB)});
    EXPECT_EQ(view->countValue()->text(), "200");
    EXPECT_EQ(view->model()->index(0, 0).data(HistoryModel::bytesRole).toLongLong(), 7 * GB);
    EXPECT_EQ(view->lastValue()->text(), "now");
}

TEST_F(HistoryViewTest, ClickingARowOpensItsReportAndDoneClosesIt) {
    build();
    const CleanupRecord older = add(3 * day, {item("Emptied Trash", 300 * MB)}, std::nullopt);
    const CleanupRecord newer = add(hour, {item("npm", 2 * GB), item("pip", 500 * MB)});
    auto view = show();

    for (const auto& [row, record] : {std::pair{1, older}, std::pair{0, newer}}) {
        SCOPED_TRACE(row);
        clickRow(*view, row);
        ASSERT_TRUE(view->selected());
        EXPECT_EQ(view->selected()->id, record.id);
        ReportSheet* sheet = view->sheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->record(), record);
        EXPECT_EQ(sheet->removedLabel()->text(), formatBytes(record.removed()));
        EXPECT_EQ(sheet->itemList()->count(), record.items.size());
        // The list is behind a window-modal sheet; a second click reaches nothing.
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(view->selected());
        EXPECT_FALSE(view->sheet());
    }

    // Closing the sheet any other way lets go of the record as well.
    clickRow(*view, 0);
    ASSERT_TRUE(view->sheet());
    QTest::keyClick(view->sheet(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view->selected());
    // Return on a row opens it as a click does.
    view->list()->setCurrentIndex(view->model()->index(1, 0));
    QTest::keyClick(view->list(), Qt::Key_Return);
    ASSERT_TRUE(view->selected());
    EXPECT_EQ(view->selected()->id, older.id);
}

TEST_F(HistoryViewTest, ClearingAfterConfirmationEmptiesTheStoreAndTheFile) {
    build();
    add(2 * day, {item("Emptied Trash", 300 * MB)}, std::nullopt);
    // A cleanup of the user's own: the state keeps its record for the report sheet.
    state->clean({CleanAction::unavailableSimulators(1)});
    drain();
    ASSERT_TRUE(state->lastRecord());
    const CleanupRecord last = *state->lastRecord();
    auto view = show();
    const QByteArray saved = historyFile();
    ASSERT_FALSE(saved.isEmpty());

    // Cancel and Escape leave everything as it was.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        QTest::mouseClick(view->clearButton(), Qt::LeftButton);
        QMessageBox* box = shownAlert();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Clear cleanup history?");
        EXPECT_EQ(box->informativeText(), QString());
        EXPECT_EQ(box->buttonRole(alertButton(box, "Clear")), QMessageBox::DestructiveRole);
        if (escape)
            pressEscape(box);
        else
            press(box, QMessageBox::RejectRole);
        EXPECT_FALSE(view->confirmation().isSet());
        EXPECT_EQ(state->history().records().size(), 2);
        EXPECT_EQ(historyFile(), saved);
    }

    QTest::mouseClick(view->clearButton(), Qt::LeftButton);
    press(shownAlert(), "Clear");
    EXPECT_FALSE(view->confirmation().isSet());
    EXPECT_TRUE(state->history().records().isEmpty());
    drain(); // the file is written off the main thread
    const QJsonDocument file = QJsonDocument::fromJson(historyFile());
    EXPECT_TRUE(file.isArray());
    EXPECT_TRUE(file.array().isEmpty());
    EXPECT_EQ(state->lastRecord(), last);
    QCoreApplication::processEvents(); // a part added to a page on screen shows from the queue
    ASSERT_TRUE(view->emptyState());
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_FALSE(view->list());

    // The total starts again from zero with the next cleanup.
    add(0, {item("npm", 3 * GB)});
    ASSERT_TRUE(view->totalValue());
    EXPECT_EQ(view->totalValue()->text(), "3 GB");
    EXPECT_EQ(view->countValue()->text(), "1");
}

TEST_F(HistoryViewTest, Picture) {
    build();
    add(26 * day, {item("Xcode DerivedData", 14'200 * MB), item("iOS DeviceSupport", 6'100 * MB),
                   item("Unavailable simulators", 0)});
    add(19 * day, {item("Emptied Trash", 2'300 * MB)}, std::nullopt);
    add(12 * day,
        {item("npm", 1'800 * MB), item("Yarn", 950 * MB), item("pip", 420 * MB),
         item("Go build cache", 1'100 * MB), item("Gradle", 3'400 * MB)},
        true);
    add(8 * day, {item("Time Machine snapshot from Oct 1, 2026 at 9:41 AM", 11'800 * MB)},
        std::nullopt);
    add(5 * day, {item("Google Chrome", 1'200 * MB), item("Firefox", 640 * MB),
                  item("Spotify", 0, Outcome::skipped)});
    add(3 * day, {item("node_modules in ~/Projects/shop", 820 * MB),
                  item("target in ~/Code/engine", 2'900 * MB, Outcome::partial)});
    // Names from the disk: a line feed, a direction override and markup stay plain, on one line.
    add(2 * day, {item("node_modules in ~/Projects/two\nlines", 640 * MB),
                  item("target in ~/Code/invoice \u202Egpj.exe", 210 * MB),
                  item("<b>Q3</b> <font size=30>plan</font>", 90 * MB)});
    add(26 * hour, {item("Emptied Trash", 480 * MB)}, std::nullopt);
    add(2 * hour, {item("npm", 312 * MB), item("Homebrew", 1'450 * MB), item("pnpm store", 0),
                   item("Docker", 6'300 * MB)});
    auto view = show();
    EXPECT_FALSE(savePicture(view.get(), "history").isEmpty());
}
