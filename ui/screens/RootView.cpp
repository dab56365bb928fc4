/*
 * Builds the main window's content, a sidebar of sections beside one screen at a time, and keeps
 * both in step with the application state. A chosen section, whether from a click, a screen or a
 * request held in the state, ends in section_ and then showScreen, which swaps the screen only if
 * the section to show differs. State changes come in through one signal and are sorted into three
 * paths: a requested section, the report sheet, and badges with the disk footer. The
 * syncingSelection_ flag keeps selection changes made in code from being taken for clicks.
 * Requests and report sheets wait while the view is hidden and are picked up when it appears.
 */
#include "ui/screens/RootView.h"

#include "app/AppState.h"
#include "app/FullScanSet.h"
#include "core/Format.h"
#include "platform/ActivationPolicy.h"
#include "scanners/LargeFiles.h"
#include "ui/components/Brand.h"
#include "ui/components/DiskGauges.h"
#include "ui/components/ScreenPage.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"
#include "ui/screens/BackupsView.h"
#include "ui/screens/CachesView.h"
#include "ui/screens/DeveloperView.h"
#include "ui/screens/HistoryView.h"
#include "ui/screens/LargeFilesView.h"
#include "ui/screens/MemoryView.h"
#include "ui/screens/OverviewView.h"
#include "ui/screens/ReportSheet.h"
#include "ui/screens/SecurityView.h"
#include "ui/screens/SpaceHistoryView.h"
#include "ui/screens/TrashView.h"
#include "ui/screens/XcodeView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
const QString showSecurityKey = QStringLiteral("showSecurityGuide");
const QString showMenuBarKey = QStringLiteral("showMenuBarExtra");
// In bytes, and the limit itself is still quiet: swap of 1,000,000,000 gives no badge,
// 1,000,000,001 does.
constexpr qint64 swapBadgeLimit = 1'000'000'000;
} // namespace

// The switch has no default, so a value outside the listed sections falls through to the title
// from AppSections. The strings are translated in RootView's context although this is a free
// function.
QString sectionTitle(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return RootView::tr("Overview");
    case AppSection::spaceHistory:
        return RootView::tr("Space History");
    case AppSection::caches:
        return RootView::tr("Caches");
    case AppSection::xcode:
        return RootView::tr("Xcode & Simulators");
    case AppSection::developer:
        return RootView::tr("Developer");
    case AppSection::backups:
        return RootView::tr("Backups & Mail");
    case AppSection::largeFiles:
        return RootView::tr("Large Files");
    case AppSection::memory:
        return RootView::tr("Memory & Apps");
    case AppSection::trash:
        return RootView::tr("Trash");
    case AppSection::history:
        return RootView::tr("Cleanup History");
    case AppSection::security:
        return RootView::tr("Security Guide");
    }
    return AppSections::title(section);
}

// Returns nullopt for "no badge", which refreshBadges turns into an empty label. The conditions
// differ by section: caches and projects show their size once scanned, even if it is zero, while
// Xcode also needs more than zero bytes.
std::optional<QString> RootView::badge(AppSection section, const AppState& state) {
    switch (section) {
    case AppSection::caches:
        if (!state.cachesScanned()) return std::nullopt;
        return formatBytes(state.cleanableCacheBytes());
    case AppSection::xcode:
        if (!state.xcodeScanned() || state.xcodeBytes() <= 0) return std::nullopt;
        return formatBytes(state.xcodeBytes());
    case AppSection::developer:
        if (!state.projectsScanned()) return std::nullopt;
        return formatBytes(state.projectBytes());
    case AppSection::backups:
        if (state.backups().isEmpty()) return std::nullopt;
        return formatBytes(state.backupBytes());
    case AppSection::memory:
        if (state.swap() <= swapBadgeLimit) return std::nullopt;
        return tr("%1 swap").arg(formatBytes(state.swap()));
    case AppSection::trash:
        if (state.trash().bytes < 1) return std::nullopt;
        return formatBytes(state.trash().bytes);
    case AppSection::overview:
    case AppSection::spaceHistory:
    case AppSection::largeFiles:
    case AppSection::history:
    case AppSection::security:
        break;
    }
    return std::nullopt;
}

QString RootView::footerText(const DiskStatus& disk) {
    return tr("%1 free of %2").arg(formatBytes(disk.free), formatBytes(disk.total));
}

