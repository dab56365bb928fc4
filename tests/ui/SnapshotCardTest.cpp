/*
 * Tests the card that offers to release the space held by Time Machine local snapshots, and the
 * banner that reports a finished removal, both reading one AppState. A test scripts disk readings
 * and tool answers first, then calls build() for the state and open() for the views, which are
 * constructed on that state. It then changes the state through listings, tasks or mouse clicks,
 * lets queued work finish with drain(), and reads back labels, visibility and what the engine was
 * asked. Releases end either in a stub engine that records the request or in the real
 * CleanupEngine over a scripted command.
 */
#include "ScreenFixture.h"

#include "cleanup/CleanupEngine.h"
#include "core/Format.h"
#include "ui/screens/SnapshotCard.h"
#include "ui/screens/StuckSnapshotCard.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Decimal units, as the card prints them: 12'500'000'000 bytes reads as 12.5 GB.
constexpr qint64 GB = 1'000'000'000;
constexpr qint64 TB = 1'000 * GB;
// Snapshot ages and timer steps are in seconds: 3 * day is 259,200 and reads as "3 days ago".
constexpr double hour = 3600;
constexpr double day = 86400;

// Starts with the full stop that ends the sentence about the oldest snapshot, so an expected count
// text is the part that varies plus this.
const QString tail = QStringLiteral(
    ". While one exists, files you delete keep using space. That's why a cleanup can look like "
    "it freed nothing. macOS normally removes them within about a day, or sooner when space runs "
    "low.");
} // namespace

// Holds the views between the steps of a test. Call build() before open(), since both views are
// given *state; a later open() starts over with new views.
class SnapshotCardTest : public ScreenFixture {
protected:
    // Both views placed in a screen-like host, the banner first as on the screens.
    void open() {
        // The assignment deletes the previous host together with the views it parents, so a loop
        // can call open() once per case.
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        banner = new SnapshotResultBanner(*state);
        card = new SnapshotCard(*state);
        // The layout is installed on the host, so adding a view makes it a child of the host,
        // which deletes it later.
        column->addWidget(banner);
        column->addWidget(card);
        // The stretch takes the spare height and keeps the views at the top.
        column->addStretch(1);
        host->resize(screenPictureSize.width(), 400);
        host->show();
    }

    // Asks whether the view would show along with the host, so the answer doesn't depend on the
    // host really being on screen.
    bool cardShown() const { return card->isVisibleTo(host.get()); }
    bool bannerShown() const { return banner->isVisibleTo(host.get()); }

    // Presses "Release space…"; the alert it opened.
    QMessageBox* askToRelease() {
        QTest::mouseClick(card->releaseButton(), Qt::LeftButton);
        // The tests press the alert's buttons after this returns, so the question must open
        // without blocking in an event loop of its own.
        return shownAlert();
    }

    // The state's cleanups thin through the real engine, over the scripted tools; the thinning
    // command answers with `result` and frees `freed` bytes.
    void thinThroughTheEngine(CommandResult result, qint64 freed) {
        CleanupEngine::Services services;
        services.processes = [this] { return running; };
        // result and freed are copied because the lambda runs after this method has returned. What
        // the test has to see goes through this.
        services.run = [this, result, freed](const QString& exe, const QStringList& args, double,
                                             const std::optional<Environment>&) {
            thinCalls.push_back({exe, args});
            // The space appears while the command runs. With freed at 3 GB, the cleanup item is
            // expected to report 3 GB.
            diskStatus.free += freed;
            return result;
        };
        services.disk = [this] { return diskStatus; };
        // Inside the lambda, engine is the captured CleanupEngine, not the fixture member the
        // lambda is assigned to. The shared pointer keeps it alive as long as the closure or a
        // copy of it exists.
        engine = [engine = std::make_shared<CleanupEngine>(services), home = home.path()](
                     const CleanAction& action) { return engine->run(action, home); };
    }

