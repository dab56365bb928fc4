/*
 * Shows the kept cleanup records as three figures above a list, or an empty state when there are
 * none. A change of the history field leads to rebuild(), which hands the records to the model,
 * replaces the body only when the history turns empty or stops being so, and ends in sync(). A
 * minute timer also calls sync(), so the relative date ages without a rebuild. The list paints
 * through a delegate that reads the model's roles, and those roles are answered by the view's
 * static functions. A click or activation goes to select(), which keeps one report open at a time.
 */
#include "ui/screens/HistoryView.h"

#include "core/RelativeDate.h"
#include "ui/components/Brand.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/Formats.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"
#include "ui/screens/ReportSheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The delegate's sizeHint() and paint() share these measures, so a change here moves the row
// height and the drawn contents together.
constexpr int rowInset = 16;   // left and right, inside the card
constexpr int rowPadding = 10; // above and below the two lines of a row
constexpr int symbolSize = 18;
constexpr int textGap = 10; // between the symbol, the texts and the size
constexpr int lineSpacing = 2;

QFont dateFont() {
    return Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium);
}

// The size at a row's end, as a size label shows it.
QFont sizeFont() {
    return Style::font(13, QFont::Medium);
}

// One record as a plain-list row: the status symbol, the date over the names line, and the
// removed bytes at the end. The whole row is the button; hovering tints it.
class HistoryRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height comes from the fonts alone and ignores the index, which is what allows
    // recordList() to declare uniform item sizes. With font heights of 20 and 16 a row is 10 + 20
    // + 2 + 16 + 10 = 58 pixels high.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int lines = QFontMetrics(dateFont()).height() + lineSpacing +
                          QFontMetrics(Style::font(Style::Text::caption)).height();
        return {0, rowPadding + lines + rowPadding};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its rows with the same painter, so the render hint, fonts and pens set
        // below must be undone by the restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect;
        const QPalette& palette = option.palette;
        // The view sets this state only while it tracks the mouse, which recordList() turns on.
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = Style::primary(palette);
            hover.setAlphaF(0.05f);
            QPainterPath path;
            path.addRoundedRect(QRectF(row.adjusted(6, 2, -6, -2)), 8, 8);
            p->fillPath(path, hover);
        }
        // The last row gets no separator: with three rows, only rows 0 and 1 draw one. It lies on
        // the row's own bottom pixel line, so it never paints into the next row.
        if (index.row() + 1 < index.model()->rowCount()) {
            p->fillRect(QRect(row.left() + rowInset, row.bottom(), row.width() - 2 * rowInset, 1),
                        Style::separator(palette));
        }

        const QRect inner = row.adjusted(rowInset, rowPadding, -rowInset, -rowPadding);
        const bool attention = index.data(HistoryModel::attentionRole).toBool();
        const QPixmap symbol =
            pixmap(index.data(HistoryModel::symbolRole).toString(),
                   attention ? Brand::orange() : Brand::brand(), p->device()->devicePixelRatioF());
        // The + 1 makes up for QRect::center() rounding down. In a row 58 high starting at 0,
        // inner covers 10 to 47 and its centre is 28, so the box covers 20 to 37 with ten free
        // pixels on either side.
        const QRect symbolBox(inner.left(), inner.center().y() - symbolSize / 2 + 1, symbolSize,
                              symbolSize);
        p->drawPixmap(symbolBox, symbol);

        // The size is measured before the texts because it is drawn in full, while the date and
        // the names are elided to the width it leaves.
        const QString size = formatBytes(index.data(HistoryModel::bytesRole).toLongLong());
        const QFontMetrics sizeMetrics(sizeFont());
        const int sizeWidth = sizeMetrics.horizontalAdvance(size);
        p->setFont(sizeFont());
        p->setPen(Style::primary(palette));
        p->drawText(QRect(inner.right() - sizeWidth, inner.top(), sizeWidth, inner.height()),
                    Qt::AlignRight | Qt::AlignVCenter, size);

        // QRect::right() is the last pixel inside the box, hence the + 1. In a row 400 wide
        // starting at 0, the symbol ends at 33 and the texts start at 44; a size 50 wide leaves
        // them 383 - 50 - 10 - 44 = 279. A very narrow row would give a negative width, which is
        // held at 0.
        const int textLeft = symbolBox.right() + 1 + textGap;
        const int textWidth = std::max(0, inner.right() - sizeWidth - textGap - textLeft);
        const QFontMetrics dateMetrics(dateFont());
        p->setFont(dateFont());
        p->drawText(QRect(textLeft, inner.top(), textWidth, dateMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    dateMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
        const QFont caption = Style::font(Style::Text::caption);
        const QFontMetrics captionMetrics(caption);
        p->setFont(caption);
        p->setPen(Style::secondary(palette));
        p->drawText(QRect(textLeft, inner.top() + dateMetrics.height() + lineSpacing, textWidth,
                          captionMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    captionMetrics.elidedText(index.data(HistoryModel::namesRole).toString(),
                                              Qt::ElideRight, textWidth));
        p->restore();
    }

private:
    // Rows share the two symbols in their two colours.
    QPixmap pixmap(const QString& name, const QColor& tint, qreal ratio) const {
        // The tint is not part of the key because the same attention test picks both the symbol's
        // name and its colour. If one name were ever drawn in two tints, the first one cached
        // would be used for both. The ratio is part of it, so a screen with another scale gets its
        // own sharp pixmap.
        const QString key = name + QLatin1Char('@') + QString::number(ratio);
        auto it = pixmaps_.constFind(key);
        if (it == pixmaps_.constEnd())
            it = pixmaps_.insert(key, Symbols::pixmap(name, symbolSize, tint, ratio));
        return *it;
    }

    // Mutable because paint() is const and fills it on first use. It holds one entry for each pair
    // of name and ratio, so it stays small however long the list is.
    mutable QHash<QString, QPixmap> pixmaps_;
};

// Builds one figure, the value over its caption, and hands the value label back through valueLabel
// so that sync() can change the text later. The returned widget has no parent until the caller
// adds it to a layout.
QWidget* stat(const QString& value, const QString& label, QLabel** valueLabel) {
    auto* part = new QWidget;
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    *valueLabel = Style::label(value, Style::Text::title2, part);
    (*valueLabel)
        ->setFont(Style::font(Style::font(Style::Text::title2).pixelSize(), QFont::DemiBold));
    auto* caption = Style::label(label, Style::Text::caption, part);
    Style::setSecondary(caption);
    column->addWidget(*valueLabel);
    column->addWidget(caption);
    return part;
}
} // namespace

