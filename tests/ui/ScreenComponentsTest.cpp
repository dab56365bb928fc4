/*
 * Tests the widgets and helpers that the screens share, from the action bar, selection rows and
 * confirmations to the path and date formats. Tests that need the application state call build(),
 * act on the state or on a widget, and then run the queued work with drain(). Expectations between
 * an action and its drain() therefore see the work still pending, and those after drain() see it
 * finished, so moving a line across a drain() changes what it checks. The alert tests answer real
 * message boxes through the fixture's alert driver. The format tests at the end need no state and
 * run over tables of cases.
 */
#include "ScreenFixture.h"
#include "Units.h"

#include "ui/components/ActionBar.h"
#include "ui/components/Alerts.h"
#include "ui/components/Formats.h"
#include "ui/components/FullDiskAccessCard.h"
#include "ui/components/ScreenActions.h"
#include "ui/components/SelectRow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// AppState::changed is one signal for many fields, so spy.count() would also count unrelated
// changes. This counts the emissions whose first argument is the given field.
int announced(const QSignalSpy& spy, AppState::Field field) {
    int n = 0;
    for (const auto& args : spy)
        if (args.at(0).value<AppState::Field>() == field) ++n;
    return n;
}
} // namespace

using ScreenComponents = ScreenFixture;

TEST_F(ScreenComponents, AnActionBarFollowsBusyCleaningAndStatusByItself) {
    measureCache("yarn", 3 * MB);
    build();
    ActionBar bar(*state, "3 MB selected", "Clean Selected", true, true);
    bar.show();
    EXPECT_TRUE(bar.button()->isEnabled());
    EXPECT_EQ(bar.shownText(), "3 MB selected");

    // A scan makes the application busy.
    state->scanCaches();
    // The executors are manual, so the scan stays queued until drain() and the busy state can be
    // observed here.
    EXPECT_TRUE(bar.isBusy());
    EXPECT_FALSE(bar.button()->isEnabled());
    // Busy and cleaning are separate: a scan disables the button but shows no progress, while a
    // cleanup does both.
    EXPECT_FALSE(bar.showsProgress());
    drain();
    EXPECT_TRUE(bar.button()->isEnabled());

    // A cleanup shows its status line by line, then gives the summary back.
    state->clean(state->selectedCacheActions());
    // The test selects nothing itself. The actions come from the selection the state holds after
    // the scan.
    EXPECT_TRUE(bar.isCleaning());
    EXPECT_TRUE(bar.showsProgress());
    // This first status is set inside clean() itself, before a queued job has run.
    EXPECT_EQ(bar.shownText(), "Starting cleanup…");
    EXPECT_FALSE(bar.button()->isEnabled());
    QStringList statuses;
    // Qt calls slots in the order they were connected. This one is connected after the bar was
    // built, so a bar that listens to the same signal has already updated its text when the lambda
    // reads it.
    QObject::connect(state.get(), &AppState::changed, &bar, [&](AppState::Field field) {
        if (field == AppState::Field::status) statuses.append(bar.shownText());
    });
    drain();
    EXPECT_TRUE(statuses.contains("Cleaning yarn download cache…"));
    EXPECT_FALSE(bar.isCleaning());
    EXPECT_EQ(bar.shownText(), "3 MB selected");
    EXPECT_TRUE(bar.button()->isEnabled());

    // A bar made while a cleanup runs starts out showing it.
    state->clean({CleanAction::cache(catalogTarget("yarn"))});
    // This bar is built after clean() announced its start, so it must read the running cleanup
    // from the state instead of waiting for a signal.
    ActionBar late(*state, "x", "Clean", true, true);
    EXPECT_TRUE(late.isCleaning());
    EXPECT_FALSE(late.button()->isEnabled());
    EXPECT_EQ(late.status(), "Starting cleanup…");
    // Finishes the second cleanup while both bars still exist.
    drain();
}