    // Owns the layout and both views; the two raw pointers below stay valid until the next open().
    std::unique_ptr<QWidget> host;
    SnapshotResultBanner* banner = nullptr;
    SnapshotCard* card = nullptr;
    // Program and arguments, one entry per command the real engine runs. It stays empty unless
    // thinThroughTheEngine() was called.
    std::vector<std::pair<QString, QStringList>> thinCalls;
};

// Each case arranges a new state before the views exist, so this checks what a fresh card reads
// from it. The card needs a dated snapshot, the amount line needs more than 10^9 purgeable bytes,
// and the slot needs a stuck snapshot.
TEST_F(SnapshotCardTest, TheCardFollowsTheSnapshotsTheStateKnows) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool shown;
        QString count;
        std::optional<QString> releasable;
        // The age of the stuck snapshot the slot is for, in days; nothing for none.
        std::optional<int> stuckDays;
    };
    const Case cases[] = {
        {"before the first refresh", [] {}, false, {}, {}, {}},
        {"none listed, much purgeable",
         [&] {
             // Purgeable space is available minus free, here 40 GB. Without a snapshot even that
             // much must not bring up the card.
             diskStatus.available = diskStatus.free + 40 * GB;
             listSnapshots({});
         },
         false,
         {},
         {},
         {}},
        {"a stuck snapshot named without its date",
         [&] {
             // The listing is followed by a refresh whose date query answers with its heading
             // alone. The state still names a stuck snapshot then, but the card and its slot are
             // both expected to stay away.
             listSnapshots({3 * day});
             commands.answers["/usr/bin/tmutil listlocalsnapshotdates"] =
                 CommandResult{0, QStringLiteral("Snapshot dates for all disks:\n"), false};
             state->refreshSnapshots();
             drain();
             // A failure here returns from the lambda only; the loop still goes on to open() and
             // the checks after it.
             ASSERT_TRUE(state->oldestStuckSnapshot());
         },
         false,
         {},
         {},
         {}},
        {"one snapshot, purgeable exactly 10^9",
         [&] {
             // Exactly 10^9 bytes doesn't earn the amount line, while the next case has one byte
             // more and does, which fixes the comparison as strictly greater.
             diskStatus.available = diskStatus.free + GB;
             listSnapshots({hour});
         },
         true,
         "Time Machine keeps 1 snapshot on this disk, the oldest from 1 hour ago" + tail,
         {},
         {}},
        {"three out of order, one byte more purgeable",
         [&] {
             diskStatus.available = diskStatus.free + GB + 1;
             // The oldest stands in the middle, so it has to be found by age and not by position.
             listSnapshots({hour, 3 * day, 2 * hour});
         },
         true, "Time Machine keeps 3 snapshots on this disk, the oldest from 3 days ago" + tail,
         "About 1 GB can be released now.", 3},
        {"two, both stuck: the slot is for the older",
         [&] {
             diskStatus.available = diskStatus.free + 12'500'000'000;
             listSnapshots({2 * day, 5 * day});
         },
         true, "Time Machine keeps 2 snapshots on this disk, the oldest from 5 days ago" + tail,
         "About 12.5 GB can be released now.", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case left, purgeable space and scripted answers, before the new
        // state is built.
        diskStatus.available = diskStatus.free;
        commands.answers.clear();
        build();
        c.arrange();
        open();
        EXPECT_EQ(cardShown(), c.shown);
        if (c.shown) {
            EXPECT_EQ(card->countLabel()->text(), c.count);
            EXPECT_EQ(card->releasableLabel()->isVisibleTo(host.get()), c.releasable.has_value());
            if (c.releasable) EXPECT_EQ(card->releasableLabel()->text(), *c.releasable);
            EXPECT_TRUE(labelTexts(card->card()).contains("Time Machine local snapshots"));
            EXPECT_EQ(card->releaseButton()->text(), "Release space…");
            EXPECT_TRUE(card->releaseButton()->isEnabled());
        }
        const auto& stuck = card->stuckDiagnosis();
        // Once both are known to be set or unset together, the dereferences below can't meet an
        // empty optional.
        ASSERT_EQ(stuck.has_value(), c.stuckDays.has_value());
        // The cast drops the fraction, so an age a little over 3 days still counts as 3.
        if (stuck) EXPECT_EQ(static_cast<int>(stuck->age / day), *c.stuckDays);
        // The slot holds the stuck-snapshot card for that diagnosis, above the card.
        ASSERT_EQ(card->stuckCard() != nullptr, stuck.has_value());
        if (stuck) {
            EXPECT_EQ(card->stuckCard()->diagnosis(), *stuck);
            EXPECT_TRUE(card->stuckCard()->isVisibleTo(host.get()));
            EXPECT_LT(card->stuckCard()->y(), card->card()->y());
        }
    }
}

