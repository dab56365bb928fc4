/*
 * Builds a title over a subtitle, with an optional control to the right of them. The constructor
 * lays out the labels and an empty box, then hands the control to setTrailing, which also serves
 * later swaps.
 */
#include "ui/components/PageHeader.h"

#include "ui/components/Style.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* trailing,
                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = Style::label(title, Style::Text::body, this);
    title_->setFont(Style::font(26, QFont::Bold));
    subtitle_ = Style::label(subtitle, Style::Text::body, this);
    subtitle_->setWordWrap(true);
    Style::setSecondary(subtitle_);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    row->addStretch(0);

    trailingBox_ = new QVBoxLayout;
    trailingBox_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(trailingBox_);
    row->setAlignment(trailingBox_, Qt::AlignTop);
    setTrailing(trailing);
}

QString PageHeader::title() const {
    return title_->text();
}
QString PageHeader::subtitle() const {
    return subtitle_->text();
}
void PageHeader::setTitle(const QString& title) {
    title_->setText(title);
}
void PageHeader::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
}

void PageHeader::setTrailing(QWidget* trailing) {
    // Passing the current control again must stop here, or the delete below would destroy the
    // widget about to be shown.
    if (trailing_ == trailing) return;
    delete trailing_;
    trailing_ = trailing;
    if (!trailing_) return;
    trailingBox_->addWidget(trailing_, 0, Qt::AlignRight | Qt::AlignTop);
    // Centre the control on the title's line, the nearest a box layout gets to sharing its
    // first baseline.
    const int line = QFontMetrics(title_->font()).height();
    // With a 32 pixel line and a 24 pixel control the top margin is (32 - 24) / 2 = 4; a control
    // taller than the line would give a negative margin, so it gets 0.
    trailingBox_->setContentsMargins(0, qMax(0, (line - trailing_->sizeHint().height()) / 2), 0, 0);
}
