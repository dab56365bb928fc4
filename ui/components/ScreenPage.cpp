/*
 * Builds a page from a scrolling column of parts and an optional bar beneath it. The column ends
 * in a stretch that the constructor adds, and the methods that append a part rely on it being the
 * last item. Widgets that are replaced leave through retire.
 */
#include "ui/components/ScreenPage.h"

#include "ui/components/ActionBar.h"

#include <QScrollArea>
#include <QVBoxLayout>

ScreenPage::ScreenPage(QWidget* parent) : QWidget(parent) {
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page shows the window's background through the scrolling area.
    scroll_->viewport()->setAutoFillBackground(false);

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(inset, inset, inset, inset);
    column_->setSpacing(spacing);
    column_->addStretch(1);
    scroll_->setWidget(content_);
    outer_->addWidget(scroll_, 1);
}

void ScreenPage::addPart(QWidget* part) {
    // Before the closing stretch, which keeps the parts at the top.
    column_->insertWidget(column_->count() - 1, part);
}

void ScreenPage::addFillingPart(QWidget* part) {
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The closing stretch gives its room to the part.
    column_->setStretch(column_->count() - 1, 0);
    column_->insertWidget(column_->count() - 1, part, 1);
}

QWidget* ScreenPage::replacePart(QWidget* old, QWidget* fresh) {
    // An `old` that is null or not in the column gives -1, and `fresh` is then appended instead.
    const int at = old ? column_->indexOf(old) : -1;
    if (at < 0) {
        addPart(fresh);
    } else {
        // The new part goes in before the old one leaves, while the index is still valid; a
        // filling part's stretch of 1 passes to its successor.
        column_->insertWidget(at, fresh, column_->stretch(at));
        retire(old);
    }
    return fresh;
}

void ScreenPage::setActionBar(ActionBar* bar) {
    if (bar_) retire(bar_);
    bar_ = bar;
    outer_->addWidget(bar_);
}

void ScreenPage::retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    // Losing its parent also takes the widget out of the parent's layout.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void ScreenPage::bringIntoSight(QWidget* widget, const QRect& rect) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto* page = qobject_cast<QScrollArea*>(w);
        if (!page || !page->widget()) continue;
        const QPoint centre = widget->mapTo(page->widget(), rect.center());
        // The margin is half the height plus one: a rect 40 pixels high asks for 21 on either side
        // of its centre.
        page->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 1);
        return;
    }
}
