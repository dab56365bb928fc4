/*
 * Shows the record of one cleanup in a fixed-size dialog: totals, an optional box about space that
 * is not free yet, the list of items and a footnote. The list gives an item a real row widget once
 * it comes into view and works with estimated heights until then. The record stays as it was
 * handed in, while the remedy and the explanatory texts follow the state through syncRemedy.
 * Closing runs the presenter's callback, and the two remedy buttons close the sheet before they
 * act on the state.
 */
#include "ui/screens/ReportSheet.h"

#include "platform/Clipboard.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"
#include "ui/screens/SnapshotCard.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr qreal panelRadius = 12;

// The sheet's tinted panels: the gap box and the item rows.
void paintPanel(QWidget* widget, QColor fill) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), panelRadius, panelRadius);
    p.fillPath(path, fill);
}

// Orange at 8 % opacity, so that the sheet's background shows through and the text on it stays
// readable.
class GapPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QColor fill = Brand::orange();
        fill.setAlphaF(0.08f);
        paintPanel(this, fill);
    }
};

// Returns the label it was given, so it can be wrapped around the call that creates it.
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

// The items as the list's model: one row per item, named by it.
class ItemModel final : public QAbstractListModel {
public:
    ItemModel(const QList<CleanupItem>& items, QObject* parent)
        : QAbstractListModel(parent), items_(items) {}
    int rowCount(const QModelIndex& parent) const override {
        // A valid parent means a question about an item's children; a flat list has none.
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= items_.size()) return {};
        // The name is not painted from here, but the accessible text still gives the otherwise
        // undrawn item a name.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return DataText::line(items_.at(index.row()).name);
        return {};
    }

private:
    // Refers to the list's own items. The model announces no insertions or removals, so the items
    // must keep their number and order once it is set.
    const QList<CleanupItem>& items_;
};

// The rows draw themselves; the list only needs their heights.
class RowHeights final : public QStyledItemDelegate {
public:
    explicit RowHeights(ReportItemList* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // A vertical list that doesn't wrap stretches its items to the viewport, so a width of 0
        // is enough.
        return {0, list_->rowHeight(index.row())};
    }
    // Left empty on purpose: the default would draw the name beneath the row widget, whose fill is
    // almost transparent.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

private:
    ReportItemList* list_;
};

// A row's place in the list: the row with the gap below it.
QWidget* slotFor(ReportItemRow* row) {
    auto* slot = new QWidget;
    auto* column = new QVBoxLayout(slot);
    // The gap is a margin outside the row, so the row's tinted panel doesn't cover it. rowHeight
    // adds the same rowGap; the two must agree or rows get squeezed or drift apart.
    column->setContentsMargins(0, 0, 0, ReportItemList::rowGap);
    column->setSpacing(0);
    column->addWidget(row);
    return slot;
}

// Open notes wrap, so their height depends on the width. Hidden notes are left out by the layout
// and add nothing.
int heightOf(const QWidget* widget, int width) {
    return widget->hasHeightForWidth() ? widget->heightForWidth(width)
                                       : widget->sizeHint().height();
}
} // namespace

QString ReportItemRow::symbol(CleanupItem::Outcome outcome) {
    switch (outcome) {
    case CleanupItem::Outcome::cleaned:
        return QStringLiteral("checkmark.circle.fill");
    case CleanupItem::Outcome::partial:
        return QStringLiteral("exclamationmark.circle.fill");
    case CleanupItem::Outcome::skipped:
        return QStringLiteral("minus.circle.fill");
    }
    // Reached just by a value that has no case above.
    return QString();
}

// Partial and skipped items are both orange; the symbol and the badge's text tell them apart.
QColor ReportItemRow::colour(CleanupItem::Outcome outcome) {
    return outcome == CleanupItem::Outcome::cleaned ? Brand::brand() : Brand::orange();
}

QString ReportItemRow::badgeText(CleanupItem::Outcome outcome) {
    switch (outcome) {
    case CleanupItem::Outcome::cleaned:
        return tr("Cleaned");
    case CleanupItem::Outcome::partial:
        return tr("Partly cleaned");
    case CleanupItem::Outcome::skipped:
        return tr("Skipped");
    }
    return QString();
}

