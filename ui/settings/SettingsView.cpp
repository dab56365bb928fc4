/*
 * Builds the three settings pages from one shared environment, puts them into a tab widget and
 * binds the keys that close the surrounding window.
 */
#include "ui/settings/SettingsView.h"

#include "ui/components/Symbols.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/ProjectSettings.h"
#include "ui/settings/UpdateSettings.h"

#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(const ViewEnvironment& environment, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->setIconSize(QSize(16, 16));
    // Made without a parent, like the other two pages; addTab() hands each to the tab widget,
    // which then deletes it.
    general_ = new GeneralSettings(environment);
    tabs_->addTab(general_, Symbols::icon(QStringLiteral("gearshape")), tr("General"));
    updates_ = new UpdateSettings(environment);
    tabs_->addTab(updates_, Symbols::icon(QStringLiteral("arrow.triangle.2.circlepath")),
                  tr("Updates"));
    projects_ = new ProjectSettings(environment);
    tabs_->addTab(projects_, Symbols::icon(QStringLiteral("folder")), tr("Projects"));
    column->addWidget(tabs_);
    setFixedSize(fixedWidth, fixedHeight);

    // The window's own keys: it has no menu of its own to carry them.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The window is looked up when the key is pressed, so the view may be placed into its
        // window after this constructor has run.
        connect(shortcut, &QShortcut::activated, this, [this] { window()->close(); });
    }
}
