#pragma once

#include "core/ProcessInspector.h"
#include "ui/components/Card.h"

#include <QColor>
#include <QList>
#include <QString>

class QLabel;
class QVBoxLayout;

// The four memory figures of the Memory & Apps screen side by side: the pressure, the memory in
// use of the installed total, the compressed memory and the swap on disk; under them, while swap
// is large, a sentence on what it costs, wrapped to the card's width.
class MemoryStatsCard : public Card {
    Q_OBJECT
public:
    // Swap above this is large: shown in orange and explained.
    static constexpr qint64 largeSwap = 2'000'000'000;

    explicit MemoryStatsCard(QWidget* parent = nullptr);

    // "Normal", "Elevated" or "Critical", by the exact level.
    static QString pressureWord(int level);
    // Red from 4 up, orange for 2 and 3, the brand's colour below.
    static QColor pressureColour(int level);
    static QString swapSentence(qint64 swapUsed);

    void setStatus(const MemoryStatus& status);

    QStringList titles() const;
    QString value(int cell) const;
    QColor colour(int cell) const;
    // The sentence while it shows; empty otherwise.
    QString shownSentence() const;

    QLabel* sentence() const { return sentence_; }

private:
    QList<QVBoxLayout*> cells_;
    QList<QLabel*> titles_;
    QList<QLabel*> values_;
    QList<QColor> colours_;
    QLabel* sentence_;
};