TEST_F(ScreenComponents, ASelectionBindingWrittenWithTheSameValueLeavesTheSetAlone) {
    build();
    state->setSelectedCaches({"yarn"});
    // Attached after the first selection is made, so that change is not among those counted below.
    QSignalSpy spy(state.get(), &AppState::changed);
    const SelectionBinding yarn(*state, SelectionSet::caches(), "yarn");
    const SelectionBinding npm(*state, SelectionSet::caches(), "npm");
    EXPECT_TRUE(yarn.value());
    EXPECT_FALSE(npm.value());

    yarn.setValue(true);
    npm.setValue(false);
    EXPECT_EQ(state->selectedCaches(), QSet<QString>{"yarn"});
    // Writing the value a binding already has must not announce a change, or listeners would
    // update for nothing.
    EXPECT_EQ(announced(spy, AppState::Field::selectedCaches), 0);

    npm.setValue(true);
    npm.setValue(true);
    EXPECT_EQ(state->selectedCaches(), (QSet<QString>{"yarn", "npm"}));
    // The spy is never cleared, so the counts add up: of the two equal npm writes one announces,
    // giving 1, and of the two yarn writes below one more, giving 2.
    EXPECT_EQ(announced(spy, AppState::Field::selectedCaches), 1);
    yarn.setValue(false);
    yarn.setValue(false);
    EXPECT_EQ(state->selectedCaches(), QSet<QString>{"npm"});
    EXPECT_EQ(announced(spy, AppState::Field::selectedCaches), 2);

    // Another set is another set: the same id there is separate.
    SelectionBinding(*state, SelectionSet::projects(), "npm").setValue(true);
    EXPECT_EQ(state->selectedProjects(), QSet<QString>{"npm"});
    EXPECT_EQ(state->selectedCaches(), QSet<QString>{"npm"});
}

TEST_F(ScreenComponents, ABoundRowStoresFlipsAndFollowsTheSet) {
    build();
    SelectRow row("npm", "", MB, std::nullopt, true, false);
    row.show();
    // The binding is a temporary that is gone after this statement. What attach() sets up has to
    // outlast it, as the click and the two set changes below show.
    SelectionBinding(*state, SelectionSet::caches(), "npm").attach(&row);
    EXPECT_FALSE(row.isChecked());
    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(state->selectedCaches(), QSet<QString>{"npm"});
    // The other direction: the set changes without the row being touched, and the row has to
    // follow.
    state->setSelectedCaches({});
    EXPECT_FALSE(row.isOn());
    state->setSelectedCaches({"npm", "yarn"});
    EXPECT_TRUE(row.isChecked());
    // A set it is not bound to leaves it alone.
    state->setSelectedProjects({});
    EXPECT_TRUE(row.isChecked());
}

TEST_F(ScreenComponents, AConfirmedCleanupReadsItsActionsAtTheClick) {
    measureCache("yarn", 3 * MB);
    measureCache("npm", 4 * MB);
    build();
    state->scanCaches();
    drain();
    // Takes the member function, not its result, so the list of actions is worked out when clean()
    // is called. The selection changes in between on purpose.
    const auto clean = confirmedCleanup(*state, &AppState::selectedCacheActions);
    state->setSelectedCaches({"npm"});
    clean();
    drain();
    // Both caches were measured, but npm alone was selected at the time of the call. A list taken
    // when `clean` was made would not reflect that selection.
    EXPECT_EQ(engineRan, std::vector<QString>{"cache:npm"});
    EXPECT_EQ(state->history().records().size(), 1);
}

