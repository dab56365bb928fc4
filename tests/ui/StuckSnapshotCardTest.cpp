/*
 * Shows StuckSnapshotCard widgets against scripted tmutil answers, a clock and timers moved by
 * hand, and compares the visible texts and the resulting task with what is expected. The table
 * tests give openCard a made-up diagnosis and set the task on the state directly, so wording and
 * visibility are checked without a listing. The flow tests script the tools through listSnapshot
 * and scriptBackupDisk, let the state refresh, then click through the card that openHost puts on a
 * page. Script first, refresh second, drain() third: the state sees a changed answer when it next
 * asks the tools. Tests call build() before they touch the state.
 */
#include "ScreenFixture.h"

#include "Printers.h"
#include "core/Format.h"
#include "ui/components/Disclosure.h"
#include "ui/components/Labels.h"
#include "ui/components/ScreenPage.h"
#include "ui/screens/SnapshotCard.h"
#include "ui/screens/StuckSnapshotCard.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <ostream>

namespace {
// Decimal gigabytes, matching the card's wording: 10 * GB is expected to read "10 GB".
constexpr qint64 GB = 1'000'000'000;
// Ages are in seconds. The flow tests rely on 3 * day being old enough to count as stuck and on
// one hour being too young to get a card.
constexpr double hour = 3600;
constexpr double day = 86400;
// Local time in the form yyyy-MM-dd-HHmmss, here 9 October 2026 at 10:15:00. The expected texts
// that say "Oct 9" depend on it.
const QString stamp = QStringLiteral("2026-10-09-101500");
// Spelled out rather than built from `stamp`, so the two have to be changed together.
const QString removal = QStringLiteral("sudo tmutil deletelocalsnapshots 2026-10-09-101500");
// The same listing serves a connected and an absent disk, Mount Point line included. What makes
// the disk connected is connectedMountPoints, see scriptBackupDisk.
const QString diskListing =
    QStringLiteral("Name          : Backup Disk\nKind          : Local\n"
                   "Mount Point   : /Volumes/Backup Disk\nID            : 2B8C5E2A\n");

using Fix = SnapshotFix;

// The order of `fixes` matters: the first one picks the card's action, and an unmount in second
// place adds the closing sentence. For `isReference`, nullopt means unknown, which the card words
// differently from false.
SnapshotDiagnosis diagnosisOf(QList<SnapshotFix> fixes, double age = 3 * day,
                              std::optional<bool> isReference = std::nullopt,
                              std::optional<SnapshotMount> mount = std::nullopt) {
    // Read in the system's zone, so the date stays Oct 9 on any machine. The result is
    // dereferenced unchecked, so `stamp` must remain a stamp that parses.
    const QDateTime date = *StuckSnapshots::date(stamp, QTimeZone::systemTimeZone());
    return {{stamp, date}, age, isReference, std::move(mount), std::move(fixes)};
}

// What the actions area shows, read from its widgets.
struct ActionsShown {
    // Each default means "not shown". So {} stands for an empty area, and a case names just the
    // parts it expects to see.
    bool visible = false;
    QString button;                 // "Back up now to …" or "Remove snapshot…"
    QString line;                   // the plug-in hint or the failure's message
    QString why;                    // above the Terminal command
    std::optional<QString> command; // the Terminal command shown
    bool refused = false;           // a Terminal choice whose command could not be shown
    QString copy;                   // the copy button's title
    bool checkAgain = false;
    bool dismiss = false;
    // Compares all fields, so a widget that shows up unexpectedly fails a case just as a missing
    // one does.
    bool operator==(const ActionsShown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of ActionsShown. "(none)" tells a missing command from an empty one.
void PrintTo(const ActionsShown& s, std::ostream* os) {
    *os << "{visible " << s.visible << ", button \"" << s.button.toStdString() << "\", line \""
        << s.line.toStdString() << "\", why \"" << s.why.toStdString() << "\", command \""
        << s.command.value_or("(none)").toStdString() << "\", refused " << s.refused << ", copy \""
        << s.copy.toStdString() << "\", check " << s.checkAgain << ", dismiss " << s.dismiss << "}";
}

// isVisibleTo asks whether the widget would be seen if `within` were, so a hidden parent between
// the two counts but a hidden `within` does not. That is why shown() first tests the area against
// the card and then the parts against the area. A null widget counts as not shown.
bool shows(const QWidget* widget, const QWidget* within) {
    return widget && widget->isVisibleTo(within);
}

ActionsShown shown(const StuckSnapshotCard& card) {
    ActionsShown s;
    const SnapshotActions* a = card.actions();
    s.visible = shows(a, &card);
    // A hidden area gives the defaults at once, so texts left over in its widgets cannot reach the
    // comparison. A null area ends here too, before `a` is dereferenced.
    if (!s.visible) return s;
    if (shows(a->actionButton(), a)) s.button = a->actionButton()->text();
    if (shows(a->line(), a)) s.line = a->line()->text();
    if (shows(a->whyLabel(), a)) s.why = a->whyLabel()->text();
    // Without a box, the result is the same as for a box with both parts hidden: no command and
    // not refused.
    if (const CommandBox* box = a->commandBox()) {
        if (shows(box->commandView(), a)) s.command = box->commandView()->toPlainText();
        s.refused = shows(box->refusalLabel(), a);
    }
    if (shows(a->copyButton(), a)) s.copy = a->copyButton()->text();
    s.checkAgain = shows(a->checkAgainButton(), a);
    s.dismiss = shows(a->dismissButton(), a);
    return s;
}

const QString unmountWhy =
    QStringLiteral("Restart your Mac. That's the easiest way, and the snapshot can be removed "
                   "afterwards. Or close it now in Terminal; it asks for your password.");
// Goes with a failed task whose password flag is set. A first fix of deleteInTerminal shows the
// same command without this text.
const QString adminWhy =
    QStringLiteral("Removing it needs an administrator password, and Veltry never asks for one. "
                   "You can run the command yourself in Terminal.");
} // namespace

// Adds two ways to show the card to ScreenFixture: alone with a given diagnosis, or inside
// SnapshotCard, which makes and drops it as the state's snapshots change. The first suits wording,
// the second anything that depends on the card's lifetime.
class StuckSnapshotCardTest : public ScreenFixture {
protected:
    // A card of its own for `diagnosis`, shown as on a screen.
    StuckSnapshotCard& openCard(const SnapshotDiagnosis& diagnosis) {
        // Replacing the host deletes the previous card with it, so a reference from an earlier
        // call is dead after the next openCard() or openHost().
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        // Created without a parent; adding it to the layout makes `host` its parent and owner.
        auto* card = new StuckSnapshotCard(*state, diagnosis);
        column->addWidget(card);
        // The stretch takes the spare height, so the card is not pulled out to the full 600.
        column->addStretch(1);
        host->resize(screenPictureSize.width(), 600);
        host->show();
        return *card;
    }

