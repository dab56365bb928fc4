#include "ui/components/Placeholders.h"

#include "ui/components/Brand.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& message,
                               QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(10);

    icon_ = new QLabel(this);
    // The symbol is rendered once, for the pixel ratio the widget reports during construction.
    icon_->setPixmap(Symbols::pixmap(symbol_, 38, Brand::brand(), devicePixelRatioF()));
    icon_->setAlignment(Qt::AlignHCenter);
    title_ = Style::label(title, Style::Text::title3, this);
    title_->setFont(Style::font(15, QFont::Bold));
    title_->setAlignment(Qt::AlignHCenter);
    message_ = Style::label(message, Style::Text::body, this);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    // In a row 600 pixels wide the label stops at 420 and the two stretches share the other 180,
    // 90 on each side.
    message_->setMaximumWidth(420);
    Style::setSecondary(message_);

    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    // A wrapping label only gets its full height from a layout that stretches it; the
    // stretches around it centre it once it reaches its maximum width.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(0);
    messageRow->addWidget(message_, 1);
    messageRow->addStretch(0);
    column->addLayout(messageRow);
}

QString EmptyStateView::title() const {
    return title_->text();
}
QString EmptyStateView::message() const {
    return message_->text();
}

ScanningView::ScanningView(const QString& message, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 30, 0, 30);
    row->setSpacing(10);
    spinner_ = new Spinner(16, this);
    message_ = Style::label(message, Style::Text::body, this);
    Style::setSecondary(message_);
    // This stretch and the one after the message take equal shares of the spare width, which keeps
    // the pair in the middle.
    row->addStretch();
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(message_, 0, Qt::AlignVCenter);
    row->addStretch();
}

QString ScanningView::message() const {
    return message_->text();
}
void ScanningView::setMessage(const QString& message) {
    message_->setText(message);
}
