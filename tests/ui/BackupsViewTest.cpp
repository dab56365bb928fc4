/*
 * Opens the screen for device backups, Messages attachments and Mail downloads over a fixture
 * state and reads its widgets back. A test fills in what the scans will find (backupsResult,
 * measured, measureCache), lets build() make the state, starts a scan and calls drain() to finish
 * the queued work. Leaving out the drain() is how a test looks at a scan or cleanup still in
 * progress. Trashing runs from a row's button through an alert to a cleanup, whose actions are
 * read from engineRan or handed to a real CleanupEngine. A view belongs to the state it was opened
 * over, so a new build() needs a new view.
 */
#include "HostileNames.h"
#include "ScreenFixture.h"
#include "Units.h"

#include "cleanup/CleanupEngine.h"
#include "core/Format.h"
#include "core/RelativeDate.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/FullDiskAccessCard.h"
#include "ui/components/PageHeader.h"
#include "ui/screens/BackupsView.h"
#include "ui/screens/SnapshotCard.h"
#include "ui/screens/SpaceHelpView.h"

#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {
// Key into the fixture's measured entries; the Messages card takes its size and its issue from
// what a test stores here.
const QString attachments = QStringLiteral("Library/Messages/Attachments");

// An empty product and a missing date are both valid input: the row then leaves the product out
// and says "backed up never".
DeviceBackup backup(const QString& folder, const QString& name, const QString& product,
                    std::optional<QDateTime> last, qint64 bytes) {
    return DeviceBackup{folder, name, product, std::move(last), bytes};
}
} // namespace

// Its helpers cover the usual path of a test: name a backup, open the screen over the built state,
// press a row's trash button and get the alert.
class BackupsViewTest : public ScreenFixture {
protected:
    std::unique_ptr<BackupsView> open() { return openScreen<BackupsView>(); }

    // A backup folder where the scanner finds them, in the temporary home.
    QString backupFolder(const QString& name) const {
        // Composes the path and makes nothing on disk. A test that runs the real engine has to
        // create the folder itself with home.mkdir, and the "gone" case below depends on its not
        // existing.
        return home(PersonalData::backupRoot + QLatin1Char('/') + name);
    }

    // Builds a new value at each call, with a date three days before the fixture's clock. The
    // tests therefore match it by its folder or its action's id, which stay the same between
    // calls.
    DeviceBackup phone(qint64 bytes = 12 * GB) {
        return backup(backupFolder("00008110-001A"), "Anna's iPhone", "iPhone15,2 • iOS 17.4",
                      clock.now().addDays(-3), bytes);
    }

    // Presses a row's trash button; the alert it opened.
    QMessageBox* askToTrash(BackupsView& view, const QString& folder) {
        // A folder without a row gives null here, so a null result can mean that no row was found
        // as well as that no alert came up. Callers assert on the result before they read the
        // alert.
        QToolButton* trash = view.trashButton(folder);
        if (!trash) return nullptr;
        QTest::mouseClick(trash, Qt::LeftButton);
        return shownAlert();
    }
};

