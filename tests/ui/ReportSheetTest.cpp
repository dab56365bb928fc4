/*
 * Checks the sheet that reports a finished cleanup: the space removed, the part of it that is not
 * free yet, the remedy offered and what closing does. Small helpers build records with chosen
 * figures, and the fixture supplies the snapshot ages and the engine that answers each action. A
 * test calls build() for a fresh state, sets the snapshots, opens a sheet over a plain window and
 * reads its widgets; one test goes through the main window instead. Cleanups are queued, so
 * drain() must run before their results can be read, and settle() before a closed sheet is really
 * gone.
 */
#include "HostileNames.h"
#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/screens/ReportSheet.h"
#include "ui/screens/RootView.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

namespace {
using Outcome = CleanupItem::Outcome;
using Remedy = ReportSheet::Remedy;

// A fresh id per call keeps two items with the same name and size distinct. Left alone, the
// outcome is a full clean without notes.
CleanupItem item(const QString& name, qint64 bytes, Outcome outcome = Outcome::cleaned,
                 QStringList notes = {}) {
    return CleanupItem{QUuid::createUuid(), name, bytes, std::move(notes), outcome};
}

// `before` and `after` are the free bytes on the volume around the run, so together with the
// items' sizes they decide the gap. The date is fixed and in UTC. `automatic` has three states:
// false by default, true, or nothing for a record that carries no such flag.
CleanupRecord record(QList<CleanupItem> items, qint64 before, qint64 after,
                     std::optional<bool> automatic = false) {
    return CleanupRecord{QUuid::createUuid(),
                         QDateTime(QDate(2026, 10, 9), QTime(10, 15), Qt::UTC),
                         before,
                         after,
                         std::move(items),
                         automatic};
}

// The explanation expected when the state knows of a recent snapshot and none is stuck. It is
// compared in full, so a change to the sheet's wording has to be made here too.
const QString snapshotsHoldIt =
    "It's deleted, but Time Machine's local snapshots, or the Trash, still reference it. macOS "
    "releases snapshot space within about a day, or as soon as it needs room.";
// The explanation expected when no snapshot is known, whether the list was never read or came back
// without dates.
const QString openFilesHoldIt =
    "It's deleted, but a program that still has it open keeps its space: it comes back when the "
    "last such program closes it. Other programs may also have written to the disk in the "
    "meantime.";

// The local snapshots Time Machine lists, as the state last read them.
enum class Snapshots {
    unread,         // no snapshot refresh yet
    none,           // read, without dates
    recent,         // one taken an hour ago
    stuckAndRecent, // one three days old and the recent one
};
} // namespace

// Opens one sheet at a time over a bare window and counts its done calls. The members here are
// destroyed before those of ScreenFixture, so the window goes before the state that the sheets
// were given.
class ReportSheetTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Replaces the fixture's engine after its own SetUp has run. Each action succeeds at once
        // with 0 bytes, and a thinning also leaves the number of bytes it was asked for, which is
        // how a test sees what "Release now" requested.
        engine = [this](const CleanAction& action) {
            if (const auto* thin = action.as<CleanAction::ThinSnapshots>())
                thinned.push_back(thin->bytes);
            return CleanupItem{QUuid::createUuid(), action.name(), 0, {}, Outcome::cleaned};
        };
    }

    // A test that stops early can leave its sheet open. It is withdrawn, which skips the done
    // callback, and its deferred delete is run before the fixture takes down what the sheet was
    // using. The pointer is null if the sheet has already gone.
    void TearDown() override {
        if (sheet) sheet->withdraw();
        settle();
        ScreenFixture::TearDown();
    }

    // Ages are in seconds before the fixture's clock. `unread` does nothing, so it only holds
    // right after build(): it cannot take back a list that was read earlier. `none` differs from
    // it in that a refresh did happen and returned an empty list.
    void arrange(Snapshots snapshots) {
        switch (snapshots) {
        case Snapshots::unread:
            break;
        case Snapshots::none:
            listSnapshots({});
            break;
        case Snapshots::recent:
            listSnapshots({hour});
            break;
        case Snapshots::stuckAndRecent:
            listSnapshots({3 * day, hour});
            break;
        }
    }

    // The returned pointer is good until the sheet's deferred delete runs, so after closed() only
    // the member `sheet` may be asked, which turns null by itself. Opening another sheet makes the
    // member follow the new one.
    ReportSheet* open(const CleanupRecord& shown) {
        window.resize(800, 700);
        window.show();
        sheet = ReportSheet::present(
            *state, shown, [this] { ++dones; }, &window);
        return sheet;
    }

    // The sheet is gone once its deferred delete has run.
    bool closed() {
        // Without running the deferred delete first, a sheet that closed properly would still look
        // alive here.
        settle();
        return sheet.isNull();
    }

    QWidget window;
    // Guarded because the sheet deletes itself after closing; a raw pointer would dangle in
    // TearDown.
    QPointer<ReportSheet> sheet;
    // Goes up by one each time a sheet runs its done callback. Tests that open several sheets set
    // it back to 0 before each.
    int dones = 0;
    // The byte counts passed to snapshot thinning, in order. An empty list proves that no thinning
    // reached the engine.
    std::vector<qint64> thinned;
};