    // The local-snapshot card that hosts the stuck one, shown as on a screen.
    void openHost() {
        page = std::make_unique<ScreenPage>();
        // Drops a card left by openCard, so that no second card answers to the same state.
        host = nullptr;
        snapshotCard = new SnapshotCard(*state);
        page->addPart(snapshotCard);
        page->resize(screenPictureSize);
        page->show();
    }
    // Needs openHost() first. Null when no snapshot is stuck, and a different card once another
    // snapshot is the oldest stuck one, so ask again after a refresh instead of keeping the
    // pointer, unless the test is about that pointer.
    StuckSnapshotCard* hosted() const { return snapshotCard->stuckCard(); }

    // Both listings name one snapshot taken `age` seconds ago, mounted at `mountPoint` when one
    // is given; with `reference`, the backup disk (not connected) keeps it as its reference. The
    // state reads it with its own refresh. Returns the stamp.
    QString listSnapshot(double age, std::optional<QString> mountPoint = std::nullopt,
                         bool reference = false) {
        // Counted back from the test clock, so the age is exact when the state reads it. Fractions
        // of a second are cut off. The same `age` after the clock has moved gives another stamp,
        // hence another snapshot.
        const QDateTime date = clock.now().addSecs(-static_cast<qint64>(age));
        QString listed;
        if (reference) {
            listed = scriptLocalSnapshot(date, true);
        } else {
            // The tool's stamps are in local time, so the date is converted before it is
            // formatted. The bare stamp is also what the removal command takes, while the listing
            // wraps it in com.apple.TimeMachine.….local.
            listed = date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
            commands.answers["/usr/bin/tmutil listlocalsnapshots"] = CommandResult{
                0,
                QStringLiteral("Snapshots for disk /:\ncom.apple.TimeMachine.%1.local\n")
                    .arg(listed),
                false};
        }
        // Must carry the same stamp as the other listing, or the two would name different
        // snapshots.
        commands.answers["/usr/bin/tmutil listlocalsnapshotdates"] = CommandResult{
            0, QStringLiteral("Snapshot dates for all disks:\n%1\n").arg(listed), false};
        // The call replaces what was scripted before: a mount from an earlier call goes, and so
        // does the earlier snapshot. Tests use listSnapshot(hour) in this way to make a stuck one
        // disappear.
        mounted.clear();
        if (mountPoint)
            mounted.append(
                {QStringLiteral("com.apple.TimeMachine.%1.local@/dev/disk3s5").arg(listed),
                 *mountPoint});
        // The refresh asks the tools and drain() carries the answers through, so callers can look
        // at the state and the hosted card right after this returns.
        state->refreshSnapshots();
        drain();
        return listed;
    }

    // How many snapshot refreshes reached the tools.
    qsizetype refreshes() const { return serviceLog.count("snapshots"); }

    // The Time Machine facts the state reads next: the backup disk (connected or not), and
    // whether a backup is running.
    void scriptBackupDisk(bool connected, bool running = false) {
        // Changes the scripts but does not refresh. The state keeps its old facts until the test
        // refreshes or a timer tick makes it look.
        commands.answers["/usr/bin/tmutil destinationinfo"] = CommandResult{0, diskListing, false};
        // This path has to equal the Mount Point in `diskListing`, or the disk would not be
        // recognised as connected.
        connectedMountPoints = connected ? QStringList{"/Volumes/Backup Disk"} : QStringList{};
        // A status without a Running entry stands for no backup under way.
        commands.answers["/usr/bin/tmutil status"] = CommandResult{
            0, running ? QStringLiteral("{\n    Running = 1;\n}\n") : QStringLiteral("{\n}\n"),
            false};
    }

