/*
 * Shows how much space device backups, message attachments and mail downloads take, and lets the
 * user scan again, find a backup's folder or move it to the Trash. All figures come from AppState,
 * whose change signal leads either to a rebuild of the cards or to an update of the existing
 * labels and buttons. A rebuild first clears the pointers and maps to the old cards, so the sync
 * methods and the getters take a null pointer to mean that a card isn't shown. The header and the
 * snapshot parts are made once and stay. Trashing goes through a confirmation and then to the
 * state's clean.
 */
#include "ui/screens/BackupsView.h"

#include "ui/screens/SnapshotCard.h"
#include "ui/screens/SpaceHelpView.h"

#include "core/RelativeDate.h"
#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/FullDiskAccessCard.h"
#include "ui/components/Labels.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Has to equal the id of the cache target whose size the Mail card shows; without a match the card
// shows 0.
const QString mailDownloadsId = QStringLiteral("mail-downloads");

QLabel* secondary(const QString& text, Style::Text style) {
    QLabel* label = Style::label(text, style);
    Style::setSecondary(label);
    return label;
}

} // namespace

// Takes the first row with the id. The result is also 0 when the caches hold no such row, so 0
// doesn't prove that the folder was measured.
qint64 BackupsView::mailDownloadsBytes(const QList<CacheRow>& caches) {
    for (const CacheRow& row : caches)
        if (row.target.id == mailDownloadsId) return row.measurement.bytes;
    return 0;
}

// The time is passed in, so the text depends only on its arguments. A product "iPad" backed up two
// hours ago reads "iPad • backed up 2 hours ago"; without a product the separator goes too.
QString BackupsView::secondLine(const DeviceBackup& backup, const QDateTime& now) {
    const QString backedUp = tr("backed up %1").arg(relativeDate(backup.lastBackup, now));
    if (backup.product.isEmpty()) return backedUp;
    return DataText::isolated(backup.product) + QStringLiteral(" • ") + backedUp;
}

// The state is kept as a reference, so the environment's pointer must not be null and the state
// has to outlive the view.
BackupsView::BackupsView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state) {
    // Made before rebuild(), which ends in syncControls, where this button is used without a null
    // check.
    scan_ = Buttons::withSymbol(tr("Scan again"), QStringLiteral("arrow.clockwise"));
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanBackups(); });
    header_ = new PageHeader(
        tr("Backups & Mail"),
        tr("Personal data that quietly grows: device backups, mail and message attachments."),
        scan_);
    addPart(header_);

    // Comes before the snapshot parts are added, which places the cards above them.
    rebuild();
    // Below the cards, whatever the access: the Time Machine explanation for a user who came
    // here because space did not come back. Each shows and hides itself.
    snapshotResult_ = new SnapshotResultBanner(state_);
    snapshotCard_ = new SnapshotCard(state_);
    spaceHelp_ = new SpaceHelpView;
    addPart(snapshotResult_);
    addPart(snapshotCard_);
    addPart(spaceHelp_);
    // The help is about Time Machine's commands: only where its snapshots exist, as the card.
    syncSpaceHelp();

    // Connected last, so a change can't reach syncSpaceHelp before the help exists.
    connect(&state_, &AppState::changed, this, &BackupsView::stateChanged);
    // "backed up 2 hours ago" moves on while the screen is shown.
    new MinuteRefresh(this, *state_.environment().timers, [this] { syncDates(); });
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored; they don't start a scan.
void BackupsView::showEvent(QShowEvent* event) {
    ScreenPage::showEvent(event);
    // Each time it comes into view, until the first backup scan has finished.
    if (!event->spontaneous() && state_.fullDiskAccess() && !state_.backupsScanned())
        state_.scanBackups();
}

// New rows or a change of access need new widgets. The other changes only touch existing ones,
// which spares the user a rebuilt page each time a scan starts or a size arrives.
void BackupsView::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::fullDiskAccess:
    case AppState::Field::backups:
    case AppState::Field::backupsScanned:
        rebuild();
        break;
    case AppState::Field::scanningBackups:
    case AppState::Field::busy:
        syncControls();
        break;
    case AppState::Field::messagesAttachments:
    case AppState::Field::caches:
        syncSizes();
        break;
    case AppState::Field::snapshots:
        syncSpaceHelp();
        break;
    default:
        break;
    }
}

