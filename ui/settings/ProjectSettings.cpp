#include "ui/settings/ProjectSettings.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "core/SafeFS.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Formats.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"
#include "ui/settings/SettingsForm.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

namespace {
const QString rootsKey = QStringLiteral("projectRoots");
} // namespace

ProjectSettings::FolderChooser ProjectSettings::standardFolderChooser() {
    return [](QWidget* parent, const QString& start,
              std::function<void(const QStringList&)> chosen) {
        QFileDialog* panel = folderPanel(parent, start);
        QObject::connect(panel, &QFileDialog::filesSelected, panel,
                         [chosen = std::move(chosen)](const QStringList& files) { chosen(files); });
        panel->open();
    };
}

QFileDialog* ProjectSettings::folderPanel(QWidget* parent, const QString& start) {
    auto* panel = new QFileDialog(parent, tr("Add Folder"), start);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    // The desktop's own dialogs choose one folder at a time; this one's lists take several.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    for (const char* name : {"listView", "treeView"})
        if (auto* view = panel->findChild<QAbstractItemView*>(QLatin1String(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return panel;
}

std::optional<QString> ProjectSettings::acceptedFolder(const QString& chosen, const QString& home) {
    // Links resolved, so a link inside home that leads outside it is judged by where it leads.
    // A folder that no longer exists has nothing to resolve and is refused.
    const QString resolved = QFileInfo(chosen).canonicalFilePath();
    if (resolved.isEmpty()) return std::nullopt;
    // Strictly below home: not home itself, and only real names on the way.
    if (!SafeFS::relativeToHome(resolved, home)) return std::nullopt;
    return resolved;
}

ProjectSettings::ProjectSettings(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), state_(*environment.state), settings_(*state_.environment().settings),
      chooser_(standardFolderChooser()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    section_ = form->addSection(tr("Folders searched for project build folders"),
                                tr("Only folders inside your home folder can be searched."));
    // Empty until the tab comes on screen.
    rebuild();
}

QStringList ProjectSettings::shownPaths() const {
    return shown_;
}

QAbstractButton* ProjectSettings::removeButton(const QString& path) const {
    const qsizetype index = roots_.indexOf(path);
    if (index < 0 || index >= rows_.size()) return nullptr;
    return rows_[index]->findChild<QAbstractButton*>();
}

void ProjectSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the tab is selected or its window opens; not when the desktop merely shows
    // the window again.
    if (event->spontaneous()) return;
    roots_ = state_.projectRoots();
    rebuild();
}

void ProjectSettings::add() {
    const QPointer<ProjectSettings> self(this);
    chooser_(this, state_.environment().home, [self](const QStringList& chosen) {
        if (self) self->added(chosen);
    });
}

void ProjectSettings::added(const QStringList& chosen) {
    for (const QString& folder : chosen) {
        const std::optional<QString> path = acceptedFolder(folder, state_.environment().home);
        // Refused folders are dropped without a word; the footer says which ones can be added.
        if (!path || roots_.contains(*path)) continue;
        roots_.append(*path);
    }
    // Also when nothing was accepted: from now on the list shown is the stored one.
    save();
    rebuild();
}

void ProjectSettings::remove(const QString& path) {
    roots_.removeAll(path);
    save();
    rebuild();
}

void ProjectSettings::reset() {
    settings_.remove(rootsKey);
    roots_ = state_.projectRoots();
    rebuild();
}

void ProjectSettings::save() {
    // Written as a list even when empty; every reader follows the setting's change signal.
    settings_.setValue(rootsKey, roots_);
}

void ProjectSettings::rebuild() {
    // Deleted later: the row whose button asked for this is still handling its click.
    section_->clearRows();
    rows_.clear();
    shown_.clear();
    const QString home = state_.environment().home;
    for (const QString& path : roots_) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(row);
        icon->setPixmap(
            Symbols::pixmap(QStringLiteral("folder"), 16, Brand::brand(), devicePixelRatioF()));
        layout->addWidget(icon);
        shown_.append(Formats::tildePath(path, home));
        // Shortened in the middle when the row is too narrow, whole in its tip.
        auto* label = new ElidedLabel(Qt::ElideMiddle, row);
        label->setFont(Style::font(Style::Text::body));
        label->setText(shown_.back());
        DataText::setToolTip(label, shown_.back());
        layout->addWidget(label, 1);
        QToolButton* minus =
            Buttons::rowButton(QStringLiteral("minus.circle"), tr("Remove"), row, 16);
        connect(minus, &QToolButton::clicked, this, [this, path] { remove(path); });
        layout->addWidget(minus);
        section_->addRow(row);
        rows_.append(row);
    }

    auto* buttons = new QWidget;
    auto* layout = new QHBoxLayout(buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    add_ = new QPushButton(tr("Add Folder…"), buttons);
    connect(add_, &QPushButton::clicked, this, &ProjectSettings::add);
    layout->addWidget(add_);
    layout->addStretch(1);
    reset_ = new QPushButton(tr("Reset to Defaults"), buttons);
    connect(reset_, &QPushButton::clicked, this, &ProjectSettings::reset);
    layout->addWidget(reset_);
    section_->addRow(buttons);
}
