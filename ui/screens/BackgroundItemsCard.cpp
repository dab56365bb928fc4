/*
 * Lists the programs that start by themselves as painted rows, not as one widget per row. The
 * model turns an item into a symbol, a colour and two texts, the delegate measures and paints
 * them, and the card hosts the list view. An event filter on the list and its viewport turns keys
 * and pointer events into a hover mark, a tool tip or a call to the file manager. Painting and hit
 * testing both take their rectangles from layoutOf, so the button is clicked where it is drawn.
 * The items are set at construction and stay the same, which is what lets the delegate keep
 * measured texts by row number.
 */
#include "ui/screens/BackgroundItemsCard.h"

#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/ScreenPage.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

const QString BackgroundItemsCard::loginItemsAddress =
    QStringLiteral("x-apple.systempreferences:com.apple.LoginItems-Settings.extension");

namespace {
constexpr int rowPadding = 8; // above and below a row's texts
constexpr int spacing = 10;   // between the symbol, the texts and the button
constexpr int lineGap = 2;    // between the label and the detail
// Both the row height and the wrapping use this number, so the detail can't outgrow its row.
constexpr int detailLines = 2;
// The side of the button's square, which is the area that reacts to the pointer; the icon inside
// it is smaller.
constexpr int revealSize = 24;
constexpr int revealIcon = 14;

// Measuring and painting must use the same font, or elided titles would no longer fit their width;
// both get it here.
QFont titleFont() {
    return Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium);
}

QFont detailFont() {
    return Style::font(Style::Text::caption);
}

// Follows the body text: at 13 pixels the symbol is 17 pixels wide and high.
int symbolSize() {
    return Style::font(Style::Text::body).pixelSize() + 4;
}

// Every row is as high as one with a detail of two lines, and starts with its divider.
int rowHeight() {
    // With a title 16 pixels high and detail lines of 14, the texts take 16 + 2 + 28 = 46 and the
    // row 1 + 8 + 46 + 8 = 63. The larger of texts and button counts, so a small font can't
    // squeeze the button.
    const int texts = QFontMetrics(titleFont()).height() + lineGap +
                      detailLines * QFontMetrics(detailFont()).lineSpacing();
    return 1 + rowPadding + std::max(texts, revealSize) + rowPadding;
}

// The three areas of a row, in the same coordinates as the rectangle given to layoutOf.
struct RowLayout {
    QRect symbol;
    QRect texts;
    QRect reveal;
};

// Splits a row from both ends and leaves the middle to the texts. For a row 400 wide and 63 high
// with a 17 pixel symbol, the symbol covers x 0 to 16, the button starts at 376, and the texts
// start at 27 and are 339 wide.
RowLayout layoutOf(const QRect& row) {
    const QRect inner = row.adjusted(0, 1 + rowPadding, 0, -rowPadding);
    RowLayout layout;
    const int size = symbolSize();
    layout.symbol = QRect(inner.left(), inner.top() + (inner.height() - size) / 2, size, size);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge before
    // the button's width is taken off.
    layout.reveal = QRect(inner.right() + 1 - revealSize,
                          inner.top() + (inner.height() - revealSize) / 2, revealSize, revealSize);
    const int left = layout.symbol.right() + 1 + spacing;
    // A very narrow list gives the texts a width of 0 instead of a negative one; limitedLines then
    // returns no lines.
    layout.texts = QRect(left, inner.top(), std::max(0, layout.reveal.left() - spacing - left),
                         inner.height());
    return layout;
}

