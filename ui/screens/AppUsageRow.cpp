/*
 * Shows one application's resource use as a row with icon, name, process text, CPU share, memory
 * and a quit menu. The widgets are built once and bind replaces their contents, so the same row
 * can be refreshed or given to another application. Quitting isn't done here: the row emits
 * quitRequested with an id and a force flag. That id is remembered when the menu opens, because
 * bind may change the row's application while the menu is still up.
 */
#include "ui/screens/AppUsageRow.h"

#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

// One pid gives "PID 412", three give "3 processes". An empty list takes the first form too, with
// 0 as the fallback number.
QString AppUsageRow::processText(const AppUsage& usage) {
    if (usage.pids.size() < 2) return tr("PID %1").arg(usage.pids.value(0, 0));
    return tr("%1 processes").arg(usage.pids.size());
}

QString AppUsageRow::cpuText(double cpu) {
    // The value is already a percentage and isn't scaled: 12.34 becomes "12.3%". asprintf ignores
    // the locale, so the separator is a full stop.
    return QString::asprintf("%.1f%%", cpu);
}

AppUsageRow::AppUsageRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);

    icon_ = new QLabel(this);
    icon_->setFixedSize(iconSize, iconSize);
    icon_->setAlignment(Qt::AlignCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new ElidedLabel(Qt::ElideRight, this);
    name_->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    detail_ = Style::label(QString(), Style::Text::caption, this);
    Style::setSecondary(detail_);
    texts->addWidget(name_);
    texts->addWidget(detail_);

    cpu_ = Style::label(QString(), Style::Text::body, this);
    // The fixed widths here and on the size label keep the columns aligned from row to row; the
    // name column takes the space that is left.
    cpu_->setFixedWidth(70);
    cpu_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Style::setSecondary(cpu_);

    size_ = new SizeLabel(0, false, this);
    size_->setFixedWidth(90);

    // The menu's place keeps its width without a menu, so the columns stay aligned.
    auto* menuSlot = new QWidget(this);
    menuSlot->setFixedWidth(menuWidth);
    auto* slotLayout = new QHBoxLayout(menuSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    menuButton_ = new QToolButton(menuSlot);
    menuButton_->setAutoRaise(true);
    menuButton_->setIcon(Symbols::icon(QStringLiteral("xmark.circle")));
    menuButton_->setIconSize(QSize(15, 15));
    // A click opens the menu at once, since the button has no action of its own.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // setMenu doesn't take ownership, so the button is made the menu's parent to have it deleted
    // with the row.
    menu_ = new QMenu(menuButton_);
    quit_ = menu_->addAction(tr("Quit"));
    forceQuit_ = menu_->addAction(tr("Force Quit"));
    menuButton_->setMenu(menu_);
    slotLayout->addWidget(menuButton_, 0, Qt::AlignCenter);

    row->addWidget(icon_);
    row->addLayout(texts, 1);
    row->addWidget(cpu_);
    row->addWidget(size_);
    row->addWidget(menuSlot);
    column->addLayout(row);
    column->addWidget(new Divider(this));

    // The menu runs while refreshes go on: the choice belongs to the row it was opened on.
    connect(menu_, &QMenu::aboutToShow, this, [this] { menuFor_ = usage_.id; });
    // If the menu was opened on application A and the row has since been bound to B, the request
    // still names A. The current id serves when an action is triggered without the menu having
    // been opened since the last full bind.
    const auto chosen = [this](bool force) {
        emit quitRequested(menuFor_.isEmpty() ? usage_.id : menuFor_, force);
    };
    connect(quit_, &QAction::triggered, this, [chosen] { chosen(false); });
    connect(forceQuit_, &QAction::triggered, this, [chosen] { chosen(true); });
}

// The figures and the icon are replaced on every call, even under an open menu. The remembered id
// and the state of the two actions change only while the menu is closed.
void AppUsageRow::bind(const Binding& binding) {
    usage_ = binding.usage;
    iconSource_ = binding.icon;
    icon_->setPixmap(binding.icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    name_->setText(usage_.name);
    detail_->setText(processText(usage_));
    cpu_->setText(cpuText(usage_.cpu));
    size_->setBytes(usage_.footprint);
    menuButton_->setVisible(binding.quittable);
    // An open menu keeps offering what it offered for the row it was opened on.
    if (menu_->isVisible()) return;
    // Drops the id of an earlier menu, which might belong to an application this row no longer
    // shows.
    menuFor_.clear();
    quit_->setEnabled(binding.quittable);
    forceQuit_->setEnabled(binding.quittable);
}

QString AppUsageRow::name() const {
    return name_->text();
}
QString AppUsageRow::detail() const {
    return detail_->text();
}
QString AppUsageRow::cpu() const {
    return cpu_->text();
}
QToolButton* AppUsageRow::quitButton() const {
    // Tests the button's own hidden flag, so the answer follows the last binding even while the
    // row isn't on screen.
    return menuButton_->isHidden() ? nullptr : menuButton_;
}
