#include "ui/menubar/MenuBarView.h"

#include "app/AppState.h"
#include "ui/screens/SectionPlaceholder.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

MenuBarView::MenuBarView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    place_ = new SectionPlaceholder(QStringLiteral("Veltry"), this);
    place_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(place_);

    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(tr("Open"), this);
    open_->setFlat(true);
    buttons->addWidget(open_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The label installs the opener when the tray item is shown; without it, nothing opens.
    connect(open_, &QPushButton::clicked, this, [this] {
        // A copy: opening the window installs a new opener in place of the one running.
        if (const auto open = environment_.state->openMainWindow()) open();
        emit finished();
    });
}

QString MenuBarView::title() const {
    return place_->title();
}
