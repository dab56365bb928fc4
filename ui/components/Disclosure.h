#pragma once

#include "ui/components/Style.h"

#include <QWidget>

class QToolButton;

// A disclosure group: a header with an arrow that opens and closes the content below it. It
// starts collapsed and keeps its own state; `gap` is the space between the header and the open
// content.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    // The group takes ownership of `content`.
    Disclosure(const QString& title, Style::Text headerStyle, QWidget* content, int gap,
               QWidget* parent = nullptr);

    QToolButton* header() const { return header_; }
    QWidget* content() const { return content_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton* header_;
    QWidget* content_;
};
