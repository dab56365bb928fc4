/*
 * Shows the state's build folders as a list of equally tall, painted rows that can be ticked. The
 * model keeps its own copy of the project list and swaps it inside a model reset when the state
 * announces a change; the ticks are not stored here but read from the state's selection. A click
 * or the space key runs through toggle() and setData() into the state, whose announcement then
 * makes the rows redraw. rowHeight(), checkBoxRect() and paint() build on the same measures and
 * have to change together. The list fixes its height to its rows and leaves scrolling to the page
 * around it.
 */
#include "ui/screens/BuildFolderList.h"

#include "app/Settings.h"
#include "core/RelativeDate.h"
#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/ScreenActions.h"
#include "ui/components/ScreenPage.h"
#include "ui/components/Style.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
// Compared with the key that Settings::changed reports, so other settings do not touch the rows.
const QString staleDaysKey = QStringLiteral("staleProjectDays");

// The measures of a checkbox row, as the row widget of the other screens lays them out.
constexpr int divider = 1;
// Counted twice in rowHeight(), above the title and below the detail.
constexpr int verticalMargin = 10;
constexpr int boxTop = 2;
// Used on both sides of the title: after the box and before the size.
constexpr int gap = 12;
constexpr int lineGap = 4;
constexpr int badgeGap = 6;
// Below this the parent folder is not worth shortening; the whole detail is cut at the end.
constexpr int shortestLocation = 60;

QFont titleFont() {
    return Style::font(13, QFont::Medium);
}
QFont detailFont() {
    return Style::font(Style::Text::caption);
}
QFont sizeFont() {
    return Style::font(13, QFont::Medium);
}

// Asked of the style each time, because the text in paint() starts from the box's right edge and
// has to move with a larger box.
QSize indicatorSize() {
    const QStyle* style = QApplication::style();
    return {style->pixelMetric(QStyle::PM_IndicatorWidth),
            style->pixelMetric(QStyle::PM_IndicatorHeight)};
}

// The taller of title text and badge, also for rows without a badge, so the row height does not
// depend on the row. With text 16 high and a badge 18 high the line is 18.
int titleLineHeight() {
    return qMax(QFontMetrics(titleFont()).height(), Badge::sizeFor(QStringLiteral("Ag")).height());
}

// The detail fitted into `width`: the parent folder is shortened in the middle first, so the
// last change and how to get the folder back stay readable. The detail begins with the folder
// isolated, as detail() writes it; the shortened folder stays isolated.
QString fittedDetail(const QString& detail, const QString& location, const QFontMetrics& metrics,
                     int width) {
    if (metrics.horizontalAdvance(detail) <= width) return detail;
    const QString isolated = DataText::isolated(location);
    // The folder can only be shortened on its own when it is found at the very start; otherwise
    // the whole detail is cut at the end.
    if (detail.startsWith(isolated)) {
        const QString rest = detail.mid(isolated.size());
        // What the rest of the line leaves for the folder. With a width of 400 and a rest of 250
        // the folder gets 150; with a rest of 360 only 40 would remain, less than
        // shortestLocation, so the end is cut instead. A rest wider than the line makes this
        // negative and ends the same way.
        const int room = width - metrics.horizontalAdvance(rest);
        if (room >= shortestLocation)
            return DataText::isolated(
                       metrics.elidedText(DataText::line(location), Qt::ElideMiddle, room)) +
                   rest;
    }
    return metrics.elidedText(detail, Qt::ElideRight, width);
}
} // namespace

// Starts from a copy of the current projects. The state is held by reference and has to outlive
// the model.
BuildFolderModel::BuildFolderModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), state_(state), folders_(state.projects()),
      staleDays_(state.staleProjectDays()) {
    connect(&state_, &AppState::changed, this, &BuildFolderModel::stateChanged);
    connect(state_.environment().settings, &Settings::changed, this, [this](const QString& key) {
        if (key != staleDaysKey) return;
        staleDays_ = state_.staleProjectDays();
        // The idle days decide only the "Untouched" badge, so no other role is announced.
        allRowsChanged({untouchedRole});
    });
}