// The old widgets go with the old body, so every pointer and map to them is cleared first. Those
// not set again below stay null, as the three cards do without disk access.
void BackupsView::rebuild() {
    access_ = nullptr;
    backupsCard_ = messagesCard_ = mailCard_ = nullptr;
    spinner_ = nullptr;
    total_ = nullptr;
    noBackups_ = nullptr;
    rowOrder_.clear();
    names_.clear();
    secondLines_.clear();
    reveals_.clear();
    trashes_.clear();
    messagesSize_ = mailSize_ = nullptr;
    messagesUnreadable_ = nullptr;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ScreenPage::spacing);
    if (!state_.fullDiskAccess()) {
        access_ = new FullDiskAccessCard(FullDiskAccessCard::standardReason());
        column->addWidget(access_);
    } else {
        backupsCard_ = makeBackupsCard();
        messagesCard_ = makeMessagesCard();
        mailCard_ = makeMailCard();
        column->addWidget(backupsCard_);
        column->addWidget(messagesCard_);
        column->addWidget(mailCard_);
    }
    // The returned pointer is kept because the next rebuild has to name the body it replaces.
    body_ = replacePart(body_, body);
    // The new widgets start with sizes of 0 and enabled buttons. Without these two calls, rows
    // built while the state is busy would offer the Trash until the next change.
    syncControls();
    syncSizes();
}

// The spinner and the total are only placed here; rebuild() has the sync methods fill them in once
// all cards exist.
QWidget* BackupsView::makeBackupsCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 6);
    heading->setSpacing(8);
    heading->addWidget(new SymbolLabel(QStringLiteral("iphone"), tr("iPhone & iPad backups"),
                                       Style::Text::headline));
    heading->addStretch(1);
    spinner_ = new Spinner(12);
    heading->addWidget(spinner_, 0, Qt::AlignVCenter);
    total_ = new SizeLabel(0, true);
    heading->addWidget(total_);
    column->addLayout(heading);

    const QList<DeviceBackup>& backups = state_.backups();
    // An empty list means "none" only after a scan has finished. Before that the card shows its
    // heading alone.
    if (state_.backupsScanned() && backups.isEmpty()) {
        column->addWidget(new Divider);
        noBackups_ = secondary(tr("No device backups on this computer."), Style::Text::body);
        noBackups_->setContentsMargins(0, 10, 0, 10);
        column->addWidget(noBackups_);
    }
    for (const DeviceBackup& backup : backups) {
        column->addWidget(new Divider);
        column->addWidget(backupRow(backup));
    }
    return new Card(16, content);
}

// Builds one row and enters its widgets in the maps under the backup's folder, which therefore has
// to be different for each backup.
QWidget* BackupsView::backupRow(const DeviceBackup& backup) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(12);
    line->addWidget(symbolImage(QStringLiteral("iphone.gen3"), Style::Text::title3,
                                Style::secondary(palette())),
                    0, Qt::AlignVCenter);

    // Both lines give up width by eliding, so the size and the buttons stay in the window.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(Qt::ElideRight);
    name->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    name->setText(backup.deviceName);
    texts->addWidget(name);
    auto* second = new ElidedLabel(Qt::ElideRight);
    second->setFont(Style::font(Style::Text::caption));
    Style::setSecondary(second);
    texts->addWidget(second);
    line->addLayout(texts, 1);

    line->addWidget(new SizeLabel(backup.bytes, false), 0, Qt::AlignVCenter);
    QToolButton* reveal =
        Buttons::rowButton(QStringLiteral("magnifyingglass"), tr("Show in Folder"));
    // The lambda holds its own copy of the folder, so it doesn't depend on the state's list, which
    // a scan may replace.
    connect(reveal, &QToolButton::clicked, this,
            [folder = backup.folder] { Platform::workspace().reveal({folder}); });
    line->addWidget(reveal, 0, Qt::AlignVCenter);
    QToolButton* trash = Buttons::rowButton(QStringLiteral("trash"), tr("Move to Trash"));
    // Copies the whole backup for the same reason; `backup` is a reference into the state's list.
    connect(trash, &QToolButton::clicked, this, [this, backup] { askToTrash(backup); });
    line->addWidget(trash, 0, Qt::AlignVCenter);

    rowOrder_.append(backup.folder);
    names_.insert(backup.folder, name);
    // The backup is stored beside its label, so that syncDates can write the date again without a
    // rebuild.
    secondLines_.insert(backup.folder, {second, backup});
    syncDate(second, backup);
    reveals_.insert(backup.folder, reveal);
    trashes_.insert(backup.folder, trash);
    return row;
}

namespace {
// The Messages and Mail cards: a brand symbol, a heading over an explanation, and a figure.
QWidget* figureCard(const QString& symbol, const QString& heading, const QString& caption,
                    QWidget* figure) {
    // The caller makes the figure and keeps its own pointer to it, so the size can change later
    // while the card stays as it is.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(symbolImage(symbol, Style::Text::title2, Brand::brand()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Style::label(heading, Style::Text::headline));
    QLabel* explanation = secondary(caption, Style::Text::caption);
    explanation->setWordWrap(true);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    row->addWidget(figure, 0, Qt::AlignTop);
    return new Card(16, content);
}
} // namespace

