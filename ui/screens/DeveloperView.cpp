/*
 * Shows a card for the pnpm store, one for Homebrew, one for Docker and one for project build
 * folders, and turns confirmed clicks into cleanup actions on the shared state. The widgets are
 * built once. After that, a change signal from the state leads to syncTools or syncProjects, which
 * read the state afresh and set texts, visibility and buttons to match, while a settings change
 * rewrites a single text. The removal buttons open a confirmation whose callback reads the state
 * again before calling clean, so a result that arrived while the alert was open is the one used.
 * The sync methods need the widgets to exist, so the constructor calls them last.
 */
#include "ui/screens/DeveloperView.h"

#include "app/Settings.h"
#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"
#include "ui/screens/BuildFolderList.h"
#include "ui/screens/ToolCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Compared with the key that the settings signal carries. If a key is renamed in the settings but
// not here, its text on this screen goes stale.
const QString staleDaysKey = QStringLiteral("staleProjectDays");
const QString rootsKey = QStringLiteral("projectRoots");
} // namespace

// A missing value has two meanings, told apart by toolsChecked: before the check has finished it
// reads as still checking, afterwards as not installed.
QString DeveloperView::homebrewDetail(const std::optional<HomebrewCleanup>& homebrew,
                                      bool toolsChecked) {
    if (homebrew) {
        // The text follows the entries; whether the button works follows the bytes.
        if (homebrew->items <= 0) return tr("Nothing to clean. Old versions are already gone.");
        return tr("%1 old package versions and stale downloads. Runs brew cleanup; installed "
                  "packages stay.")
            .arg(homebrew->items);
    }
    return toolsChecked ? tr("Homebrew isn't installed.") : tr("Checking Homebrew…");
}

// Looks at whether a value is present, not at its contents; syncTools passes the byte count to the
// card separately.
QString DeveloperView::dockerDetail(const std::optional<DockerUsage>& docker, bool toolsChecked) {
    if (docker)
        return tr("Stopped containers, unused networks, dangling images and build cache. Runs "
                  "docker system prune; your tagged images and volumes stay.");
    return toolsChecked ? tr("Docker isn't installed or isn't running. Start Docker to see what it "
                             "can free.")
                        : tr("Checking Docker…");
}

// One folder has a sentence of its own; zero takes the plural form, as in "0 build folders
// selected".
QString DeveloperView::selectionSummary(qsizetype count, qint64 bytes) {
    const QString size = formatBytes(bytes);
    if (count == 1) return tr("1 build folder selected • %1").arg(size);
    // The order of the arg calls matters: each call fills the lowest marker left, so the count
    // takes %1 and the size takes %2.
    return tr("%1 build folders selected • %2").arg(count).arg(size);
}

// Walks the folder list, not the selection, which keeps the list's order and drops a selected path
// that is no longer listed.
QList<CleanAction> DeveloperView::selectedProjectActions(const AppState& state) {
    QList<CleanAction> actions;
    const QSet<QString>& selected = state.selectedProjects();
    for (const ProjectJunk& folder : state.projects())
        if (selected.contains(folder.path)) actions.append(CleanAction::project(folder));
    return actions;
}

// The state is dereferenced and kept as a reference, so it must not be null and must outlive this
// view.
DeveloperView::DeveloperView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state) {
    header_ = new PageHeader(tr("Developer"),
                             tr("Package stores and build folders your tools can recreate."));
    addPart(header_);

    pnpm_ = new ToolCard(QStringLiteral("shippingbox.fill"), tr("pnpm store"), tr("Prune store"),
                         [this] { askToPrunePnpm(); });
    addPart(pnpm_);
    homebrew_ = new ToolCard(QStringLiteral("mug"), tr("Homebrew"), tr("Clean up"),
                             [this] { askToCleanHomebrew(); });
    addPart(homebrew_);
    docker_ = new ToolCard(QStringLiteral("shippingbox.circle"), tr("Docker"), tr("Prune"),
                           [this] { askToPruneDocker(); });
    addPart(docker_);

    // Sets the members for the heading buttons, description, progress line, empty state, model and
    // list. The sync calls below dereference them, so the card has to be made first.
    projectsCard_ = makeProjectsCard();
    addPart(projectsCard_);

    // Built before the first syncProjects, which writes the summary and the button state into it.
    // The empty text is a placeholder until then.
    bar_ = new ActionBar(state_, QString(), tr("Delete Selected"), false, true,
                         [this] { askToDelete(); });
    setActionBar(bar_);

    connect(&state_, &AppState::changed, this, &DeveloperView::stateChanged);
    connect(state_.environment().settings, &Settings::changed, this,
            &DeveloperView::settingChanged);
    // The signals report later changes, not what the state already holds, so the first fill is
    // done by hand.
    syncTools();
    syncProjects();
    syncDescription();
    syncUntouchedTitle();
    // "last changed 3 hours ago" and the "Untouched" badges move on with the clock.
    new MinuteRefresh(this, *state_.environment().timers, [this] { model_->refreshDates(); });
}

