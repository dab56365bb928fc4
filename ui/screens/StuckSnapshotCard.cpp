/*
 * Explains why one Time Machine snapshot still holds space and offers the next thing to do about
 * it. Static functions turn the diagnosis and the Time Machine state into texts; the constructor
 * builds the labels once, and sync() refills them whenever the snapshot task, the Time Machine
 * state or the diagnosis changes. The action area is the exception: it is replaced as a whole when
 * its plan differs from the one on show. Backing up and removing each pass through an alert first,
 * and remove() checks the state once more before it deletes.
 */
#include "ui/screens/StuckSnapshotCard.h"

#include "core/Format.h"
#include "platform/Clipboard.h"
#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/Disclosure.h"
#include "ui/components/Labels.h"
#include "ui/components/ScreenPage.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int detailLabelWidth = 110;
// A double, so that dividing an age by it keeps the fraction until details() cuts it off.
constexpr double secondsPerDay = 86400;

QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}
} // namespace

QString StuckSnapshotCard::day(const SnapshotDiagnosis& diagnosis) {
    return monthDay(diagnosis.snapshot.date);
}

QString StuckSnapshotCard::disk(const TimeMachineState& timeMachine) {
    // The disk's name is the user's: isolated in the sentences it stands in.
    const std::optional<BackupDestination> destination = timeMachine.destination();
    // Only the user's own name is isolated; the fallback is the application's wording and goes in
    // as it is.
    return destination ? DataText::isolated(destination->name) : StuckSnapshots::unknownDisk;
}

QString StuckSnapshotCard::headline(const QString& day) {
    return tr("A Time Machine snapshot from %1 is holding space your cleanups freed").arg(day);
}

// Only the first fix picks the sentence, as it is the step that comes next. An empty list is
// treated like deleteSnapshot, so the text then says that the snapshot can be removed now.
QString StuckSnapshotCard::reason(const SnapshotDiagnosis& diagnosis, const QString& disk,
                                  const QString& day) {
    const SnapshotFix::Kind first =
        diagnosis.fixes.isEmpty() ? SnapshotFix::Kind::deleteSnapshot : diagnosis.fixes[0].kind();
    switch (first) {
    case SnapshotFix::Kind::backUpNow:
        // Both values go into one arg() call. Filled in one after the other, a disk with "%2" in
        // its name would have that part replaced by the day.
        return tr("Time Machine is keeping it until the next backup to %1 finishes. No backup has "
                  "finished since %2.")
            .arg(disk, day);
    case SnapshotFix::Kind::plugInDisk:
        return tr("Time Machine is keeping it until it can back up to %1, which isn't connected. "
                  "Plug it in, and Veltry will offer to back up.")
            .arg(disk);
    case SnapshotFix::Kind::unmount:
        return tr("It's still open, most likely from browsing old backups in Time Machine, so "
                  "macOS won't let it go. The app can't close it without an administrator "
                  "password.");
    case SnapshotFix::Kind::waitForBackup:
        return tr("Time Machine is backing up now. When it finishes, this snapshot can be "
                  "removed.");
    case SnapshotFix::Kind::deleteSnapshot:
        return tr("Nothing is holding it any more, so it can be removed now.");
    case SnapshotFix::Kind::deleteInTerminal:
        return tr("macOS wouldn't remove it without an administrator password.");
    }
    // Reached only for a value outside the kinds above. Having no default case lets compilers warn
    // when a new kind is added and not handled.
    return QString();
}

// True when closing is the second of at least three fixes, as in backUpNow, unmount,
// deleteSnapshot. With unmount first it is false, since reason() already says that the snapshot is
// open. The size is tested first, which keeps the index in range.
bool StuckSnapshotCard::needsClosingToo(const SnapshotDiagnosis& diagnosis) {
    return diagnosis.fixes.size() >= 3 && diagnosis.fixes[1].kind() == SnapshotFix::Kind::unmount;
}

std::optional<QString> StuckSnapshotCard::progress(const SnapshotTask& task,
                                                   const TimeMachineState& timeMachine) {
    if (task.is<SnapshotTask::Deleting>()) return tr("Removing the snapshot…");
    if (const auto* measuring = task.as<SnapshotTask::Measuring>())
        return tr("Removed. Waiting for macOS to report the freed space: %1 free before, %2 now.")
            .arg(formatBytes(measuring->before), formatBytes(measuring->now));
    // The task can be in this state before Time Machine reports a running backup; until it does,
    // the text says that the backup is starting.
    if (task.is<SnapshotTask::BackingUp>())
        return timeMachine.backupRunning ? tr("Backing up to %1…").arg(disk(timeMachine))
                                         : tr("Starting the backup…");
    // No text means that no task is in progress, and syncProgress() then hides the whole row.
    return std::nullopt;
}

