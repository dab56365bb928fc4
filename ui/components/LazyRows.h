#pragma once

#include <QList>
#include <QScrollArea>

#include <functional>

// A scrolling column of rows of one height, for the long lists of the screens. A row's widget is
// made only when the row first comes into view, and every row made so far is bound again to its
// index whenever the rows change, so a list that refreshes updates its rows in place.
class LazyRows : public QScrollArea {
    Q_OBJECT
public:
    using Make = std::function<QWidget*(QWidget* parent)>;
    using Bind = std::function<void(QWidget* row, int index)>;

    LazyRows(Make make, Bind bind, QWidget* parent = nullptr);

    int count() const { return count_; }
    // Sets the number of rows and binds every row made so far again.
    void setCount(int count);
    // Binds every row made so far again.
    void rebind();

    // The widget of a row, or nullptr while the row has not come into view.
    QWidget* row(int index) const;
    // How many rows have a widget.
    int madeRows() const;
    // The height of every row; 0 before the first row was made.
    int rowHeight() const { return rowHeight_; }
    // Scrolls the row into view, making its widget.
    void scrollToRow(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeVisibleRows();
    void place(QWidget* row, int index);

    Make make_;
    Bind bind_;
    QWidget* canvas_;
    QList<QWidget*> rows_; // by index; nullptr until made
    int count_ = 0;
    int rowHeight_ = 0;
};