// Lays out every part of the card once, from heading to list. Nothing is created or removed later:
// syncProjects shows and hides the parts as a scan starts, finds folders or ends empty.
QWidget* DeveloperView::makeProjectsCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 6);
    heading->addWidget(new SymbolLabel(QStringLiteral("folder.badge.gearshape"),
                                       tr("Project build folders"), Style::Text::headline));
    heading->addStretch(1);
    // The three buttons share the end of the heading. Stop takes the place of the other two during
    // a scan.
    stop_ = new QPushButton(tr("Stop"), content);
    connect(stop_, &QPushButton::clicked, this, [this] {
        // The scan reads the flag under its own lock and ends with what it found so far.
        if (const ScanCancellationPtr& cancellation = state_.projectCancellation())
            cancellation->cancel();
    });
    // Has no title yet because the number of days comes from the settings; syncUntouchedTitle
    // writes it.
    untouched_ = new QPushButton(content);
    Buttons::makeLink(untouched_, Brand::brand());
    connect(untouched_, &QPushButton::clicked, this, [this] { state_.selectStaleProjects(); });
    scan_ = new QPushButton(content);
    Buttons::makeProminent(scan_, Brand::brand());
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanProjects(); });
    heading->addWidget(stop_);
    heading->addWidget(untouched_);
    heading->addWidget(scan_);
    column->addLayout(heading);

    // Stays empty until syncDescription fills in the folders searched.
    description_ = Style::label(QString(), Style::Text::caption, content);
    Style::wrapWithinWidth(description_);
    description_->setContentsMargins(0, 0, 0, 8);
    Style::setSecondary(description_);
    column->addWidget(description_);

    progress_ = new QWidget(content);
    auto* progressLine = new QHBoxLayout(progress_);
    progressLine->setContentsMargins(0, 0, 0, 6);
    progressLine->setSpacing(8);
    progressSpinner_ = new Spinner(12, progress_);
    progressText_ = Style::label(QString(), Style::Text::caption, progress_);
    Style::setSecondary(progressText_);
    progressLine->addWidget(progressSpinner_, 0, Qt::AlignVCenter);
    progressLine->addWidget(progressText_, 1, Qt::AlignVCenter);
    column->addWidget(progress_);

    empty_ = new EmptyStateView(QStringLiteral("checkmark.seal"), tr("No build folders found"),
                                tr("Nothing to clear in the folders searched."), content);
    column->addWidget(empty_);

    // The list is built on this model, so the model comes first. The minute refresh set up in the
    // constructor also goes through it.
    model_ = new BuildFolderModel(state_, this);
    list_ = new BuildFolderList(model_, content);
    column->addWidget(list_);

    return new Card(16, content);
}

// Groups the fields by the part of the screen that shows them. Fields without a case change
// nothing here.
void DeveloperView::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::pnpm:
    case AppState::Field::checkingPnpm:
    case AppState::Field::homebrew:
    case AppState::Field::docker:
    case AppState::Field::toolsChecked:
        syncTools();
        break;
    case AppState::Field::projects:
    case AppState::Field::selectedProjects:
    case AppState::Field::scanningProjects:
    case AppState::Field::projectsScanned:
    case AppState::Field::projectProgress:
        syncProjects();
        break;
    // Being busy disables the tool buttons and the scan button, so both halves have to be synced.
    case AppState::Field::busy:
        syncTools();
        syncProjects();
        break;
    default:
        break;
    }
}