// environment.state and its settings must not be null, as both are dereferenced here. The footer
// widgets and the splitter's columns must exist before rebuildSidebar and showScreen run at the
// end, because those fill them.
RootView::RootView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), state_(*environment.state),
      capture_(environment.windows) {
    const AppEnvironment& env = state_.environment();
    LargeFilesModel::Services services;
    services.home = env.home;
    services.trashChanged = [state = &state_] { state->refreshTrash(); };
    services.clock = env.clock;
    services.background = env.background;
    services.main = env.main;
    // The model belongs to this view and is lent to a LargeFilesView by reference, so it outlives
    // the screens that showScreen replaces.
    largeFiles_ = std::make_unique<LargeFilesModel>(std::move(services));
    // Must be read before rebuildSidebar, which uses it to decide which sections are listed. Later
    // it is the old value that showSecurityChanged compares against.
    showSecurity_ = env.settings->boolValue(showSecurityKey);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    row->addWidget(splitter_);

    auto* sidebarColumn = new QWidget(splitter_);
    sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    list_ = new QListWidget(sidebarColumn);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSpacing(1);
    // The selection is tinted with the brand colour at an alpha of 46 out of 255, about 18 per
    // cent, so the row's own labels stay readable on it.
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; }"
                       "QListWidget::item { border-radius: 6px; }"
                       "QListWidget::item:selected { background: rgba(%1, %2, %3, 46); }")
            .arg(Brand::brand().red())
            .arg(Brand::brand().green())
            .arg(Brand::brand().blue()));
    sidebarLayout->addWidget(list_, 1);

    auto* footer = new QWidget(sidebarColumn);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(14, 14, 14, 14);
    footerLayout->setSpacing(6);
    diskBar_ = new DiskBar(state_.disk(), footer);
    diskBar_->setFixedHeight(6);
    footer_ = Style::label(QString(), Style::Text::caption, footer);
    Style::setSecondary(footer_);
    footerLayout->addWidget(diskBar_);
    footerLayout->addWidget(footer_);
    sidebarLayout->addWidget(footer);

    auto* detailColumn = new QWidget(splitter_);
    detailColumn->setMinimumSize(detailMinimumWidth, detailMinimumHeight);
    detailLayout_ = new QVBoxLayout(detailColumn);
    detailLayout_->setContentsMargins(0, 0, 0, 0);

    splitter_->addWidget(sidebarColumn);
    splitter_->addWidget(detailColumn);
    // With stretch factors 0 and 1, extra width goes to the detail column and the sidebar keeps
    // its own.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdealWidth, 1060 - sidebarIdealWidth});

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // selectRow and rebuildSidebar change the selection themselves. Without this check,
        // clearing the list would set section_ to nullopt and lose the current section.
        if (syncingSelection_) return;
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        section_ = selected.isEmpty() ? std::nullopt
                                      : std::optional(static_cast<AppSection>(
                                            selected.first()->data(Qt::UserRole).toInt()));
        showScreen();
    });
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::requestedSection:
            // Content on its way out leaves the request to the window that shows it.
            if (isVisible()) applyRequestedSection();
            break;
        case AppState::Field::showReport:
            syncReportSheet();
            break;
        default:
            refreshBadges();
            break;
        }
    });
    connect(env.settings, &Settings::changed, this, [this](const QString& key) {
        if (key == showSecurityKey) showSecurityChanged();
    });

    // Selecting the row in here does not create a screen, since the selection handler is muted;
    // the showScreen call that follows makes the first one.
    rebuildSidebar();
    showScreen();
    // A request made while no main window was open is still waiting.
    applyRequestedSection();
}

// Defaulted here, where LargeFilesModel is a complete type, which the deleter of largeFiles_
// needs.
RootView::~RootView() = default;

// The row is selected with the handler muted, so showScreen has to be called by hand. A section
// without a sidebar row is still shown, with no row highlighted.
void RootView::setSection(std::optional<AppSection> section) {
    section_ = section;
    selectRow();
    showScreen();
}

QList<AppSection> RootView::sidebarSections() const {
    QList<AppSection> sections;
    for (int i = 0; i < list_->count(); ++i)
        sections.append(static_cast<AppSection>(list_->item(i)->data(Qt::UserRole).toInt()));
    return sections;
}