QWidget* BackupsView::makeMessagesCard() {
    // Holds both the size and the "Not readable" text; syncSizes shows exactly one of them.
    auto* figure = new QWidget;
    auto* stack = new QHBoxLayout(figure);
    stack->setContentsMargins(0, 0, 0, 0);
    messagesSize_ = new SizeLabel(0, false);
    messagesUnreadable_ = secondary(tr("Not readable"), Style::Text::body);
    stack->addWidget(messagesSize_);
    stack->addWidget(messagesUnreadable_);
    return figureCard(QStringLiteral("message"), tr("Messages attachments"),
                      tr("Photos and videos people sent you. They're your memories, so Veltry "
                         "never deletes them. In Messages › Settings, \"Keep messages\" can "
                         "remove old ones for you."),
                      figure);
}

QWidget* BackupsView::makeMailCard() {
    mailSize_ = new SizeLabel(0, false);
    return figureCard(QStringLiteral("envelope"), tr("Mail attachment downloads"),
                      tr("Copies of attachments you've opened. Clean them from Caches; the "
                         "originals stay in your mail."),
                      mailSize_);
}

// Safe to call with or without cards: the spinner is tested, and the map of Trash buttons is empty
// when there are no rows.
void BackupsView::syncControls() {
    const bool scanning = state_.scanningBackups();
    scan_->setEnabled(state_.fullDiskAccess() && !scanning);
    if (spinner_) spinner_->setVisible(scanning);
    const bool busy = state_.busy();
    // as_const keeps the loop from detaching, and so copying, the shared Qt container.
    for (QToolButton* trash : std::as_const(trashes_))
        trash->setEnabled(!busy);
}

void BackupsView::syncSizes() {
    if (total_) total_->setBytes(state_.backupBytes());
    // One test covers both labels, as makeMessagesCard creates them together.
    if (messagesSize_) {
        const Measurement& attachments = state_.messagesAttachments();
        messagesSize_->setBytes(attachments.bytes);
        messagesSize_->setVisible(!attachments.issue);
        messagesUnreadable_->setVisible(attachments.issue.has_value());
    }
    if (mailSize_) mailSize_->setBytes(mailDownloadsBytes(state_.caches()));
}

void BackupsView::syncSpaceHelp() {
    // Asks the snapshot card's own rule, so the help and the card appear under the same condition.
    spaceHelp_->setVisible(SnapshotCard::shows(state_));
}

void BackupsView::syncDate(ElidedLabel* label, const DeviceBackup& backup) {
    label->setText(secondLine(backup, state_.environment().clock->now()));
}

void BackupsView::syncDates() {
    // Iterating a Qt map gives its values, here the pairs of label and backup; the folder isn't
    // needed.
    for (const auto& [label, backup] : std::as_const(secondLines_))
        syncDate(label, backup);
}

ElidedLabel* BackupsView::secondLineLabel(const QString& folder) const {
    // An unknown folder gives a default pair, whose label is null.
    return secondLines_.value(folder).first;
}

bool BackupsView::showsSpinner() const {
    // isHidden() tells whether the spinner itself was hidden. isVisible() would also be false
    // whenever the page is not on screen.
    return spinner_ && !spinner_->isHidden();
}

std::optional<qint64> BackupsView::shownTotal() const {
    // No value means there is no backups card, which differs from a total of 0 bytes.
    if (!total_) return std::nullopt;
    return total_->bytes();
}

QString BackupsView::messagesText() const {
    if (!messagesSize_) return QString();
    return messagesSize_->isHidden() ? messagesUnreadable_->text() : messagesSize_->text();
}

QString BackupsView::mailText() const {
    return mailSize_ ? mailSize_->text() : QString();
}

std::optional<DeviceBackup> BackupsView::pendingBackup() const {
    // pending_ keeps its last backup after the question closes, so the open confirmation decides
    // whether it counts.
    if (!confirm_.isSet()) return std::nullopt;
    return pending_;
}

void BackupsView::askToTrash(const DeviceBackup& backup) {
    // One question at a time: a second request is dropped and can't swap the backup under the open
    // one.
    if (confirm_.isSet()) return;
    pending_ = backup;
    // Here the file manager's Restore brings a trashed folder back.
    confirm_.open(
        this,
        {tr("Move the %1 backup to the Trash?").arg(DataText::isolated(backup.deviceName)),
         tr("Only do this if the device is backed up to iCloud, or you no longer need "
            "this backup. It stays in the Trash, restorable with the file manager's "
            "Restore, until you empty it."),
         tr("Move to Trash"), true},
        [this, folder = backup.folder] {
            // The backup as the state knows it now; one that has gone is left alone.
            for (const DeviceBackup& current : state_.backups())
                if (current.folder == folder) {
                    // Passes on the state's current entry and not the copy from when the question
                    // opened, whose size or date may be old. Returning at once also ends the walk
                    // over a list that cleaning could change.
                    state_.clean({CleanAction::deviceBackup(current)});
                    return;
                }
        });
}
