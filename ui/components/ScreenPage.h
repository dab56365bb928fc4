#pragma once

#include <QWidget>

class ActionBar;
class QScrollArea;
class QVBoxLayout;

// The frame every screen is built in: a vertically scrolling content column with an inset of 24
// points on every edge and 18 points between its parts, kept at the top, and, on the cleaning
// screens, the action bar below the scrolling area. Screens derive from it and add their parts.
class ScreenPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 24;
    static constexpr int spacing = 18;

    explicit ScreenPage(QWidget* parent = nullptr);

    // Appends a part below the others; the page takes ownership.
    void addPart(QWidget* part);
    // For a screen whose list scrolls inside it: the page itself stops scrolling and `part`,
    // appended below the others, takes all the height they leave.
    void addFillingPart(QWidget* part);
    // Puts `fresh` in the place of `old`, with its stretch; `old` is retired. Returns `fresh`.
    QWidget* replacePart(QWidget* old, QWidget* fresh);
    // Places the action bar below the scrolling area; the page takes ownership.
    void setActionBar(ActionBar* bar);

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* content() const { return content_; }
    ActionBar* actionBar() const { return bar_; }

    // Takes a widget out of its screen at once and deletes it later, so a rebuild that a click
    // inside the widget started never deletes the widget still handling the click.
    static void retire(QWidget* widget);
    // Scrolls the page around `widget` so that `rect`, in `widget`'s coordinates, is in sight: for
    // a list as tall as its rows, which never scrolls itself.
    static void bringIntoSight(QWidget* widget, const QRect& rect);

private:
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    QVBoxLayout* outer_;
    ActionBar* bar_ = nullptr;
};