// Empty both for a section that is not in the sidebar and for a listed one without a badge;
// callers cannot tell the two apart.
QString RootView::shownBadge(AppSection section) const {
    const QLabel* label = badges_.value(section);
    return label ? label->text() : QString();
}

QString RootView::shownFooter() const {
    return footer_->text();
}

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new appearance.
    if (!event->spontaneous()) appeared();
}

void RootView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) disappeared();
}

void RootView::appeared() {
    capture_.install(state_);
    // A quiet launch skips both the activation policy and the scan this once. The next appearance
    // takes the other branch, which scans if the caches have not been scanned by then. A waiting
    // section or report is handled in either case.
    if (state_.quietLaunchPending()) {
        // The first appearance after a background launch only ends that mode.
        state_.clearQuietLaunch();
    } else {
        Platform::setActivationPolicy(Platform::ActivationPolicy::regular);
        if (!state_.cachesScanned()) runFullScanSet(state_);
    }
    applyRequestedSection();
    syncReportSheet();
}

void RootView::disappeared() {
    // With the tray item on, the application lives on in the tray alone. With it off the
    // application quits when its last window closes, so the policy is left alone.
    if (state_.environment().settings->boolValue(showMenuBarKey))
        Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
}

void RootView::applyRequestedSection() {
    const std::optional<AppSection> requested = state_.requestedSection();
    if (!requested) return;
    // Shown whether or not the sidebar lists it.
    setSection(*requested);
    // Cleared only after it is applied. If clearing it is announced as another change, the nested
    // call finds no request and returns.
    state_.setRequestedSection(std::nullopt);
}

void RootView::showSecurityChanged() {
    const bool show = state_.environment().settings->boolValue(showSecurityKey);
    if (show == showSecurity_) return;
    showSecurity_ = show;
    rebuildSidebar();
    // Done after the rebuild, so the overview is selected among the new rows. Without it, the
    // security screen would stay up after its row has gone.
    if (!show && section_ == AppSection::security) setSection(AppSection::overview);
}

void RootView::rebuildSidebar() {
    // The flag is a plain bool, not a counter, and selectRow lowers it on leaving. That is why
    // selectRow is called only after the rows are complete.
    syncingSelection_ = true;
    list_->clear();
    // The labels belong to the row widgets that go with the cleared list, so keeping the old
    // entries would leave dangling pointers for refreshBadges.
    badges_.clear();
    const QColor ink = Style::primary(palette());
    for (AppSection section : AppSections::visible(showSecurity_)) {
        auto* item = new QListWidgetItem(list_);
        // This number is how a row is mapped back to its section in the selection handler,
        // selectRow and sidebarSections.
        item->setData(Qt::UserRole, static_cast<int>(section));
        // The title stays on the item too, for accessibility and keyboard search.
        item->setData(Qt::AccessibleTextRole, sectionTitle(section));

        auto* rowWidget = new QWidget(list_);
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(8, 5, 10, 5);
        auto* icon = new QLabel(rowWidget);
        icon->setPixmap(
            Symbols::pixmap(AppSections::symbol(section), 16, ink, devicePixelRatioF()));
        icon->setFixedSize(18, 18);
        icon->setAlignment(Qt::AlignCenter);
        auto* title = Style::label(sectionTitle(section), Style::Text::body, rowWidget);
        auto* badge = Style::label(QString(), Style::Text::caption, rowWidget);
        Style::setSecondary(badge);
        rowLayout->addWidget(icon);
        rowLayout->addWidget(title);
        rowLayout->addStretch(1);
        rowLayout->addWidget(badge);
        badges_.insert(section, badge);

        // QListWidget does not take a row's size from its item widget, so the hint has to be
        // passed on explicitly.
        item->setSizeHint(rowWidget->sizeHint());
        list_->setItemWidget(item, rowWidget);
    }
    syncingSelection_ = false;
    selectRow();
    refreshBadges();
}

void RootView::selectRow() {
    syncingSelection_ = true;
    // Clearing first means that a section_ that is empty or has no row leaves nothing highlighted.
    list_->clearSelection();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (section_ && item->data(Qt::UserRole).toInt() == static_cast<int>(*section_)) {
            list_->setCurrentItem(item);
            item->setSelected(true);
            break;
        }
    }
    syncingSelection_ = false;
}