void BuildFolderModel::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::projects:
        // The list may differ in length and order, so the rows are reset, not patched. The reset
        // also invalidates persistent indexes: a press begun on an old row no longer ticks a new
        // one on release.
        beginResetModel();
        folders_ = state_.projects();
        endResetModel();
        break;
    case AppState::Field::selectedProjects:
        // The signal does not say which paths changed, so every row is announced.
        allRowsChanged({Qt::CheckStateRole});
        break;
    case AppState::Field::busy:
        // The check state belongs here too, because paint() draws a ticked box only while the row
        // is selectable.
        allRowsChanged({selectableRole, Qt::CheckStateRole});
        break;
    default:
        break;
    }
}

void BuildFolderModel::refreshDates() {
    // These three roles are worked out from the clock on request, so announcing them is enough to
    // have them read afresh.
    allRowsChanged({Qt::ToolTipRole, detailRole, untouchedRole});
}

void BuildFolderModel::allRowsChanged(const QList<int>& roles) {
    // Without rows there is no first or last index to announce. With three folders the range is
    // rows 0 to 2.
    if (folders_.isEmpty()) return;
    emit dataChanged(index(0), index(static_cast<int>(folders_.size()) - 1), roles);
}

int BuildFolderModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(folders_.size());
}

QString BuildFolderModel::title(const ProjectJunk& folder) {
    // Drops the last part of the path, then takes the last part of what is left:
    // "/home/me/app/build" gives "/home/me/app" and then "app".
    const QString parent = folder.path.section(QLatin1Char('/'), 0, -2);
    return DataText::isolated(parent.section(QLatin1Char('/'), -1)) + QStringLiteral(" › ") +
           folder.kind.folderName;
}

QString BuildFolderModel::location(const ProjectJunk& folder, const QString& home) {
    return Formats::tildePath(folder.path.section(QLatin1Char('/'), 0, -2), home);
}

QString BuildFolderModel::detail(const ProjectJunk& folder, const QString& home,
                                 const QDateTime& now) {
    // The three values go into one arg() call, so a "%1" inside a folder name is not taken for a
    // placeholder. fittedDetail() recognises the folder only at the start of the text; a
    // translation that puts something before it still works but is cut at the end.
    return tr("%1 • last changed %2. %3")
        .arg(DataText::isolated(location(folder, home)), relativeDate(folder.lastActivity, now),
             folder.kind.restore);
}

QVariant BuildFolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= folders_.size()) return {};
    const ProjectJunk& folder = folders_.at(index.row());
    const AppEnvironment& env = state_.environment();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return title(folder);
    case Qt::ToolTipRole:
        // Plain, whatever the folder's name holds: the view would read a tip as markup.
        return DataText::toolTip(detail(folder, env.home, env.clock->now()));
    case detailRole:
        return detail(folder, env.home, env.clock->now());
    case locationRole:
        return location(folder, env.home);
    case pathRole:
        return folder.path;
    case bytesRole:
        return folder.bytes;
    case Qt::CheckStateRole:
        // Looked up in the state on each request, so the model holds no second copy of the
        // selection that could drift.
        return state_.selectedProjects().contains(folder.path) ? Qt::Checked : Qt::Unchecked;
    case selectableRole:
        return !state_.busy();
    case untouchedRole:
        // Read against the clock each time the row is drawn.
        return AppState::isIdle(folder.lastActivity, env.clock->now(), staleDays_);
    // Kinds that are not recommended get the "Review" badge.
    case reviewRole:
        return !folder.kind.recommended;
    default:
        return {};
    }
}

bool BuildFolderModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= folders_.size())
        return false;
    // Refused here as well as in toggle(), since a view or a test can call setData() directly.
    if (state_.busy()) return false;
    // Anything but Checked, a partial tick included, counts as taking the tick away.
    const bool on = value.value<Qt::CheckState>() == Qt::Checked;
    // The state announces the new selection, and every row follows from there.
    SelectionBinding(state_, SelectionSet::projects(), folders_.at(index.row()).path).setValue(on);
    return true;
}

Qt::ItemFlags BuildFolderModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows are not selectable, since the tick is the only selection, and stay enabled while the
    // application is busy, so they can still be current and offer their menu.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (!state_.busy()) f |= Qt::ItemIsUserCheckable;
    return f;
}

QModelIndex BuildFolderModel::indexOf(const QString& path) const {
    for (int row = 0; row < folders_.size(); ++row)
        if (folders_.at(row).path == path) return index(row);
    return {};
}

