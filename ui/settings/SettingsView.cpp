#include "ui/settings/SettingsView.h"

#include "ui/screens/SectionPlaceholder.h"

#include <QVBoxLayout>

SettingsView::SettingsView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    place_ = new SectionPlaceholder(tr("Settings"), this);
    column->addWidget(place_);
    setMinimumSize(480, 320);
}

QString SettingsView::title() const {
    return place_->title();
}