// The views are opened once, before there is a snapshot, so each step checks that the same card
// follows a change in the state.
TEST_F(SnapshotCardTest, TheCardComesAndGoesWithEachRefreshAndReleaseWaitsWhileBusy) {
    build();
    open();
    EXPECT_FALSE(cardShown());
    listSnapshots({hour, 3 * day});
    EXPECT_TRUE(cardShown());
    ASSERT_TRUE(card->stuckDiagnosis());

    // A cache scan makes the application busy: no release until it ends.
    state->scanCaches();
    // scanCaches() leaves its work queued, so the busy state lasts until drain(). Checked after
    // that, the button would be enabled again.
    EXPECT_FALSE(card->releaseButton()->isEnabled());
    drain();
    EXPECT_TRUE(card->releaseButton()->isEnabled());

    // The stuck one went; then all of them.
    listSnapshots({hour});
    EXPECT_TRUE(cardShown());
    EXPECT_FALSE(card->stuckDiagnosis());
    // An hour-old snapshot keeps the card but isn't stuck. The slot must give up its card, not
    // just hide it, so the pointer is null again.
    EXPECT_EQ(card->stuckCard(), nullptr);
    listSnapshots({});
    EXPECT_FALSE(cardShown());
    EXPECT_FALSE(card->stuckDiagnosis());
}

// The request is the larger of the purgeable space and 1 TB: 5'000'000 bytes asks for 10^12, while
// 2'500 GB asks for 2'500 GB.
TEST_F(SnapshotCardTest, ReleaseAsksFirstAndThinsByTheShownAmountButNeverLessThanATerabyte) {
    struct Case {
        qint64 purgeable;
        qint64 asked;
    };
    for (const Case c : {Case{0, TB}, Case{5'000'000, TB}, Case{2'500 * GB, 2'500 * GB}}) {
        SCOPED_TRACE(c.purgeable);
        // The stub engine holds this by reference, so a pass has to drain its cleanup before the
        // vector goes out of scope.
        std::vector<qint64> thinned;
        engine = [&thinned](const CleanAction& action) {
            // as() gives null for another kind of action, so only thinnings are recorded.
            if (const auto* thin = action.as<CleanAction::ThinSnapshots>())
                thinned.push_back(thin->bytes);
            return CleanupItem{
                QUuid::createUuid(), action.name(), 0, {}, CleanupItem::Outcome::cleaned};
        };
        // 7 TB matches none of the expected requests. Were the amount fixed when the alert opens,
        // thinned would hold 7 TB and the comparison would fail.
        diskStatus.available = diskStatus.free + 7 * TB;
        build();
        listSnapshots({hour});
        open();

        QMessageBox* alert = askToRelease();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(card->confirmation().isSet());
        EXPECT_EQ(alert->text(), "Release space held by local snapshots?");
        EXPECT_EQ(alert->informativeText(),
                  "macOS removes local snapshots, oldest first. Your backups on a Time Machine "
                  "drive are not affected, but you won't be able to restore from these hourly "
                  "local copies.");
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
        // Nothing is deleted for good: "Release" has no destructive role.
        EXPECT_EQ(alertButton(alert, QMessageBox::AcceptRole)->text(), "Release");
        EXPECT_FALSE(alertButton(alert, QMessageBox::DestructiveRole));

        // Escape and Cancel do nothing.
        pressEscape(alert);
        EXPECT_FALSE(card->confirmation().isSet());
        alert = askToRelease();
        ASSERT_TRUE(alert);
        press(alert, QMessageBox::RejectRole);
        EXPECT_FALSE(card->confirmation().isSet());
        // Drained before the check, so that a cleanup queued by either dismissal would have
        // reached the engine by now.
        drain();
        EXPECT_TRUE(engineRan.empty());

        // A refresh while the alert is up changes what the card shows, and so what is asked.
        alert = askToRelease();
        ASSERT_TRUE(alert);
        diskStatus.available = diskStatus.free + c.purgeable;
        state->refreshSnapshots();
        drain();
        press(alert, "Release");
        EXPECT_FALSE(card->confirmation().isSet());
        drain();
        // Comparing the whole vector also proves that there was just one thinning, although the
        // question was asked three times.
        EXPECT_EQ(thinned, std::vector<qint64>{c.asked});
        EXPECT_EQ(engineRan.size(), 1u);
        // engineRan lives as long as the fixture, unlike thinned, which is new in each pass.
        engineRan.clear();
        EXPECT_TRUE(state->showReport());
    }
}