// Shared by mouse and keyboard. The old tick is read through data() and its opposite written
// through setData(), so both ways of input obey the same busy rule.
void BuildFolderModel::toggle(const QModelIndex& index) {
    if (!index.isValid() || !data(index, selectableRole).toBool()) return;
    const bool on = data(index, Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// Hairline, margin, title line, line gap, detail line, margin. With a title line of 18 and a
// detail line of 14 that is 1 + 10 + 18 + 4 + 14 + 10 = 57.
int BuildFolderDelegate::rowHeight() {
    return divider + verticalMargin + titleLineHeight() + lineGap +
           QFontMetrics(detailFont()).height() + verticalMargin;
}

QRect BuildFolderDelegate::checkBoxRect(const QRect& row) {
    // For a row whose top is 100 the box starts at 100 + 1 + 10 + 2 = 113.
    return QRect(QPoint(row.left(), row.top() + divider + verticalMargin + boxTop),
                 indicatorSize());
}

QSize BuildFolderDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The width is the view's; only the height matters.
    return {0, rowHeight()};
}

void BuildFolderDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    const bool selectable = index.data(BuildFolderModel::selectableRole).toBool();
    // While the row cannot be ticked the box is drawn empty, although the path may still be in the
    // state's selection.
    const bool on =
        index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked && selectable;
    p->save();

    p->fillRect(QRect(row.left(), row.top(), row.width(), divider), Style::separator(palette));

    QStyleOptionButton box;
    box.rect = checkBoxRect(row);
    box.palette = palette;
    box.state = on ? QStyle::State_On : QStyle::State_Off;
    if (selectable) box.state |= QStyle::State_Enabled;
    // The view's own style is preferred; the option may come without a widget, and then the
    // application's style draws.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, widget);
    // The frame goes round the box, not the row, and stands two pixels off it on each side.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = box.rect.adjusted(-2, -2, 2, 2);
        focus.palette = palette;
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, widget);
    }

    // The size on the right, dimmed where the row cannot be ticked.
    const int top = row.top() + divider + verticalMargin;
    const QString size = formatBytes(index.data(BuildFolderModel::bytesRole).toLongLong());
    const QFontMetrics sizeMetrics(sizeFont());
    const int sizeWidth = sizeMetrics.horizontalAdvance(size);
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 with width 500 and a
    // size 60 wide, the box starts at 499 - 60 + 1 = 440 and ends at 499.
    const QRect sizeBox(row.right() - sizeWidth + 1, top, sizeWidth, sizeMetrics.height());
    p->setFont(sizeFont());
    p->setPen(selectable ? Style::primary(palette) : Style::secondary(palette));
    p->drawText(sizeBox, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, size);

    const int left = box.rect.right() + 1 + gap;
    // The title line's room between box and size. With a box 16 wide at 0, left is 28, and a size
    // starting at 440 leaves 440 - 12 - 28 = 400. A very narrow row gives 0 instead of a negative
    // width.
    const int textWidth = qMax(0, sizeBox.left() - gap - left);

    // The title and, behind it, its badges.
    QList<std::pair<QString, QColor>> badges;
    if (index.data(BuildFolderModel::untouchedRole).toBool())
        badges.append({tr("Untouched"), Brand::orange()});
    if (index.data(BuildFolderModel::reviewRole).toBool())
        badges.append({tr("Review"), Brand::red()});
    // Badges are measured before the title, so a long title gives way and the badges keep their
    // full width. Of 400, one badge 70 wide takes 76 with its gap and leaves 324.
    int badgesWidth = 0;
    for (const auto& badge : badges)
        badgesWidth += badgeGap + Badge::sizeFor(badge.first).width();
    const int lineHeight = titleLineHeight();
    const QFontMetrics titleMetrics(titleFont());
    const QString title = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                  Qt::ElideRight, qMax(0, textWidth - badgesWidth));
    const int titleWidth = titleMetrics.horizontalAdvance(title);
    p->setFont(titleFont());
    p->setPen(Style::primary(palette));
    p->drawText(QRect(left, top, titleWidth, lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    // The badges follow the shortened title directly and do not line up at the right edge.
    int x = left + titleWidth;
    for (const auto& [text, colour] : badges) {
        const QSize badgeSize = Badge::sizeFor(text);
        x += badgeGap;
        Badge::paint(*p, QRect(QPoint(x, top + (lineHeight - badgeSize.height()) / 2), badgeSize),
                     text, colour);
        x += badgeSize.width();
    }

    // The detail has the line below the size to itself, so it runs to the row's end.
    const int detailWidth = qMax(0, row.right() + 1 - left);
    const QFontMetrics detailMetrics(detailFont());
    const QString detail = fittedDetail(index.data(BuildFolderModel::detailRole).toString(),
                                        index.data(BuildFolderModel::locationRole).toString(),
                                        detailMetrics, detailWidth);
    p->setFont(detailFont());
    p->setPen(Style::secondary(palette));
    p->drawText(QRect(left, top + lineHeight + lineGap, detailWidth, detailMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, detail);
    p->restore();
}

BuildFolderList::BuildFolderList(BuildFolderModel* model, QWidget* parent)
    : QListView(parent), model_(model) {
    setModel(model_);
    setItemDelegate(new BuildFolderDelegate(this));
    // Lets the view measure one row and use the result for all. This holds only as long as
    // sizeHint() ignores the index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The card shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Each change in the number of rows has to refit the fixed height, or rows would be cut off or
    // leave blank space.
    connect(model_, &QAbstractItemModel::modelReset, this, &BuildFolderList::fitRows);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &BuildFolderList::fitRows);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &BuildFolderList::fitRows);
    // The model may already hold rows, for which no signal will come.
    fitRows();
}

