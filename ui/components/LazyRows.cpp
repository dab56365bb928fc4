/*
 * Shows a long list while creating widgets only for rows that have come into view. The canvas gets
 * the height of the full list so that the scroll bar is right, and rows_ holds a null pointer for
 * each row not yet made. Scrolling, resizing and a new count all lead to makeVisibleRows, which
 * makes, binds and places what is missing. Rows are kept once made, and all share the height of
 * the first.
 */
#include "ui/components/LazyRows.h"

#include <QEvent>
#include <QScrollBar>

LazyRows::LazyRows(Make make, Bind bind, QWidget* parent)
    : QScrollArea(parent), make_(std::move(make)), bind_(std::move(bind)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget;
    canvas_->installEventFilter(this);
    // This has to follow setWidget, which turns the widget's background filling on.
    setWidget(canvas_);
    // The rows show what is behind the list, usually a card.
    canvas_->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeVisibleRows(); });
}

void LazyRows::setCount(int count) {
    count = qMax(0, count);
    // Surplus rows are hidden, not deleted, and rows_ never shrinks. Going from 100 rows to 40 and
    // back reuses them: rebind gives them fresh data and shows them again.
    for (int i = count; i < rows_.size(); ++i)
        if (rows_[i]) rows_[i]->hide();
    count_ = count;
    if (rows_.size() < count_) rows_.resize(count_, nullptr);
    if (count_ > 0 && rowHeight_ == 0) {
        // The first row sets the height of all.
        QWidget* first = rows_[0] ? rows_[0] : make_(canvas_);
        rows_[0] = first;
        bind_(first, 0);
        // Bound first, because the size hint can depend on the content. At least 1, as 0 means
        // "not measured yet" and the height is used as a divisor.
        rowHeight_ = qMax(1, first->sizeHint().height());
    }
    canvas_->setMinimumHeight(count_ * rowHeight_);
    rebind();
    makeVisibleRows();
}

void LazyRows::rebind() {
    for (int i = 0; i < count_; ++i) {
        if (!rows_[i]) continue;
        bind_(rows_[i], i);
        place(rows_[i], i);
    }
}

QWidget* LazyRows::row(int index) const {
    return index >= 0 && index < count_ ? rows_.value(index) : nullptr;
}

int LazyRows::madeRows() const {
    int made = 0;
    for (int i = 0; i < count_; ++i)
        if (rows_[i]) ++made;
    return made;
}

void LazyRows::scrollToRow(int index) {
    if (index < 0 || index >= count_ || rowHeight_ == 0) return;
    // Aims at the row's middle with half a row of margin: row 5 at height 40 gives y = 220 with
    // margin 21, so the row is shown whole.
    ensureVisible(0, index * rowHeight_ + rowHeight_ / 2, 0, rowHeight_ / 2 + 1);
    makeVisibleRows();
}

bool LazyRows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_ && event->type() == QEvent::Resize) {
        for (int i = 0; i < count_; ++i)
            if (rows_[i]) place(rows_[i], i);
        makeVisibleRows();
    }
    return QScrollArea::eventFilter(watched, event);
}

void LazyRows::makeVisibleRows() {
    if (rowHeight_ == 0 || count_ == 0) return;
    const int top = verticalScrollBar()->value();
    const int first = qBound(0, top / rowHeight_, count_ - 1);
    // A viewport not laid out yet counts as one row high.
    const int height = qMax(viewport()->height(), rowHeight_);
    // With rows of 40, a scroll position of 100 and a viewport of 200, this makes rows 2 to 7,
    // including those partly in view.
    const int last = qBound(0, (top + height) / rowHeight_, count_ - 1);
    for (int i = first; i <= last; ++i) {
        if (rows_[i]) continue;
        rows_[i] = make_(canvas_);
        bind_(rows_[i], i);
        place(rows_[i], i);
    }
}

void LazyRows::place(QWidget* row, int index) {
    row->setGeometry(0, index * rowHeight_, canvas_->width(), rowHeight_);
    row->show();
}
