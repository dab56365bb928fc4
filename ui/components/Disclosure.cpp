/*
 * Builds a collapsible section whose open state lives in one place, the header button's checked
 * flag. A click and setExpanded both change that flag, and the button's toggled signal then turns
 * the arrow and shows or hides the content, so the two cannot drift apart.
 */
#include "ui/components/Disclosure.h"

#include <QToolButton>
#include <QVBoxLayout>

Disclosure::Disclosure(const QString& title, Style::Text headerStyle, QWidget* content, int gap,
                       QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);

    header_ = new QToolButton(this);
    header_->setText(title);
    header_->setFont(Style::font(headerStyle));
    header_->setCheckable(true);
    header_->setAutoRaise(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setArrowType(Qt::RightArrow);
    header_->setCursor(Qt::PointingHandCursor);
    // A disclosure, not a button: no frame, pressed or not.
    header_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    column->addWidget(header_, 0, Qt::AlignLeft);

    content_->setParent(this);
    // Hidden explicitly, since a child that was never hidden would appear together with its
    // parent.
    content_->setHidden(true);
    column->addWidget(content_);
    connect(header_, &QToolButton::toggled, this, [this](bool open) {
        header_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content_->setVisible(open);
    });
}

bool Disclosure::isExpanded() const {
    return header_->isChecked();
}

void Disclosure::setExpanded(bool expanded) {
    // Setting the state it already has emits no toggled signal, so nothing changes.
    header_->setChecked(expanded);
}