ReportItemRow::ReportItemRow(const CleanupItem& item, QWidget* parent)
    : QWidget(parent), item_(item) {
    // The vertical Maximum keeps the panel at its own height when the place the list gives it is
    // taller, for instance while that height is still an estimate.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    const QColor tint = colour(item_.outcome);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(symbolImage(symbol(item_.outcome), 16, tint, this));
    // A name that holds a path keeps both its ends; any other keeps its start.
    name_ = new ElidedLabel(
        item_.name.contains(QLatin1Char('/')) ? Qt::ElideMiddle : Qt::ElideRight, this);
    name_->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    name_->setText(item_.name);
    line->addWidget(name_, 1);
    badge_ = new Badge(badgeText(item_.outcome), tint, this);
    line->addWidget(badge_);
    // A skipped item gets no size label at all. For the others the minimum width keeps the badges'
    // right edges in line as long as the figures fit into it.
    if (item_.outcome != CleanupItem::Outcome::skipped) {
        size_ = new SizeLabel(item_.bytes, false, this);
        size_->setMinimumWidth(70);
        line->addWidget(size_);
    }
    column->addLayout(line);

    // Without notes the row ends here: there is no disclosure, and its height doesn't change
    // through one.
    if (item_.notes.isEmpty()) return;
    details_ = new QToolButton(this);
    details_->setText(tr("Details (%1)").arg(item_.notes.size()));
    details_->setFont(Style::font(Style::Text::caption));
    // The checked state is the open state; the toggled handler below derives the arrow and the
    // visibility from it.
    details_->setCheckable(true);
    details_->setAutoRaise(true);
    details_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    details_->setArrowType(Qt::RightArrow);
    details_->setCursor(Qt::PointingHandCursor);
    // A disclosure, not a button: no frame, pressed or not.
    details_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    column->addWidget(details_, 0, Qt::AlignLeft);

    // A tool's output may span lines; each shows as a line of its own. A path too long to break
    // is cut at the row's edge rather than widening the sheet.
    notes_ = Style::label(DataText::cut(item_.noteLines().join(QLatin1Char('\n'))),
                          Style::Text::caption, this);
    Style::wrapWithinWidth(notes_);
    Style::setSecondary(notes_);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->setContentsMargins(0, 4, 0, 0);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Matches the unchecked button and its right arrow, so the row starts closed.
    notes_->setHidden(true);
    column->addWidget(notes_);
    connect(details_, &QToolButton::toggled, this, [this](bool open) {
        details_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        notes_->setVisible(open);
        // Comes after the change of visibility, because the list measures the row again in
        // response.
        emit heightChanged();
    });
}

void ReportItemRow::paintEvent(QPaintEvent*) {
    // Read from the palette at each painting, so the fill follows a change of appearance.
    QColor fill = Style::primary(palette());
    fill.setAlphaF(0.035f);
    paintPanel(this, fill);
}