void RootView::refreshBadges() {
    for (auto it = badges_.cbegin(); it != badges_.cend(); ++it)
        it.value()->setText(badge(it.key(), state_).value_or(QString()));
    diskBar_->setDisk(state_.disk());
    footer_->setText(footerText(state_.disk()));
}

void RootView::showScreen() {
    const AppSection target = shownSection();
    // Choosing the section already on show keeps its screen and whatever the user has done in it.
    // screen_ is tested first because screenSection_ means nothing before the first screen is
    // made.
    if (screen_ && screenSection_ == target) return;
    // Every screen starts afresh when its section is chosen. The old one may be the screen
    // that asked for the change from inside a click, so it goes later.
    ScreenPage::retire(screen_);
    screenSection_ = target;
    screen_ = makeScreen(target);
    detailLayout_->addWidget(screen_);
}

// Only the copy gets the new showSection, which leads a screen's navigation back to setSection
// here; environment_ stays as it was passed in.
ViewEnvironment RootView::screenEnvironment() {
    ViewEnvironment environment = environment_;
    environment.showSection = [this](AppSection section) { setSection(section); };
    return environment;
}

// Screens are created without a parent; adding them to the detail layout in showScreen gives them
// one. Unlike sectionTitle there is no fallback, so a new section needs its case here: reaching
// Q_UNREACHABLE is undefined behaviour.
QWidget* RootView::makeScreen(AppSection section) {
    const ViewEnvironment environment = screenEnvironment();
    switch (section) {
    case AppSection::overview:
        return new OverviewView(environment);
    case AppSection::caches:
        return new CachesView(environment);
    case AppSection::spaceHistory:
        return new SpaceHistoryView(environment);
    case AppSection::security:
        return new SecurityView(environment);
    case AppSection::history:
        return new HistoryView(environment);
    case AppSection::largeFiles:
        return new LargeFilesView(environment, *largeFiles_);
    case AppSection::memory:
        return new MemoryView(environment);
    case AppSection::xcode:
        return new XcodeView(environment);
    case AppSection::backups:
        return new BackupsView(environment);
    case AppSection::trash:
        return new TrashView(environment);
    case AppSection::developer:
        return new DeveloperView(environment);
    }
    Q_UNREACHABLE();
    return nullptr;
}

// Brings the sheet in line with the state's flag and last record, and can be called repeatedly.
// With the report for one record up, a call with the same id changes nothing, while a record with
// another id replaces the sheet.
void RootView::syncReportSheet() {
    // A sheet hangs on a window on screen; a hidden window gets it when it appears.
    if (!isVisible()) return;
    if (!state_.showReport()) {
        closeReportSheet();
        return;
    }
    const std::optional<CleanupRecord>& record = state_.lastRecord();
    if (sheet_) {
        auto* shown = qobject_cast<ReportSheet*>(sheet_.data());
        // An empty sheet gives a null `shown`: it stays while there is no record and is replaced
        // once there is one.
        if (!record || (shown && shown->record().id == record->id)) return;
        // A newer cleanup that finished while a report was up takes its place, and the flag
        // stays up for it.
        QDialog* old = std::exchange(sheet_, nullptr);
        // Closing the old sheet must not count as a dismissal, or the flag would drop before the
        // new one opens. Disconnecting silences the empty sheet's finished signal, and withdraw()
        // does the same for a report's `done`.
        disconnect(old, nullptr, this, nullptr);
        if (shown)
            shown->withdraw();
        else
            old->close();
    }

    // However the sheet is dismissed, the state hears of it.
    auto dismissed = [this] {
        // When the state itself lowered the flag and so closed the sheet, there is nothing left to
        // report back.
        if (state_.showReport()) state_.setShowReport(false);
    };
    if (record) {
        sheet_ = ReportSheet::present(state_, *record, dismissed, this);
        return;
    }
    // Nothing to report: an empty sheet.
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(320, 120);
    connect(sheet, &QDialog::finished, this, dismissed);
    sheet_ = sheet;
    // open() returns at once instead of waiting for the user, so the dismissal arrives through the
    // finished signal connected above.
    sheet->open();
}

void RootView::closeReportSheet() {
    QDialog* sheet = sheet_;
    if (!sheet) return;
    // Forgotten before close(), because closing runs the dismissal callback and may lead back
    // here; a nested call then finds no sheet to close.
    sheet_ = nullptr;
    sheet->close();
}
