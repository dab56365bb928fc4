/*
 * Fills an otherwise empty page with a single title header; the stretch after it in the column
 * keeps the header at the top, whatever the page's height.
 */
#include "ui/screens/SectionPlaceholder.h"

#include "ui/components/PageHeader.h"

#include <QVBoxLayout>

SectionPlaceholder::SectionPlaceholder(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    header_ = new PageHeader(title, QString(), nullptr, this);
    column->addWidget(header_);
    column->addStretch(1);
}

QString SectionPlaceholder::title() const {
    return header_->title();
}
