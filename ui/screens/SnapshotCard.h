#pragma once

#include "app/AppState.h"
#include "ui/components/Alerts.h"
#include "ui/components/Card.h"

#include <QDateTime>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class StuckSnapshotCard;

// The two local-snapshot views that the Overview and Backups & Mail screens place in their
// content. Both follow the state and hide themselves while they have nothing to say, so a
// screen adds them once; give them their parent when making them or add them to a layout.

// Time Machine's local snapshots on the home volume: how many there are, how old the oldest is,
// how much could be released at once, and "Release space…", which after a confirmation thins
// them through the ordinary cleanup. Above that card sits the stuck-snapshot card for the oldest
// stuck snapshot. Nothing shows while the state knows of no snapshot.
class SnapshotCard : public QWidget {
    Q_OBJECT
public:
    explicit SnapshotCard(AppState& state, QWidget* parent = nullptr);

    // Whether the state knows of local snapshots, so the card shows: only where the snapshot
    // tool exists and lists some. What talks of snapshots elsewhere asks the same.
    static bool shows(const AppState& state);

    // "Time Machine keeps <n> snapshot(s) on this disk, the oldest from <relative date>. …";
    // the oldest is the earliest of the dates, in whatever order they come.
    static QString countSentence(const QList<QDateTime>& dates, const QDateTime& now);
    // "About <purgeable> can be released now." above 10^9 bytes; nothing up to that.
    static std::optional<QString> releasableLine(qint64 purgeable);
    // What the thinning asks Time Machine for: the purgeable bytes, at least 10^12.
    static qint64 releaseBytes(qint64 purgeable);

    // The card with the snapshot facts, and its parts; hidden together with this view.
    Card* card() const { return card_; }
    QLabel* countLabel() const { return count_; }
    QLabel* releasableLabel() const { return releasable_; }
    QPushButton* releaseButton() const { return release_; }
    const ConfirmationFlag& confirmation() const { return confirm_; }

    // The slot above the card: the stuck-snapshot card for `stuckDiagnosis()`, or nothing. The
    // slot holds a card exactly while this view shows and the state has a stuck snapshot. One
    // card serves one snapshot: a fresh diagnosis of the same stamp is handed to it, so its flags
    // and an open alert stay; another snapshot gets a new card.
    StuckSnapshotCard* stuckCard() const { return stuck_; }
    const std::optional<SnapshotDiagnosis>& stuckDiagnosis() const { return stuckFor_; }

private:
    void sync();
    void syncStuckCard(bool shown);
    // The stuck-snapshot card for `diagnosis`; this view owns and places what it returns.
    StuckSnapshotCard* makeStuckCard(const SnapshotDiagnosis& diagnosis);
    void askToRelease();

    AppState& state_;
    QVBoxLayout* stack_;
    Card* card_;
    QLabel* count_;
    QLabel* releasable_;
    QPushButton* release_;
    ConfirmationFlag confirm_;
    // The purgeable bytes as the card last showed them; "Release" asks for these.
    qint64 shownPurgeable_ = 0;
    StuckSnapshotCard* stuck_ = nullptr;
    std::optional<SnapshotDiagnosis> stuckFor_;
};

// The result of one local-snapshot removal, once its watch has measured the freed space: the
// free space before and after, or that the system has not reported it yet, and "Done", which
// puts the finished task away. For every other state of the task the banner is hidden.
class SnapshotResultBanner : public Card {
    Q_OBJECT
public:
    explicit SnapshotResultBanner(AppState& state, QWidget* parent = nullptr);

    // The banner's text for this task; nothing for a task that is not done.
    static std::optional<QString> text(const SnapshotTask& task);

    QLabel* textLabel() const { return text_; }
    QPushButton* doneButton() const { return done_; }

private:
    void sync();

    AppState& state_;
    QLabel* text_;
    QPushButton* done_;
};
