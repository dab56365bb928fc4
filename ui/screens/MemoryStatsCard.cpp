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
constexpr int sentenceInset = 18;
constexpr int sentenceBottom = 8;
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
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(cellSpacing);
    for (const QString& title :
         {tr("Memory pressure"), tr("Used"), tr("Compressed"), tr("Swap on disk")}) {
        auto* cell = new QWidget(content);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 12);
        column->setSpacing(4);
        QLabel* caption = Style::label(title, Style::Text::caption, cell);
        Style::setSecondary(caption);
        QLabel* value = Style::label(QString(), Style::Text::title3, cell);
        value->setFont(Style::font(Style::font(Style::Text::title3).pixelSize(), QFont::DemiBold));
        column->addWidget(caption);
        column->addWidget(value);
        row->addWidget(cell, 0, Qt::AlignTop);
        titles_.append(caption);
        values_.append(value);
        colours_.append(QColor());
    }
    row->addStretch(1);
    setContent(content);

    sentence_ = Style::label(QString(), Style::Text::caption, this);
    Style::setSecondary(sentence_);
    setStatus(MemoryStatus{});
}

void MemoryStatsCard::setStatus(const MemoryStatus& status) {
    const QColor primary = Style::primary(QApplication::palette(this));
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
    placeSentence();
}

QStringList MemoryStatsCard::titles() const {
    QStringList texts;
    for (const QLabel* title : titles_)
        texts.append(title->text());
    return texts;
}

QString MemoryStatsCard::value(int cell) const {
    return values_.value(cell) ? values_[cell]->text() : QString();
}

QColor MemoryStatsCard::colour(int cell) const {
    return colours_.value(cell);
}

QString MemoryStatsCard::shownSentence() const {
    return sentence_->isHidden() ? QString() : sentence_->text();
}

void MemoryStatsCard::resizeEvent(QResizeEvent* event) {
    Card::resizeEvent(event);
    placeSentence();
}

void MemoryStatsCard::placeSentence() {
    // Over the card's bottom edge, in the room the cells leave below their values.
    const int height = sentence_->sizeHint().height();
    sentence_->setGeometry(sentenceInset, this->height() - sentenceBottom - height,
                           qMax(0, width() - 2 * sentenceInset), height);
    sentence_->raise();
}