    std::unique_ptr<QWidget> host;
    std::unique_ptr<ScreenPage> page;
    // Null until openHost() has run.
    SnapshotCard* snapshotCard = nullptr;
};

// The task has precedence: a failure shows its own message whatever the fixes are, and work under
// way or done empties the area. With an idle task the first fix decides, and an empty list is
// treated as a plain removal.
TEST_F(StuckSnapshotCardTest, TheActionsFollowTheTaskFirstAndThenTheFirstFix) {
    struct Case {
        // Passed to SCOPED_TRACE, so a failure names its row of the table.
        const char* what;
        QList<SnapshotFix> fixes;
        SnapshotTask task;
        ActionsShown expected;
    };
    const SnapshotTask idle = SnapshotTask::Idle{};
    const Case cases[] = {
        {"back up now",
         {Fix::backUpNow("Backup Disk"), Fix::deleteSnapshot()},
         idle,
         {.visible = true, .button = "Back up now to \u2068Backup Disk\u2069"}},
        {"plug in: a hint, no button",
         {Fix::plugInDisk("Backup Disk"), Fix::deleteSnapshot()},
         idle,
         {.visible = true,
          .line = "Plug in \u2068Backup Disk\u2069. This page updates when it connects."}},
        {"mounted",
         {Fix::unmount("/Volumes/Snap"), Fix::deleteSnapshot()},
         idle,
         {.visible = true,
          .why = unmountWhy,
          .command = "sudo diskutil unmount force '/Volumes/Snap'\n" + removal,
          .copy = "Copy Terminal command",
          .checkAgain = true}},
        {"wait for the backup: nothing", {Fix::waitForBackup(), Fix::deleteSnapshot()}, idle, {}},
        {"remove", {Fix::deleteSnapshot()}, idle, {.visible = true, .button = "Remove snapshot…"}},
        {"no fixes at all", {}, idle, {.visible = true, .button = "Remove snapshot…"}},
        {"remove in Terminal: no why text",
         {Fix::deleteInTerminal()},
         idle,
         {.visible = true,
          .command = removal,
          .copy = "Copy Terminal command",
          .checkAgain = true}},
        {"failed for want of a password",
         {Fix::deleteSnapshot()},
         SnapshotTask::Failed{stamp, true,
                              "macOS wouldn't remove it without an administrator password."},
         {.visible = true,
          .line = "macOS wouldn't remove it without an administrator password.",
          .why = adminWhy,
          .command = removal,
          .copy = "Copy Terminal command",
          .checkAgain = true,
          .dismiss = true}},
        {"failed with a password needed and an empty message",
         {Fix::deleteSnapshot()},
         SnapshotTask::Failed{stamp, true, ""},
         {.visible = true,
          .line = "That didn't work.",
          .why = adminWhy,
          .command = removal,
          .copy = "Copy Terminal command",
          .checkAgain = true,
          .dismiss = true}},
        {"failed otherwise",
         {Fix::unmount("/Volumes/Snap"), Fix::deleteSnapshot()},
         SnapshotTask::Failed{stamp, false, "tmutil timed out."},
         {.visible = true, .line = "tmutil timed out.", .dismiss = true}},
        {"a failed backup: empty message, no stamp",
         {Fix::backUpNow("Backup Disk")},
         SnapshotTask::Failed{std::nullopt, false, ""},
         {.visible = true, .line = "That didn't work.", .dismiss = true}},
        // The command is for the card's own snapshot, whatever the task carries.
        {"failed for another stamp",
         {Fix::deleteSnapshot()},
         SnapshotTask::Failed{"2026-01-01-000000", true, "No."},
         {.visible = true,
          .line = "No.",
          .why = adminWhy,
          .command = removal,
          .copy = "Copy Terminal command",
          .checkAgain = true,
          .dismiss = true}},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the card exists, so this loop checks what a new card reads from the state.
        // The second loop sets tasks on an open card and so checks that it follows changes.
        state->setSnapshotTask(c.task);
        StuckSnapshotCard& card = openCard(diagnosisOf(c.fixes));
        EXPECT_EQ(shown(card), c.expected);
    }

    // A removal or backup under way, or done, leaves the area empty whatever the first fix.
    const SnapshotTask busy[] = {
        SnapshotTask::Deleting{stamp}, SnapshotTask::Measuring{stamp, 10 * GB, 11 * GB},
        SnapshotTask::Done{stamp, 10 * GB, 12 * GB}, SnapshotTask::BackingUp{}};
    // Uses just the fixes of each row, not its task. One card goes through all four tasks in turn,
    // so nothing from one may linger into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StuckSnapshotCard& card = openCard(diagnosisOf(c.fixes));
        for (const SnapshotTask& task : busy) {
            state->setSnapshotTask(task);
            EXPECT_EQ(shown(card), ActionsShown{});
        }
        // And the action comes back when the task is put away.
        state->setSnapshotTask(idle);
        // The empty check comes first because fixes[0] needs an element. For {waitForBackup,
        // deleteSnapshot} the expected value is false; for {} it is true, since removal is
        // offered.
        EXPECT_EQ(shown(card).visible, c.fixes.isEmpty() || c.fixes[0] != Fix::waitForBackup());
    }
}

// The first fix picks the sentence while the state supplies the disk's name. The disk is scripted
// as not connected even in the "back up now" rows, which shows that the sentence does not follow
// the state's own view of the connection.
TEST_F(StuckSnapshotCardTest, TheExplanationNamesTheRemedyAndTheCardsOwnDisk) {
    struct Case {
        const char* what;
        QList<SnapshotFix> fixes;
        // When false, no destination can be read, and the expected text says "your backup disk"
        // with no isolates around it.
        bool diskKnown;
        QString reason;
        // True when an unmount comes second. {backUpNow, unmount, deleteSnapshot} gets the extra
        // sentence; {unmount, deleteSnapshot} and {plugInDisk, deleteSnapshot, unmount} do not.
        bool closing;
    };
    const Case cases[] = {
        // The reason names the disk the state knows now, not the one the fix carries.
        {"back up now",
         {Fix::backUpNow("Old Disk"), Fix::deleteSnapshot()},
         true,
         "Time Machine is keeping it until the next backup to \u2068Backup Disk\u2069 finishes. No "
         "backup "
         "has finished since Oct 9.",
         false},
        {"back up now, then close it",
         {Fix::backUpNow("Backup Disk"), Fix::unmount("/Volumes/Snap"), Fix::deleteSnapshot()},
         true,
         "Time Machine is keeping it until the next backup to \u2068Backup Disk\u2069 finishes. No "
         "backup "
         "has finished since Oct 9.",
         true},
        {"plug in, no disk set up",
         {Fix::plugInDisk("your backup disk"), Fix::deleteSnapshot()},
         false,
         "Time Machine is keeping it until it can back up to your backup disk, which isn't "
         "connected. Plug it in, and Veltry will offer to back up.",
         false},
        {"plug in, the second fix is no unmount",
         {Fix::plugInDisk("Backup Disk"), Fix::deleteSnapshot(), Fix::unmount("/Volumes/Snap")},
         true,
         "Time Machine is keeping it until it can back up to \u2068Backup Disk\u2069, which isn't "
         "connected. Plug it in, and Veltry will offer to back up.",
         false},
        {"mounted: two fixes only",
         {Fix::unmount("/Volumes/Snap"), Fix::deleteSnapshot()},
         true,
         "It's still open, most likely from browsing old backups in Time Machine, so macOS "
         "won't let it go. The app can't close it without an administrator password.",
         false},
        {"a backup runs",
         {Fix::waitForBackup(), Fix::deleteSnapshot()},
         true,
         "Time Machine is backing up now. When it finishes, this snapshot can be removed.",
         false},
        {"remove",
         {Fix::deleteSnapshot()},
         true,
         "Nothing is holding it any more, so it can be removed now.",
         false},
        {"no fixes", {}, false, "Nothing is holding it any more, so it can be removed now.", false},
        {"remove in Terminal",
         {Fix::deleteInTerminal()},
         true,
         "macOS wouldn't remove it without an administrator password.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        if (c.diskKnown)
            scriptBackupDisk(false);
        else
            commands.answers.erase("/usr/bin/tmutil destinationinfo");
        // The disk's answer has to be scripted or erased before this point, and the reading has to
        // be in before the card is opened.
        state->refreshSnapshots();
        drain();
        StuckSnapshotCard& card = openCard(diagnosisOf(c.fixes));
        EXPECT_EQ(card.headlineLabel()->text(),
                  "A Time Machine snapshot from Oct 9 is holding space your cleanups freed");
        EXPECT_EQ(card.reasonLabel()->text(), c.reason);
        EXPECT_EQ(shows(card.closingLabel(), &card), c.closing);
        if (c.closing)
            EXPECT_EQ(card.closingLabel()->text(),
                      "After that, it also needs closing. Restarting your Mac does that.");
    }
}

// The state holds one task at a time, so the row shows for a removal of another snapshot too.
// Idle, done and failed have no row. A backup has two texts, chosen by whether the last status
// reading said it was running.
TEST_F(StuckSnapshotCardTest, TheProgressRowFollowsAnyTaskUnderWay) {
    struct Case {
        const char* what;
        SnapshotTask task;
        bool running;
        // Without a value the row must be hidden, and its label is not looked at.
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"idle", SnapshotTask::Idle{}, false, {}},
        {"removing another snapshot", SnapshotTask::Deleting{"2026-01-01-000000"}, false,
         "Removing the snapshot…"},
        {"measuring", SnapshotTask::Measuring{stamp, 10 * GB, 12 * GB}, false,
         "Removed. Waiting for macOS to report the freed space: 10 GB free before, 12 GB now."},
        {"done", SnapshotTask::Done{stamp, 10 * GB, 12 * GB}, false, {}},
        {"failed", SnapshotTask::Failed{stamp, true, "No."}, false, {}},
        {"backup starting", SnapshotTask::BackingUp{}, false, "Starting the backup…"},
        {"backup running", SnapshotTask::BackingUp{}, true,
         "Backing up to \u2068Backup Disk\u2069…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        scriptBackupDisk(true, c.running);
        state->refreshSnapshots();
        drain();
        StuckSnapshotCard& card = openCard(diagnosisOf({Fix::deleteSnapshot()}));
        // Set after the card is open, so the row has to appear through the change and not through
        // the card's construction.
        state->setSnapshotTask(c.task);
        EXPECT_EQ(shows(card.progressRow(), &card), c.text.has_value());
        if (c.text) EXPECT_EQ(card.progressLabel()->text(), *c.text);
    }
}

// Checks the rows from the static details() first, with facts no listing has to produce, then the
// same group on a real card.
TEST_F(StuckSnapshotCardTest, TheTechnicalDetailsAreCollapsedAndTellTheFacts) {
    // Also the order of the rows. Other checks index detailValues() by it: 1 is the age and 3 is
    // the mount.
    const QStringList labels{"Snapshot", "Age",         "Backup reference",
                             "Mounted",  "Backup disk", "Last backup"};
    const SnapshotMount mount{stamp, "/dev/disk3s5", "/Volumes/Snap"};
    // A fixed moment in UTC. The expected text goes through formatDateTime, so the table does not
    // depend on the machine's time zone.
    const QDateTime lastBackup = QDateTime::fromSecsSinceEpoch(1'799'000'000, Qt::UTC);
    // No mount point means not connected. A connected disk is preferred over an earlier one that
    // is away, so {away, here} gives "Other Disk, connected".
    const BackupDestination away{"Backup Disk", "2B8C5E2A", std::nullopt};
    const BackupDestination here{"Other Disk", std::nullopt, "/Volumes/Other Disk"};
    struct Case {
        const char* what;
        SnapshotDiagnosis diagnosis;
        TimeMachineState timeMachine;
        QStringList values;
    };
    const QString name = "com.apple.TimeMachine.2026-10-09-101500.local";
    // Ages are cut to whole days of 86,400 seconds: 90,000 gives 1, 172,799 still gives 1 and
    // 172,800 gives 2.
    const Case cases[] = {
        {"nothing known",
         diagnosisOf({}, 90'000),
         {},
         {name, "1 days", "Unknown. Time Machine's settings couldn't be read.", "No", "None set up",
          "Unknown"}},
        {"a reference, mounted, disk away",
         diagnosisOf({}, 172'799, true, mount),
         {{away}, {}, lastBackup, false},
         {name, "1 days", "Yes. Time Machine keeps it until the next backup finishes.",
          "/Volumes/Snap", "Backup Disk, not connected", formatDateTime(lastBackup)}},
        {"no reference, the connected disk first",
         diagnosisOf({}, 172'800, false),
         {{away, here}, {}, std::nullopt, false},
         {name, "2 days", "No", "No", "Other Disk, connected", "Unknown"}},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = StuckSnapshotCard::details(c.diagnosis, c.timeMachine);
        QStringList names, values;
        for (const auto& [label, value] : rows) {
            names.append(label);
            values.append(value);
        }
        EXPECT_EQ(names, labels);
        EXPECT_EQ(values, c.values);
    }

    // On the card: collapsed at first, the values as selectable text, opened by its header.
    StuckSnapshotCard& card = openCard(diagnosisOf({}, 90'000));
    Disclosure* group = card.detailsGroup();
    EXPECT_EQ(group->header()->text(), "Technical details");
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(shows(group->content(), &card));
    QTest::mouseClick(group->header(), Qt::LeftButton);
    EXPECT_TRUE(shows(group->content(), &card));
    // Labels and values alternate in the group, so the first two texts are the first row.
    EXPECT_EQ(labelTexts(group->content()).mid(0, 2), (QStringList{"Snapshot", name}));
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(card.detailValues().size(), labels.size());
    EXPECT_TRUE(card.detailValues()[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(card.detailValues()[1]->text(), "1 days");
    // A later diagnosis of the same snapshot moves the age on; the group stays open.
    card.setDiagnosis(diagnosisOf({}, 172'800));
    EXPECT_EQ(card.detailValues()[1]->text(), "2 days");
    EXPECT_TRUE(group->isExpanded());
}

// Follows one removal from the alert through deleting and measuring to done. The checks made
// before drain() see what the click does at once; those after it see what the command's answer
// brings.
TEST_F(StuckSnapshotCardTest, ARemovalIsConfirmedThenShowsItsProgressUntilTheSnapshotIsGone) {
    // In place before build(), so the removal starts from 10 GB, the "free before" figure in the
    // texts below.
    diskStatus.free = diskStatus.available = 10 * GB;
    build();
    const QString listed = listSnapshot(3 * day);
    openHost();
    ASSERT_TRUE(hosted());
    EXPECT_EQ(shown(*hosted()).button, "Remove snapshot…");

    // Cancel and Escape do nothing.
    for (int way = 0; way < 2; ++way) {
        // The first round presses Cancel, the second Escape. The alert must be gone after each, or
        // the next click would not start from a clean confirmation.
        QTest::mouseClick(hosted()->actions()->actionButton(), Qt::LeftButton);
        QMessageBox* alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(hosted()->removeConfirmation().isSet());
        // The date is taken from the state because the snapshot's age is relative to the test
        // clock.
        EXPECT_EQ(alert->text(), "Remove the Time Machine snapshot from " +
                                     monthDay(state->oldestStuckSnapshot()->snapshot.date) + "?");
        EXPECT_EQ(alert->informativeText(), "This removes one local snapshot on this Mac. Your "
                                            "backups on your backup disk aren't affected.");
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
        EXPECT_EQ(alertButton(alert, QMessageBox::DestructiveRole)->text(), "Remove");
        if (way == 0)
            press(alert, QMessageBox::RejectRole);
        else
            pressEscape(alert);
        EXPECT_FALSE(hosted()->removeConfirmation().isSet());
    }
    // A removal started by mistake would be carried out here, so the idle check afterwards means
    // something.
    drain();
    EXPECT_TRUE(state->snapshotTask().isIdle());

    commands.answers["/usr/bin/tmutil deletelocalsnapshots"] = CommandResult{0, "", false};
    QTest::mouseClick(hosted()->actions()->actionButton(), Qt::LeftButton);
    press(shownAlert(), "Remove");
    // The task changes on the press itself, before tmutil has answered. After drain() it would
    // already be measuring.
    EXPECT_EQ(state->snapshotTask(), SnapshotTask(SnapshotTask::Deleting{listed}));
    EXPECT_EQ(hosted()->progressLabel()->text(), "Removing the snapshot…");
    EXPECT_FALSE(shown(*hosted()).visible);
    drain();
    EXPECT_EQ(commands.calls.back().arguments, (QStringList{"deletelocalsnapshots", listed}));
    EXPECT_EQ(hosted()->progressLabel()->text(),
              "Removed. Waiting for macOS to report the freed space: 10 GB free before, 10 GB "
              "now.");

    // The space comes back; once the watch has settled the snapshot is gone from the listing.
    freeReadings = {13 * GB, 13 * GB, 13 * GB};
    // Three readings for three ticks of 10 seconds. The first tick shows 13 GB and keeps
    // measuring; after two more equal readings the task is done.
    timers.advance(10);
    drain();
    EXPECT_EQ(hosted()->progressLabel()->text(),
              "Removed. Waiting for macOS to report the freed space: 10 GB free before, 13 GB "
              "now.");
    // Replaces the three-day-old snapshot with a fresh one while the watch is still on, so nothing
    // is stuck by the time it ends.
    listSnapshot(hour);
    for (int tick = 0; tick < 2; ++tick) {
        timers.advance(10);
        drain();
    }
    ASSERT_TRUE(state->snapshotTask().is<SnapshotTask::Done>());
    EXPECT_EQ(hosted(), nullptr);
}

// The alert can stay open while the snapshots change under it. Confirming then must compare the
// card's snapshot with the state's oldest stuck one, and on a mismatch start no task but refresh
// once.
TEST_F(StuckSnapshotCardTest, ARemovalConfirmedTooLateActsOnNothingAndLooksAgain) {
    build();
    // Scripted to succeed, so a removal that should not happen would go through and leave its call
    // in commands.calls.
    commands.answers["/usr/bin/tmutil deletelocalsnapshots"] = CommandResult{0, "", false};
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"the snapshot went", [&] { listSnapshot(hour); }},
        {"an older one is the oldest stuck now",
         [&] {
             // The three-day-old snapshot is still listed, but the nine-day-old one is now the
             // oldest stuck. The card's own snapshot still existing is therefore not enough to act
             // on it.
             listSnapshots({3 * day, 9 * day});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listSnapshot(3 * day);
        // A card outside SnapshotCard stays when its snapshot goes, and that keeps its alert open
        // for the late press.
        StuckSnapshotCard& card = openCard(*state->oldestStuckSnapshot());
        QTest::mouseClick(card.actions()->actionButton(), Qt::LeftButton);
        QMessageBox* alert = shownAlert();
        ASSERT_TRUE(alert);
        c.meanwhile();
        // Counted after meanwhile(), which refreshes too. The one more expected below is then the
        // press's own.
        const qsizetype before = refreshes();
        press(alert, "Remove");
        EXPECT_TRUE(state->snapshotTask().isIdle());
        drain();
        EXPECT_EQ(refreshes(), before + 1);
        // Looks at the calls of earlier rows as well. value(0) gives an empty string for a call
        // without arguments instead of reading past the end.
        for (const auto& call : commands.calls)
            EXPECT_NE(call.arguments.value(0), "deletelocalsnapshots");
    }

    // On the screen the card goes with its snapshot, and its open alert with it.
    listSnapshot(3 * day);
    openHost();
    QTest::mouseClick(hosted()->actions()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(shownAlert());
    listSnapshots({3 * day, 9 * day});
    settle();
    EXPECT_EQ(shownAlert(), nullptr);
    // A card again, but for the nine-day-old snapshot, so it starts with no confirmation open.
    ASSERT_TRUE(hosted());
    EXPECT_FALSE(hosted()->removeConfirmation().isSet());
}

// Identity is checked by pointer: a card rebuilt on refresh would lose "Copied", the opened
// details and an open alert.
TEST_F(StuckSnapshotCardTest, OneCardServesItsSnapshotAcrossRefreshes) {
    build();
    listSnapshot(3 * day, "/Volumes/Snap");
    openHost();
    StuckSnapshotCard* card = hosted();
    ASSERT_TRUE(card);
    QTest::mouseClick(card->actions()->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(card->copied());

    // A day later the same snapshot is older and no longer mounted: the same card, told so.
    clock.advance(day);
    // Cleared by hand with the listing left alone. listSnapshot would count back from the moved
    // clock and produce a different stamp, so a different snapshot.
    mounted.clear();
    state->refreshSnapshots();
    drain();
    EXPECT_EQ(hosted(), card);
    // Three days at the start plus the one just passed.
    EXPECT_EQ(static_cast<int>(card->diagnosis().age / day), 4);
    EXPECT_EQ(card->detailValues()[3]->text(), "No");
    EXPECT_TRUE(card->copied());
    EXPECT_EQ(shown(*card).button, "Remove snapshot…");
    // Its alert, open through a refresh, stays open and still acts.
    QTest::mouseClick(card->actions()->actionButton(), Qt::LeftButton);
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    // Makes the age differ at the next refresh, so the card gets a changed diagnosis while its
    // alert is open.
    clock.advance(60);
    state->refreshSnapshots();
    drain();
    EXPECT_EQ(hosted(), card);
    EXPECT_EQ(shownAlert(), alert);
    commands.answers["/usr/bin/tmutil deletelocalsnapshots"] = CommandResult{0, "", false};
    press(alert, "Remove");
    EXPECT_TRUE(state->snapshotTask().is<SnapshotTask::Deleting>());
}

TEST_F(StuckSnapshotCardTest, CopyPutsExactlyTheShownCommandAndSaysCopiedForTheCardsLife) {
    build();
    const QString listed = listSnapshot(3 * day, "/Volumes/Mac's Snap");
    openHost();
    StuckSnapshotCard* card = hosted();
    ASSERT_TRUE(card);
    const ActionsShown before = shown(*card);
    ASSERT_TRUE(before.command);
    // Inside single quotes a shell has no escape for a quote, so the apostrophe closes the string,
    // adds \' and opens it again: Mac's becomes 'Mac'\''s. The unmount comes first, as the
    // snapshot cannot be removed while it is mounted.
    EXPECT_EQ(*before.command, "sudo diskutil unmount force '/Volumes/Mac'\\''s Snap'\n"
                               "sudo tmutil deletelocalsnapshots " +
                                   listed);
    EXPECT_EQ(before.copy, "Copy Terminal command");

    QTest::mouseClick(card->actions()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(copied, QStringList{*before.command});
    EXPECT_EQ(shown(*card).copy, "Copied");
    QTest::mouseClick(card->actions()->copyButton(), Qt::LeftButton);
    // The button still works while it reads "Copied"; a second click copies again.
    EXPECT_EQ(copied, (QStringList{*before.command, *before.command}));

    // A later Terminal choice of the same card reads "Copied" too, and copies its own command.
    state->setSnapshotTask(SnapshotTask::Failed{listed, true, "No."});
    EXPECT_EQ(shown(*card).copy, "Copied");
    QTest::mouseClick(card->actions()->copyButton(), Qt::LeftButton);
    // The failure's command is the removal alone, without the unmount. "Copied" is kept by the
    // card, not by the command, so the title does not show which of them was copied.
    EXPECT_EQ(copied.last(), "sudo tmutil deletelocalsnapshots " + listed);
}

TEST_F(StuckSnapshotCardTest, AMountPointWithAControlCharacterGivesNoCommand) {
    build();
    // \x1b is the escape character and \x07 the bell; between them they form a sequence that
    // terminals read as "set the window title". A path holding such characters is refused as a
    // whole and not shown in a cleaned-up form.
    listSnapshot(3 * day, QStringLiteral("/Volumes/Snap\x1b]0;owned\x07"));
    openHost();
    StuckSnapshotCard* card = hosted();
    ASSERT_TRUE(card);
    const ActionsShown s = shown(*card);
    EXPECT_EQ(s.why, unmountWhy);
    EXPECT_FALSE(s.command);
    // The box is still there but shows its refusal where the command would be, so the explanation
    // above it keeps its place.
    EXPECT_TRUE(s.refused);
    EXPECT_TRUE(
        card->actions()->commandBox()->refusalLabel()->text().contains("can't be shown safely"));
    // Nothing to copy; the user can still restart and check again.
    EXPECT_EQ(s.copy, "");
    EXPECT_TRUE(s.checkAgain);
    EXPECT_TRUE(copied.isEmpty());
}

// Both buttons put the failure away, and they differ in one thing: "check again" also refreshes.
// The rows with a poll make sure a watch left from an earlier removal is stopped as well.
TEST_F(StuckSnapshotCardTest, CheckAgainAndDismissStopThePollAndPutTheTaskAway) {
    struct Case {
        const char* what;
        bool poll;
        bool checkAgain;
    };
    const Case cases[] = {
        {"check again, no poll", false, true},
        {"check again while a poll runs", true, true},
        {"dismiss, no poll", false, false},
        {"dismiss while a poll runs", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        const QString listed = listSnapshot(3 * day);
        openHost();
        if (c.poll) {
            // Another removal's watch still running when the failure shows.
            commands.answers["/usr/bin/tmutil deletelocalsnapshots"] = CommandResult{0, "", false};
            state->deleteSnapshot(*state->oldestStuckSnapshot());
            drain();
            ASSERT_TRUE(state->snapshotPoll() && state->snapshotPoll()->isActive());
        }
        // Set directly on the state, which leaves the poll running, so the failure and an active
        // poll exist together.
        state->setSnapshotTask(SnapshotTask::Failed{listed, true, "No."});
        StuckSnapshotCard* card = hosted();
        ASSERT_TRUE(card);
        // Gets one entry per change of the task to idle, telling whether the poll was active at
        // that moment. The expected single false means one change, made after the poll had
        // stopped; stopping it afterwards would record true.
        std::vector<bool> pollActiveWhenIdle;
        // With the card as context object, the connection ends when the card is deleted.
        QObject::connect(state.get(), &AppState::changed, card, [&](AppState::Field field) {
            if (field == AppState::Field::snapshotTask && state->snapshotTask().isIdle())
                pollActiveWhenIdle.push_back(state->snapshotPoll() &&
                                             state->snapshotPoll()->isActive());
        });
        const qsizetype before = refreshes();
        QTest::mouseClick(c.checkAgain ? card->actions()->checkAgainButton()
                                       : card->actions()->dismissButton(),
                          Qt::LeftButton);
        settle();
        EXPECT_EQ(pollActiveWhenIdle, std::vector<bool>{false});
        // Only the snapshot card's minute for its relative date runs on.
        EXPECT_EQ(timers.activeCount(), 1);
        drain();
        EXPECT_EQ(refreshes(), before + (c.checkAgain ? 1 : 0));
        EXPECT_TRUE(state->snapshotTask().isIdle());
        // Back to the action for the first fix; its late readings change nothing.
        EXPECT_EQ(shown(*hosted()).button, "Remove snapshot…");
        // Long enough for three ticks of a 10-second poll, so one still running would show its
        // effect here.
        timers.advance(30);
        drain();
        EXPECT_TRUE(state->snapshotTask().isIdle());
    }
}

TEST_F(StuckSnapshotCardTest, ABackupIsOfferedOnceTheDiskIsConnectedAndWatchedToItsEnd) {
    build();
    // Scripted before listSnapshot, whose refresh reads the disk and the snapshot together.
    scriptBackupDisk(false);
    listSnapshot(3 * day, std::nullopt, true);
    openHost();
    StuckSnapshotCard* card = hosted();
    ASSERT_TRUE(card);
    EXPECT_EQ(shown(*card).line,
              "Plug in \u2068Backup Disk\u2069. This page updates when it connects.");

    // The disk comes: the same card offers the backup.
    connectedMountPoints = {"/Volumes/Backup Disk"};
    // Connecting the disk is noticed through a refresh; setting the mount points alone changes
    // nothing on the card.
    state->refreshSnapshots();
    drain();
    ASSERT_EQ(hosted(), card);
    EXPECT_EQ(shown(*card).button, "Back up now to \u2068Backup Disk\u2069");
    EXPECT_TRUE(card->reasonLabel()->text().startsWith(
        "Time Machine is keeping it until the next backup to \u2068Backup Disk\u2069 finishes."));

    QTest::mouseClick(card->actions()->actionButton(), Qt::LeftButton);
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Back up now to \u2068Backup Disk\u2069?");
    EXPECT_EQ(alert->informativeText(),
              "Time Machine runs a normal backup. When it finishes, the old snapshot is no longer "
              "needed and Veltry offers to remove it.");
    // Nothing is deleted: no destructive role.
    EXPECT_FALSE(alertButton(alert, QMessageBox::DestructiveRole));
    press(alert, QMessageBox::RejectRole);
    EXPECT_TRUE(state->snapshotTask().isIdle());

    commands.answers["/usr/bin/tmutil startbackup"] = CommandResult{0, "", false};
    QTest::mouseClick(card->actions()->actionButton(), Qt::LeftButton);
    press(shownAlert(), "Back Up Now");
    // Holds before drain(), when the request has not been answered and no status reading says that
    // a backup runs.
    EXPECT_EQ(card->progressLabel()->text(), "Starting the backup…");
    EXPECT_FALSE(shown(*card).visible);
    drain();
    // The watch looks at the status on its 10-second tick, so each script has to be in place
    // before the timers advance. First running, then not running: that change ends the task and
    // hides the row.
    scriptBackupDisk(true, true);
    timers.advance(10);
    drain();
    EXPECT_EQ(card->progressLabel()->text(), "Backing up to \u2068Backup Disk\u2069…");
    scriptBackupDisk(true, false);
    timers.advance(10);
    drain();
    EXPECT_TRUE(state->snapshotTask().isIdle());
    EXPECT_FALSE(shows(card->progressRow(), card));
}

// Saves the page as a picture for people to look at. The check is that something was saved; the
// pixels are not compared.
TEST_F(StuckSnapshotCardTest, Picture) {
    // Available space lies 14.2 GB above free space. Set before build(), like the free space in
    // the removal test.
    diskStatus.available = diskStatus.free + 14'200'000'000;
    build();
    scriptBackupDisk(false);
    // The long path with a space in it appears both in the quoted unmount command and in the
    // "Mounted" row.
    listSnapshot(3 * day,
                 "/Volumes/com.apple.TimeMachine.localsnapshots/Backups.backupdb/Macintosh "
                 "HD/2027-01-12-080000/Data");
    openHost();
    ASSERT_TRUE(hosted());
    // Opened by code here, since the details start collapsed and would be missing from the
    // picture.
    hosted()->detailsGroup()->setExpanded(true);
    EXPECT_FALSE(savePicture(page.get(), "stuck-snapshot").isEmpty());
}