TEST_F(ReportSheetTest, FiguresComeFromTheRecordAndTheGapBoxOffersTheRemedyThatApplies) {
    // Worked out from the fixture's clock with the same three days that arrange() uses for the
    // stuck snapshot, so the expected day does not depend on when the test runs.
    const QString stuckDay = monthDay(clock.now().addSecs(static_cast<qint64>(-3 * day)));
    // One record under one snapshot state, with what the sheet must show for it. Where `gapTitle`
    // is empty the loop stops before reading `remedy`, `namesStuckDay` and `released`, so those
    // columns have no effect in such rows.
    struct Case {
        const char* label;
        CleanupRecord shown;
        Snapshots snapshots;
        QString removed;
        QString caption;
        std::optional<QString> gapTitle; // nothing: no gap box
        Remedy remedy;
        bool namesStuckDay;
        std::optional<qint64> released; // what "Release now" asks to thin
    };
    // The gap is the size removed less the rise in free space, with a fall counted as no rise.
    // Removing 3 GB while free space goes from 10 to 12 GB leaves exactly 1 GB and no box; one
    // more byte brings the box up. When free space falls from 10 to 9 GB after removing 2 GB, the
    // gap is 2 GB and not 3. "Release now" asks for at least 1,000 GB, and for the gap itself when
    // that is larger, as with 1,500 GB.
    const Case cases[] = {
        {"a gap of exactly 10^9 bytes", record({item("a", 3 * GB)}, 10 * GB, 12 * GB),
         Snapshots::recent, "3 GB", "removed", std::nullopt, Remedy::none, false, std::nullopt},
        {"one byte more", record({item("a", 3 * GB + 1)}, 10 * GB, 12 * GB), Snapshots::recent,
         "3 GB", "removed", "1 GB isn't free space yet", Remedy::releaseNow, false, 1'000 * GB},
        {"a gap above 10^12 bytes", record({item("a", 1'500 * GB)}, 10 * GB, 10 * GB),
         Snapshots::recent, "1.5 TB", "removed", "1.5 TB isn't free space yet", Remedy::releaseNow,
         false, 1'500 * GB},
        {"a stuck snapshot among others", record({item("a", 2 * GB)}, 10 * GB, 10 * GB),
         Snapshots::stuckAndRecent, "2 GB", "removed", "2 GB isn't free space yet", Remedy::fixIt,
         true, std::nullopt},
        {"snapshots never read", record({item("a", 2 * GB)}, 10 * GB, 10 * GB), Snapshots::unread,
         "2 GB", "removed", "2 GB isn't free space yet", Remedy::none, false, std::nullopt},
        {"snapshots read without dates", record({item("a", 2 * GB)}, 10 * GB, 10 * GB),
         Snapshots::none, "2 GB", "removed", "2 GB isn't free space yet", Remedy::none, false,
         std::nullopt},
        {"no automatic flag", record({item("a", 5 * MB)}, 10 * GB, 11 * GB, std::nullopt),
         Snapshots::recent, "5 MB", "removed", std::nullopt, Remedy::none, false, std::nullopt},
        {"automatic", record({item("a", 5 * MB)}, 10 * GB, 11 * GB, true), Snapshots::recent,
         "5 MB", "removed automatically", std::nullopt, Remedy::none, false, std::nullopt},
        {"free space fell: the whole removal is the gap",
         record({item("a", 1'200 * MB), item("b", 800 * MB)}, 10 * GB, 9 * GB), Snapshots::recent,
         "2 GB", "removed", "2 GB isn't free space yet", Remedy::releaseNow, false, 1'000 * GB},
        {"no items", record({}, 10 * GB, 9 * GB), Snapshots::recent, "Zero KB", "removed",
         std::nullopt, Remedy::none, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new state for each case, since arrange() cannot undo a snapshot list left by the case
        // before.
        build();
        arrange(c.snapshots);
        thinned.clear();
        dones = 0;
        ReportSheet* shown = open(c.shown);
        ASSERT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->size(), ReportSheet::sheetSize);
        EXPECT_EQ(shown->removedLabel()->text(), c.removed);
        EXPECT_EQ(shown->removedCaption()->text(), c.caption);
        EXPECT_EQ(shown->itemList()->count(), c.shown.items.size());
        const QStringList texts = labelTexts(shown);
        // Each case starts from 10 GB free, so this text can be fixed, while the "Now" line has to
        // follow the record.
        EXPECT_TRUE(texts.contains("Before  10 GB free"));
        EXPECT_TRUE(texts.contains("Now  " + formatBytes(c.shown.after) + " free"));
        EXPECT_TRUE(texts.contains(formatDateTime(c.shown.date)));

        // A fatal check, because the lines below use the box's widgets and the expected title
        // without testing them again.
        ASSERT_EQ(shown->gapBox() != nullptr, c.gapTitle.has_value());
        if (!c.gapTitle) continue;
        EXPECT_EQ(shown->gapTitle()->text(), *c.gapTitle);
        EXPECT_EQ(shown->shownRemedy(), c.remedy);
        // Both buttons can be asked for whenever the box exists; the remedy decides which one is
        // visible, and with no remedy both stay hidden.
        EXPECT_EQ(shown->fixItButton()->isVisible(), c.remedy == Remedy::fixIt);
        EXPECT_EQ(shown->releaseButton()->isVisible(), c.remedy == Remedy::releaseNow);
        if (c.namesStuckDay)
            EXPECT_EQ(shown->gapExplanation()->text(),
                      "A Time Machine snapshot from " + stuckDay +
                          " is stuck and holding it. It won't come back on its own; Backups & "
                          "Mail shows how to free it.");
        else
            // Where no snapshots are known, what holds the space here is said instead.
            EXPECT_EQ(shown->gapExplanation()->text(),
                      c.snapshots == Snapshots::recent ? snapshotsHoldIt : openFilesHoldIt);

        // Only the cases that offer "Release now" go on to click it.
        if (!c.released) continue;
        // No confirmation: the sheet closes and the thinning runs as a cleanup of its own.
        QTest::mouseClick(shown->releaseButton(), Qt::LeftButton);
        // Done has already run when the click returns, before the sheet is deleted and before the
        // thinning starts.
        EXPECT_EQ(dones, 1);
        EXPECT_TRUE(closed());
        drain();
        // Compares the whole list, so a second thinning would fail as surely as a wrong amount.
        EXPECT_EQ(thinned, std::vector<qint64>{*c.released});
        // The thinning leaves a record of its own and raises the report flag again, just as an
        // ordinary cleanup does.
        ASSERT_TRUE(state->lastRecord());
        EXPECT_EQ(state->lastRecord()->items.first().name, "Time Machine local snapshots");
        EXPECT_TRUE(state->showReport());
    }
}

TEST_F(ReportSheetTest, EachItemShowsItsOutcomeSizeAndNotesBehindACollapsedDisclosure) {
    build();
    // Three notes but four lines, because the second has a line break inside it. The disclosure
    // counts notes, hence "Details (3)" below.
    const QStringList notes{"node_modules/.bin: Permission denied",
                            "Error: prune failed\nERR_PNPM_EPERM: operation not permitted",
                            "Plus 3 more."};
    ReportSheet* shown = open(record(
        {item("npm cache", 1'200 * MB), item("pnpm store", 640 * MB, Outcome::partial, notes),
         item("Docker", 2 * GB, Outcome::skipped, {"Docker is not running."})},
        20 * GB, 21 * GB));
    // An empty `size` or `details` means that the row has no such widget at all, not that it is
    // blank or hidden.
    struct Expected {
        QString name;
        QString symbol;
        QColor colour;
        QString badge;
        std::optional<QString> size;
        std::optional<QString> details;
    };
    const Expected expected[] = {
        {"npm cache", "checkmark.circle.fill", Brand::brand(), "Cleaned", "1.2 GB", std::nullopt},
        {"pnpm store", "exclamationmark.circle.fill", Brand::orange(), "Partly cleaned", "640 MB",
         "Details (3)"},
        // A skipped item shows no size, even with bytes.
        {"Docker", "minus.circle.fill", Brand::orange(), "Skipped", std::nullopt, "Details (1)"},
    };
    ASSERT_EQ(shown->itemList()->count(), 3);
    for (int i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name.toStdString());
        // showRow() is used because row() gives null for a row that has not been made, and rows
        // are made only around the part in view.
        ReportItemRow* row = shown->itemList()->showRow(i);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name()->text(), e.name);
        // Checks the rule that maps an outcome to a symbol name, applied to the row's own item;
        // the drawn icon is not looked at.
        EXPECT_EQ(ReportItemRow::symbol(row->item().outcome), e.symbol);
        EXPECT_EQ(row->badge()->text(), e.badge);
        EXPECT_EQ(row->badge()->colour(), e.colour);
        // Stops the test on a mismatch, so the size is read below only when the widget is there.
        // The check on details works the same way.
        ASSERT_EQ(row->size() != nullptr, e.size.has_value());
        if (e.size) {
            EXPECT_EQ(row->size()->text(), *e.size);
            EXPECT_FALSE(row->size()->isDimmed());
        }
        ASSERT_EQ(row->details() != nullptr, e.details.has_value());
        if (e.details) {
            EXPECT_EQ(row->details()->text(), *e.details);
            EXPECT_FALSE(row->notes()->isVisible());
        }
    }

    // Opened, the notes read line by line, a tool's output included, and can be selected.
    ReportItemRow* partial = shown->itemList()->row(1);
    // Taken before the notes are opened, as the measure for both the growth and the return to the
    // old height.
    const int closedHeight = shown->itemList()->rowHeight(1);
    QTest::mouseClick(partial->details(), Qt::LeftButton);
    EXPECT_TRUE(partial->notes()->isVisible());
    // The row grows in the list to hold them.
    QCoreApplication::processEvents();
    EXPECT_GT(shown->itemList()->rowHeight(1), closedHeight);
    // rowHeight() is what the list reckons for the row and visualRect() what the view has laid
    // out. Comparing them catches a list that knows the new height but has not given the row the
    // room.
    EXPECT_GE(shown->itemList()->visualRect(shown->itemList()->model()->index(1, 0)).height(),
              shown->itemList()->rowHeight(1));
    // Notes are joined with line breaks, so the break inside the second note reads like the ones
    // between notes.
    EXPECT_EQ(partial->notes()->text(), "node_modules/.bin: Permission denied\n"
                                        "Error: prune failed\n"
                                        "ERR_PNPM_EPERM: operation not permitted\n"
                                        "Plus 3 more.");
    EXPECT_TRUE(partial->notes()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QTest::mouseClick(partial->details(), Qt::LeftButton);
    EXPECT_FALSE(partial->notes()->isVisible());
    // Read straight after the click, with no events processed in between: closing the notes must
    // bring the height back at once.
    EXPECT_EQ(shown->itemList()->rowHeight(1), closedHeight);
}

TEST_F(ReportSheetTest, EveryWayOfClosingRunsDoneOnceAndCopyingKeepsTheSheetOpen) {
    // Each case is one user action that must end the sheet, written as a function so the same
    // checks follow all of them.
    struct Case {
        const char* label;
        std::function<void(ReportSheet&)> close;
    };
    const Case cases[] = {
        {"Done", [](ReportSheet& s) { QTest::mouseClick(s.doneButton(), Qt::LeftButton); }},
        {"Return", [](ReportSheet& s) { QTest::keyClick(&s, Qt::Key_Return); }},
        // Return belongs to "Done" even while another button has the focus.
        {"Return on Copy report",
         [](ReportSheet& s) { QTest::keyClick(s.copyButton(), Qt::Key_Return); }},
        {"Escape", [](ReportSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"the window's close button", [](ReportSheet& s) { s.close(); }},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dones = 0;
        // Emptied so that the check after closing shows that Return, pressed on the copy button,
        // did not copy as well.
        copied.clear();
        ReportSheet* shown = open(record({item("npm cache", 1'200 * MB)}, 20 * GB, 21 * GB));
        c.close(*shown);
        // Counted once here and again after the deferred delete, so a done that ran a second time
        // while the sheet was being destroyed would be noticed.
        EXPECT_EQ(dones, 1);
        EXPECT_TRUE(copied.isEmpty());
        EXPECT_TRUE(closed());
        EXPECT_EQ(dones, 1);
    }

    // Kept in a variable because the expected clipboard text is made from this same record; a
    // second call to record() would have other ids.
    const CleanupRecord run = record(
        {item("pnpm store", 640 * MB, Outcome::partial, {"Error: prune failed\nERR_PNPM_EPERM"}),
         item("Docker", 2 * GB, Outcome::skipped, {"Docker is not running."})},
        20 * GB, 19 * GB);
    dones = 0;
    ReportSheet* shown = open(run);
    QTest::mouseClick(shown->copyButton(), Qt::LeftButton);
    // No snapshots here: the copied report puts the gap down to files still open.
    EXPECT_EQ(copied,
              QStringList{run.text(QLocale(), QTimeZone::systemTimeZone(), HeldSpace::openFiles)});
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(dones, 0);
    // A presenter replacing the sheet closes it without its done.
    shown->withdraw();
    // The count is read after the sheet has been deleted, so destruction must not run done either.
    EXPECT_TRUE(closed());
    EXPECT_EQ(dones, 0);
}

TEST_F(ReportSheetTest, TheRemedyFollowsTheSnapshotStateWhileTheFiguresStay) {
    build();
    // Opened before any snapshot list is read, so every later change has to reach a sheet that is
    // already up. Removing 6 GB while free space rises by 2 GB leaves a gap of 4 GB throughout.
    ReportSheet* shown = open(record({item("Xcode DerivedData", 6 * GB)}, 10 * GB, 12 * GB));
    // The footnote names snapshots as a cause only while some are known; otherwise it speaks of
    // files still open, in step with the explanation in the gap box.
    const QString withSnapshots =
        "Removed sizes are measured folder by folder. Free space can rise later than the cleanup, "
        "or by a different amount, because of snapshots, files that share their data and other "
        "apps writing at the same time.";
    const QString withoutSnapshots =
        "Removed sizes are measured folder by folder. Free space can rise later than the cleanup, "
        "or by a different amount, because programs still have deleted files open, files share "
        "their data and other apps write at the same time.";
    ASSERT_TRUE(shown->gapBox());
    EXPECT_EQ(shown->shownRemedy(), Remedy::none);
    EXPECT_EQ(shown->gapExplanation()->text(), openFilesHoldIt);
    EXPECT_EQ(shown->footnoteLabel()->text(), withoutSnapshots);

    arrange(Snapshots::recent);
    EXPECT_EQ(shown->shownRemedy(), Remedy::releaseNow);
    EXPECT_TRUE(shown->releaseButton()->isVisible());
    EXPECT_EQ(shown->releaseButton()->toolTip(), "Removes Time Machine's local snapshots. Backups "
                                                 "on a Time Machine drive aren't affected.");
    EXPECT_EQ(shown->gapExplanation()->text(), snapshotsHoldIt);
    EXPECT_EQ(shown->footnoteLabel()->text(), withSnapshots);

    // A recent snapshot is still listed, yet the stuck one takes precedence: "Fix it" replaces
    // "Release now" instead of joining it.
    arrange(Snapshots::stuckAndRecent);
    EXPECT_EQ(shown->shownRemedy(), Remedy::fixIt);
    EXPECT_TRUE(shown->fixItButton()->isVisible());
    EXPECT_FALSE(shown->releaseButton()->isVisible());
    EXPECT_TRUE(shown->gapExplanation()->text().startsWith("A Time Machine snapshot from "));
    EXPECT_EQ(shown->footnoteLabel()->text(), withSnapshots);

    // Going back to an empty list removes the remedy but not the box: the title and the removed
    // size come from the record, which has not changed.
    arrange(Snapshots::none);
    EXPECT_EQ(shown->gapExplanation()->text(), openFilesHoldIt);
    EXPECT_EQ(shown->footnoteLabel()->text(), withoutSnapshots);
    EXPECT_EQ(shown->shownRemedy(), Remedy::none);
    EXPECT_FALSE(shown->fixItButton()->isVisible());
    EXPECT_FALSE(shown->releaseButton()->isVisible());
    EXPECT_EQ(shown->gapTitle()->text(), "4 GB isn't free space yet");
    EXPECT_EQ(shown->removedLabel()->text(), "6 GB");
}

TEST_F(ReportSheetTest, FixItClosesFirstThenAsksForBackupsAndReleaseStartsNothingWhileCleaning) {
    build();
    arrange(Snapshots::stuckAndRecent);
    // Notes the requested section at the moment done runs, since the final state alone could not
    // show which of the two came first.
    std::vector<std::optional<AppSection>> requestedAtDone;
    // Presented directly because open() has a fixed callback. The result still goes into `sheet`,
    // so closed() and TearDown keep working.
    sheet = ReportSheet::present(
        *state, record({item("a", 3 * GB)}, 10 * GB, 10 * GB),
        [&] { requestedAtDone.push_back(state->requestedSection()); }, &window);
    window.show();
    QTest::mouseClick(sheet->fixItButton(), Qt::LeftButton);
    // Done must see no request yet. A window that handles done by closing the report would
    // otherwise be asked to change section while the sheet is still up.
    EXPECT_EQ(requestedAtDone, std::vector<std::optional<AppSection>>{std::nullopt});
    // The request stays in place here because no main window exists in this test to take it and
    // clear it.
    EXPECT_EQ(state->requestedSection(), AppSection::backups);
    EXPECT_TRUE(closed());

    // A past report's "Release now" while a cleanup runs closes and starts nothing.
    arrange(Snapshots::recent);
    state->clean({CleanAction::cache(catalogTarget("yarn"))});
    // The yarn cleanup is queued and not yet run, which keeps the state cleaning until drain()
    // below.
    ASSERT_TRUE(state->cleaning());
    dones = 0;
    ReportSheet* shown = open(record({item("a", 3 * GB)}, 10 * GB, 10 * GB));
    QTest::mouseClick(shown->releaseButton(), Qt::LeftButton);
    EXPECT_EQ(dones, 1);
    EXPECT_TRUE(closed());
    // Runs whatever was queued. Only the yarn cleanup may come out, which shows that the click was
    // dropped and not merely postponed.
    drain();
    EXPECT_TRUE(thinned.empty());
    EXPECT_EQ(engineRan, std::vector<QString>{"cache:yarn"});
}

TEST_F(ReportSheetTest, TheMainWindowReportsEveryCleanupAndFixItShowsBackups) {
    build();
    // The cleanup frees nothing on the volume: 3 GB removed is all gap.
    engine = [](const CleanAction& action) {
        // Every action claims 3 GB, the thinning included. That gives the thinning's own report a
        // gap as well, which it needs to offer "Fix it" at the end of this test.
        return CleanupItem{QUuid::createUuid(), action.name(), 3 * GB, {}, Outcome::cleaned};
    };
    RootView view(screenEnvironment());
    view.resize(1060, 740);
    view.show();
    listSnapshots({hour});

    state->clean({CleanAction::cache(catalogTarget("yarn"))});
    drain();
    // The cast tells a real report from the empty dialog that the main window can show when
    // nothing is recorded.
    auto* first = qobject_cast<ReportSheet*>(view.reportSheet());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->record(), *state->lastRecord());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);

    // A cleanup that ends while the report is up replaces it.
    const QUuid firstId = state->lastRecord()->id;
    state->clean({CleanAction::cache(catalogTarget("npm"))});
    drain();
    // Lets the replaced sheet's deferred delete run before the new one is looked up.
    settle();
    auto* second = qobject_cast<ReportSheet*>(view.reportSheet());
    ASSERT_TRUE(second);
    EXPECT_NE(second->record().id, firstId);
    EXPECT_EQ(second->record(), *state->lastRecord());
    EXPECT_TRUE(state->showReport());

    // "Release now" ends in the thinning's own report.
    QTest::mouseClick(second->releaseButton(), Qt::LeftButton);
    // Down as soon as the click returns. The flag goes up again only when the queued thinning has
    // finished.
    EXPECT_FALSE(state->showReport());
    drain();
    settle();
    auto* third = qobject_cast<ReportSheet*>(view.reportSheet());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->record().items.first().name, "Time Machine local snapshots");

    // With a stuck snapshot, "Fix it" closes the report and shows Backups & Mail.
    listSnapshots({3 * day});
    // The third report opened with "Release now"; the new list turned it into "Fix it" while the
    // sheet was up.
    QTest::mouseClick(third->fixItButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(state->showReport());
    EXPECT_FALSE(view.reportSheet());
    EXPECT_EQ(view.shownSection(), AppSection::backups);
    // Here a main window is on screen, so the request has been taken and cleared, unlike in the
    // test without one.
    EXPECT_FALSE(state->requestedSection());
}

TEST_F(ReportSheetTest, NamesElideWithAPlainTipWhileBadgesAndSizesStayInTheSheet) {
    build();
    // Long enough to be cut, with a recognisable start and end that the checks below look for.
    const QString path = "node_modules in ~/Projects/clients/" +
                         QString("northwind-trading-company/").repeated(6) + "storefront";
    const QString names[] = {
        path,
        QString("Application cache of a program with a long name ").repeated(4),
        Hostile::markup,
        Hostile::override,
        Hostile::twoLines,
        QString(1 << 20, 'M')};
    // Every item is partial with a note, so each row carries a badge, a size and a disclosure that
    // compete with the name for width.
    QList<CleanupItem> items;
    for (const QString& name : names)
        items.append(item(name, 1'234 * MB, Outcome::partial, {"note"}));
    // 8 GB removed, 1 GB back: the gap box explains it the way of this system, without snapshots.
    ReportSheet* shown = open(record(items, 10 * GB, 11 * GB));
    QCoreApplication::processEvents();
    const QRect inside = shown->rect();
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        ReportItemRow* row = shown->itemList()->showRow(i);
        ASSERT_TRUE(row);
        QCoreApplication::processEvents();
        for (const QWidget* part :
             {static_cast<QWidget*>(row->badge()), static_cast<QWidget*>(row->size())}) {
            // The part's rectangle is moved into the sheet's coordinates, as its own position is
            // relative to its parent.
            const QRect at(part->mapTo(shown, QPoint(0, 0)), part->size());
            EXPECT_TRUE(inside.contains(at));
            // Lying inside the sheet is not enough: a badge or size squeezed below its size hint
            // would have its text cut.
            EXPECT_GE(part->width(), part->sizeHint().width());
        }
        ElidedLabel* name = row->name();
        EXPECT_FALSE(name->shownText().contains('\n'));
        // The last name is 1,048,576 letters long; the label must cut it to the limit and not hand
        // the full text to the layout.
        EXPECT_LE(name->shownText().size(), DataText::maxShown);
    }
    // A path keeps both its ends, a name its start.
    ElidedLabel* pathName = shown->itemList()->row(0)->name();
    // Without this, a name that simply fitted would pass the checks on its start and end without
    // any eliding.
    ASSERT_TRUE(pathName->isElided());
    EXPECT_TRUE(pathName->shownText().startsWith("node_modules in ~/"));
    EXPECT_TRUE(pathName->shownText().endsWith("storefront"));
    ElidedLabel* longName = shown->itemList()->row(1)->name();
    ASSERT_TRUE(longName->isElided());
    EXPECT_TRUE(longName->shownText().startsWith("Application cache of"));
    // The whole name is the elided name's tip, shown as plain text.
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), pathName->mapToGlobal(QPoint(4, 4)));
    // Sent directly, so the tip is set by the time the call returns and no hover delay is needed.
    QApplication::sendEvent(pathName, &hover);
    EXPECT_EQ(Hostile::rendered(QToolTip::text()), path);
    // The tip belongs to the application, not to this sheet, so it is put away before the picture
    // is taken.
    QToolTip::hideText();
    // The odd names in view.
    shown->itemList()->verticalScrollBar()->setValue(
        shown->itemList()->visualRect(shown->itemList()->model()->index(2, 0)).top() +
        shown->itemList()->verticalScrollBar()->value());
    EXPECT_FALSE(savePicture(shown, "report-names", ReportSheet::sheetSize).isEmpty());
}

TEST_F(ReportSheetTest, ARecordOfThousandsOfItemsMakesOnlyTheRowsInView) {
    build();
    QList<CleanupItem> items;
    // Every third item is skipped and every fifth has a note, starting with the first, so the rows
    // are not all of one kind.
    for (int i = 0; i < 2000; ++i)
        items.append(item(QStringLiteral("node_modules in ~/Projects/p%1").arg(i), MB,
                          i % 3 ? Outcome::cleaned : Outcome::skipped,
                          i % 5 ? QStringList{} : QStringList{"In use: node."}));
    ReportSheet* shown = open(record(items, 10 * GB, 10 * GB));
    QCoreApplication::processEvents();
    ReportItemList* list = shown->itemList();
    EXPECT_EQ(list->count(), 2000);
    EXPECT_GT(list->madeRows(), 0);
    // A limit rather than an exact count, because how many rows fit depends on fonts and style.
    // Far below 2,000 is what matters.
    EXPECT_LT(list->madeRows(), 20);
    // The whole list scrolls: its height counts every row.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 2000 * 30);
    // The last row comes into view when scrolled to, and what is passed on is not made.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // row() must not be null at the end of the list, while row 1000, which the jump went past, was
    // never made.
    ASSERT_TRUE(list->row(1999));
    EXPECT_EQ(list->row(1999)->item().name, "node_modules in ~/Projects/p1999");
    EXPECT_FALSE(list->row(1000));
    // Wider than the first limit, which leaves room for rows made before the jump.
    EXPECT_LT(list->madeRows(), 40);
}

// Makes a picture for people to look at; the one thing asserted is that the file was written. Free
// space rises by only 5,820 MB, far less than was removed, so the gap box appears, with "Release
// now" because of the recent snapshot.
TEST_F(ReportSheetTest, Picture) {
    build();
    arrange(Snapshots::recent);
    const CleanupItem pnpm =
        item("pnpm store", 640 * MB, Outcome::partial,
             {"Error: prune failed\nERR_PNPM_EPERM: operation not permitted, unlink "
              "'~/.local/share/pnpm/store/v3/files/00/3f1c'",
              "~/.local/share/pnpm/store/v3/tmp: Permission denied", "Plus 2 more."});
    ReportSheet* shown =
        open(record({pnpm, item("Xcode DerivedData", 8'420 * MB), item("npm cache", 1'230 * MB),
                     item("Docker", 2'100 * MB, Outcome::skipped,
                          {"Cannot connect to the Docker daemon. Is the docker daemon running?"}),
                     item("Chrome cache", 0, Outcome::skipped,
                          {"In use: chrome. Quit these apps and scan again."}),
                     item("node_modules in ~/Projects/clients/northwind-trading-company/web/"
                          "storefront-redesign-2026/packages/checkout",
                          2'310 * MB),
                     item("<b>Q3</b> \u202Eenohpi\nbackup", 940 * MB)},
                    12'300 * MB, 18'120 * MB));
    // Opens the first item's notes so that the picture shows an expanded row among closed ones.
    QTest::mouseClick(shown->itemList()->showRow(0)->details(), Qt::LeftButton);
    EXPECT_FALSE(savePicture(shown, "report", ReportSheet::sheetSize).isEmpty());
}
