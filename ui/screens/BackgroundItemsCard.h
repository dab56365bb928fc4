#pragma once

#include "monitors/SecurityInspector.h"
#include "ui/components/Card.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>

class ElidedLabel;
class QLabel;
class QPushButton;
class QToolButton;

// Plain text in at most a number of lines: wrapped at word boundaries, the last line shown
// elided in the given mode when the rest does not fit. One line alone is an ElidedLabel.
class LimitedText : public QWidget {
    Q_OBJECT
public:
    LimitedText(const QString& text, int lines, Qt::TextElideMode mode, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // The lines drawn at `width`.
    QStringList shownLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int lines_;
    Qt::TextElideMode mode_;
};

// One background item: its status symbol, its label over what its signature says, and the
// button that shows its file in the file manager.
class BackgroundItemRow : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundItemRow(const LaunchItem& item, QWidget* parent = nullptr);

    // The row rules, first that applies.
    static QString statusSymbol(const LaunchItem& item);
    static QColor statusColour(const LaunchItem& item, const QPalette& palette);
    static QString statusText(const LaunchItem& item);
    // "<scope> • <status>"
    static QString detailText(const LaunchItem& item);

    const LaunchItem& item() const { return item_; }
    QLabel* symbol() const { return symbol_; }
    ElidedLabel* title() const { return title_; }
    LimitedText* detail() const { return detail_; }
    QToolButton* revealButton() const { return reveal_; }

private:
    LaunchItem item_;
    QLabel* symbol_;
    ElidedLabel* title_;
    LimitedText* detail_;
    QToolButton* reveal_;
};

// The programs that start by themselves, one row each, and the button to the login items.
class BackgroundItemsCard : public Card {
    Q_OBJECT
public:
    static const QString loginItemsAddress;

    explicit BackgroundItemsCard(const QList<LaunchItem>& items, QWidget* parent = nullptr);

    // The row of an item by its path, or nullptr.
    BackgroundItemRow* row(const QString& path) const { return rows_.value(path); }
    QList<BackgroundItemRow*> rows() const { return ordered_; }
    QPushButton* loginItemsButton() const { return loginItems_; }

private:
    QHash<QString, BackgroundItemRow*> rows_;
    QList<BackgroundItemRow*> ordered_;
    QPushButton* loginItems_;
};