HistoryModel::HistoryModel(QObject* parent) : QAbstractListModel(parent) {}

void HistoryModel::setRecords(QList<CleanupRecord> records) {
    // The swap has to happen between the two reset calls: they tell attached views to drop every
    // index and row count they hold for the old records.
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a record, and records have no children.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    // An index past the end yields an empty value instead of reading beyond the list.
    if (!index.isValid() || index.row() >= records_.size()) return {};
    const CleanupRecord& record = records_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return formatDateTime(record.date);
    case namesRole:
        return HistoryView::namesLine(record);
    case bytesRole:
        return record.removed();
    case symbolRole:
        return HistoryView::statusSymbol(record);
    case attentionRole:
        return HistoryView::needsAttention(record);
    default:
        return {};
    }
}

QString HistoryView::namesLine(const CleanupRecord& record) {
    // One line: a name's line breaks show as blanks and its direction marks end with it.
    QStringList names;
    // mid() copes with fewer than three items, so short records need no case of their own. Five
    // items A to E read "A, B, C and 2 more"; exactly three get no suffix.
    for (const CleanupItem& item : record.items.mid(0, 3))
        names.append(DataText::isolated(item.name));
    QString line = names.join(QStringLiteral(", "));
    if (record.items.size() > 3) line += tr(" and %1 more").arg(record.items.size() - 3);
    // Three huge names make a line no row shows; each paint measures what is kept.
    return DataText::cut(line);
}

bool HistoryView::needsAttention(const CleanupRecord& record) {
    // A record without items has nothing that failed the test, so it counts as needing no
    // attention and gets the check mark.
    return std::any_of(record.items.cbegin(), record.items.cend(), [](const CleanupItem& item) {
        return item.outcome != CleanupItem::Outcome::cleaned;
    });
}

QString HistoryView::statusSymbol(const CleanupRecord& record) {
    return needsAttention(record) ? QStringLiteral("exclamationmark.circle")
                                  : QStringLiteral("checkmark.circle.fill");
}

HistoryView::HistoryView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state), model_(new HistoryModel(this)) {
    // Must exist before the first rebuild(), which enables or disables it.
    clear_ = new QPushButton(tr("Clear history"));
    connect(clear_, &QPushButton::clicked, this, &HistoryView::askToClear);
    header_ =
        new PageHeader(tr("History"), tr("Every cleanup, kept on this computer only."), clear_);
    addPart(header_);

    // Other fields of the state change too; only the history affects this screen.
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::history) rebuild();
    });
    rebuild();
    // "last cleanup" reads "now", then "3 minutes ago", while the screen stays open.
    new MinuteRefresh(this, *state_.environment().timers, [this] { sync(); });
}