TEST_F(SnapshotCardTest, TheReleaseAlertGoesWithTheLastSnapshotAndThinsNothingAfterIt) {
    build();
    listSnapshots({hour, 3 * day});
    open();
    QMessageBox* alert = askToRelease();
    ASSERT_TRUE(alert);
    // Looked up while the alert is open, because the button is clicked again after shownAlert()
    // has stopped finding the alert.
    QAbstractButton* release = alertButton(alert, "Release");
    ASSERT_TRUE(release);

    // A refresh finds none: the card goes, and its question with it.
    listSnapshots({});
    EXPECT_FALSE(cardShown());
    EXPECT_FALSE(card->confirmation().isSet());
    EXPECT_FALSE(shownAlert());
    // A click that still reaches the closed alert reads the state afresh and starts nothing.
    release->click();
    // Gives whatever the click may have queued a chance to run before checking that nothing did.
    settle();
    drain();
    EXPECT_TRUE(engineRan.empty());
    EXPECT_FALSE(state->showReport());
    // Even a refused thinning leaves a record, so an empty history shows that no cleanup was
    // started at all.
    EXPECT_TRUE(state->history().records().isEmpty());

    // Snapshots again: a new card asks anew and thins.
    listSnapshots({hour});
    ASSERT_TRUE(cardShown());
    press(askToRelease(), "Release");
    drain();
    EXPECT_EQ(engineRan.size(), 1u);
}

TEST_F(SnapshotCardTest, TheOldestSnapshotsAgeMovesOnWhileTheCardIsShown) {
    build();
    listSnapshots({3 * 60});
    open();
    EXPECT_TRUE(card->countLabel()->text().contains("the oldest from 3 minutes ago"))
        << card->countLabel()->text().toStdString();
    // No refresh happens here: the passing of time alone must redraw the date. 3 minutes plus 2
    // hours is 2 hours 3 minutes, shown as 2 hours.
    timers.advance(2 * hour);
    EXPECT_TRUE(card->countLabel()->text().contains("the oldest from 2 hours ago"))
        << card->countLabel()->text().toStdString();
}

