/*
 * Opens the screen for cleaning caches over a fixture state and compares what its widgets show
 * with the results of a scan. Sizes, issues and running programs are arranged first, and
 * scanCaches() followed by drain() brings them into the state. From there a scan ticks rows, a
 * click or setSelectedCaches changes the selection, and "Clean Selected" asks in an alert before a
 * cleanup is queued. The tests tell apart what is selected from what can be cleaned now: a blocked
 * row keeps its place in a card but not in the amount.
 */
#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/SelectRow.h"
#include "ui/screens/CachesView.h"

#include <QPushButton>

namespace {
using C = CacheCategory;

// What the body of the screen shows, read from its widgets.
struct Shown {
    // The cases below fill this struct by position, so the order of the fields matters:
    // categories, scanning, empty, kept, summary, clean, scan. Swapping two of the flags would
    // still compile.
    QList<CacheCategory> categories;
    bool scanning = false;
    bool empty = false;
    bool kept = false;
    QString summary;
    bool clean = false;
    bool scan = false;
};

// Takes a snapshot of plain values, so a case can compare the whole body of the screen field by
// field.
Shown shown(const CachesView& view) {
    Shown s;
    s.categories = view.shownCategories();
    s.scanning = view.showsScanning();
    s.empty = view.showsEmptyState();
    // The view gives null when the card of kept folders is not on the screen.
    s.kept = view.keptCard() != nullptr;
    s.summary = view.bar()->shownText();
    s.clean = view.bar()->button()->isEnabled();
    s.scan = view.scanButton()->isEnabled();
    return s;
}

} // namespace