// The lines `text` takes at `width`, at most `lines`: wrapped at word boundaries, the last one
// holding all that is left, elided at its end when it does not fit.
QStringList limitedLines(const QString& text, const QFont& font, int width, int lines) {
    QStringList shown;
    if (text.isEmpty() || width <= 0) return shown;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // The line's width has to be set before its start and length are read, because setting it
    // decides how much text the line takes. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With two lines allowed this is true once one line is stored. The rest of the text, not
        // just this line's part, goes to elidedText, which returns it unchanged if it fits.
        if (shown.size() == lines - 1) {
            shown.append(
                metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        // A wrapped line still holds the space it was broken at; trimming removes it.
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

// A row's texts as drawn at one width.
struct ShownTexts {
    // The width the texts were measured for. The delegate compares it with the width it needs and
    // measures again when they differ.
    int width = -1;
    QString title;
    bool titleCut = false;
    QStringList detail;
    bool detailCut = false;
};

// Does the costly measuring for one row; the delegate calls it only when it has nothing stored for
// that row at that width.
ShownTexts shownTexts(const QModelIndex& index, int width) {
    ShownTexts shown;
    shown.width = width;
    const QString title = index.data(Qt::DisplayRole).toString();
    shown.title = QFontMetrics(titleFont()).elidedText(title, Qt::ElideMiddle, width);
    // The cast requires an index that comes straight from BackgroundItemsModel; a proxy model
    // between it and the view would break it.
    const LaunchItem& item =
        static_cast<const BackgroundItemsModel*>(index.model())->items().at(index.row());
    // A title counts as cut if eliding shortened it here or if the model's one-line text already
    // differs from the label. Either way the tool tip has something to add.
    shown.titleCut = shown.title != title || title != item.label;
    const QString detail = index.data(BackgroundItemsModel::detailRole).toString();
    shown.detail = limitedLines(detail, detailFont(), width, detailLines);
    // The lines are joined again with spaces and compared with the whole detail. Wrapping "All
    // users • Not from a package" after the bullet gives the same text back, so it isn't cut; an
    // ellipsis makes the two differ.
    shown.detailCut = shown.detail.join(QLatin1Char(' ')).simplified() != detail.simplified();
    return shown;
}

// Draws the rows the list shows. What a row shows at a width is kept, so a repaint measures
// nothing again, however long the label.
class BackgroundItemDelegate final : public QStyledItemDelegate {
public:
    BackgroundItemDelegate(const BackgroundItemsCard& card, QObject* parent)
        : QStyledItemDelegate(parent), card_(card) {}

    // Only the height matters, as a vertical list stretches its rows to the viewport. It is the
    // same for every index, which setUniformItemSizes relies on, and it must agree with the fixed
    // height the card gives the list.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, rowHeight()};
    }

    const ShownTexts& shown(const QModelIndex& index, int width) const {
        // One entry is kept per row. Inserting under the same row replaces the entry of the old
        // width, so resizing doesn't pile up measurements. The returned reference points into the
        // hash and should not be kept across another call.
        auto it = shown_.find(index.row());
        if (it == shown_.end() || it->width != width)
            it = shown_.insert(index.row(), shownTexts(index, width));
        return *it;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = option.palette;
        const QRect row = option.rect;
        // This one pixel is the 1 that rowHeight adds and layoutOf skips.
        p->fillRect(QRect(row.left(), row.top(), row.width(), 1), Style::separator(palette));
        const RowLayout layout = layoutOf(row);
        const LaunchItem& item = card_.item(index.row());
        // The pixel ratio of the device being painted on; it is part of the pixmap key, so a
        // screen with another ratio gets its own sharp pixmaps.
        const qreal ratio = p->device()->devicePixelRatioF();

        // The focused row is marked while the list has the keyboard.
        if (option.state & QStyle::State_HasFocus) {
            QColor focus = Style::primary(palette);
            focus.setAlphaF(0.06f);
            QPainterPath path;
            // Starts two pixels down so that the mark stays clear of the divider.
            path.addRoundedRect(QRectF(row.adjusted(0, 2, 0, -1)), 6, 6);
            p->fillPath(path, focus);
        }

        p->drawPixmap(layout.symbol,
                      pixmap(BackgroundItemsModel::statusSymbol(item), symbolSize(),
                             BackgroundItemsModel::statusColour(item, palette), ratio));

        const ShownTexts& texts = shown(index, layout.texts.width());
        const QFontMetrics titleMetrics(titleFont());
        const QFontMetrics detailMetrics(detailFont());
        // Centres the title and the lines really present within the space reserved for two. With
        // the heights 16 and 14, one detail line makes a block of 32 in 46, so the texts start 7
        // pixels lower; two lines fill the space. An empty detail is counted as one line.
        const int block =
            titleMetrics.height() + lineGap +
            int(std::max<qsizetype>(1, texts.detail.size())) * detailMetrics.lineSpacing();
        int y = layout.texts.top() + (layout.texts.height() - block) / 2;
        p->setFont(titleFont());
        p->setPen(Style::primary(palette));
        p->drawText(QRect(layout.texts.left(), y, layout.texts.width(), titleMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts.title);
        y += titleMetrics.height() + lineGap;
        p->setFont(detailFont());
        p->setPen(Style::secondary(palette));
        for (const QString& line : texts.detail) {
            p->drawText(
                QRect(layout.texts.left(), y, layout.texts.width(), detailMetrics.lineSpacing()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += detailMetrics.lineSpacing();
        }

        // Only the background depends on the pointer; the icon is painted on every row.
        if (card_.hoveredReveal() == index.row()) {
            QColor hover = Style::primary(palette);
            hover.setAlphaF(0.08f);
            QPainterPath path;
            path.addRoundedRect(QRectF(layout.reveal), 5, 5);
            p->fillPath(path, hover);
        }
        // Centres the icon in the button: (24 - 14) / 2 leaves 5 pixels on each side.
        const QRect icon(layout.reveal.left() + (revealSize - revealIcon) / 2,
                         layout.reveal.top() + (revealSize - revealIcon) / 2, revealIcon,
                         revealIcon);
        p->drawPixmap(icon, pixmap(QStringLiteral("magnifyingglass"), revealIcon,
                                   Style::primary(palette), ratio));
        p->restore();
    }

private:
    // Rows share a few symbols in a few colours.
    QPixmap pixmap(const QString& name, int size, const QColor& tint, qreal ratio) const {
        // The size is not in the key, because each symbol is drawn at one size here: the status
        // symbols at symbolSize(), the magnifier at revealIcon. A symbol used at two sizes would
        // need it added.
        const QString key = name + QLatin1Char('@') + tint.name(QColor::HexArgb) +
                            QLatin1Char('@') + QString::number(ratio);
        auto it = pixmaps_.constFind(key);
        if (it == pixmaps_.constEnd())
            it = pixmaps_.insert(key, Symbols::pixmap(name, size, tint, ratio));
        return *it;
    }

    // Asked for the item and the hovered row during painting, so the card has to exist as long as
    // rows are painted.
    const BackgroundItemsCard& card_;
    // Filled while painting, which is const, hence mutable. The row number is enough as a key only
    // while the model's items don't change.
    mutable QHash<int, ShownTexts> shown_;
    mutable QHash<QString, QPixmap> pixmaps_;
};

// Relies on the constructor having installed this delegate; installing another kind would make the
// cast invalid.
BackgroundItemDelegate* delegateOf(const QListView* list) {
    return static_cast<BackgroundItemDelegate*>(list->itemDelegate());
}
} // namespace

BackgroundItemsModel::BackgroundItemsModel(QList<LaunchItem> items, QObject* parent)
    : QAbstractListModel(parent), items_(std::move(items)) {}

int BackgroundItemsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant BackgroundItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const LaunchItem& item = items_.at(index.row());
    switch (role) {
    // Screen readers get the same title and detail that are painted, since the rows have no labels
    // of their own to read from.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return DataText::line(item.label);
    case detailRole:
    case Qt::AccessibleDescriptionRole:
        return detailText(item);
    case symbolRole:
        return statusSymbol(item);
    default:
        return {};
    }
}

// An item that can't be judged gets the question mark before its signature is looked at. The three
// tests are repeated in statusColour and, one by one, in statusText, so a change to one belongs in
// all of them. A checkable item without a signer gets the triangle, orange and "Not from a
// package".
QString BackgroundItemsModel::statusSymbol(const LaunchItem& item) {
    if (!item.readable || !item.programExists || !item.checkable)
        return QStringLiteral("questionmark.circle");
    if (item.validSignature && item.signer) return QStringLiteral("checkmark.seal");
    return QStringLiteral("exclamationmark.triangle.fill");
}

QColor BackgroundItemsModel::statusColour(const LaunchItem& item, const QPalette& palette) {
    if (!item.readable || !item.programExists || !item.checkable) return Style::secondary(palette);
    if (item.validSignature && item.signer) return Brand::brand();
    return Brand::orange();
}

// The order matters: each test speaks for an item that passed the ones before it, so a missing
// program is reported as missing and not as coming from no package.
QString BackgroundItemsModel::statusText(const LaunchItem& item) {
    if (!item.readable)
        return tr("Its file can't be read or understood, so what it starts can't be checked");
    if (!item.programExists)
        return tr("Its program is missing, so it does nothing. Usually left behind by an "
                  "uninstalled app.");
    // The package check compares the program's bytes, which this user can't read.
    if (!item.checkable)
        return tr("Only readable by the system, so its package can't be checked from your "
                  "account");
    // Past this line the signer is present and may be dereferenced.
    if (!item.signer) return tr("Not from a package");
    const QString package = DataText::isolated(*item.signer);
    if (item.validSignature) return tr("From the %1 package").arg(package);
    // Tested before the last answer, so that a package without a checksum is not reported as a
    // changed file.
    if (!item.verifiable)
        return tr("From the %1 package, which keeps no checksum to compare it with").arg(package);
    return tr("Changed since the %1 package installed it").arg(package);
}

// The account is named only for a system item that has one; a system item without it gets the
// plain text of its scope.
QString BackgroundItemsModel::scopeText(const LaunchItem& item) {
    if (item.scope == LaunchItem::Scope::system && item.runsAs)
        return tr("System-wide (runs as %1)").arg(DataText::isolated(*item.runsAs));
    return LaunchItem::displayText(item.scope);
}

QString BackgroundItemsModel::detailText(const LaunchItem& item) {
    return scopeText(item) + QStringLiteral(" • ") + statusText(item);
}

// The card starts without content, and the finished column is handed over by setContent at the
// end.
BackgroundItemsCard::BackgroundItemsCard(const QList<LaunchItem>& items, QWidget* parent)
    : Card(16, nullptr, parent), model_(new BackgroundItemsModel(items, this)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(0, 0, 0, 8);
    heading->setSpacing(4);
    heading->addWidget(Style::label(tr("Background items"), Style::Text::headline, content));
    // Here they are switched off in the desktop's own settings, or by the service manager.
    auto* about = Style::label(
        tr("Programs that start automatically. Most are legitimate helpers for apps you "
           "installed. Unwanted software usually hides here, so anything unsigned or from a "
           "developer you don't recognize is worth a look. To remove one, uninstall its app or "
           "turn it off in your desktop's startup applications settings, or with systemctl "
           "disable for a service."),
        Style::Text::caption, content);
    about->setWordWrap(true);
    Style::setSecondary(about);
    heading->addWidget(about);
    column->addLayout(heading);

    list_ = new QListView(content);
    list_->setModel(model_);
    list_->setItemDelegate(new BackgroundItemDelegate(*this, list_));
    list_->setAccessibleName(tr("Background items"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    // The page scrolls; the list is as tall as its rows and draws those in sight.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Safe to switch off because the fixed height below leaves no row outside the list.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Computed once, as the number of items is fixed: three rows of 63 pixels make 189.
    list_->setFixedHeight(count() * rowHeight());
    // An empty list is kept out of the Tab order.
    list_->setFocusPolicy(count() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    // Moves have to arrive with no button pressed, or the reveal button would not light up under a
    // passing pointer.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    // The card's background shows through the list.
    list_->viewport()->setAutoFillBackground(false);
    // Key presses go to the list itself, but mouse and tool tip events go to its viewport, so both
    // are watched.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    // Has to come after setModel, which gives the view a new selection model.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &BackgroundItemsCard::keepCurrentInSight);
    column->addWidget(list_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 10, 0, 0);
    footer->addStretch(1);
    loginItems_ = new QPushButton(tr("Open Login Items"), content);
    connect(loginItems_, &QPushButton::clicked, this,
            [] { Platform::workspace().open(QUrl(loginItemsAddress)); });
    footer->addWidget(loginItems_);
    column->addLayout(footer);
    setContent(content);
}

int BackgroundItemsCard::count() const {
    return int(model_->items().size());
}

// The row must be within 0 and count() - 1; reveal checks this before it calls here.
const LaunchItem& BackgroundItemsCard::item(int row) const {
    return model_->items().at(row);
}

QRect BackgroundItemsCard::rowRect(int row) const {
    return list_->visualRect(model_->index(row));
}

QRect BackgroundItemsCard::revealRect(int row) const {
    return layoutOf(rowRect(row)).reveal;
}

// Reads the delegate's stored texts at the width paint would use, so the answer is what is on
// screen.
QString BackgroundItemsCard::shownTitle(int row) const {
    const QModelIndex index = model_->index(row);
    return delegateOf(list_)->shown(index, layoutOf(rowRect(row)).texts.width()).title;
}

QStringList BackgroundItemsCard::shownDetail(int row) const {
    const QModelIndex index = model_->index(row);
    return delegateOf(list_)->shown(index, layoutOf(rowRect(row)).texts.width()).detail;
}

QString BackgroundItemsCard::toolTipAt(const QPoint& point) const {
    const QModelIndex index = list_->indexAt(point);
    if (!index.isValid()) return {};
    const RowLayout layout = layoutOf(list_->visualRect(index));
    if (layout.reveal.contains(point)) return tr("Show in Folder");
    if (!layout.texts.contains(point)) return {};
    const ShownTexts& shown = delegateOf(list_)->shown(index, layout.texts.width());
    if (!shown.titleCut && !shown.detailCut) return {};
    const LaunchItem& found = item(index.row());
    // Uses the item's own label, not the model's one-line text, so whatever was shortened can be
    // read in full.
    return found.label + QLatin1Char('\n') + BackgroundItemsModel::detailText(found);
}

void BackgroundItemsCard::reveal(int row) const {
    // Also catches the -1 that an invalid current index gives when a key is pressed with no
    // current row.
    if (row < 0 || row >= count()) return;
    Platform::workspace().reveal({item(row).plistPath});
}

void BackgroundItemsCard::setHoveredReveal(int row) {
    // Moves within the same button, or outside all of them, end here without a repaint.
    if (row == hoveredReveal_) return;
    const int before = hoveredReveal_;
    hoveredReveal_ = row;
    list_->viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The old row has to lose its mark and the new one gain it. Going from row 2 to row 5 repaints
    // both; leaving the buttons passes -1 and repaints only the old one.
    for (const int changed : {before, row})
        if (changed >= 0) list_->viewport()->update(rowRect(changed));
}

// The page scrolls, not the list: a row reached with the keyboard is brought into the page's
// sight.
void BackgroundItemsCard::keepCurrentInSight() {
    const QModelIndex current = list_->currentIndex();
    if (current.isValid())
        ScreenPage::bringIntoSight(list_->viewport(), list_->visualRect(current));
}

// Returning true keeps an event from the view; everything else is passed on to Card.
bool BackgroundItemsCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Space) {
            reveal(list_->currentIndex().row());
            return true;
        }
    }
    if (watched != list_->viewport()) return Card::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = list_->indexAt(point);
        setHoveredReveal(index.isValid() && revealRect(index.row()).contains(point) ? index.row()
                                                                                    : -1);
        break;
    }
    // No further move arrives once the pointer is outside, so the mark is cleared here.
    case QEvent::Leave:
        setHoveredReveal(-1);
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = list_->indexAt(point);
        // A right click, or a release beside the button, falls through to the view.
        if (mouse->button() == Qt::LeftButton && index.isValid() &&
            revealRect(index.row()).contains(point)) {
            reveal(index.row());
            return true;
        }
        break;
    }
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // Hides a tip still showing from another spot. The event is consumed in either case, so
        // the view doesn't answer it too.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            DataText::showToolTip(help->globalPos(), tip, list_->viewport());
        return true;
    }
    default:
        break;
    }
    return Card::eventFilter(watched, event);
}