// The number and order of the rows must not depend on the input. The constructor makes one label
// for each row, and sync() later writes the values back by index; unknown facts therefore get a
// text of their own instead of being left out.
QList<std::pair<QString, QString>> StuckSnapshotCard::details(const SnapshotDiagnosis& diagnosis,
                                                              const TimeMachineState& timeMachine) {
    QString reference;
    // isReference has three states. Unset means that the settings could not be read, and this has
    // to be ruled out before the value is used.
    if (!diagnosis.isReference)
        reference = tr("Unknown. Time Machine's settings couldn't be read.");
    else if (*diagnosis.isReference)
        reference = tr("Yes. Time Machine keeps it until the next backup finishes.");
    else
        reference = tr("No");

    QString backupDisk = tr("None set up");
    if (const std::optional<BackupDestination> destination = timeMachine.destination())
        backupDisk = destination->name +
                     (destination->mountPoint ? tr(", connected") : tr(", not connected"));

    // Rounds down to whole days: an age of 216,000 seconds is 2.5 days and shows as 2.
    const auto days = static_cast<qint64>(diagnosis.age / secondsPerDay);
    return {
        {tr("Snapshot"),
         StuckSnapshots::snapshotPrefix + diagnosis.snapshot.stamp + QStringLiteral(".local")},
        {tr("Age"), tr("%1 days").arg(QString::number(days))},
        {tr("Backup reference"), reference},
        {tr("Mounted"), diagnosis.mount ? diagnosis.mount->mountPoint : tr("No")},
        {tr("Backup disk"), backupDisk},
        {tr("Last backup"),
         timeMachine.lastBackup ? formatDateTime(*timeMachine.lastBackup) : tr("Unknown")},
    };
}

StuckSnapshotCard::StuckSnapshotCard(AppState& state, SnapshotDiagnosis diagnosis, QWidget* parent)
    : Card(16, nullptr, parent), state_(state), diagnosis_(std::move(diagnosis)) {
    auto* body = new QWidget;
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const int symbolSize = Style::font(Style::Text::title2).pixelSize() + 4;
    header->addWidget(symbolImage(QStringLiteral("exclamationmark.triangle.fill"), symbolSize,
                                  Brand::orange(), body),
                      0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    headline_ = wrapped(Style::label(QString(), Style::Text::headline, body));
    texts->addWidget(headline_);
    reason_ = wrapped(Style::label(QString(), Style::Text::body, body));
    Style::setSecondary(reason_);
    texts->addWidget(reason_);
    // This text never changes; sync() only shows or hides it.
    closing_ = wrapped(
        Style::label(tr("After that, it also needs closing. Restarting your Mac does that."),
                     Style::Text::callout, body));
    Style::setSecondary(closing_);
    texts->addWidget(closing_);
    header->addLayout(texts, 1);
    column_->addLayout(header);

    // Holds the spinner and its text, so that both appear and vanish together.
    progressRow_ = new QWidget(body);
    auto* progressLine = new QHBoxLayout(progressRow_);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->addWidget(new Spinner(12, progressRow_), 0, Qt::AlignVCenter);
    progress_ = wrapped(Style::label(QString(), Style::Text::callout, progressRow_));
    progressLine->addWidget(progress_, 1, Qt::AlignVCenter);
    column_->addWidget(progressRow_);

    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(4);
    // The names are set once here, while the values are kept in detailValues_, in row order, for
    // sync() to overwrite.
    for (const auto& [name, value] : details(diagnosis_, state_.timeMachine())) {
        auto* row = new QHBoxLayout;
        auto* label = Style::label(name, Style::Text::caption, rows);
        label->setFixedWidth(detailLabelWidth);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Style::setSecondary(label);
        row->addWidget(label, 0, Qt::AlignTop);
        auto* shown = wrapped(Style::label(value, Style::Text::caption, rows));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A long path without a blank must not widen the card.
        shown->setMinimumWidth(1);
        row->addWidget(shown, 1, Qt::AlignTop);
        rowColumn->addLayout(row);
        detailValues_.append(shown);
    }
    details_ = new Disclosure(tr("Technical details"), Style::Text::caption, rows, 6, body);
    column_->addWidget(details_);
    setContent(body);

    // The diagnosis is not among these fields: it comes in through setDiagnosis(), which calls
    // sync() itself.
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::snapshotTask || field == AppState::Field::timeMachine) sync();
    });
    // Has to follow the building above: sync() writes into the labels, and syncActions() looks up
    // details_ in the column to find its place.
    sync();
}