// Most tests arrange sizes and then call openScanned(); those that need an unscanned or a still
// scanning state call build() and open() themselves.
class CachesViewTest : public ScreenFixture {
protected:
    std::unique_ptr<CachesView> open() {
        auto view = std::make_unique<CachesView>(screenEnvironment());
        // Sized before it is shown, so it appears at the size the pictures use.
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // A fresh state after one finished cache scan, and the screen over it.
    std::unique_ptr<CachesView> openScanned() {
        // The state is replaced and scanned here, so a test has to arrange its sizes and running
        // programs before this call to see them in the rows.
        build();
        state->scanCaches();
        drain();
        return open();
    }

    // Presses "Clean Selected"; the alert it opened.
    QMessageBox* askToClean(CachesView& view) {
        // The alert is about the selection of the state; with nothing to clean the button is
        // disabled and the click opens nothing.
        QTest::mouseClick(view.bar()->button(), Qt::LeftButton);
        return shownAlert();
    }

    // The catalog rows a process named like these blocks while it runs.
    void runApplications(QStringList executables) { running = std::move(executables); }
};

// Runs every case through the same steps and compares the common fields, then lets the case look
// at details of its own.
TEST_F(CachesViewTest, WhatTheScreenShowsForTheStatesItMeets) {
    struct Case {
        const char* what;
        // Runs on the fresh state before the screen opens. It may start a scan without finishing
        // it, because the loop drains afterwards.
        std::function<void()> arrange;
        Shown expected;
        // Does nothing by default, so the loop can call it without asking whether a case has one.
        std::function<void(const CachesView&)> check = [](const CachesView&) {};
        // A cache scan left running once the arranged work has finished.
        bool scanInFlight = false;
        // Withheld in the one case that needs the Mail row without access.
        bool fullDiskAccess = true;
    };
    const Case cases[] = {
        {"before the first scan",
         [] {},
         {{}, false, false, true, "Zero KB selected", false, true},
         [](const CachesView& view) {
             // Only the heading and the explanation.
             const QStringList texts = labelTexts(view.keptCard());
             EXPECT_TRUE(texts.contains("Kept on purpose"));
             EXPECT_TRUE(texts.contains("Archives hold builds you may need to re-submit. Claude's "
                                        "VM and Playwright's browsers are needed by those tools "
                                        "and are managed inside them."));
             EXPECT_EQ(texts.size(), 2);
         }},
        {"during the first scan",
         [&] { measureCache("yarn", 3 * MB); },
         {{}, true, false, false, "Zero KB selected", false, false},
         [](const CachesView& view) {
             EXPECT_TRUE(labelTexts(&view).contains("Measuring caches…"));
         },
         true},
        {"a rescan with earlier results",
         [&] {
             // The 3 MB and 2 GB stay in the summary during the rescan, while the button to clean
             // them is disabled.
             measureCache("yarn", 3 * MB);
             measureCache("chrome", 2 * GB);
             state->scanCaches();
         },
         {{C::packages, C::browsers},
          false,
          false,
          true,
          formatBytes(2 * GB + 3 * MB) + " selected",
          false,
          false},
         [](const CachesView& view) {
             // Every row waits for the scan: disabled, an empty box and a dimmed size.
             for (const char* id : {"yarn", "chrome"}) {
                 // isOn and isChecked differ on purpose here: the row is still selected in the
                 // state, but its box is drawn empty until the scan has finished.
                 SelectRow* row = view.row(id);
                 ASSERT_TRUE(row) << id;
                 EXPECT_FALSE(row->rowEnabled()) << id;
                 EXPECT_FALSE(row->isChecked()) << id;
                 EXPECT_TRUE(row->isOn()) << id;
             }
         },
         true},
        {"all rows at zero, some without access",
         [&] { state->scanCaches(); },
         {{C::apple}, false, true, true, "Zero KB selected", false, true},
         [](const CachesView& view) {
             // A row at zero is normally left out; this one stays because of its warning. That is
             // how the Apple card and the "already tidy" message come to be on the screen
             // together.
             SelectRow* mail = view.row("mail-downloads");
             ASSERT_TRUE(mail);
             EXPECT_EQ(mail->warning(), "Needs Full Disk Access.");
             EXPECT_FALSE(mail->rowEnabled());
             EXPECT_EQ(view.cardTotal(C::apple), 0);
             const QStringList texts = labelTexts(&view);
             EXPECT_TRUE(texts.contains("Caches are already tidy"));
             EXPECT_TRUE(texts.contains("Nothing worth cleaning right now."));
         },
         false,
         false},
        {"a blocked row counts in its card but not in the selection",
         [&] {
             measureCache("spotify", 5 * MB);
             measureCache("yarn", 1 * MB);
             runApplications({"/usr/share/spotify/spotify"});
             state->scanCaches();
             // Drains inside the arrangement because a scan makes a selection of its own: the
             // selection set next has to come after it.
             drain();
             // Selects the blocked row as well, to show that this alone doesn't make it count: the
             // summary stays at yarn's 1 MB out of 6 MB.
             state->setSelectedCaches({catalogTarget("yarn").id, catalogTarget("spotify").id});
         },
         {{C::packages, C::media}, false, false, true, "1 MB selected", true, true},
         [](const CachesView& view) {
             // The card still adds up what was measured, so the 5 MB that can't be cleaned now are
             // shown there.
             EXPECT_EQ(view.cardTotal(C::media), 5 * MB);
             SelectRow* spotify = view.row("spotify");
             ASSERT_TRUE(spotify);
             EXPECT_EQ(spotify->warning(), "In use: spotify. Quit these apps and scan again.");
             EXPECT_FALSE(spotify->rowEnabled());
             EXPECT_FALSE(spotify->isChecked());
         }},
        {"a row with an issue still shows its bytes and cannot be ticked",
         [&] {
             // The issue keeps all 700 MB out of the selection, so the summary is at zero and the
             // clean button is disabled although the card shows bytes.
             measureCache("chrome", 700 * MB, QStringLiteral("Some files could not be inspected."));
             // The kept folders are arranged through measured directly, by their paths. One has a
             // size, one an issue, and the virtual machine gets no entry, which shows as a size of
             // zero.
             measured["Library/Developer/Xcode/Archives"] = {1'200 * MB, std::nullopt};
             measured[".cache/ms-playwright"] = {0, "Cannot inspect: Permission denied"};
             state->scanCaches();
         },
         {{C::browsers}, false, false, true, "Zero KB selected", false, true},
         [](const CachesView& view) {
             EXPECT_EQ(view.cardTotal(C::browsers), 700 * MB);
             EXPECT_FALSE(view.row("chrome")->rowEnabled());
             EXPECT_EQ(view.row("chrome")->warning(), "Some files could not be inspected.");
             // The kept folders: a size, nothing measured, and no access.
             const QStringList texts = labelTexts(view.keptCard());
             for (const QString& text :
                  {QStringLiteral("Xcode archives"), formatBytes(1'200 * MB),
                   QStringLiteral("Claude virtual machine"), formatBytes(0),
                   QStringLiteral("Playwright browsers"), QStringLiteral("Access limited")})
                 EXPECT_TRUE(texts.contains(text)) << text.toStdString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sizes, running programs and access are set anew for each case, so none of them leaks
        // into the next.
        measured.clear();
        running = QStringList{};
        if (c.fullDiskAccess)
            grantFullDiskAccess();
        else
            withholdFullDiskAccess();
        build();
        c.arrange();
        // Finishes whatever the arrangement started, so the case begins from complete results.
        drain();
        // Started after the drain and left running. With earlier results this is a rescan; without
        // them it is the first scan, and the same line serves both cases.
        if (c.scanInFlight) state->scanCaches();
        auto view = open();
        const Shown s = shown(*view);
        EXPECT_EQ(s.categories, c.expected.categories);
        EXPECT_EQ(s.scanning, c.expected.scanning);
        EXPECT_EQ(s.empty, c.expected.empty);
        EXPECT_EQ(s.kept, c.expected.kept);
        EXPECT_EQ(s.summary, c.expected.summary);
        EXPECT_EQ(s.clean, c.expected.clean);
        EXPECT_EQ(s.scan, c.expected.scan);
        // A failed ASSERT in a check returns from that function alone, so the remaining cases
        // still run.
        c.check(*view);
    }
}

// Opt-in rows show up and have a size like others, but a scan leaves them unticked; the user's
// click is what adds them.
TEST_F(CachesViewTest, AnOptInRowIsNeverTickedByAScanButCanBeTickedAndIsThenCleaned) {
    measureCache("yarn", 1 * MB);
    measureCache("gradle", 2 * MB);
    auto view = openScanned();
    SelectRow* gradle = view->row("gradle");
    ASSERT_TRUE(gradle);
    EXPECT_FALSE(gradle->isChecked());
    // The accessory is a plain widget to the row, and the cast gives null if it is something other
    // than a badge.
    auto* badge = qobject_cast<Badge*>(gradle->accessory());
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "Opt-in");
    EXPECT_EQ(badge->colour(), Brand::orange());
    EXPECT_FALSE(view->row("yarn")->accessory());
    // Gradle's 2 MB are missing from the amount until the click below brings it to 3 MB.
    EXPECT_EQ(view->bar()->shownText(), "1 MB selected");
    EXPECT_TRUE(labelTexts(view.get()).contains("Package managers"));

    QTest::mouseClick(gradle, Qt::LeftButton);
    EXPECT_TRUE(state->selectedCaches().contains("gradle"));
    EXPECT_TRUE(gradle->isChecked());
    EXPECT_EQ(view->bar()->shownText(), "3 MB selected");

    QMessageBox* alert = askToClean(*view);
    ASSERT_TRUE(alert);
    press(alert, "Clean");
    drain();
    // The comparison covers the order of the actions as well as their number.
    EXPECT_EQ(engineRan, (std::vector<QString>{"cache:yarn", "cache:gradle"}));
}

// Declines twice, with Escape and with Cancel, and makes sure that neither leaves anything behind.
TEST_F(CachesViewTest, TheAlertAsksWithTheSelectedAmountAndEscapeCancels) {
    measureCache("yarn", 3 * MB);
    auto view = openScanned();
    QMessageBox* alert = askToClean(*view);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(view->confirmation().isSet());
    EXPECT_EQ(alert->text(), "Clean 3 MB of caches?");
    EXPECT_EQ(alert->informativeText(),
              "This permanently deletes the contents of the checked cache folders. Apps recreate "
              "them as needed, which can take time or bandwidth. Keep the related apps closed "
              "until it finishes.");
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(Alerts::button(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(Alerts::button(alert, QMessageBox::DestructiveRole)->text(), "Clean");
    // Qt takes this button for the Escape key, so Escape and Cancel go the same way.
    EXPECT_EQ(alert->escapeButton(), Alerts::button(alert, QMessageBox::RejectRole));

    pressEscape(alert);
    EXPECT_FALSE(shownAlert());
    EXPECT_FALSE(view->confirmation().isSet());
    EXPECT_FALSE(state->cleaning());
    // Looked at before the drain, to catch a cleanup that was queued but had not begun; the check
    // of engineRan after it catches one that ran.
    EXPECT_EQ(work.pending(), 0u);
    drain();
    EXPECT_TRUE(engineRan.empty());
    EXPECT_TRUE(state->history().records().isEmpty());

    // Opening it again works; Cancel does nothing either.
    alert = askToClean(*view);
    ASSERT_TRUE(alert);
    press(alert, QMessageBox::RejectRole);
    EXPECT_FALSE(view->confirmation().isSet());
    drain();
    EXPECT_TRUE(engineRan.empty());
}

// The alert does not freeze the selection it opened with: what counts is the selection at the
// moment "Clean" is pressed.
TEST_F(CachesViewTest, CleanHandsOverWhatIsSelectedAtTheClick) {
    measureCache("yarn", 3 * MB);
    measureCache("npm", 4 * MB);
    measureCache("spotify", 5 * MB);
    auto view = openScanned();
    QMessageBox* alert = askToClean(*view);
    ASSERT_TRUE(alert);
    // 3, 4 and 5 MB, all ticked by the scan.
    EXPECT_EQ(alert->text(), "Clean 12 MB of caches?");

    // While the alert is up the selection changes: npm goes. Its title follows the amount.
    state->setSelectedCaches({"yarn", "spotify"});
    // The 3 MB of yarn and 5 MB of spotify are left. The alert that is already open changes its
    // text, so the user agrees to the amount that will be cleaned.
    EXPECT_EQ(alert->text(), "Clean 8 MB of caches?");
    press(alert, "Clean");
    EXPECT_FALSE(view->confirmation().isSet());
    // Asserted because the checks that follow describe a running cleanup; drain() has not been
    // called yet, so it can't have finished.
    ASSERT_TRUE(state->cleaning());

    // While it runs every row, both buttons and the bar follow the cleanup.
    EXPECT_FALSE(view->row("yarn")->rowEnabled());
    EXPECT_FALSE(view->scanButton()->isEnabled());
    EXPECT_FALSE(view->bar()->button()->isEnabled());
    EXPECT_TRUE(view->bar()->showsProgress());
    EXPECT_EQ(view->bar()->shownText(), "Starting cleanup…");

    drain();
    EXPECT_EQ(engineRan, (std::vector<QString>{"cache:yarn", "cache:spotify"}));
    EXPECT_TRUE(state->showReport());
    // One record for the whole cleanup, although it ran two actions.
    EXPECT_EQ(state->history().records().size(), 1);
    EXPECT_FALSE(view->bar()->showsProgress());
}

// The alert was opened with 3 MB, but nothing is left to clean at the press. The press must then
// leave no cleanup, no report and no record in the history.
TEST_F(CachesViewTest, AListThatBecameEmptyStartsNothing) {
    measureCache("yarn", 3 * MB);
    auto view = openScanned();
    QMessageBox* alert = askToClean(*view);
    ASSERT_TRUE(alert);
    // Goes through the state, as the open alert stands in front of the rows.
    state->setSelectedCaches({});
    press(alert, "Clean");
    EXPECT_FALSE(state->cleaning());
    EXPECT_EQ(work.pending(), 0u);
    drain();
    EXPECT_TRUE(engineRan.empty());
    EXPECT_FALSE(state->lastRecord());
    EXPECT_FALSE(state->showReport());
    EXPECT_TRUE(state->history().records().isEmpty());
}

// Keeps one screen open from before the first scan to the end, so each change has to reach it from
// the state.
TEST_F(CachesViewTest, TheScreenFollowsTheStateAndScanAgainScans) {
    build();
    auto view = open();
    EXPECT_TRUE(view->shownCategories().isEmpty());
    // Set after the screen has opened and still found, since sizes are read when the scan runs.
    measureCache("chrome", 2 * GB);
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    EXPECT_TRUE(state->scanningCaches());
    EXPECT_TRUE(view->showsScanning());
    drain();
    settle();
    EXPECT_EQ(view->shownCategories(), QList<CacheCategory>{C::browsers});
    // The scan ticked this row by itself; no click has been made on it.
    EXPECT_TRUE(view->row("chrome")->isChecked());
    EXPECT_EQ(view->bar()->shownText(), "2 GB selected");

    // Unticking every row disables "Clean Selected"; one enabled row of 1 byte enables it.
    QTest::mouseClick(view->row("chrome"), Qt::LeftButton);
    EXPECT_FALSE(view->bar()->button()->isEnabled());
    // A bare 1 is one byte, the smallest size that is more than nothing.
    measureCache("yarn", 1);
    state->scanCaches();
    drain();
    // Selects yarn alone, so chrome's 2 GB can't enter the amount and the summary reads "1 byte
    // selected".
    state->setSelectedCaches({"yarn"});
    EXPECT_TRUE(view->bar()->button()->isEnabled());
    EXPECT_EQ(view->bar()->shownText(), "1 byte selected");
}

TEST_F(CachesViewTest, CardsComeInCategoryOrderWithTheirSymbolsAndRowsInCatalogOrder) {
    // Sizes run against the catalog's order, so an order by size would show.
    measureCache("vscode", 2 * MB);
    measureCache("mail-downloads", 6 * MB);
    measureCache("spotify", 9 * MB);
    measureCache("stremio", 1 * MB);
    measureCache("codex-runtimes", 4 * MB);
    measureCache("firefox", 8 * MB);
    measureCache("chrome", 2 * MB);
    measureCache("go", 7 * MB);
    measureCache("yarn", 5 * MB);
    measureCache("npm", 1 * MB);
    measureCache("swiftpm", 3 * MB);
    // Without access the Mail row would be disabled with a warning; with it, it is an ordinary row
    // in its card.
    grantFullDiskAccess();
    auto view = openScanned();
    // Lets the layout place the cards first, as the order below is read from positions.
    QCoreApplication::processEvents();

    // Headings and rows from top to bottom, each heading with its symbol.
    QList<std::pair<int, QString>> lines;
    // Finds the headings by their symbol labels, and maps them into the view's coordinates so that
    // headings and rows from different cards can be compared.
    for (const SymbolLabel* label : view->findChildren<SymbolLabel*>())
        if (label->symbol() != QLatin1String("lock.shield")) // the kept folders' card
            lines.append({label->mapTo(view.get(), QPoint(0, 0)).y(),
                          label->symbol() + ": " + label->text()});
    // Asks for every catalog target by id; those without a row give null and are skipped.
    for (const Target& target : Catalog::targets())
        if (const SelectRow* row = view->row(target.id))
            lines.append({row->mapTo(view.get(), QPoint(0, 0)).y(), target.id});
    // Pairs sort by their first part, the height on the screen; the text decides only between two
    // at the same height.
    std::sort(lines.begin(), lines.end());
    QStringList read;
    for (const auto& [y, text] : lines)
        read.append(text);
    // By size, go with 7 MB would come before yarn with 5 MB and npm with 1 MB, and spotify before
    // stremio; here the catalog's order holds in each card.
    EXPECT_EQ(read, (QStringList{"hammer: Xcode", "swiftpm", "shippingbox: Package managers", "npm",
                                 "yarn", "go", "globe: Browsers", "chrome", "firefox",
                                 "sparkles: AI tools", "codex-runtimes",
                                 "play.rectangle: Media & streaming", "stremio", "spotify",
                                 "envelope: Apple apps", "mail-downloads",
                                 "arrow.down.circle: App update downloads", "vscode"}));
}

// Collects the special rows in one picture: an opt-in row, one with an issue and one in use. That
// leaves npm and chrome ticked by the scan, or 2,140 + 1,870 = 4,010 MB.
TEST_F(CachesViewTest, Picture) {
    measureCache("npm", 2'140 * MB);
    measureCache("gradle", 3'900 * MB);
    measureCache("chrome", 1'870 * MB);
    measureCache("firefox", 455 * MB, QStringLiteral("Some files could not be inspected."));
    measureCache("spotify", 2'600 * MB);
    measured["Library/Developer/Xcode/Archives"] = {6'200 * MB, std::nullopt};
    measured[".cache/ms-playwright"] = {930 * MB, std::nullopt};
    runApplications({"/usr/share/spotify/spotify"});
    auto view = openScanned();
    // Makes sure the blocked row is really blocked before the picture is taken, as the picture
    // itself is not compared with anything.
    ASSERT_EQ(view->row("spotify")->warning(), "In use: spotify. Quit these apps and scan again.");
    EXPECT_FALSE(savePicture(view.get(), "caches").isEmpty());
}
