#pragma once

#include "monitors/SecurityInspector.h"
#include "ui/components/Card.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>

class QListView;
class QPushButton;

// The background items as a list, one row each; the view asks for the rows it draws.
class BackgroundItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        detailRole = Qt::UserRole + 1, // "<scope> • <status>"
        symbolRole,                    // the status symbol's name
    };

    explicit BackgroundItemsModel(QList<LaunchItem> items, QObject* parent = nullptr);

    const QList<LaunchItem>& items() const { return items_; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display text is the label on one line, cut to what is ever drawn.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row rules, first that applies.
    static QString statusSymbol(const LaunchItem& item);
    static QColor statusColour(const LaunchItem& item, const QPalette& palette);
    static QString statusText(const LaunchItem& item);
    // "Your account", "All users", "System-wide (runs as root)" or the user a unit runs as.
    static QString scopeText(const LaunchItem& item);
    static QString detailText(const LaunchItem& item);

private:
    QList<LaunchItem> items_;
};

// The programs that start by themselves, one row each, and the button to the login items. Only
// the rows in sight are drawn, so thousands of items cost no more than a screenful.
class BackgroundItemsCard : public Card {
    Q_OBJECT
public:
    static const QString loginItemsAddress;

    explicit BackgroundItemsCard(const QList<LaunchItem>& items, QWidget* parent = nullptr);

    int count() const;
    const LaunchItem& item(int row) const;
    BackgroundItemsModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QPushButton* loginItemsButton() const { return loginItems_; }

    // A row and its Show in Folder button, in the list's viewport.
    QRect rowRect(int row) const;
    QRect revealRect(int row) const;
    // A row's texts as they are drawn at the list's width.
    QString shownTitle(int row) const;
    QStringList shownDetail(int row) const;
    // The tool tip of a point in the list's viewport: the button's help over it; over the texts
    // the label and detail whole, when either is cut short. Empty elsewhere.
    QString toolTipAt(const QPoint& point) const;

    // Shows the row's file in the file manager.
    void reveal(int row) const;
    // The row whose button the pointer is over, or -1.
    int hoveredReveal() const { return hoveredReveal_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHoveredReveal(int row);
    void keepCurrentInSight();

    BackgroundItemsModel* model_;
    QListView* list_;
    QPushButton* loginItems_;
    int hoveredReveal_ = -1;
};