void HistoryView::rebuild() {
    const QList<CleanupRecord>& records = state_.history().records();
    clear_->setEnabled(!records.isEmpty());
    // Equal records are not set again, since a reset would make the list drop its current row for
    // nothing.
    if (model_->records() != records) model_->setRecords(records);
    // builtEmpty_ holds no value at first and so differs from both true and false, which makes the
    // first call build a body. Afterwards, going from 3 records to 4 keeps the body, and going
    // from 1 to 0 replaces it.
    if (builtEmpty_ != records.isEmpty()) {
        builtEmpty_ = records.isEmpty();
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ScreenPage::spacing);
        // These point into the body about to be replaced. They are cleared first and then set
        // again only by the branch that builds them, so a null pointer means that the part is not
        // on screen; sync() relies on this for total_.
        empty_ = nullptr;
        total_ = count_ = last_ = nullptr;
        list_ = nullptr;
        if (records.isEmpty()) {
            empty_ = new EmptyStateView(QStringLiteral("clock"), tr("No cleanups yet"),
                                        tr("Your cleanup reports will appear here."));
            column->addWidget(new Card(18, empty_));
            // The card sits at the top.
            column->addStretch(1);
        } else {
            column->addWidget(statistics());
            column->addWidget(recordList(), 1);
        }
        // The first body has nothing to replace and is added; later ones take the place of the one
        // before.
        if (body_)
            body_ = replacePart(body_, body);
        else
            addFillingPart(body_ = body);
    }
    // Runs even when the body was kept, because the figures change with every new record.
    sync();
}

// The figures start without text and the labels land in total_, count_ and last_, so sync() has to
// follow before the card says anything.
QWidget* HistoryView::statistics() {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(32);
    row->addWidget(stat(QString(), tr("freed in total"), &total_));
    row->addWidget(stat(QString(), tr("cleanups"), &count_));
    row->addWidget(stat(QString(), tr("last cleanup"), &last_));
    row->addStretch(1);
    return new Card(20, content);
}

QWidget* HistoryView::recordList() {
    list_ = new QListView;
    // The model belongs to the view and not to the list, so it outlives a replaced body and serves
    // the next list as well.
    list_->setModel(model_);
    // setItemDelegate() does not take ownership; the list as parent is what deletes the delegate.
    list_->setItemDelegate(new HistoryRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Together with the hover attribute below, this lets the row under the pointer repaint with
    // its tint while no button is pressed.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    // The card's background shows through the list.
    list_->viewport()->setAutoFillBackground(false);
    list_->setMinimumHeight(120);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Anywhere on a row opens its record; Return on the focused row as well.
    auto open = [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < model_->records().size())
            select(model_->records().at(index.row()));
    };
    // Where the platform activates items on a single click, one click emits both signals; select()
    // ignores the second while the first report is open.
    connect(list_, &QListView::clicked, this, open);
    connect(list_, &QListView::activated, this, open);

    auto* card = new Card(0, list_);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return card;
}

void HistoryView::sync() {
    const HistoryStore& history = state_.history();
    // The timer can call this while the empty state is up, when there are no labels to fill and
    // first() would have no record to return.
    if (!total_ || history.records().isEmpty()) return;
    total_->setText(formatBytes(history.lifetimeReclaimed()));
    count_->setText(QString::number(history.records().size()));
    // The first record is the newest.
    last_->setText(relativeDate(history.records().first().date,
                                state_.environment().clock->now().toLocalTime()));
}

void HistoryView::select(const CleanupRecord& record) {
    // One report at a time; a click that reaches the list twice opens it once.
    if (selected_) return;
    // Set before the sheet is presented, so that a second call is turned away by the check above.
    // The sheet's callback resets it, which is what allows the next report to open.
    selected_ = record;
    sheet_ = ReportSheet::present(
        state_, record, [this] { selected_.reset(); }, this);
}

void HistoryView::askToClear() {
    // Nothing is cleared until the alert's callback runs. There the records are emptied before
    // save(), so the emptied list is what gets saved.
    confirm_.open(this, {tr("Clear cleanup history?"), QString(), tr("Clear"), true}, [this] {
        HistoryStore& history = state_.history();
        // The report the state keeps for its own sheet stays as it is.
        history.setRecords({});
        history.save();
    });
}