ReportItemList::ReportItemList(QList<CleanupItem> items, QWidget* parent)
    : QListView(parent), items_(std::move(items)) {
    // Runs parallel to items_: entry i is the row of item i, or null until that row is made.
    rows_.resize(items_.size(), nullptr);
    // The heights of the two kinds of row, taken from one of each made aside.
    for (const bool notes : {false, true}) {
        // Partial rather than skipped, so that the sample has a size label too. Its notes stay
        // closed, so the second height allows for the "Details" line but not for the text under
        // it.
        CleanupItem sample{QUuid(), QStringLiteral("x"), 0, {}, CleanupItem::Outcome::partial};
        if (notes) sample.notes = {QStringLiteral("x")};
        ReportItemRow row(sample);
        (notes ? notesHeight_ : plainHeight_) = row.sizeHint().height() + rowGap;
    }
    // Set after the two heights are known, since laying out the items asks rowHeight for them.
    setModel(new ItemModel(items_, this));
    setItemDelegate(new RowHeights(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Return belongs to "Done"; the rows' own controls take the keyboard.
    setFocusPolicy(Qt::NoFocus);
    // Lays the items out again on a resize, as the height of wrapped notes changes with the width.
    setResizeMode(QListView::Adjust);
    // A row with open notes can be taller than the view; scrolling by whole items would jump past
    // its text.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, thereby the wrapping and the
    // heights, and so possibly the need for the bar itself.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The rows show the sheet's background, not the list's base colour.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// Null stands both for an index out of range and for a row not made yet; showRow makes the row if
// needed.
ReportItemRow* ReportItemList::row(int index) const {
    return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
}

ReportItemRow* ReportItemList::showRow(int index) {
    if (index < 0 || index >= count()) return nullptr;
    // Made before scrolling, so that the row exists even if the scroll doesn't move the view. The
    // call after it fills in the neighbours that came into view.
    ReportItemRow* shown = rows_.at(index) ? rows_.at(index) : make(index);
    scrollTo(model()->index(index, 0));
    makeVisibleRows();
    return shown;
}

// Nothing here takes a row away again, so this number grows with scrolling, up to count().
int ReportItemList::madeRows() const {
    return static_cast<int>(std::count_if(rows_.cbegin(), rows_.cend(),
                                          [](const ReportItemRow* r) { return r != nullptr; }));
}

// Heights come from two sources: a made row is measured at the viewport's current width, while one
// not made yet gets the sample height of its kind. That lets the list size its scroll range
// without creating a widget for every item.
int ReportItemList::rowHeight(int index) const {
    if (index < 0 || index >= count()) return 0;
    if (const ReportItemRow* made = rows_.at(index))
        return heightOf(made, viewport()->width()) + rowGap;
    return items_.at(index).notes.isEmpty() ? plainHeight_ : notesHeight_;
}

void ReportItemList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    makeVisibleRows();
}

void ReportItemList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // After the base call, so that the positions asked for are those after the scroll.
    makeVisibleRows();
}

// Covers changes of layout without a scroll or a resize: closing a row's notes, for example, pulls
// later rows up into view.
void ReportItemList::updateGeometries() {
    QListView::updateGeometries();
    makeVisibleRows();
}

// Makes the missing rows from the topmost visible one down to the viewport's bottom edge. With a
// viewport 300 high and rows of 50, the tops 0 to 250 pass and the seventh row, at 300, ends the
// loop.
void ReportItemList::makeVisibleRows() {
    // Making a row lays the list out again, which asks for the rows in view once more.
    if (making_ || items_.isEmpty()) return;
    making_ = true;
    // At least 1, so that a viewport without height still gets its first row, whose top is 0.
    const int bottom = std::max(viewport()->height(), 1);
    QModelIndex first = indexAt(QPoint(0, 0));
    // Nothing lies at that point, for instance, before the items have been laid out; the first row
    // then serves as the start and exists, as the list isn't empty.
    if (!first.isValid()) first = model()->index(0, 0);
    for (int i = first.row(); i < count(); ++i) {
        // Asked anew in each round, because a row made just before may have moved the ones below
        // it.
        if (visualRect(model()->index(i, 0)).top() >= bottom) break;
        if (!rows_.at(i)) make(i);
    }
    making_ = false;
}

// Expects an index in range whose row is still missing; both callers check this first.
ReportItemRow* ReportItemList::make(int index) {
    auto* made = new ReportItemRow(items_.at(index));
    // Stored before the widget is set: setting it can lead back into makeVisibleRows, which would
    // otherwise make the same row a second time. showRow calls this without the making_ guard.
    rows_[index] = made;
    setIndexWidget(model()->index(index, 0), slotFor(made));
    // The captured index stays right because the items keep their order. The signal makes the view
    // ask for the height again, and rowHeight then measures the row as it now stands.
    connect(made, &ReportItemRow::heightChanged, this,
            [this, index] { emit itemDelegate()->sizeHintChanged(model()->index(index, 0)); });
    return made;
}

// Returns at once, as open() doesn't wait for an answer. The sheet deletes itself on closing, so
// the pointer must not be used beyond that.
ReportSheet* ReportSheet::present(AppState& state, CleanupRecord record, std::function<void()> done,
                                  QWidget* parent) {
    auto* sheet = new ReportSheet(state, std::move(record), std::move(done), parent);
    sheet->open();
    return sheet;
}

ReportSheet::ReportSheet(AppState& state, CleanupRecord record, std::function<void()> done,
                         QWidget* parent)
    : QDialog(parent), state_(state), record_(std::move(record)), finish_(std::move(done)) {
    setWindowTitle(tr("Cleanup report"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(sheetSize);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(20);
    column->addWidget(header());
    column->addWidget(summary());
    // Decided once, as the record doesn't change: without the box gapBox_ stays null, and
    // syncRemedy relies on that.
    if (showsGap(record_)) column->addWidget(gap());
    list_ = new ReportItemList(record_.items, this);
    // Takes all the height left over, so a long report scrolls inside the fixed sheet.
    column->addWidget(list_, 1);
    footnote_ = wrapped(Style::label(QString(), Style::Text::caption, this));
    Style::setSecondary(footnote_);
    column->addWidget(footnote_);
    column->addWidget(buttonRow());

    // Every way the sheet closes (its buttons, Return, Escape, the window's close button) ends
    // here, so the presenter hears of it once.
    connect(this, &QDialog::finished, this, [this] {
        // Emptied before the call, so a callback that closes or withdraws the sheet in turn finds
        // nothing left to run.
        if (auto done = std::exchange(finish_, {})) done();
    });
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::snapshots || field == AppState::Field::snapshotDiagnosis)
            syncRemedy();
    });
    // The first fill of the texts and the buttons' visibility; it needs every part built above.
    syncRemedy();
}

