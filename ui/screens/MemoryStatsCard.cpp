/*
 * Shows four memory figures as captioned cells and, while swap is large, a sentence about it
 * underneath. The constructor builds the widgets once and keeps their captions, values and colours
 * in parallel lists, where one index stands for one cell. After that setStatus() is the single
 * place that writes figures, and it switches the sentence, the orange swap value and the spacing
 * together. The remaining methods read back what the widgets hold.
 */
#include "ui/screens/MemoryStatsCard.h"

#include "core/Format.h"
#include "ui/components/Brand.h"
#include "ui/components/Style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int cellSpacing = 28;
constexpr int cellBottom = 12;
constexpr int sentenceSpacing = 4;
} // namespace

QString MemoryStatsCard::pressureWord(int level) {
    switch (level) {
    case 2:
        return tr("Elevated");
    case 4:
        return tr("Critical");
    default:
        return tr("Normal");
    }
}

QColor MemoryStatsCard::pressureColour(int level) {
    // The higher threshold is tested first, since a level of 4 also passes the test for 2 and
    // would otherwise come out orange.
    if (level >= 4) return Brand::red();
    if (level >= 2) return Brand::orange();
    return Brand::brand();
}

QString MemoryStatsCard::swapSentence(qint64 swapUsed) {
    return tr("Swap is using %1 of disk. Quitting the biggest apps below shrinks it over time; a "
              "restart clears it completely.")
        .arg(formatBytes(swapUsed));
}

MemoryStatsCard::MemoryStatsCard(QWidget* parent) : Card(18, nullptr, parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(cellSpacing);
    // The order of the titles fixes the cell indexes: 0 pressure, 1 used, 2 compressed, 3 swap.
    // The arrays in setStatus() follow the same order, so a cell added or moved here must be added
    // or moved there too.
    for (const QString& title :
         {tr("Memory pressure"), tr("Used"), tr("Compressed"), tr("Swap on disk")}) {
        auto* cell = new QWidget(content);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, cellBottom);
        cellColumn->setSpacing(4);
        QLabel* caption = Style::label(title, Style::Text::caption, cell);
        Style::setSecondary(caption);
        QLabel* value = Style::label(QString(), Style::Text::title3, cell);
        value->setFont(Style::font(Style::font(Style::Text::title3).pixelSize(), QFont::DemiBold));
        cellColumn->addWidget(caption);
        cellColumn->addWidget(value);
        row->addWidget(cell, 0, Qt::AlignTop);
        cells_.append(cellColumn);
        titles_.append(caption);
        values_.append(value);
        // An invalid colour holds the place, so that setStatus() can assign by index.
        colours_.append(QColor());
    }
    row->addStretch(1);
    column->addLayout(row);
    // Under the cells, in the room they leave below their values; it wraps where the window is
    // narrow rather than being cut.
    sentence_ = Style::label(QString(), Style::Text::caption, content);
    Style::setSecondary(sentence_);
    sentence_->setWordWrap(true);
    column->addWidget(sentence_);
    setContent(content);
    // Comes last because it writes into all the lists and into the sentence; an empty status gives
    // the card a complete look before the first real figures.
    setStatus(MemoryStatus{});
}

void MemoryStatsCard::setStatus(const MemoryStatus& status) {
    const QColor primary = Style::primary(QApplication::palette(this));
    // Strictly above the limit: exactly 2,000,000,000 bytes keeps the primary colour and shows no
    // sentence.
    const bool swapLarge = status.swapUsed > largeSwap;
    const QString texts[] = {
        pressureWord(status.pressureLevel),
        tr("%1 of %2").arg(formatBytes(status.used), formatBytes(status.total)),
        formatBytes(status.compressed),
        formatBytes(status.swapUsed),
    };
    const QColor colours[] = {pressureColour(status.pressureLevel), primary, primary,
                              swapLarge ? Brand::orange() : primary};
    for (int i = 0; i < values_.size(); ++i) {
        values_[i]->setText(texts[i]);
        colours_[i] = colours[i];
        Style::setForeground(values_[i], colours[i]);
    }
    sentence_->setText(swapLarge ? swapSentence(status.swapUsed) : QString());
    sentence_->setVisible(swapLarge);
    // The cells' room below their values holds the sentence while it shows.
    for (QVBoxLayout* cell : cells_)
        cell->setContentsMargins(0, 0, 0, swapLarge ? sentenceSpacing : cellBottom);
}

QStringList MemoryStatsCard::titles() const {
    QStringList texts;
    for (const QLabel* title : titles_)
        texts.append(title->text());
    return texts;
}

// An index out of range gives a null label from the list, and so an empty string rather than a
// failed access.
QString MemoryStatsCard::value(int cell) const {
    return values_.value(cell) ? values_[cell]->text() : QString();
}

QColor MemoryStatsCard::colour(int cell) const {
    return colours_.value(cell);
}

QString MemoryStatsCard::shownSentence() const {
    // Asks whether the label itself was hidden, not whether it is on screen, so the answer holds
    // even before the card's window is shown.
    return sentence_->isHidden() ? QString() : sentence_->text();
}