TEST_F(ScreenComponents, EveryWayOfClosingAConfirmationDropsItsFlag) {
    build();
    QWidget screen;
    screen.show();
    // `close` is empty in the last case, which does nothing to the box itself; the loop then calls
    // flag.dismiss() instead.
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> close;
        bool confirmed;
    };
    const Case cases[] = {
        {"Escape", [](QMessageBox* box) { pressEscape(box); }, false},
        {"Cancel", [](QMessageBox* box) { press(box, QMessageBox::RejectRole); }, false},
        {"the confirming button", [](QMessageBox* box) { press(box, "Empty Trash"); }, true},
        {"closed from elsewhere",
         [](QMessageBox* box) {
             box->close();
             settle();
         },
         false},
        {"dismissed by its screen", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfirmationFlag flag;
        int runs = 0;
        // Starts as true, so the check at the end of the loop passes only if the callback ran and
        // found the flag already dropped.
        bool setWhileRunning = true;
        flag.open(&screen, {"Empty the Trash?", "<b>All</b> items are deleted.", "Empty Trash"},
                  [&] {
                      ++runs;
                      setWhileRunning = flag.isSet();
                  });
        ASSERT_TRUE(flag.isSet());
        QMessageBox* box = shownAlert();
        // Stops the test here if no box is up or it is another one, since the lines below use the
        // pointer.
        ASSERT_EQ(box, flag.alert());
        EXPECT_EQ(box->parentWidget(), &screen);
        // A second press of the screen's button while it is up changes nothing.
        flag.open(&screen, {"Another", "", "OK"}, [&] { runs += 10; });
        EXPECT_EQ(flag.alert(), box);
        EXPECT_EQ(question(box), "Empty the Trash?");

        if (c.close) {
            c.close(box);
        } else {
            flag.dismiss();
            settle();
        }
        EXPECT_FALSE(flag.isSet());
        EXPECT_FALSE(shownAlert());
        EXPECT_EQ(runs, c.confirmed ? 1 : 0);
        if (c.confirmed) EXPECT_FALSE(setWhileRunning);
    }
}

TEST_F(ScreenComponents, AlertsShowTheirTextsVerbatimWithTheContractsButtons) {
    QWidget screen;
    screen.show();
    bool confirmed = false;
    QMessageBox* box =
        Alerts::confirm(&screen, {"Delete <i>2</i> folders?", "Kept & <b>safe</b>", "Delete"},
                        [&] { confirmed = true; });
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    // Qt guesses the format of a label's text by default and would render these tags. Labels
    // holding a '<' must therefore be set to plain text.
    for (const QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->text().contains('<'))
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(question(box), "Delete <i>2</i> folders?");
    EXPECT_EQ(box->informativeText(), "Kept & <b>safe</b>");
    // Window managers cut long titles: the question is inside, the title is the application's.
    EXPECT_EQ(box->windowTitle(), "Veltry");
    EXPECT_FALSE(savePicture(box, "alert", QSize()).isEmpty());
    // Cancel answers Escape and is the default: Return never deletes by accident.
    EXPECT_EQ(box->escapeButton(), Alerts::button(box, QMessageBox::RejectRole));
    EXPECT_EQ(box->defaultButton(), Alerts::button(box, QMessageBox::RejectRole));
    // Return presses the default button, here Cancel, so the box closes without calling the
    // callback.
    QTest::keyClick(box, Qt::Key_Return);
    settle();
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(shownAlert());

    // Not destructive: the confirming button accepts and is the default.
    box = Alerts::confirm(&screen, {"Start a backup?", "", "Back Up Now", false}, [] {});
    EXPECT_EQ(box->defaultButton(), Alerts::button(box, QMessageBox::AcceptRole));
    EXPECT_FALSE(Alerts::button(box, QMessageBox::DestructiveRole));
    pressEscape(box);

    // A failure: its message and one OK, which clears the error however it closes.
    int cleared = 0;
    // One pass closes the box with Escape and the other with OK. Each must call the callback once,
    // which makes 2 in the end.
    for (bool escape : {false, true}) {
        box = Alerts::failure(&screen, "Couldn't empty the Trash", "Operation not permitted",
                              [&] { ++cleared; });
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first()->text(), "OK");
        EXPECT_EQ(box->informativeText(), "Operation not permitted");
        if (escape)
            pressEscape(box);
        else
            press(box, "OK");
    }
    EXPECT_EQ(cleared, 2);
    EXPECT_FALSE(shownAlert());
}

