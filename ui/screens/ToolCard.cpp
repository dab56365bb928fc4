/*
 * Lays out a card as a row of symbol, texts and a trailing column with a size and a button, then
 * lets its owner update it piece by piece. The constructor builds all the widgets once and hides
 * the spinner, the note and the trailing column; the setters afterwards only change texts and
 * visibility. The getters for the note and the spinner read that visibility back from the widgets,
 * while the freeable bytes are also kept as a value.
 */
#include "ui/screens/ToolCard.h"

#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/Labels.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The spinner sits over the symbol's bottom-trailing corner, moved this far out of it.
constexpr int spinnerOffset = 6;
constexpr int spinnerDiameter = 10;
constexpr int gap = 14;
} // namespace

ToolCard::ToolCard(const QString& symbol, const QString& title, const QString& buttonTitle,
                   std::function<void()> action, QWidget* parent)
    : Card(16, nullptr, parent), symbol_(symbol) {
    // Has no parent yet: the base is built with null content, and the finished row is handed to it
    // at the end.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The symbol in the title-2 size, with room around its corner for the spinner.
    const int iconSize = Style::font(Style::Text::title2).pixelSize() + 5;
    auto* mark = new QWidget(content);
    // Larger than the icon by the offset on both sides, since a child widget is clipped to its
    // parent.
    mark->setFixedSize(iconSize + spinnerOffset, iconSize + spinnerOffset);
    auto* icon = new QLabel(mark);
    icon->setPixmap(Symbols::pixmap(symbol_, iconSize, Brand::brand(), devicePixelRatioF()));
    icon->setGeometry(0, 0, iconSize, iconSize);
    spinner_ = new Spinner(spinnerDiameter, mark);
    // With an icon of 22 the spinner starts at 22 - 10 + 6 = 18 and ends at 28, exactly the mark's
    // edge.
    spinner_->move(iconSize - spinnerDiameter + spinnerOffset,
                   iconSize - spinnerDiameter + spinnerOffset);
    spinner_->hide();
    row->addWidget(mark, 0, Qt::AlignTop);
    // The spinner's room counts towards the gap to the texts.
    row->addSpacing(gap - spinnerOffset);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    title_ = Style::label(title, Style::Text::headline, content);
    detail_ = Style::label(QString(), Style::Text::caption, content);
    Style::wrapWithinWidth(detail_);
    Style::setSecondary(detail_);
    note_ = Style::label(QString(), Style::Text::caption, content);
    Style::wrapWithinWidth(note_);
    Style::setSecondary(note_);
    note_->hide();
    texts->addWidget(title_);
    texts->addWidget(detail_);
    texts->addWidget(note_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(gap);

    trailing_ = new QWidget(content);
    auto* column = new QVBoxLayout(trailing_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    size_ = new SizeLabel(0, false, trailing_);
    button_ = new QPushButton(buttonTitle, trailing_);
    // The action may be empty, and calling an empty std::function throws, hence the test.
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    column->addWidget(size_, 0, Qt::AlignRight);
    column->addWidget(button_, 0, Qt::AlignRight);
    column->addStretch(1);
    trailing_->hide();
    row->addWidget(trailing_, 0, Qt::AlignTop);

    setContent(content);
}

QString ToolCard::title() const {
    return title_->text();
}
QString ToolCard::detail() const {
    return detail_->text();
}
// isHidden() tells whether the note itself was hidden. isVisible() would also be false while the
// card is not on screen, and the note would seem missing.
QString ToolCard::note() const {
    return note_->isHidden() ? QString() : note_->text();
}
bool ToolCard::isSpinning() const {
    return !spinner_->isHidden();
}

// Sets interaction, cursor and tooltip on every call, so a card going from a path back to plain
// text keeps nothing of the selectable state.
void ToolCard::setDetail(const QString& detail, bool selectable) {
    detail_->setText(detail);
    detail_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse
                                                : Qt::NoTextInteraction);
    detail_->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    // A path too long to break is cut at the card's edge; the whole of it is at hand here.
    DataText::setToolTip(detail_, selectable ? detail : QString());
}

// An empty note is hidden, so it takes no room or spacing in the column.
void ToolCard::setNote(const QString& note) {
    note_->setText(note);
    note_->setHidden(note.isEmpty());
}

// Size and button come and go together. Zero is still a value and shows both; only nullopt hides
// them, and the size label then keeps its last number out of sight.
void ToolCard::setBytes(std::optional<qint64> bytes) {
    bytes_ = bytes;
    if (bytes_) size_->setBytes(*bytes_);
    trailing_->setVisible(bytes_.has_value());
}

void ToolCard::setButtonEnabled(bool enabled) {
    button_->setEnabled(enabled);
}

void ToolCard::setSpinning(bool spinning) {
    spinner_->setVisible(spinning);
}
