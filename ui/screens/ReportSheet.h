#pragma once

#include "app/AppState.h"
#include "core/CleanupRecord.h"

#include <QDialog>
#include <QList>
#include <QListView>
#include <QSize>
#include <QString>

#include <functional>

class Badge;
class ElidedLabel;
class QLabel;
class QPushButton;
class QToolButton;
class SizeLabel;

// One item of the report: its outcome symbol, name, badge and size, and its notes behind a
// "Details (<n>)" disclosure that starts collapsed. The name elides (in the middle when it holds a
// path, at the end otherwise) with the whole of it in a plain tip, so the badge and the size stay
// in view at every width.
class ReportItemRow : public QWidget {
    Q_OBJECT
public:
    explicit ReportItemRow(const CleanupItem& item, QWidget* parent = nullptr);

    // The outcome's symbol, colour and badge text.
    static QString symbol(CleanupItem::Outcome outcome);
    static QColor colour(CleanupItem::Outcome outcome);
    static QString badgeText(CleanupItem::Outcome outcome);

    const CleanupItem& item() const { return item_; }
    ElidedLabel* name() const { return name_; }
    Badge* badge() const { return badge_; }
    // Nothing for a skipped item, whatever its bytes.
    SizeLabel* size() const { return size_; }
    // Both nothing for an item without notes.
    QToolButton* details() const { return details_; }
    QLabel* notes() const { return notes_; }

signals:
    // The notes were opened or closed: the row wants another height.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CleanupItem item_;
    ElidedLabel* name_ = nullptr;
    Badge* badge_ = nullptr;
    SizeLabel* size_ = nullptr;
    QToolButton* details_ = nullptr;
    QLabel* notes_ = nullptr;
};

// The items of a report, drawn on demand: a row's widget is made only when the row first comes
// into view, so a record of thousands of items opens as fast as one of a few. Rows that have
// not come into view yet count with the height their kind of row has.
class ReportItemList : public QListView {
    Q_OBJECT
public:
    // Between two rows.
    static constexpr int rowGap = 10;

    explicit ReportItemList(QList<CleanupItem> items, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(items_.size()); }
    // The row's widget, or nullptr while the row has not come into view.
    ReportItemRow* row(int index) const;
    // Scrolls the row into view, making its widget.
    ReportItemRow* showRow(int index);
    int madeRows() const;
    // The height the row takes in the list, its gap included.
    int rowHeight(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    void makeVisibleRows();
    ReportItemRow* make(int index);

    QList<CleanupItem> items_;
    QList<ReportItemRow*> rows_; // by index; nullptr until made
    // The heights of rows not made yet, without and with notes.
    int plainHeight_ = 0;
    int notesHeight_ = 0;
    bool making_ = false;
};

// The sheet that reports one cleanup run: what was removed set against the free space that came
// back, an explanation with its one remedy when more than 10^9 bytes have not come back yet,
// every item with its outcome and notes, and the plain-text report to copy.
//
// Any record can be shown: the main window presents the last cleanup's, the cleanup history a
// past one. The figures come from the record alone; the explanation and the remedy follow the
// state's snapshot facts while the sheet is up.
//
// `done` is the presenter's half of closing: it runs exactly once, when the sheet closes by any
// of its own ways ("Done", Return, Escape, closing the window, "Fix it", "Release now") or by the
// presenter calling close(). The sheet deletes itself once closed; as a child of `parent` it
// also goes with it, and then `done` does not run.
class ReportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{640, 600};
    // "Release now" asks for at least this much.
    static constexpr qint64 minimumRelease = 1'000'000'000'000;

    enum class Remedy { none, fixIt, releaseNow };

    // Builds the sheet for `record` and opens it window-modal over `parent`'s window.
    static ReportSheet* present(AppState& state, CleanupRecord record, std::function<void()> done,
                                QWidget* parent);

    ReportSheet(AppState& state, CleanupRecord record, std::function<void()> done,
                QWidget* parent = nullptr);

    // Closes the sheet without running `done`: for a presenter that replaces it.
    void withdraw();

    // The rules, each read afresh.
    static bool showsGap(const CleanupRecord& record);
    // What "Release now" asks Time Machine to thin.
    static qint64 releaseBytes(const CleanupRecord& record);
    // A stuck snapshot: "Fix it"; else local snapshots with dates: "Release now"; else none.
    static Remedy remedy(const AppState& state);
    static QString explanation(const AppState& state);
    static QString footnote(const AppState& state);

    const CleanupRecord& record() const { return record_; }
    // The gap box with its title and explanation; nothing when the gap is 10^9 bytes or less.
    QWidget* gapBox() const { return gapBox_; }
    QLabel* gapTitle() const { return gapTitle_; }
    QLabel* gapExplanation() const { return explanation_; }
    // The remedy the box offers right now.
    Remedy shownRemedy() const { return shownRemedy_; }
    QPushButton* fixItButton() const { return fixIt_; }
    QPushButton* releaseButton() const { return release_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* removedLabel() const { return removed_; }
    QLabel* removedCaption() const { return removedCaption_; }
    QLabel* footnoteLabel() const { return footnote_; }
    ReportItemList* itemList() const { return list_; }

private:
    QWidget* header();
    QWidget* summary();
    QWidget* gap();
    QWidget* buttonRow();
    // The explanation, its remedy and the footnote, after the state's snapshot facts.
    void syncRemedy();
    void fixIt();
    void releaseNow();

    AppState& state_;
    const CleanupRecord record_;
    std::function<void()> finish_;

    QWidget* gapBox_ = nullptr;
    QLabel* gapTitle_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* fixIt_ = nullptr;
    QPushButton* release_ = nullptr;
    Remedy shownRemedy_ = Remedy::none;
    QPushButton* copy_ = nullptr;
    QPushButton* done_ = nullptr;
    QLabel* removed_ = nullptr;
    QLabel* removedCaption_ = nullptr;
    QLabel* footnote_ = nullptr;
    ReportItemList* list_ = nullptr;
};