TEST_F(ScreenComponents, TheFullDiskAccessCardOpensTheSettingsAddressEachTime) {
    withholdFullDiskAccess();
    build();
    ASSERT_FALSE(state->fullDiskAccess());
    // The card is given its text and no state. Its clicks reach the installed workspace, where
    // `desktop` records the addresses.
    FullDiskAccessCard card(FullDiskAccessCard::standardReason());
    card.resize(760, card.sizeHint().height());
    card.show();
    const QStringList texts = labelTexts(&card);
    EXPECT_TRUE(texts.contains("Allow Full Disk Access"));
    EXPECT_TRUE(texts.contains("Veltry can't see your Trash, Mail, Messages or iPhone backups "
                               "yet. These often hold tens of gigabytes."));
    EXPECT_EQ(card.openButton()->text(), "Open Settings");

    QSignalSpy spy(state.get(), &AppState::changed);
    QTest::mouseClick(card.openButton(), Qt::LeftButton);
    QTest::mouseClick(card.openButton(), Qt::LeftButton);
    const QUrl pane(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    EXPECT_EQ(desktop.opened, (QList<QUrl>{pane, pane}));
    // Opening the settings neither announces a state change nor queues work.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(work.pending(), 0u);

    // Long texts wrap: the button stays at the top, beside the first line.
    FullDiskAccessCard narrow(FullDiskAccessCard::standardReason().repeated(4));
    // heightForWidth() is negative for a widget whose height does not depend on its width; 300 is
    // the fallback then.
    narrow.resize(640, narrow.heightForWidth(640) > 0 ? narrow.heightForWidth(640) : 300);
    narrow.show();
    QCoreApplication::processEvents();
    EXPECT_LT(narrow.openButton()->y(), 40);
}

TEST(Formats, TheHomeFolderIsShownAsATildeFolderByFolder) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // "/home/al" begins the text "/home/alice/x" but is not its parent folder, so a match has to
    // end at a folder boundary. A slash at the end of the home is ignored, and an empty home or
    // "/" leaves the path as it is.
    const Case cases[] = {
        {"/home/al", "/home/al", "~"},
        {"/home/al/Projects/app", "/home/al", "~/Projects/app"},
        {"/home/al/Projects/app", "/home/al/", "~/Projects/app"},
        {"/home/alice/x", "/home/al", "/home/alice/x"},
        {"/home/al-old/x", "/home/al", "/home/al-old/x"},
        {"/opt/data", "/home/al", "/opt/data"},
        {"/home/al/x", "", "/home/al/x"},
        {"/home/al/x", "/", "/home/al/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formats::tildePath(c.path, c.home).toStdString(), c.shown)
            << c.path << " in " << c.home;
    EXPECT_EQ(Formats::homeRelativePath("Library/Caches/Yarn"), "~/Library/Caches/Yarn");
}

// Order, punctuation and month name come from the locale, and the year is left out. In the last
// check, 23:30 UTC on 9 October is 08:30 on the 10th in Tokyo, nine hours ahead, so the day shown
// is the 10th.
TEST(Formats, MonthAndDayFollowTheLocale) {
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime date(QDate(2026, 10, 9), QTime(10, 15), utc);
    struct Case {
        QLocale locale;
        const char* shown;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Oct 9"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "9 Oct"},
        {QLocale(QLocale::German, QLocale::Germany), "9. Okt."},
        {QLocale(QLocale::French, QLocale::France), "9 oct."},
        {QLocale(QLocale::Japanese, QLocale::Japan), "10月9日"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monthDay(date, c.locale, utc).toStdString(), c.shown)
            << c.locale.name().toStdString();
    // The day is the one in the given zone.
    EXPECT_EQ(monthDay(QDateTime(QDate(2026, 10, 9), QTime(23, 30), utc),
                       QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("Asia/Tokyo")),
              "Oct 10");
}