// Closes without telling the presenter. The callback must go first, because closing emits
// finished, which would run it.
void ReportSheet::withdraw() {
    finish_ = {};
    close();
}

bool ReportSheet::showsGap(const CleanupRecord& record) {
    // A gap of exactly the threshold does not count yet.
    return record.gap() > snapshotHoldThreshold;
}

// Asks for the whole gap, but for no less than minimumRelease, which also replaces a gap of zero
// or below.
qint64 ReportSheet::releaseBytes(const CleanupRecord& record) {
    return std::max(record.gap(), minimumRelease);
}

// A stuck snapshot comes before the ordinary ones, in the same order as in explanation(), so the
// button fits the text beside it. An absent list of snapshots and an empty one both lead to no
// button.
ReportSheet::Remedy ReportSheet::remedy(const AppState& state) {
    if (state.oldestStuckSnapshot()) return Remedy::fixIt;
    const std::optional<LocalSnapshots>& snapshots = state.snapshots();
    if (snapshots && !snapshots->dates.isEmpty()) return Remedy::releaseNow;
    return Remedy::none;
}

QString ReportSheet::explanation(const AppState& state) {
    if (const auto stuck = state.oldestStuckSnapshot())
        return tr("A Time Machine snapshot from %1 is stuck and holding it. It won't come back on "
                  "its own; Backups & Mail shows how to free it.")
            .arg(monthDay(stuck->snapshot.date));
    if (state.heldSpace() == HeldSpace::snapshots)
        return tr("It's deleted, but Time Machine's local snapshots, or the Trash, still "
                  "reference it. macOS releases snapshot space within about a day, or as soon as "
                  "it needs room.");
    // No snapshots here: a file's space comes back once nothing has it open any more.
    return tr("It's deleted, but a program that still has it open keeps its space: it comes back "
              "when the last such program closes it. Other programs may also have written to the "
              "disk in the meantime.");
}

// Shown with or without the gap box, so it depends on what may hold space in general and not on a
// stuck snapshot.
QString ReportSheet::footnote(const AppState& state) {
    if (state.heldSpace() == HeldSpace::snapshots)
        return tr("Removed sizes are measured folder by folder. Free space can rise later than "
                  "the cleanup, or by a different amount, because of snapshots, files that share "
                  "their data and other apps writing at the same time.");
    return tr("Removed sizes are measured folder by folder. Free space can rise later than the "
              "cleanup, or by a different amount, because programs still have deleted files "
              "open, files share their data and other apps write at the same time.");
}

QWidget* ReportSheet::header() {
    auto* part = new QWidget(this);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(symbolImage(QStringLiteral("checkmark.seal.fill"), 38, Brand::brand(), part));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* headline = Style::label(tr("Your computer has room again"), Style::Text::body, part);
    headline->setFont(Style::font(26, QFont::Bold));
    texts->addWidget(headline);
    auto* date = Style::label(formatDateTime(record_.date), Style::Text::body, part);
    Style::setSecondary(date);
    texts->addWidget(date);
    row->addLayout(texts);
    row->addStretch(1);
    return part;
}

QWidget* ReportSheet::summary() {
    // Has no parent yet; it is handed to the card at the end.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);

    auto* removed = new QVBoxLayout;
    removed->setSpacing(4);
    removed_ = Style::label(formatBytes(record_.removed()), Style::Text::body, content);
    removed_->setFont(Style::font(34, QFont::DemiBold));
    // A record that doesn't say whether it was automatic counts as one started by hand.
    removedCaption_ = Style::label(record_.automatic.value_or(false) ? tr("removed automatically")
                                                                     : tr("removed"),
                                   Style::Text::caption, content);
    Style::setSecondary(removedCaption_);
    removed->addWidget(removed_);
    removed->addWidget(removedCaption_);
    row->addLayout(removed);
    row->addStretch(1);

    auto* freeSpace = new QVBoxLayout;
    freeSpace->setSpacing(6);
    // Two blanks after the first word, as a quiet column.
    auto* before = Style::label(tr("Before  %1 free").arg(formatBytes(record_.before)),
                                Style::Text::body, content);
    Style::setSecondary(before);
    // The figure stored in the record, not a fresh reading, so it still belongs to the removed
    // total beside it.
    auto* now = Style::label(tr("Now  %1 free").arg(formatBytes(record_.after)), Style::Text::body,
                             content);
    now->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::DemiBold));
    freeSpace->addWidget(before, 0, Qt::AlignRight);
    freeSpace->addWidget(now, 0, Qt::AlignRight);
    row->addLayout(freeSpace);
    return new Card(20, content, this);
}

