/*
 * Keeps two views in step with the application state: one for the snapshots that exist, the other
 * for the result of a removal. Each reads what it shows from the state in its sync(), which runs
 * at construction, when a state field it depends on changes and when the view gets another parent;
 * the first also runs it on a minute timer. Neither view removes a snapshot itself: a confirmed
 * release is passed to the state as a cleanup action.
 */
#include "ui/screens/SnapshotCard.h"

#include "core/Format.h"
#include "core/RelativeDate.h"
#include "ui/components/Brand.h"
#include "ui/components/Labels.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/ScreenPage.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"
#include "ui/screens/ReportSheet.h"
#include "ui/screens/StuckSnapshotCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace {
// Purgeable space up to this is not worth a line of its own.
constexpr qint64 releasableFloor = 1'000'000'000;

// Hides `view`, or lets it show with its parent. A view without a parent is left as it is when
// it should show, so it never comes up as a window of its own; see syncWhenPlaced().
void showIf(QWidget* view, bool shown) {
    if (!shown)
        view->hide();
    else if (view->parentWidget())
        view->show();
}

// Runs `sync` each time `view` gets another parent, so a view that was hidden before it was
// placed shows once it is.
class ParentWatch final : public QObject {
public:
    // The watch is a child of the view it filters, so it is deleted with that view. That is why
    // syncWhenPlaced() keeps no pointer to it and `sync` may capture the view.
    ParentWatch(QWidget* view, std::function<void()> sync) : QObject(view), sync_(std::move(sync)) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends ParentChange after the new parent is set, so a showIf() reached from here
        // already finds it. Returning false lets the view handle the event as usual.
        if (event->type() == QEvent::ParentChange) sync_();
        return false;
    }

private:
    std::function<void()> sync_;
};

void syncWhenPlaced(QWidget* view, std::function<void()> sync) {
    new ParentWatch(view, std::move(sync));
}

} // namespace

QString SnapshotCard::countSentence(const QList<QDateTime>& dates, const QDateTime& now) {
    const qsizetype count = dates.size();
    QString sentence =
        count == 1 ? tr("Time Machine keeps 1 snapshot on this disk")
                   : tr("Time Machine keeps %1 snapshots on this disk").arg(QString::number(count));
    // For an empty list min_element() returns cend(), so the date part is skipped and the text
    // reads "keeps 0 snapshots on this disk". The last part begins with the full stop, so the
    // sentence ends properly with or without a date.
    const auto oldest = std::min_element(dates.cbegin(), dates.cend());
    if (oldest != dates.cend())
        sentence += tr(", the oldest from %1").arg(relativeDate(*oldest, now));
    sentence += tr(". While one exists, files you delete keep using space. That's why a cleanup "
                   "can look like it freed nothing. macOS normally removes them within about a "
                   "day, or sooner when space runs low.");
    return sentence;
}

std::optional<QString> SnapshotCard::releasableLine(qint64 purgeable) {
    // The floor itself still gives nothing: 1'000'000'000 bytes return nullopt, 1'000'000'001 give
    // the line.
    if (purgeable <= releasableFloor) return std::nullopt;
    return tr("About %1 can be released now.").arg(formatBytes(purgeable));
}

qint64 SnapshotCard::releaseBytes(qint64 purgeable) {
    // An amount below the minimum is raised to it, a larger one is asked for as it is. The request
    // can therefore be greater than the amount the card names.
    return std::max(purgeable, ReportSheet::minimumRelease);
}

bool SnapshotCard::shows(const AppState& state) {
    const std::optional<LocalSnapshots>& snapshots = state.snapshots();
    // A missing value and an empty list both mean no card. sync() relies on the first test when it
    // dereferences the snapshots.
    return snapshots && !snapshots->dates.isEmpty();
}

SnapshotCard::SnapshotCard(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(14);

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const int symbolSize = Style::font(Style::Text::title2).pixelSize() + 4;
    row->addWidget(
        symbolImage(QStringLiteral("clock.arrow.2.circlepath"), symbolSize, Brand::brand(), body),
        0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(Style::label(tr("Time Machine local snapshots"), Style::Text::headline, body));
    count_ = Style::label(QString(), Style::Text::callout, body);
    count_->setWordWrap(true);
    Style::setSecondary(count_);
    texts->addWidget(count_);
    releasable_ = Style::label(QString(), Style::Text::callout, body);
    releasable_->setFont(Style::font(Style::font(Style::Text::callout).pixelSize(), QFont::Medium));
    releasable_->setWordWrap(true);
    texts->addWidget(releasable_);
    row->addLayout(texts, 1);

    release_ = new QPushButton(tr("Release space…"), body);
    row->addWidget(release_, 0, Qt::AlignTop);
    connect(release_, &QPushButton::clicked, this, [this] { askToRelease(); });

    card_ = new Card(16, body, this);
    stack_->addWidget(card_);

    // `busy` is among the fields because the release button is disabled while the state is busy.
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::snapshots:
        case AppState::Field::snapshotDiagnosis:
        case AppState::Field::busy:
            sync();
            break;
        default:
            break;
        }
    });
    // A view made without a parent can be hidden by the sync() below but not shown by it. The
    // watch runs sync() again on placement, so the view appears then, without waiting for the
    // state to change.
    syncWhenPlaced(this, [this] { sync(); });
    sync();
    // "the oldest from 3 hours ago" moves on while the card is shown.
    new MinuteRefresh(this, *state_.environment().timers, [this] { sync(); });
}