// A tool that fails or times out still ends in a record and a report, as a skipped item with zero
// bytes and a note saying why.
TEST_F(SnapshotCardTest, AThinningEndsInTheCleanupReportWhateverTheToolDid) {
    struct Case {
        const char* what;
        CommandResult result;
        // What the scripted command adds to the disk; bytes below is what the item must report.
        qint64 freed;
        CleanupItem::Outcome outcome;
        qint64 bytes;
        // The tool's own message without its line end, or a fixed sentence after a timeout, where
        // there is no output to quote.
        QStringList notes;
    };
    const Case cases[] = {
        {"thinned",
         {0, "Thinned local snapshots:\n2026-10-09-101500\n", false},
         3 * GB,
         CleanupItem::Outcome::cleaned,
         3 * GB,
         {}},
        {"refused",
         {1, "Error: thinning failed\n", false},
         0,
         CleanupItem::Outcome::skipped,
         0,
         {"Error: thinning failed"}},
        {"timed out",
         {-1, "", true},
         0,
         CleanupItem::Outcome::skipped,
         0,
         {"Timed out before finishing."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by the passes, so old calls would upset the count of one below.
        thinCalls.clear();
        thinThroughTheEngine(c.result, c.freed);
        build();
        listSnapshots({hour});
        open();
        QMessageBox* alert = askToRelease();
        ASSERT_TRUE(alert);
        press(alert, "Release");
        drain();

        ASSERT_EQ(thinCalls.size(), 1u);
        // The expected amount is the 1 TB floor, written out in bytes.
        EXPECT_EQ(thinCalls[0].first, "/usr/bin/tmutil");
        EXPECT_EQ(thinCalls[0].second,
                  (QStringList{"thinlocalsnapshots", "/", "1000000000000", "4"}));
        ASSERT_TRUE(state->lastRecord());
        ASSERT_EQ(state->lastRecord()->items.size(), 1);
        const CleanupItem& item = state->lastRecord()->items.first();
        EXPECT_EQ(item.name, "Time Machine local snapshots");
        EXPECT_EQ(item.outcome, c.outcome);
        EXPECT_EQ(item.bytes, c.bytes);
        EXPECT_EQ(item.notes, c.notes);
        EXPECT_TRUE(state->showReport());
        // The record the report shows and the one at the head of the history must be the same, not
        // two copies with ids of their own.
        EXPECT_EQ(state->history().records().first().id, state->lastRecord()->id);
    }
}

TEST_F(SnapshotCardTest, TheBannerShowsOnlyADoneRemovalWithWhatItFreed) {
    struct Case {
        const char* what;
        SnapshotTask task;
        // Nothing means the banner is hidden. A done task names both amounts only if free space
        // rose: 10 to 13 GB does, while 10 to 10 and 10 to 9 share the text that asks for
        // patience.
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"idle", SnapshotTask::Idle{}, {}},
        {"deleting", SnapshotTask::Deleting{"2026-10-09-101500"}, {}},
        {"measuring", SnapshotTask::Measuring{"2026-10-09-101500", 10 * GB, 12 * GB}, {}},
        {"failed", SnapshotTask::Failed{"2026-10-09-101500", true, "No."}, {}},
        {"backing up", SnapshotTask::BackingUp{}, {}},
        {"done, 3 GB came back", SnapshotTask::Done{"2026-10-09-101500", 10 * GB, 13 * GB},
         "Snapshot removed. Free space went from 10 GB to 13 GB."},
        {"done, nothing came back yet", SnapshotTask::Done{"2026-10-09-101500", 10 * GB, 10 * GB},
         "Snapshot removed. macOS hasn't reported the freed space yet; it can take a few "
         "minutes."},
        {"done, less free than before", SnapshotTask::Done{"2026-10-09-101500", 10 * GB, 9 * GB},
         "Snapshot removed. macOS hasn't reported the freed space yet; it can take a few "
         "minutes."},
    };
    build();
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state->setSnapshotTask(c.task);
        EXPECT_EQ(bannerShown(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(banner->textLabel()->text(), *c.text);
            EXPECT_EQ(banner->doneButton()->text(), "Done");
        }
    }
}

TEST_F(SnapshotCardTest, ARemovalShowsItsResultOnceMeasuredAndDoneStopsThePollBeforeGoingIdle) {
    // 10 GB becomes the "from" figure in the banner, and equal readings leave nothing purgeable.
    diskStatus.free = diskStatus.available = 10 * GB;
    build();
    listSnapshots({3 * day});
    // A copy, because the second removal below needs the diagnosis after the state has moved on.
    const std::optional<SnapshotDiagnosis> stuck = state->oldestStuckSnapshot();
    ASSERT_TRUE(stuck);
    open();
    commands.answers["/usr/bin/tmutil deletelocalsnapshots"] = CommandResult{0, "", false};
    state->deleteSnapshot(*stuck);
    drain();
    // The command has succeeded, but the space it gave back is still being watched, so there is no
    // result to show yet.
    ASSERT_TRUE(state->snapshotTask().is<SnapshotTask::Measuring>());
    EXPECT_FALSE(bannerShown());

    // The space comes back and settles: the watch ends in done and the banner says so.
    freeReadings = {12 * GB, 12 * GB, 12 * GB};
    // Three ticks of ten seconds for the three scripted readings, each drained before the next
    // tick.
    for (int tick = 0; tick < 3; ++tick) {
        timers.advance(10);
        drain();
    }
    ASSERT_TRUE(state->snapshotTask().is<SnapshotTask::Done>());
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(banner->textLabel()->text(),
              "Snapshot removed. Free space went from 10 GB to 12 GB.");

    // A poll still running when the user presses Done (another removal's watch) is stopped
    // before the task goes idle.
    state->setSnapshotTask(SnapshotTask::Idle{});
    // This removal brings up a real poll. Setting the task to done by hand afterwards shows the
    // banner without the watch having reached its own end.
    state->deleteSnapshot(*stuck);
    drain();
    ASSERT_TRUE(state->snapshotPoll() && state->snapshotPoll()->isActive());
    state->setSnapshotTask(SnapshotTask::Done{stuck->snapshot.stamp, 10 * GB, 12 * GB});
    ASSERT_TRUE(bannerShown());
    // The order can't be seen once both steps are over, so the poll is sampled at the moment the
    // task turns idle. A single false means it had stopped by then and the task went idle once.
    std::vector<bool> pollActiveWhenIdle;
    QObject::connect(state.get(), &AppState::changed, host.get(), [&](AppState::Field field) {
        if (field == AppState::Field::snapshotTask && state->snapshotTask().isIdle())
            pollActiveWhenIdle.push_back(state->snapshotPoll() &&
                                         state->snapshotPoll()->isActive());
    });
    QTest::mouseClick(banner->doneButton(), Qt::LeftButton);
    EXPECT_EQ(pollActiveWhenIdle, std::vector<bool>{false});
    // Only the card's minute for its relative date runs on, while the card shows.
    EXPECT_EQ(timers.activeCount(), cardShown() ? 1 : 0);
    EXPECT_FALSE(bannerShown());
    // Its late readings change nothing.
    timers.advance(30);
    drain();
    EXPECT_TRUE(state->snapshotTask().isIdle());

    // Done without a poll only puts the task away.
    state->setSnapshotTask(SnapshotTask::Done{stuck->snapshot.stamp, 10 * GB, 10 * GB});
    QTest::mouseClick(banner->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(state->snapshotTask().isIdle());
    EXPECT_FALSE(bannerShown());
}

// A widget without a parent is a window of its own, so a view that shows itself on a state change
// before it is placed would pop up on the desktop.
TEST_F(SnapshotCardTest, AViewMadeWithoutAParentNeverComesUpAsAWindow) {
    build();
    // Made with nothing to show, then given something before they are placed.
    SnapshotCard lone(*state);
    SnapshotResultBanner loneBanner(*state);
    listSnapshots({hour});
    state->setSnapshotTask(SnapshotTask::Done{"2026-10-09-101500", GB, 2 * GB});
    EXPECT_FALSE(lone.isVisible());
    EXPECT_FALSE(loneBanner.isVisible());
    // Placed on a screen, they show.
    open();
    auto* column = static_cast<QVBoxLayout*>(host->layout());
    column->addWidget(&lone);
    column->addWidget(&loneBanner);
    EXPECT_TRUE(lone.isVisible());
    EXPECT_TRUE(loneBanner.isVisible());
    // Changing the parent hides a widget. With snapshots still listed, the card must not show
    // itself again as a window.
    lone.setParent(nullptr);
    loneBanner.setParent(nullptr);
    EXPECT_FALSE(lone.isVisible());
}