void BuildFolderList::fitRows() {
    // Twenty rows of 57 make 1140; an empty model makes the list 0 high.
    setFixedHeight(model_->rowCount() * BuildFolderDelegate::rowHeight());
    updateGeometry();
}

QSize BuildFolderList::sizeHint() const {
    // The same product as in fitRows(), so the layout and the fixed height agree.
    return {QListView::sizeHint().width(), model_->rowCount() * BuildFolderDelegate::rowHeight()};
}

QSize BuildFolderList::minimumSizeHint() const {
    // No minimum width, so the list does not keep the page from getting narrower; paint() shortens
    // the texts.
    return {0, sizeHint().height()};
}

void BuildFolderList::mousePressEvent(QMouseEvent* event) {
    // A click ticks a row; nothing is ever selected or dragged.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // Only remembered here; the tick waits for the release. The index is persistent, so it follows
    // its row or turns invalid if the model changes in between.
    pressed_ = indexAt(event->position().toPoint());
    // Makes the arrow keys continue from the clicked row.
    if (pressed_.isValid()) setCurrentIndex(pressed_);
    setFocus(Qt::MouseFocusReason);
}

void BuildFolderList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const QModelIndex released = indexAt(event->position().toPoint());
    // Pressing on one row and releasing on another ticks nothing, which lets the user back out of
    // a click.
    const bool click =
        event->button() == Qt::LeftButton && pressed_.isValid() && released == pressed_;
    // Cleared before toggling, so a release without a new press cannot tick again.
    pressed_ = QPersistentModelIndex();
    if (click) model_->toggle(released);
}

// Qt sends this in place of the second press. Without it the second release would find no pressed
// row and fast clicking would lose ticks.
void BuildFolderList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click counts as a click of its own.
    mousePressEvent(event);
}

// Kept from QListView, whose handling of a move could begin a selection or a drag.
void BuildFolderList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void BuildFolderList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) &&
        currentIndex().isValid()) {
        model_->toggle(currentIndex());
        event->accept();
        return;
    }
    // Arrow keys and the like stay with QListView, which moves the current row and so leads to
    // currentChanged().
    QListView::keyPressEvent(event);
}

void BuildFolderList::wheelEvent(QWheelEvent* event) {
    // The page scrolls, not the list.
    event->ignore();
}

void BuildFolderList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // A model reset can leave no current row, and then there is nothing to bring into view.
    if (!current.isValid()) return;
    // The list does not scroll itself; the page around it brings the row into view.
    ScreenPage::bringIntoSight(viewport(), visualRect(current));
}

void BuildFolderList::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key has no meaningful mouse position, so it acts on the current row.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid()) return;
    const QString path = index.data(BuildFolderModel::pathRole).toString();
    // popup() returns at once, so the menu has to outlive this function; it deletes itself when
    // closed.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The path is captured by value, because the model may be reset while the menu is open and the
    // index would then be stale.
    connect(menu->addAction(tr("Show in Folder")), &QAction::triggered, this,
            [path] { Platform::workspace().reveal({path}); });
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(visualRect(index).center())
                          : event->globalPos();
    menu->popup(at);
    event->accept();
}