// Each case gets its own state and screen, and the cases differ in two things: whether access is
// granted and whether a scan has finished before the screen opens.
TEST_F(BackupsViewTest, WhatTheScreenShowsForTheStatesItMeets) {
    struct Case {
        const char* what;
        bool fullDiskAccess;
        // What a scan would return, not what is shown: the first two cases hold a phone and still
        // expect 0 rows, because no scan has finished.
        QList<DeviceBackup> found;
        // Whether a backup scan has finished before the screen opens.
        bool scanned;
        bool accessCard;
        bool spinner;
        // No value means that no total is shown, which is not the same as a total of 0: without
        // access there is none, while the first scan already shows 0.
        std::optional<qint64> total;
        bool noBackups;
        int rows;
        // False in two situations: access is missing, or a scan is already running.
        bool scanEnabled;
    };
    // With the phone's default 12 GB this makes the 15 GB total of the "several" case.
    const DeviceBackup pad = backup(backupFolder("pad"), "Studio iPad", "", std::nullopt, 3 * GB);
    const Case cases[] = {
        {"access missing", false, {phone()}, false, true, false, std::nullopt, false, 0, false},
        // Its appearance starts the first scan.
        {"before the first scan", true, {phone()}, false, false, true, 0, false, 0, false},
        {"no backups", true, {}, true, false, false, 0, true, 0, true},
        {"one", true, {phone()}, true, false, false, 12 * GB, false, 1, true},
        {"several", true, {phone(), pad}, true, false, false, 15 * GB, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in both directions, since the first case withholds access and the later ones need it
        // back.
        if (c.fullDiskAccess)
            grantFullDiskAccess();
        else
            withholdFullDiskAccess();
        backupsResult = c.found;
        build();
        // The drain matters as much as the scan: without it the scan would still be running when
        // the screen opens, and the case would show the spinner instead of its rows.
        if (c.scanned) {
            state->scanBackups();
            drain();
        }
        auto view = open();
        // Opening the screen starts a scan by itself just when access is there and none has
        // finished, which is the second case alone.
        EXPECT_EQ(state->scanningBackups(), c.fullDiskAccess && !c.scanned);
        EXPECT_EQ(view->accessCard() != nullptr, c.accessCard);
        if (c.accessCard) {
            EXPECT_EQ(view->accessCard()->reason(),
                      "Veltry can't see your Trash, Mail, Messages or iPhone backups yet. These "
                      "often hold tens of gigabytes.");
            // The access card replaces the three others: the "or" makes this fail if even one of
            // them is present, and the "and" in the other branch fails if one is absent.
            EXPECT_FALSE(view->backupsCard() || view->messagesCard() || view->mailCard());
        } else {
            EXPECT_TRUE(view->backupsCard() && view->messagesCard() && view->mailCard());
        }
        EXPECT_EQ(view->showsSpinner(), c.spinner);
        EXPECT_EQ(view->shownTotal(), c.total);
        EXPECT_EQ(view->showsNoBackups(), c.noBackups);
        EXPECT_EQ(view->shownBackups().size(), c.rows);
        EXPECT_EQ(view->scanButton()->isEnabled(), c.scanEnabled);
        EXPECT_EQ(view->header()->title(), "Backups & Mail");
        // The places of the local-snapshot views stay, whatever the access.
        EXPECT_EQ(view->snapshotResult()->parentWidget(), view->content());
        EXPECT_EQ(view->snapshotCard()->parentWidget(), view->content());
        EXPECT_EQ(view->spaceHelp()->parentWidget(), view->content());
        if (c.noBackups) {
            EXPECT_TRUE(
                labelTexts(view->backupsCard()).contains("No device backups on this computer."));
        }
    }
}

// Follows the automatic scan through its conditions: none without access, one at the first
// appearance with access, and none after that until the button asks for it.
TEST_F(BackupsViewTest, AppearingScansOnlyUntilTheFirstScanHasFinished) {
    withholdFullDiskAccess();
    build();
    // The returned screen is destroyed at the end of this statement, so none is left over the
    // state that build() replaces below.
    open();
    EXPECT_FALSE(state->scanningBackups());

    grantFullDiskAccess();
    build();
    auto view = open();
    EXPECT_TRUE(state->scanningBackups());
    drain();
    // One entry in the log for the whole test so far: the opening without access added none.
    EXPECT_EQ(serviceLog.count("backups"), 1);
    EXPECT_TRUE(view->showsNoBackups());

    // Two ways of appearing again over the same state: the first screen gets a second show, and a
    // new screen is opened. Neither may start a scan, and the empty result of the first one still
    // counts as finished.
    view->hide();
    view->show();
    auto again = open();
    EXPECT_FALSE(state->scanningBackups());
    // Nothing is queued either, which a scan that was merely waiting to start would give away.
    EXPECT_EQ(work.pending(), 0u);

    // "Scan again" scans, and its spinner runs while it does.
    backupsResult = {phone()};
    QTest::mouseClick(again->scanButton(), Qt::LeftButton);
    EXPECT_TRUE(again->showsSpinner());
    EXPECT_FALSE(again->scanButton()->isEnabled());
    drain();
    EXPECT_FALSE(again->showsSpinner());
    // The new result was set after build(), so this also shows that the scan reads backupsResult
    // when it runs.
    EXPECT_EQ(again->shownBackups(), QStringList{phone().folder});
}

// Calls the static secondLine with a given time, so it needs no state, screen or fixture clock.
TEST_F(BackupsViewTest, ARowsSecondLineIsItsProductAndWhenItWasBackedUp) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QDateTime earlier = now.addSecs(-2 * 3600);
    // The expected words come from the same relativeDate the line is compared with, so this test
    // settles how the parts are joined and not how a date is worded.
    const QString when = relativeDate(earlier, now);
    struct Case {
        const char* product;
        std::optional<QDateTime> last;
        QString line;
    };
    // Isolation covers the product and stops before the separator, so odd characters in a product
    // can't turn the words after it. An empty product takes its separator with it: the line starts
    // at "backed up".
    const Case cases[] = {
        {"iPhone15,2 • iOS 17.4", earlier,
         Hostile::isolated("iPhone15,2 • iOS 17.4") + " • backed up " + when},
        {"", earlier, "backed up " + when},
        {"iOS 17.4", std::nullopt, Hostile::isolated("iOS 17.4") + " • backed up never"},
        {"", std::nullopt, "backed up never"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupsView::secondLine(backup("/b", "x", c.product, c.last, 1), now), c.line)
            << c.product;
}

TEST_F(BackupsViewTest, TheRowsRevealAndTheirTrashButtonsFollowBusy) {
    const DeviceBackup pad = backup(backupFolder("pad"), "Studio iPad", "", std::nullopt, 3 * GB);
    backupsResult = {phone(), pad};
    build();
    state->scanBackups();
    drain();
    auto view = open();
    EXPECT_EQ(view->shownBackups(), (QStringList{phone().folder, pad.folder}));
    EXPECT_EQ(view->nameLabel(phone().folder)->text(), "Anna's iPhone");
    EXPECT_EQ(view->nameLabel(pad.folder)->text(), "Studio iPad");
    EXPECT_EQ(view->secondLineLabel(pad.folder)->text(), "backed up never");
    const QStringList texts = labelTexts(view->backupsCard());
    // The phone's own size and the total of 12 GB and 3 GB.
    for (const QString& text : {formatBytes(12 * GB), formatBytes(15 * GB)})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();

    QTest::mouseClick(view->revealButton(pad.folder), Qt::LeftButton);
    // One click makes one request, and it holds this row's folder alone.
    EXPECT_EQ(desktop.revealed, QList<QStringList>{{pad.folder}});

    // A cache scan makes the state busy: no row can be trashed, every row can be shown.
    state->scanCaches();
    // Stops here if the state isn't busy, as the loop below would then be checking idle buttons.
    ASSERT_TRUE(state->busy());
    for (const QString& folder : view->shownBackups()) {
        EXPECT_FALSE(view->trashButton(folder)->isEnabled());
        EXPECT_TRUE(view->revealButton(folder)->isEnabled());
    }
    drain();
    // The same open screen has to enable its buttons again once the scan is done, without being
    // reopened.
    for (const QString& folder : view->shownBackups())
        EXPECT_TRUE(view->trashButton(folder)->isEnabled());
}

// Walks one backup through both ways of declining, through accepting, and through accepting too
// late. The pending backup is set while the alert is up and is cleared by each way of closing it.
TEST_F(BackupsViewTest, TheAlertAsksAboutThePendingBackupAndHandsOverExactlyThatOne) {
    backupsResult = {phone()};
    build();
    state->scanBackups();
    drain();
    auto view = open();
    QMessageBox* alert = askToTrash(*view, phone().folder);
    ASSERT_TRUE(alert);
    ASSERT_TRUE(view->pendingBackup());
    EXPECT_EQ(view->pendingBackup()->folder, phone().folder);
    // The name is isolated inside the sentence, so the comparison has to build it the same way.
    EXPECT_EQ(question(alert),
              "Move the " + Hostile::isolated("Anna's iPhone") + " backup to the Trash?");
    EXPECT_EQ(alert->informativeText(),
              "Only do this if the device is backed up to iCloud, or you no longer need this "
              "backup. It stays in the Trash, restorable with the file manager's Restore, until "
              "you empty it.");
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(alertButton(alert, QMessageBox::DestructiveRole)->text(), "Move to Trash");

    press(alert, QMessageBox::RejectRole);
    EXPECT_FALSE(view->pendingBackup());
    alert = askToTrash(*view, phone().folder);
    ASSERT_TRUE(alert);
    pressEscape(alert);
    EXPECT_FALSE(view->pendingBackup());
    // Runs whatever might have been queued by Cancel or Escape, so that the empty engineRan below
    // means something.
    drain();
    EXPECT_TRUE(engineRan.empty());
    EXPECT_FALSE(state->cleaning());

    press(askToTrash(*view, phone().folder), "Move to Trash");
    // Pressing the button clears the pending backup at once, before the cleanup has run: by then
    // the action has been handed over.
    EXPECT_FALSE(view->pendingBackup());
    EXPECT_TRUE(state->cleaning());
    drain();
    // Compares the whole list, so one extra action would fail as well as a wrong one.
    EXPECT_EQ(engineRan, std::vector<QString>{CleanAction::deviceBackup(phone()).id()});
    EXPECT_TRUE(state->showReport());

    // A backup that went while its alert was up is left alone.
    alert = askToTrash(*view, phone().folder);
    ASSERT_TRUE(alert);
    // backupsResult listed the phone until now, which is why its row could be pressed again after
    // the cleanup. This scan takes the backup out of the state while the alert still asks about
    // it.
    backupsResult = {};
    state->scanBackups();
    drain();
    press(alert, "Move to Trash");
    EXPECT_FALSE(state->cleaning());
    // Still the one run from the accepted alert above.
    EXPECT_EQ(engineRan.size(), 1u);
}

// The real cleanup engine behind the button: only a folder directly inside the backup folder
// goes to the Trash; anything else is refused and the report says why.
TEST_F(BackupsViewTest, TheMoveToTheTrashTakesOnlyABackupFolderAndReportsARefusal) {
    // Making the inner folder makes the backup folder around it too, which the first case needs on
    // disk.
    home.mkdir(PersonalData::backupRoot + "/00008110-001A/Snapshot");
    home.mkdir("Documents/photos");
    // A real folder under the backup root but one level too deep, so a test on the start of the
    // path alone would let it through.
    home.mkdir(PersonalData::backupRoot + "/00008110-001A/nested");
    // The link sits directly in the backup folder and leads to a real folder. Following it would
    // make it look like a valid backup, so the refusal has to come from looking at the link
    // itself.
    home.symlink(home("Documents/photos"), PersonalData::backupRoot + "/linked");
    struct Case {
        const char* what;
        QString folder;
        const char* note; // the refusal, or nothing for a move
    };
    const Case cases[] = {
        {"a backup folder", backupFolder("00008110-001A"), nullptr},
        {"a folder elsewhere", home("Documents/photos"), "That folder isn't a device backup."},
        {"a folder inside a backup", backupFolder("00008110-001A/nested"),
         "That folder isn't a device backup."},
        {"a link in the backup folder", backupFolder("linked"),
         "The backup is missing or isn't a folder."},
        {"a backup that has gone", backupFolder("gone"),
         "The backup is missing or isn't a folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList moved;
        CleanupEngine::Services services;
        // Stands in for the Trash: it records the path and leaves the disk alone. The folder of
        // the first case therefore still exists for the nested case that lies inside it.
        services.trash = [&](const QString& path) -> Result<void> {
            moved.append(path);
            backupsResult.clear(); // gone from where the scanner looks
            return {};
        };
        const CleanupEngine cleanup(std::move(services));
        // The function refers to the cleanup engine of this pass, which in turn writes to this
        // pass's list of moves. The drain() after the press has to run the action before the pass
        // ends.
        engine = [&](const CleanAction& action) { return cleanup.run(action, home.path()); };
        // Offers the folder as if the scanner had found it, also where it would not qualify, so
        // that the refusal is left to the engine.
        backupsResult = {backup(c.folder, "Anna's iPhone", "", std::nullopt, 2 * GB)};
        build();
        state->scanBackups();
        drain();
        auto view = open();
        press(askToTrash(*view, c.folder), "Move to Trash");
        drain();

        // Asserted before the record and its first item are read, as neither exists if the press
        // started nothing.
        ASSERT_TRUE(state->lastRecord());
        ASSERT_EQ(state->lastRecord()->items.size(), 1);
        const CleanupItem& item = state->lastRecord()->items.first();
        if (c.note) {
            EXPECT_TRUE(moved.isEmpty());
            EXPECT_EQ(item.outcome, CleanupItem::Outcome::skipped);
            EXPECT_EQ(item.notes, QStringList{c.note});
            // A refusal leaves backupsResult as it was, so the row must still be there afterwards.
            EXPECT_EQ(view->shownBackups(), QStringList{c.folder});
        } else {
            EXPECT_EQ(moved, QStringList{c.folder});
            EXPECT_EQ(item.outcome, CleanupItem::Outcome::cleaned);
            // The folders made above hold no files and the trash service reports no size, so 2 GB
            // can only be the size the scan gave.
            EXPECT_EQ(item.bytes, 2 * GB);
            // The rescan that follows drops the row.
            EXPECT_TRUE(view->shownBackups().isEmpty());
            EXPECT_TRUE(view->showsNoBackups());
        }
        // Checked after every case, including the link that leads to this folder.
        EXPECT_TRUE(home.exists("Documents/photos"));
    }
}

// The two cards are fed by different scans: Messages by the backup scan, Mail by the cache scan.
// They also treat an issue differently, as the last case shows.
TEST_F(BackupsViewTest, TheMessagesAndMailCardsShowWhatWasMeasured) {
    struct Case {
        const char* what;
        // A Messages issue wins over these bytes: with 3 GB and an issue the card says "Not
        // readable" and gives no size.
        qint64 messagesBytes;
        const char* messagesIssue;
        // The Mail downloads cache row, when a cache scan found it (bytes of at least 0).
        qint64 mailBytes;
        const char* mailIssue;
        QString messagesText, mailText;
    };
    // In the first case no cache scan runs and the attachments measure 0, and both cards show the
    // zero size instead of staying blank.
    const Case cases[] = {
        {"nothing measured yet", 0, nullptr, -1, nullptr, formatBytes(0), formatBytes(0)},
        {"both measured", 7 * GB, nullptr, 420'000'000, nullptr, formatBytes(7 * GB),
         formatBytes(420'000'000)},
        // A mail row with an issue still shows its bytes.
        {"neither fully readable", 3 * GB, "Cannot inspect: Permission denied", 90'000'000,
         "Some files could not be inspected.", "Not readable", formatBytes(90'000'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the entries of the case before, whose issue or Mail row would otherwise show up
        // here.
        measured.clear();
        measured[attachments] = {c.messagesBytes, std::nullopt};
        if (c.messagesIssue) measured[attachments].issue = QString::fromUtf8(c.messagesIssue);
        const bool mail = c.mailBytes >= 0;
        if (mail)
            measureCache("mail-downloads", c.mailBytes,
                         c.mailIssue ? std::optional(QString::fromUtf8(c.mailIssue))
                                     : std::nullopt);
        build();
        state->scanBackups();
        if (mail) state->scanCaches();
        // Finishes both scans at once when a Mail row was arranged.
        drain();
        auto view = open();
        EXPECT_EQ(view->messagesText(), c.messagesText);
        EXPECT_EQ(view->mailText(), c.mailText);
        const QStringList texts = labelTexts(view->messagesCard());
        EXPECT_TRUE(texts.contains("Messages attachments"));
        EXPECT_TRUE(texts.contains(
            "Photos and videos people sent you. They're your memories, so Veltry never deletes "
            "them. In Messages › Settings, \"Keep messages\" can remove old ones for you."));
        EXPECT_TRUE(labelTexts(view->mailCard())
                        .contains("Copies of attachments you've opened. Clean them from Caches; "
                                  "the originals stay in your mail."));
    }
}

// A user sent here because space did not come back finds the snapshot card on this page, also
// without access to the backups.
TEST_F(BackupsViewTest, TheLocalSnapshotCardShowsWhileSnapshotsExist) {
    for (const bool access : {true, false}) {
        SCOPED_TRACE(access ? "with access" : "without access");
        // Gives each pass a fresh fixture by hand, since the test framework calls these two only
        // around the whole test. The order keeps them paired: TearDown undoes the SetUp before it,
        // and the last SetUp is undone by the framework.
        TearDown();
        SetUp();
        if (!access) withholdFullDiskAccess();
        build();
        auto view = open();
        // isVisibleTo asks whether the card is hidden within the view, which doesn't depend on the
        // window itself being on screen.
        EXPECT_FALSE(view->snapshotCard()->isVisibleTo(view.get()));
        // The space help shows Time Machine's commands: only where its snapshots exist.
        EXPECT_FALSE(view->spaceHelp()->isVisibleTo(view.get()));
        listSnapshots({3 * 86400.0, 3600.0});
        // The view that is already open has to follow the list: two snapshots bring both parts up,
        // and an empty list hides them again.
        EXPECT_TRUE(view->snapshotCard()->isVisibleTo(view.get()));
        EXPECT_TRUE(view->spaceHelp()->isVisibleTo(view.get()));
        listSnapshots({});
        EXPECT_FALSE(view->snapshotCard()->isVisibleTo(view.get()));
        EXPECT_FALSE(view->spaceHelp()->isVisibleTo(view.get()));
        // A screen built while snapshots exist shows the help from the start.
        listSnapshots({3600.0});
        // This screen is a temporary with no name to pass, so the null ancestor asks for actual
        // visibility up to the window. The temporary lives until the expression has been
        // evaluated.
        EXPECT_TRUE(open()->spaceHelp()->isVisibleTo(nullptr));
    }
}

TEST_F(BackupsViewTest, DeviceNamesFromTheDiskShowPlainAndTheRowKeepsItsSizeAndButtons) {
    // 1 << 20 is 1,048,576 characters, long enough to burst a layout that trusts the length of a
    // name.
    const QString huge = QString(1 << 20, 'W');
    // The loop below pairs these with folders "0" to "4"; later lines pick found[1] and found[3]
    // by position, so the order counts. The repeated name has 36 × 12 = 432 characters.
    const QString names[] = {Hostile::markup, Hostile::override, Hostile::twoLines,
                             QString("Anna's iPhone with a very long name ").repeated(12), huge};
    QList<DeviceBackup> found;
    // Sizes fall from 5 GB to 1 GB, and the product is hostile too, so the second line is tried
    // along with the name.
    for (int i = 0; i < 5; ++i)
        found.append(backup(backupFolder(QString::number(i)), names[i], Hostile::override,
                            clock.now().addDays(-2), (5 - i) * GB));
    backupsResult = found;
    build();
    state->scanBackups();
    drain();
    // The window at its narrowest leaves the screen this much.
    auto view = open();
    view->resize(640, 560);
    // Lets the layout take in the new size; the positions read below would otherwise belong to the
    // old one.
    QCoreApplication::processEvents();
    const QWidget* page = view->scrollArea()->viewport();
    EXPECT_LE(view->content()->width(), page->width());
    for (const DeviceBackup& b : found) {
        // Cut to 40 characters, as a failure message would otherwise carry the million-character
        // name.
        SCOPED_TRACE(b.deviceName.left(40).toStdString());
        ElidedLabel* name = view->nameLabel(b.folder);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->shownText().contains('\n'), false);
        // The label caps the text it shows, so the length of a name on disk doesn't set the work
        // of drawing it.
        EXPECT_LE(name->shownText().size(), DataText::maxShown);
        // The words after the product read the right way: the product is isolated.
        EXPECT_EQ(view->secondLineLabel(b.folder)->text(),
                  Hostile::isolated(Hostile::override) + " • backed up 2 days ago");
        // The casts give both buttons one type, which the braced list needs.
        for (const QWidget* button : {static_cast<QWidget*>(view->revealButton(b.folder)),
                                      static_cast<QWidget*>(view->trashButton(b.folder))}) {
            // Maps the button into the coordinates of the visible part of the page. The whole
            // rectangle has to lie inside, so a long name may push neither button past the edge,
            // and all five rows must fit without scrolling.
            const QRect shown(button->mapTo(page, QPoint(0, 0)), button->size());
            EXPECT_TRUE(page->rect().contains(shown));
        }
    }
    // An elided name offers its whole text as a plain tip.
    ElidedLabel* longName = view->nameLabel(found[3].folder);
    EXPECT_TRUE(longName->isElided());

    // The alert's question holds the name isolated and plain.
    QMessageBox* alert = askToTrash(*view, found[1].folder);
    ASSERT_TRUE(alert);
    EXPECT_EQ(question(alert),
              "Move the " + Hostile::isolated(Hostile::override) + " backup to the Trash?");
    pressEscape(alert);
    savePicture(view.get(), "backups-names", QSize(640, 560));
}

TEST_F(BackupsViewTest, WhenABackupWasMadeIsToldAgainEachMinute) {
    DeviceBackup recent = phone();
    // Replaces the three days that phone() gives, to start from the smallest step the line tells.
    recent.lastBackup = clock.now().addSecs(-60);
    backupsResult = {recent};
    build();
    state->scanBackups();
    drain();
    auto view = open();
    // Kept across the change of time below, so the text has to change in this same label and the
    // row may not be built anew.
    ElidedLabel* line = view->secondLineLabel(recent.folder);
    EXPECT_TRUE(line->text().endsWith("backed up 1 minute ago")) << line->text().toStdString();
    // 60 seconds and 3 × 3600 seconds make 10,860 seconds, or 3 hours and 1 minute, which reads as
    // "3 hours ago". No scan runs in between.
    timers.advance(3 * 3600);
    EXPECT_TRUE(line->text().endsWith("backed up 3 hours ago")) << line->text().toStdString();
}

// Puts the kinds of row side by side for the picture: full details, an old date, no product or
// date, and a hostile name. The sizes add up to 60.82 GB.
TEST_F(BackupsViewTest, Picture) {
    backupsResult = {
        phone(38'600'000'000),
        backup(backupFolder("00008027-0012"), "Studio iPad", "iPad13,4 • iOS 17.2",
               clock.now().addDays(-40), 21'300'000'000),
        backup(backupFolder("5c1f"), "Unknown device", "", std::nullopt, 800'000'000),
        // A name from the disk: plain, on one line, elided before the size.
        backup(backupFolder("b00c"),
               "<b>Ben's</b> \u202Eenohpi\n" + QString("and a very long name ").repeated(8),
               "iPhone12,1 • iOS 16.7", clock.now().addDays(-9), 120'000'000)};
    measured[attachments] = {6'750'000'000, std::nullopt};
    measureCache("mail-downloads", 412'000'000);
    build();
    state->scanBackups();
    state->scanCaches();
    drain();
    auto view = open();
    // Checks only that a picture was made; how it looks is not compared with anything.
    EXPECT_FALSE(savePicture(view.get(), "backups").isEmpty());
}