// Builds the box with an empty explanation and both buttons; syncRemedy then fills in the text and
// leaves at most one button visible.
QWidget* ReportSheet::gap() {
    gapBox_ = new GapPanel(this);
    auto* row = new QHBoxLayout(gapBox_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(symbolImage(QStringLiteral("hourglass"), 16, Brand::orange(), gapBox_), 0,
                   Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    gapTitle_ = wrapped(Style::label(tr("%1 isn't free space yet").arg(formatBytes(record_.gap())),
                                     Style::Text::body, gapBox_));
    gapTitle_->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::DemiBold));
    explanation_ = wrapped(Style::label(QString(), Style::Text::callout, gapBox_));
    Style::setSecondary(explanation_);
    texts->addWidget(gapTitle_);
    texts->addWidget(explanation_);
    row->addLayout(texts, 1);

    fixIt_ = new QPushButton(tr("Fix it"), gapBox_);
    release_ = new QPushButton(tr("Release now"), gapBox_);
    release_->setToolTip(tr("Removes Time Machine's local snapshots. Backups on a Time Machine "
                            "drive aren't affected."));
    for (QPushButton* button : {fixIt_, release_}) {
        // Return belongs to "Done" alone.
        button->setAutoDefault(false);
        row->addWidget(button, 0, Qt::AlignTop);
    }
    connect(fixIt_, &QPushButton::clicked, this, &ReportSheet::fixIt);
    connect(release_, &QPushButton::clicked, this, &ReportSheet::releaseNow);
    return gapBox_;
}

QWidget* ReportSheet::buttonRow() {
    auto* part = new QWidget(this);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    copy_ = Buttons::withSymbol(tr("Copy report"), QStringLiteral("doc.on.doc"), part);
    // Buttons in a dialog are auto-default otherwise: with the focus here, Return would copy
    // instead of closing the sheet.
    copy_->setAutoDefault(false);
    // The report stays open and says nothing; the clipboard holds the text.
    connect(copy_, &QPushButton::clicked, this, [this] {
        // Put together at the click, so the text reflects what holds the space at that moment,
        // even if the state changed since the sheet opened.
        Platform::setClipboardText(
            record_.text(QLocale(), QTimeZone::systemTimeZone(), state_.heldSpace()));
    });
    done_ = new QPushButton(tr("Done"), part);
    Buttons::makeProminent(done_, Brand::brand());
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(copy_);
    row->addStretch(1);
    row->addWidget(done_);
    return part;
}

// Brings everything that depends on the state up to date. The footnote exists in every sheet, the
// rest just with the gap box. With ordinary snapshots and none stuck, for example, "Release now"
// shows and "Fix it" is hidden; without any snapshots both are hidden.
void ReportSheet::syncRemedy() {
    footnote_->setText(footnote(state_));
    if (!gapBox_) return;
    shownRemedy_ = remedy(state_);
    explanation_->setText(explanation(state_));
    fixIt_->setVisible(shownRemedy_ == Remedy::fixIt);
    release_->setVisible(shownRemedy_ == Remedy::releaseNow);
}

void ReportSheet::fixIt() {
    // Taken out before accept(), which runs the presenter's callback; after that no member of the
    // sheet is touched. The section is requested once the modal sheet is closed.
    AppState& state = state_;
    accept();
    state.setRequestedSection(AppSection::backups);
}

void ReportSheet::releaseNow() {
    // Read before closing: the sheet goes with its presenter's done.
    const qint64 bytes = releaseBytes(record_);
    AppState& state = state_;
    accept();
    // No confirmation: it ends in a report of its own. Nothing starts while a cleanup runs.
    state.clean({CleanAction::thinSnapshots(bytes)});
}
