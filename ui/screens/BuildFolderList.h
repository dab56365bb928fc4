#pragma once

#include "app/AppState.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

// The found build folders as a list model over the application state: one row per element of
// its project list, in that order, identified by the folder's path. The check state is
// membership of the path in the state's selection and is written back through the state.
// The model follows the state and the idle-days setting by itself.
class BuildFolderModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // Qt::DisplayRole is the title, Qt::ToolTipRole the whole detail as a plain tool tip,
        // Qt::CheckStateRole the selection.
        pathRole = Qt::UserRole + 1,
        detailRole,
        // The parent folder as shown at the start of the detail.
        locationRole,
        bytesRole,
        // Whether the row can be ticked now: nothing makes the application busy.
        selectableRole,
        untouchedRole,
        reviewRole,
    };

    explicit BuildFolderModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const ProjectJunk& folder(int row) const { return folders_.at(row); }
    // The row of the folder at `path`; an invalid index when it is not listed.
    QModelIndex indexOf(const QString& path) const;
    // Flips the row's tick when it can be ticked.
    void toggle(const QModelIndex& index);
    // The rows' last changes and "Untouched" badges read against the clock again.
    void refreshDates();
    qint64 staleDays() const { return staleDays_; }

    // "<project> › <folder name>": the parent folder's name, isolated, and the kind's folder
    // name.
    static QString title(const ProjectJunk& folder);
    // The parent folder with the home folder shown as "~".
    static QString location(const ProjectJunk& folder, const QString& home);
    // "<location> • last changed <when>. <restore>", the location isolated.
    static QString detail(const ProjectJunk& folder, const QString& home, const QDateTime& now);

private:
    void stateChanged(AppState::Field field);
    void allRowsChanged(const QList<int>& roles);

    AppState& state_;
    QList<ProjectJunk> folders_;
    qint64 staleDays_;
};

// Draws one build folder the way a checkbox row of the screens looks: the hairline above it,
// the box, the title with its badges, the detail below and the size on the right. Every row has
// the same height, so a list of thousands lays out by arithmetic and paints only what is seen.
class BuildFolderDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int rowHeight();
    // The box's place in a row's rectangle.
    static QRect checkBoxRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list of build folders inside the projects card. It is as tall as its rows, so the screen
// scrolls as one page, and it draws only the rows in view. A click anywhere on a row ticks it;
// its context menu shows the folder in the file manager.
class BuildFolderList : public QListView {
    Q_OBJECT
public:
    explicit BuildFolderList(BuildFolderModel* model, QWidget* parent = nullptr);

    BuildFolderModel* folders() const { return model_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void fitRows();

    BuildFolderModel* model_;
    QPersistentModelIndex pressed_;
};