// The signal gives just the key; the sync methods fetch the new value through the state.
void DeveloperView::settingChanged(const QString& key) {
    if (key == staleDaysKey) syncUntouchedTitle();
    if (key == rootsKey) syncDescription();
}

// Rewrites all three cards whichever tool changed, so the outcome does not depend on the order in
// which results arrive.
void DeveloperView::syncTools() {
    const bool busy = state_.busy();

    const std::optional<PnpmStore>& store = state_.pnpm();
    pnpm_->setSpinning(state_.checkingPnpm());
    // Both branches set detail, note and bytes. The card is reused, so a value left unset would
    // stay on screen from the previous result.
    if (store) {
        pnpm_->setDetail(DataText::line(displayPath(store->storePath)), true);
        pnpm_->setNote(tr("Pruning removes packages no project references any more. Everything "
                          "in use stays."));
        pnpm_->setBytes(store->bytes);
    } else {
        // The pnpm card goes by its own checking flag, not by toolsChecked, which the other two
        // cards use.
        pnpm_->setDetail(state_.checkingPnpm()
                             ? tr("Measuring the pnpm store. Large stores take a minute…")
                             : tr("pnpm isn't installed, or its store couldn't be found."));
        pnpm_->setNote(QString());
        pnpm_->setBytes(std::nullopt);
    }
    // A store outside the home folder measures nothing and may still be pruned.
    pnpm_->setButtonEnabled(!busy);

    const std::optional<HomebrewCleanup>& brew = state_.homebrew();
    homebrew_->setDetail(homebrewDetail(brew, state_.toolsChecked()));
    // No value and zero bytes stay distinct: nullopt means there is no result, while 0 is a
    // measured amount.
    homebrew_->setBytes(brew ? std::optional<qint64>(brew->reclaimable) : std::nullopt);
    // The presence test comes first because the value is dereferenced after it. With 4 items and 0
    // reclaimable bytes the detail still counts 4, but the button is off.
    homebrew_->setButtonEnabled(brew && brew->reclaimable > 0 && !busy);

    const std::optional<DockerUsage>& docker = state_.docker();
    docker_->setDetail(dockerDetail(docker, state_.toolsChecked()));
    docker_->setBytes(docker ? std::optional<qint64>(docker->reclaimable) : std::nullopt);
    docker_->setButtonEnabled(docker && docker->reclaimable > 0 && !busy);
}

// Derives the whole card from the state. After a scan that found nothing, Stop and the untouched
// button are hidden, the scan button reads "Scan again", the empty state shows and the list is
// hidden.
void DeveloperView::syncProjects() {
    const bool scanning = state_.scanningProjects();
    const bool found = !state_.projects().isEmpty();
    stop_->setVisible(scanning);
    untouched_->setVisible(!scanning && found);
    scan_->setVisible(!scanning);
    scan_->setText(state_.projectsScanned() ? tr("Scan again") : tr("Scan projects"));
    scan_->setEnabled(!state_.busy());

    // The line outlasts the scan while it has text, so a closing message stays readable; the
    // spinner goes when scanning ends.
    progress_->setVisible(scanning || !state_.projectProgress().isEmpty());
    progressSpinner_->setVisible(scanning);
    progressText_->setText(state_.projectProgress());

    // Requires a finished scan, otherwise the screen would claim there are no build folders before
    // anyone had looked.
    empty_->setVisible(!scanning && state_.projectsScanned() && !found);
    // Depends on the folders alone, so any that the state holds during a scan stay visible.
    list_->setVisible(found);

    const qsizetype count = state_.selectedProjects().size();
    bar_->setSummary(selectionSummary(count, state_.selectedProjectBytes()));
    bar_->setButtonEnabled(count > 0);
    // Deletion reads the selection at the click, so the title is kept in step with it. Otherwise
    // the alert could name a different number and size from what is deleted.
    confirmProjects_.setTitle(deleteTitle());
}