void StuckSnapshotCard::setDiagnosis(SnapshotDiagnosis diagnosis) {
    // An equal diagnosis changes nothing on the card, so the texts and the action area are left
    // alone.
    if (diagnosis == diagnosis_) return;
    diagnosis_ = std::move(diagnosis);
    sync();
}

void StuckSnapshotCard::sync() {
    const TimeMachineState& timeMachine = state_.timeMachine();
    // Worked out once, so that the headline and the reason name the same day.
    const QString shownDay = day(diagnosis_);
    headline_->setText(headline(shownDay));
    reason_->setText(reason(diagnosis_, disk(timeMachine), shownDay));
    closing_->setVisible(needsClosingToo(diagnosis_));
    syncProgress();
    syncActions();

    const QList<std::pair<QString, QString>> rows = details(diagnosis_, timeMachine);
    for (qsizetype i = 0; i < rows.size(); ++i)
        detailValues_[i]->setText(rows[i].second);
}

void StuckSnapshotCard::syncProgress() {
    const std::optional<QString> text = progress(state_.snapshotTask(), state_.timeMachine());
    progress_->setText(text.value_or(QString()));
    progressRow_->setVisible(text.has_value());
}

void StuckSnapshotCard::syncActions() {
    SnapshotActionPlan plan = SnapshotActionPlan::of(state_.snapshotTask(), diagnosis_);
    // With an equal plan the present buttons stay, so an unrelated update does not take one away
    // from under the pointer. On the first call actions_ is still null and an area is built in any
    // case.
    if (actions_ && actions_->plan() == plan) return;
    // Read before the plan is moved into the new area below; afterwards it could no longer be
    // relied on.
    const bool nothing = plan.kind == SnapshotActionPlan::Kind::nothing;
    // copied_ belongs to the card and not to the area, so a newly built area is still told that a
    // command was copied earlier.
    auto* fresh =
        new SnapshotActions(std::move(plan), copied_,
                            {[this] { askToBackUp(); }, [this] { askToRemove(); },
                             [this](const QString& command) { copy(command); },
                             [this] { checkAgain(); }, [this] { state_.dismissSnapshotTask(); }});
    // A click inside the old area may be what changed the task.
    ScreenPage::retire(std::exchange(actions_, fresh));
    // The place is looked up each time, which puts the new area directly above the technical
    // details whatever stands before them.
    column_->insertWidget(column_->indexOf(details_), actions_);
    // An area with nothing in it would still take the column's spacing.
    actions_->setVisible(!nothing);
}

void StuckSnapshotCard::askToRemove() {
    const QString shownDay = day(diagnosis_);
    // Nothing is deleted here. Only confirming runs remove(), which checks again whether the
    // snapshot is still the right one.
    confirmDelete_.open(
        this,
        {tr("Remove the Time Machine snapshot from %1?").arg(shownDay),
         tr("This removes one local snapshot on this Mac. Your backups on %1 aren't affected.")
             .arg(disk(state_.timeMachine())),
         tr("Remove"), true},
        [this] { remove(); });
}

void StuckSnapshotCard::askToBackUp() {
    // Confirming starts the backup directly, with no second check like the one in remove().
    confirmBackup_.open(this,
                        {tr("Back up now to %1?").arg(disk(state_.timeMachine())),
                         tr("Time Machine runs a normal backup. When it finishes, the old snapshot "
                            "is no longer needed and Veltry offers to remove it."),
                         tr("Back Up Now"), false},
                        [this] { state_.startBackup(); });
}

void StuckSnapshotCard::remove() {
    // The snapshot facts may have moved on while the alert was up: remove only the snapshot
    // this card is about, and only while it is still the oldest stuck one; otherwise look
    // again and let the card follow what is there now.
    const std::optional<SnapshotDiagnosis> oldest = state_.oldestStuckSnapshot();
    // Compares the ids and not the whole diagnoses, since other facts, such as the fixes, may have
    // changed for the same snapshot.
    if (!oldest || oldest->id() != diagnosis_.id()) {
        state_.refreshSnapshots();
        return;
    }
    // Hands over the diagnosis just read and not the stored one, so the deletion starts from the
    // latest facts.
    state_.deleteSnapshot(*oldest);
}

void StuckSnapshotCard::copy(const QString& command) {
    Platform::setClipboardText(command);
    // Not a field of the state, so setting it triggers no sync(); it is passed on when the next
    // action area is built.
    copied_ = true;
}

// Dismissing alone would drop the task and leave the old snapshot facts in place, so a fresh look
// is asked for as well.
void StuckSnapshotCard::checkAgain() {
    state_.dismissSnapshotTask();
    state_.refreshSnapshots();
}