void SnapshotCard::sync() {
    const bool shown = shows(state_);
    // Settled before the early return, so that when the last snapshot goes the stuck card is taken
    // away too.
    syncStuckCard(shown);
    showIf(this, shown);
    if (!shown) {
        // The question goes with the card: nothing is left to release.
        confirm_.dismiss();
        return;
    }
    const std::optional<LocalSnapshots>& snapshots = state_.snapshots();

    shownPurgeable_ = snapshots->purgeable;
    count_->setText(
        countSentence(snapshots->dates, state_.environment().clock->now().toLocalTime()));
    const std::optional<QString> releasable = releasableLine(shownPurgeable_);
    releasable_->setText(releasable.value_or(QString()));
    // Hidden and not merely emptied, since the layout skips a hidden label together with its
    // spacing, while an empty one would leave a gap.
    releasable_->setVisible(releasable.has_value());
    release_->setEnabled(!state_.busy());
}

void SnapshotCard::syncStuckCard(bool shown) {
    const std::optional<SnapshotDiagnosis> wanted =
        shown ? state_.oldestStuckSnapshot() : std::nullopt;
    // sync() also runs on the minute timer, so an unchanged diagnosis must leave the card alone.
    // With a card up for snapshot A, the same diagnosis returns here, a fresh one of A goes to
    // setDiagnosis(), and one of B, or none, retires the card.
    if (wanted == stuckFor_) return;
    stuckFor_ = wanted;
    if (stuck_ && wanted && stuck_->diagnosis().id() == wanted->id()) {
        stuck_->setDiagnosis(*wanted);
        return;
    }
    // The member is cleared as the old card is handed over, so no path leaves it pointing to a
    // retired card. When the slot was empty, retire() gets nullptr.
    ScreenPage::retire(std::exchange(stuck_, nullptr));
    if (!wanted) return;
    stuck_ = makeStuckCard(*wanted);
    stack_->insertWidget(0, stuck_);
    // At once, not when the layout gets round to it; it shows only with this view.
    stuck_->show();
}

StuckSnapshotCard* SnapshotCard::makeStuckCard(const SnapshotDiagnosis& diagnosis) {
    // Made without a parent; insertWidget() in syncStuckCard() puts it under this view. Calling
    // show() before that would open the card as a window of its own.
    return new StuckSnapshotCard(state_, diagnosis);
}

void SnapshotCard::askToRelease() {
    // Nothing is released by opening the question; the cleanup starts in the closure passed last.
    // While the question is up, sync() keeps updating the amount that the closure will read, and
    // dismisses the question if the snapshots run out.
    confirm_.open(
        this,
        {tr("Release space held by local snapshots?"),
         tr("macOS removes local snapshots, oldest first. Your backups on a Time "
            "Machine drive are not affected, but you won't be able to restore from "
            "these hourly local copies."),
         tr("Release"), false},
        // The amount the card shows when "Release" is pressed, and only while snapshots remain.
        [this] {
            if (shows(state_))
                state_.clean({CleanAction::thinSnapshots(releaseBytes(shownPurgeable_))});
        });
}

std::optional<QString> SnapshotResultBanner::text(const SnapshotTask& task) {
    const auto* done = task.as<SnapshotTask::Done>();
    if (!done) return std::nullopt;
    // Only a real gain is reported as freed space. Going from 50 GB to 62 GB names both figures;
    // 50 to 50, or 50 to 48 because something else wrote to the disk meanwhile, gives the waiting
    // sentence.
    if (done->after > done->before)
        return tr("Snapshot removed. Free space went from %1 to %2.")
            .arg(formatBytes(done->before), formatBytes(done->after));
    return tr("Snapshot removed. macOS hasn't reported the freed space yet; it can take a few "
              "minutes.");
}

SnapshotResultBanner::SnapshotResultBanner(AppState& state, QWidget* parent)
    : Card(14, nullptr, parent), state_(state) {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolImage(QStringLiteral("checkmark.seal.fill"),
                               Style::font(Style::Text::body).pixelSize() + 4, Brand::brand(),
                               body),
                   0, Qt::AlignVCenter);
    text_ = Style::label(QString(), Style::Text::body, body);
    text_->setWordWrap(true);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    done_ = new QPushButton(tr("Done"), body);
    row->addWidget(done_, 0, Qt::AlignVCenter);
    // The click doesn't hide the banner directly; that is left to sync() when the state reports a
    // change of the snapshot task.
    connect(done_, &QPushButton::clicked, this, [this] { state_.dismissSnapshotTask(); });
    setContent(body);

    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::snapshotTask) sync();
    });
    syncWhenPlaced(this, [this] { sync(); });
    sync();
}

void SnapshotResultBanner::sync() {
    // One value decides both text and visibility, so a task that is no longer done can't leave an
    // old result on show.
    const std::optional<QString> shown = text(state_.snapshotTask());
    text_->setText(shown.value_or(QString()));
    showIf(this, shown.has_value());
}