// Names the folders searched, with the home folder shortened. It has to run again when the roots
// setting changes.
void DeveloperView::syncDescription() {
    QStringList roots;
    for (const QString& root : state_.projectRoots())
        roots.append(DataText::isolated(Formats::tildePath(root, state_.environment().home)));
    // The joined roots go in with a single arg call, so a percent marker inside a path is not
    // replaced in turn.
    description_->setText(
        tr("node_modules, .next, Rust target, Swift .build, Pods and more. A folder only counts "
           "when the file that proves it's a build folder, such as package.json or Cargo.toml, "
           "sits beside it. Searches: %1. Change this in Settings.")
            .arg(roots.join(QStringLiteral(", "))));
}

// With a setting of 30 the title reads "Select untouched for 30+ days". The click passes no
// number, so the state applies its own threshold.
void DeveloperView::syncUntouchedTitle() {
    untouched_->setText(tr("Select untouched for %1+ days").arg(state_.staleProjectDays()));
}

QString DeveloperView::description() const {
    return description_->text();
}
// This and the similar getters use isHidden, which reports the widget's own flag. isVisible would
// also be false while the window or a parent is not shown.
bool DeveloperView::showsProgress() const {
    return !progress_->isHidden();
}
QString DeveloperView::progressText() const {
    return progressText_->text();
}
bool DeveloperView::progressSpins() const {
    return !progressSpinner_->isHidden();
}
bool DeveloperView::showsEmptyState() const {
    return !empty_->isHidden();
}

// Serves both the opening alert and the later title updates from syncProjects, so the two wordings
// cannot drift apart.
QString DeveloperView::deleteTitle() const {
    // "folders" whatever the count.
    return tr("Delete %1 build folders (%2)?")
        .arg(state_.selectedProjects().size())
        .arg(formatBytes(state_.selectedProjectBytes()));
}

// Opening the alert changes nothing; the actions are built and handed to the state when the user
// confirms.
void DeveloperView::askToDelete() {
    confirmProjects_.open(
        this,
        {deleteTitle(),
         tr("These folders are deleted permanently, not moved to the Trash. Your source code "
            "stays. Reinstall or rebuild in each project when you next work on it. Stop any dev "
            "servers running in these projects first."),
         tr("Delete"), true},
        // Both the list and the selection are read at the click.
        [this] { state_.clean(selectedProjectActions(state_)); });
}

// The alert can stay open while the store is measured again, so the callback looks the store up
// itself instead of capturing it here.
void DeveloperView::askToPrunePnpm() {
    confirmPnpm_.open(
        this,
        {tr("Prune the pnpm store?"),
         tr("Runs pnpm store prune, which removes only packages that no project on "
            "this computer references. Don't run it while an install is in progress."),
         tr("Prune"), false},
        [this] {
            // What is there when the button is pressed; nothing when it has gone.
            if (const std::optional<PnpmStore>& store = state_.pnpm())
                state_.clean({CleanAction::pnpmPrune(*store)});
        });
}

void DeveloperView::askToCleanHomebrew() {
    confirmBrew_.open(this,
                      {tr("Clean up Homebrew?"),
                       tr("Runs brew cleanup, which removes old versions of packages and "
                          "downloads older than 120 days. Installed packages keep working."),
                       tr("Clean up"), false},
                      [this] {
                          // The result may have been cleared since the alert opened; the click
                          // then cleans nothing.
                          if (const std::optional<HomebrewCleanup>& brew = state_.homebrew())
                              state_.clean({CleanAction::homebrew(*brew)});
                      });
}

// Has a confirmation flag of its own, as the other three alerts do, so their open states are
// tracked separately.
void DeveloperView::askToPruneDocker() {
    confirmDocker_.open(this,
                        {tr("Prune Docker?"),
                         tr("Removes stopped containers, unused networks, dangling images and "
                            "build cache. Images you've tagged and all volumes are kept."),
                         tr("Prune"), true},
                        [this] {
                            // Read at the click, so the action carries the latest usage and not
                            // the one shown when the alert opened.
                            if (const std::optional<DockerUsage>& docker = state_.docker())
                                state_.clean({CleanAction::docker(*docker)});
                        });
}
