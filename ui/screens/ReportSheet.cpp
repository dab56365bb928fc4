#include "ui/screens/ReportSheet.h"

#include "platform/Clipboard.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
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

QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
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
    return QString();
}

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
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    const QColor tint = colour(item_.outcome);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(symbolImage(symbol(item_.outcome), 16, tint, this));
    auto* name = Style::label(item_.name, Style::Text::body, this);
    name->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    line->addWidget(name, 1);
    badge_ = new Badge(badgeText(item_.outcome), tint, this);
    line->addWidget(badge_);
    if (item_.outcome != CleanupItem::Outcome::skipped) {
        size_ = new SizeLabel(item_.bytes, false, this);
        size_->setMinimumWidth(70);
        line->addWidget(size_);
    }
    column->addLayout(line);

    if (item_.notes.isEmpty()) return;
    details_ = new QToolButton(this);
    details_->setText(tr("Details (%1)").arg(item_.notes.size()));
    details_->setFont(Style::font(Style::Text::caption));
    details_->setCheckable(true);
    details_->setAutoRaise(true);
    details_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    details_->setArrowType(Qt::RightArrow);
    details_->setCursor(Qt::PointingHandCursor);
    // A disclosure, not a button: no frame, pressed or not.
    details_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    column->addWidget(details_, 0, Qt::AlignLeft);

    // A tool's output may span lines; each shows as a line of its own.
    notes_ = wrapped(
        Style::label(item_.noteLines().join(QLatin1Char('\n')), Style::Text::caption, this));
    Style::setSecondary(notes_);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->setContentsMargins(0, 4, 0, 0);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_->setHidden(true);
    column->addWidget(notes_);
    connect(details_, &QToolButton::toggled, this, [this](bool open) {
        details_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        notes_->setVisible(open);
    });
}

void ReportItemRow::paintEvent(QPaintEvent*) {
    QColor fill = Style::primary(palette());
    fill.setAlphaF(0.035f);
    paintPanel(this, fill);
}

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
    if (showsGap(record_)) column->addWidget(gap());
    column->addWidget(itemList(), 1);
    auto* footnote = wrapped(Style::label(
        tr("Removed sizes are measured folder by folder. Free space can rise later than the "
           "cleanup, or by a different amount, because of snapshots, APFS sharing and other apps "
           "writing at the same time."),
        Style::Text::caption, this));
    Style::setSecondary(footnote);
    column->addWidget(footnote);
    column->addWidget(buttonRow());

    // Every way the sheet closes (its buttons, Return, Escape, the window's close button) ends
    // here, so the presenter hears of it once.
    connect(this, &QDialog::finished, this, [this] {
        if (auto done = std::exchange(finish_, {})) done();
    });
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::snapshots || field == AppState::Field::snapshotDiagnosis)
            syncRemedy();
    });
    syncRemedy();
}

void ReportSheet::withdraw() {
    finish_ = {};
    close();
}

bool ReportSheet::showsGap(const CleanupRecord& record) {
    return record.gap() > snapshotHoldThreshold;
}

qint64 ReportSheet::releaseBytes(const CleanupRecord& record) {
    return std::max(record.gap(), minimumRelease);
}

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
    return tr("It's deleted, but Time Machine's local snapshots, or the Trash, still reference "
              "it. macOS releases snapshot space within about a day, or as soon as it needs "
              "room.");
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
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);

    auto* removed = new QVBoxLayout;
    removed->setSpacing(4);
    removed_ = Style::label(formatBytes(record_.removed()), Style::Text::body, content);
    removed_->setFont(Style::font(34, QFont::DemiBold));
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
    auto* now = Style::label(tr("Now  %1 free").arg(formatBytes(record_.after)), Style::Text::body,
                             content);
    now->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::DemiBold));
    freeSpace->addWidget(before, 0, Qt::AlignRight);
    freeSpace->addWidget(now, 0, Qt::AlignRight);
    row->addLayout(freeSpace);
    return new Card(20, content, this);
}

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

QWidget* ReportSheet::itemList() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const CleanupItem& item : record_.items) {
        auto* row = new ReportItemRow(item, list);
        rows_.append(row);
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // The list shares the scroll area's background, not the window's base colour.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return scroll;
}

QWidget* ReportSheet::buttonRow() {
    auto* part = new QWidget(this);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    copy_ = Buttons::withSymbol(tr("Copy report"), QStringLiteral("doc.on.doc"), part);
    copy_->setAutoDefault(false);
    // The report stays open and says nothing; the clipboard holds the text.
    connect(copy_, &QPushButton::clicked, this,
            [this] { Platform::setClipboardText(record_.text()); });
    done_ = new QPushButton(tr("Done"), part);
    Buttons::makeProminent(done_, Brand::brand());
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(copy_);
    row->addStretch(1);
    row->addWidget(done_);
    return part;
}

void ReportSheet::syncRemedy() {
    if (!gapBox_) return;
    shownRemedy_ = remedy(state_);
    explanation_->setText(explanation(state_));
    fixIt_->setVisible(shownRemedy_ == Remedy::fixIt);
    release_->setVisible(shownRemedy_ == Remedy::releaseNow);
}

void ReportSheet::fixIt() {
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
