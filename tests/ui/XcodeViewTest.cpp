/*
 * Drives the Xcode screen through a scripted application state and checks its rows, summary text,
 * alert and the cleanup it starts. A test puts a snapshot in xcodeResult and process paths in
 * running, calls build() for a new state, starts a scan and drains it, and the screen shows what
 * that state holds. Clicks travel the other way: they change the state's selection, and a
 * confirmed removal ends as action ids in engineRan. The constants below name entries of the
 * recorded lists, so they and the expected totals have to change together with those recordings.
 */
#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "core/RelativeDate.h"
#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/SelectRow.h"
#include "ui/screens/RootView.h"
#include "ui/screens/XcodeCards.h"
#include "ui/screens/XcodeView.h"

#include <QFile>
#include <QLayout>
#include <QPushButton>

namespace {
// The four roots are relative paths, without a leading slash. The root tells the screen which
// platform a version belongs to: an entry under watch with version 9.1 is expected to read
// "watchOS 9.1".
const QString ios = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
const QString watch = QStringLiteral("Library/Developer/Xcode/watchOS DeviceSupport");
const QString tv = QStringLiteral("Library/Developer/Xcode/tvOS DeviceSupport");
const QString vision = QStringLiteral("Library/Developer/Xcode/visionOS DeviceSupport");

// The recorded simulator tool answers, as the scanner reads them.
QByteArray recorded(const char* name) {
    // The macro has to expand to a string literal, since it is joined to the path by literal
    // concatenation.
    QFile file(QStringLiteral(VELTRY_SOURCE_DIR "/tests/scanners/fixtures/xcode/") +
               QLatin1String(name));
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. If
    // the file cannot be opened, the failure is recorded with its name and the caller goes on with
    // empty data.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The recorded lists hold, largest data first: a booted iPhone 15 Pro, an idle iPad Air, and
// three unavailable simulators (an iPhone SE, a watch and one with nothing in it).
const QString booted = QStringLiteral("5A1B7C2D-0E3F-4A5B-8C9D-0E1F2A3B4C5D");
// Kept in lower case, unlike its neighbours: shown identifiers and the action id "sim:" + ipad are
// compared with it letter for letter.
const QString ipad = QStringLiteral("6b2c8d3e-1f40-4b6c-9dae-1f2a3b4c5d6e");
const QString iphoneSE = QStringLiteral("7C3D9E4F-2051-4C7D-AEBF-2A3B4C5D6E7F");
// Runtimes, by platform and newest first: iOS 17.2 (used by four simulators), 17.0.1 and 16.4
// (older, the last one managed by the system), visionOS 1.0 (managed) and watchOS (one user).
const QString ios172 = QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
const QString ios170 = QStringLiteral("1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9");
const QString ios164 = QStringLiteral("6F708192-A3B4-45C6-D7E8-F90112233445");
const QString tvos = QStringLiteral("3C4D5E6F-7081-4293-A4B5-C6D7E8F90112");
const QString visionos = QStringLiteral("2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901");
const QString watchos = QStringLiteral("5E6F7081-92A3-44B5-C6D7-E8F901122334");

// Goes through the real parsers, so the screen meets the data in the form a scan yields. The
// recordings cover devices and runtimes alone; deviceSupport stays empty, and a test that needs it
// fills it with support().
XcodeSnapshot recordedSnapshot() {
    XcodeSnapshot snapshot;
    snapshot.devices = XcodeTools::parseDevices(recorded("devices.json"));
    snapshot.runtimes = XcodeTools::parseRuntimes(recorded("runtimes.json"));
    return snapshot;
}

// The caller decides `keep`; nothing here works out which version is newest. The values are passed
// by position, so their order has to match the fields of DeviceSupportEntry.
DeviceSupportEntry support(const QString& root, const char* name, QList<qint64> version,
                           qint64 bytes, bool keep) {
    return {root, QLatin1String(name), std::move(version), bytes, keep};
}

// The defaults describe a simulator that gets a row and can be selected: shut down, available,
// well over the listing limit and on a runtime the recorded list knows. The fixed `true` marks it
// available, so unavailable ones have to come from the recording. An empty `lastUsed` means it was
// never used.
SimDevice simulator(const char* udid, const char* name, std::optional<QDateTime> lastUsed,
                    qint64 bytes = 800 * MB, const char* state = "Shutdown",
                    const char* runtime = "com.apple.CoreSimulator.SimRuntime.iOS-17-2") {
    return {QLatin1String(udid),
            QLatin1String(name),
            QLatin1String(runtime),
            QLatin1String(state),
            true,
            std::move(lastUsed),
            bytes};
}

// Gives an empty string for a null row, a row without an accessory and an accessory that is not a
// Badge alike. A test that expects "" therefore learns that no badge is shown, not that the row
// exists.
QString badgeText(const SelectRow* row) {
    const auto* badge = row ? qobject_cast<const Badge*>(row->accessory()) : nullptr;
    return badge ? badge->text() : QString();
}

// Keeps the order of the actions, so comparing the result checks the order of the steps as well as
// their presence.
QStringList actionIds(const QList<CleanAction>& actions) {
    QStringList ids;
    for (const CleanAction& action : actions)
        ids.append(action.id());
    return ids;
}
} // namespace

// Adds the ways these tests open the screen: over whatever the state holds at that moment, or over
// a finished scan. The returned pointer owns the view, which closes when the test lets go of it.
class XcodeViewTest : public ScreenFixture {
protected:
    std::unique_ptr<XcodeView> open() {
        auto view = std::make_unique<XcodeView>(screenEnvironment());
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // A fresh state after one finished Xcode scan of `snapshot`, and the screen over it.
    std::unique_ptr<XcodeView> openScanned(XcodeSnapshot snapshot) {
        // Has to be set before the scan starts, as the scan reports what xcodeResult holds.
        xcodeResult = std::move(snapshot);
        build();
        // scanXcode() only begins the scan, and drain() lets it finish. With both done before
        // open(), the view is built over complete results and never shows the first-scan
        // placeholder.
        state->scanXcode();
        drain();
        return open();
    }

    // Counts back from the test clock, not the real time, so an age is exact to the second: ago(30
    // * day) lies right on a 30-day limit and ago(30 * day + 1) just past it.
    QDateTime ago(qint64 seconds) const { return clock.now().addSecs(-seconds); }

    // While the state is busy: the scan button, the rows of the recorded lists, the idle
    // selection and "Remove Selected".
    static void expectEverythingWaits(const XcodeView& view) {
        // The rows are used without a null check, so the snapshot on screen must list ios172 and
        // the iPad, and the cards must be up rather than the first-scan placeholder.
        EXPECT_FALSE(view.scanButton()->isEnabled());
        EXPECT_FALSE(view.unavailableRow()->rowEnabled());
        EXPECT_FALSE(view.runtimesCard()->row(ios172)->rowEnabled());
        EXPECT_FALSE(view.simulatorsCard()->row(ipad)->rowEnabled());
        EXPECT_FALSE(view.simulatorsCard()->idleButton()->isEnabled());
        EXPECT_FALSE(view.bar()->button()->isEnabled());
    }

    // The click returns while the alert is still open, which lets a test change the state behind
    // it before pressing a button. The result may be null when no alert came up, so callers assert
    // on it first.
    QMessageBox* askToRemove(XcodeView& view) {
        QTest::mouseClick(view.bar()->button(), Qt::LeftButton);
        return shownAlert();
    }
};

// Runs one table of snapshots through the same steps, each with a new state and a new view. The
// summary and the Remove button are compared for all cases; the rest is up to the case's own
// check.
TEST_F(XcodeViewTest, WhatTheScreenShowsForTheSnapshotsItMeets) {
    // `arrange` changes the state before the view opens, and `check` looks at the opened view.
    // `remove` says whether the Remove button should be enabled. `unscanned` comes last with a
    // default so that the other entries can leave it out.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString summary;
        bool remove;
        std::function<void(const XcodeView&)> check;
        // Every other case starts from one scan of the recorded lists.
        bool unscanned = false;
    };
    // The lambdas capture the fixture by reference and run inside the loop, so `state` there means
    // the one made by the latest build(). The summary texts are worked out at once, when the table
    // is built.
    const Case cases[] = {
        {"before the first scan", [] {}, formatBytes(0) + " selected", false,
         [&](const XcodeView& view) {
             // No scan has finished, but none is running either, so the cards are up with their
             // empty texts instead of the placeholder.
             EXPECT_FALSE(view.showsScanning());
             EXPECT_EQ(view.deviceSupportRow()->detail(),
                       "Only the newest version is present, and it is kept.");
             EXPECT_EQ(view.unavailableRow()->detail(),
                       "None. Every simulator has its runtime installed.");
             EXPECT_FALSE(view.deviceSupportRow()->rowEnabled());
             EXPECT_FALSE(view.unavailableRow()->rowEnabled());
             // The flags are on, yet a row that cannot be cleaned shows an empty box.
             EXPECT_TRUE(view.deviceSupportRow()->isOn());
             EXPECT_FALSE(view.deviceSupportRow()->isChecked());
             EXPECT_FALSE(view.keptLine());
             // This is the text for an empty list without an issue. A snapshot that carries an
             // issue shows that issue here instead, as two later cases check.
             EXPECT_EQ(view.runtimesCard()->note(), "No simulator runtimes installed.");
             EXPECT_TRUE(view.simulatorsCard()->showsEmptyText());
             EXPECT_TRUE(
                 labelTexts(view.simulatorsCard()).contains("No simulator holds much data."));
             EXPECT_FALSE(view.blockedWarning());
         },
         true},
        {"nothing removable",
         [&] {
             // The single entry is the kept one, so the row has nothing to offer: it is disabled
             // and counts 0 bytes, while the 3 GB appear on the kept line.
             xcodeResult.deviceSupport = {support(ios, "17.2 (21C62)", {17, 2}, 3 * GB, true)};
             // Replaces the recorded devices. This one is available, so it does not count as
             // unavailable, and it is booted, so it gets no row of its own despite its 900 MB.
             xcodeResult.devices = {simulator("A0000000-0000-4000-8000-000000000001", "iPhone 15",
                                              ago(day), 900 * MB, "Booted")};
             state->scanXcode();
         },
         formatBytes(0) + " selected", false,
         [&](const XcodeView& view) {
             EXPECT_FALSE(view.deviceSupportRow()->rowEnabled());
             EXPECT_EQ(view.deviceSupportRow()->bytes(), 0);
             EXPECT_FALSE(view.unavailableRow()->rowEnabled());
             ASSERT_TRUE(view.keptLine());
             const QStringList kept = labelTexts(view.keptLine());
             // U+2068 and U+2069 isolate the inserted name, so its writing direction cannot
             // reorder the text around it. They are part of the label, and a comparison without
             // them fails.
             EXPECT_EQ(kept, (QStringList{"Kept: \u2068iOS 17.2\u2069 device support",
                                          formatBytes(3 * GB)}));
             EXPECT_TRUE(view.simulatorsCard()->shownUdids().isEmpty());
         }},
        {"only device support",
         [&] {
             // The two kept entries do not count. The others add up to 2 + 1 + 1 GB for iOS 16.4.1
             // and the two copies of 16.4, then 100 + 400 + 200 + 300 MB, which makes 5 GB. The
             // second copy is missing from the list of names but not from the total.
             xcodeResult.deviceSupport = {
                 support(ios, "17.2 (21C62)", {17, 2}, 3 * GB, true),
                 support(ios, "16.4.1 (20E252)", {16, 4, 1}, 2 * GB, false),
                 support(ios, "16.4 (20E247)", {16, 4}, 1 * GB, false),
                 support(ios, "9.3 (13E230)", {9, 3}, 100 * MB, false),
                 // A second copy of one version under another name is listed once.
                 support(ios, "16.4 (20E247) arm64e", {16, 4}, 1 * GB, false),
                 support(watch, "10.2 (21S364)", {10, 2}, 700 * MB, true),
                 support(watch, "9.1 (20S75)", {9, 1}, 400 * MB, false),
                 support(vision, "1.0 (21N305)", {1, 0}, 200 * MB, false),
                 support(tv, "16.0 (20J373)", {16, 0}, 300 * MB, false),
             };
             // Leaves the available devices, so the unavailable row has nothing to clean and the
             // summary loses its "plus unavailable simulators".
             xcodeResult.devices.removeIf([](const SimDevice& d) { return !d.available; });
             state->scanXcode();
         },
         formatBytes(5 * GB) + " selected", true,
         [&](const XcodeView& view) {
             // The names are sorted as text, not by version number: "iOS 16.4.1" comes before "iOS
             // 9.3" although 9 is less than 16. The platforms follow in the same alphabetical
             // order.
             EXPECT_EQ(view.deviceSupportRow()->detail(),
                       "Debug symbols for iOS 16.4, iOS 16.4.1, iOS 9.3, tvOS 16.0, visionOS 1.0, "
                       "watchOS 9.1. The newest version is kept; older ones are copied again if "
                       "you connect a device running them.");
             EXPECT_EQ(view.deviceSupportRow()->bytes(), 5 * GB);
             EXPECT_TRUE(view.deviceSupportRow()->isChecked());
             EXPECT_FALSE(view.unavailableRow()->rowEnabled());
             // Only the first kept entry is named.
             EXPECT_EQ(labelTexts(view.keptLine()).value(0),
                       "Kept: \u2068iOS 17.2\u2069 device support");
             // Six different versions on two pages of text still make one action, since device
             // support is cleaned as a whole.
             EXPECT_EQ(actionIds(state->selectedXcodeActions()), QStringList{"device-support"});
         }},
        {"only unavailable simulators",
         [&] {
             // Starts from what the state holds after the first scan of the recorded lists, then
             // keeps the unavailable ones.
             xcodeResult.devices = state->xcode().devices;
             xcodeResult.devices.removeIf([](const SimDevice& d) { return d.available; });
             // A failed ASSERT leaves this lambda, not the test. The new scan would then not
             // start, and the case would go on with the recorded lists and fail further down.
             ASSERT_EQ(xcodeResult.devices.size(), 3);
             state->scanXcode();
         },
         formatBytes(0) + " selected plus unavailable simulators", true,
         [&](const XcodeView& view) {
             EXPECT_EQ(view.unavailableRow()->detail(),
                       "3 simulators for runtimes that are no longer installed. They can't run "
                       "anyway.");
             // Two amounts for three simulators, as the third is empty: together 641,728,512
             // bytes. The row shows them, but the summary stays at 0 bytes and mentions the
             // simulators in words, so the figure in the bar leaves this space out.
             EXPECT_EQ(view.unavailableRow()->bytes(), 536'870'912 + 104'857'600);
             EXPECT_TRUE(view.unavailableRow()->isChecked());
             // Unavailable simulators are the Recommended card's, never rows of their own.
             EXPECT_TRUE(view.simulatorsCard()->shownUdids().isEmpty());
         }},
        {"a runtime in use by simulators",
         [&] {
             // The flag is on in a new state. Left on, it would add "plus unavailable simulators"
             // to the summary and a second action to the list.
             state->setSelectUnavailable(false);
             state->setSelectedRuntimes({ios172});
         },
         formatBytes(7'516'192'768) + " selected", true,
         [&](const XcodeView& view) {
             const RuntimesCard& card = *view.runtimesCard();
             EXPECT_EQ(card.shownIdentifiers().size(), 7);
             EXPECT_FALSE(card.note());
             // row() finds a runtime by its identifier and may give null, so it is asserted before
             // use.
             SelectRow* used = card.row(ios172);
             ASSERT_TRUE(used);
             EXPECT_EQ(used->title(), "iOS 17.2");
             // Unavailable simulators of the runtime count among its users.
             EXPECT_EQ(used->detail(),
                       "Build 21C62. Used by 4 simulators, which are removed with it.");
             EXPECT_TRUE(used->isChecked());
             EXPECT_EQ(badgeText(used), "Newest");
             EXPECT_EQ(card.row(watchos)->detail(),
                       "Build 21S364. Used by 1 simulator, which are removed with it.");
             EXPECT_EQ(card.row(tvos)->detail(), "Build 21K364. No simulators use it.");
             EXPECT_EQ(badgeText(card.row(ios170)), "Older version");
             EXPECT_EQ(qobject_cast<Badge*>(card.row(ios170)->accessory())->colour(),
                       Brand::orange());
             // The four simulators of iOS 17.2 get no actions of their own; the single runtime
             // action is all that is planned.
             EXPECT_EQ(actionIds(state->selectedXcodeActions()), QStringList{"runtime:" + ios172});
         }},
        {"runtimes the system manages",
         [&] {
             // Three runtimes are ticked, two of them managed by the system. Only the 7 GB of
             // ios170 reach the summary and only that one becomes an action, so a tick in the
             // state is not enough to have a runtime removed.
             state->setSelectedRuntimes({visionos, ios164, ios170});
         },
         formatBytes(7 * GB) + " selected plus unavailable simulators", true,
         [&](const XcodeView& view) {
             const RuntimesCard& card = *view.runtimesCard();
             for (const QString& id : {visionos, ios164}) {
                 SelectRow* row = card.row(id);
                 ASSERT_TRUE(row);
                 EXPECT_FALSE(row->rowEnabled());
                 // The tick stays in the state while the box is drawn empty. isOn() and
                 // isChecked() differ just for rows that are disabled, so a test has to ask for
                 // the one it means.
                 EXPECT_TRUE(row->isOn());
                 EXPECT_FALSE(row->isChecked());
                 EXPECT_EQ(row->warning(), "macOS manages this runtime; remove it from Xcode "
                                           "\u203a Settings \u203a Components.");
             }
             // It keeps its badge, and the heading counts it.
             EXPECT_EQ(badgeText(card.row(visionos)), "Newest");
             EXPECT_EQ(badgeText(card.row(ios164)), "Older version");
             EXPECT_EQ(card.shownTotal(), RuntimesCard::total(state->xcode().runtimes));
             // Five amounts for seven runtimes: the other two are recorded with 0 bytes. Managed
             // runtimes count here, although they are left out of the selected sum.
             EXPECT_EQ(card.shownTotal(),
                       7'516'192'768 + 7 * GB + 3'100 * MB + 6'200 * MB + 6'800 * MB);
             // Unavailable simulators come before runtimes in the plan, whatever order the ticks
             // were set in.
             EXPECT_EQ(actionIds(state->selectedXcodeActions()),
                       (QStringList{"unavailable-simulators", "runtime:" + ios170}));
             EXPECT_FALSE(card.row(ios170)->warning());
         }},
        {"a booted simulator",
         [&] {
             // At 3 GB it would be listed next to the iPad if its state were compared with
             // "Booted" letter for letter.
             xcodeResult.devices.append(simulator("B0000000-0000-4000-8000-000000000002",
                                                  "iPad Pro", ago(2 * day), 3 * GB, "BOOTED"));
             state->scanXcode();
             // The scan has to finish before anything is ticked, because its results clear the
             // ticked simulators and runtimes. Ticks set earlier would be gone by the time the
             // view opens, and the case would pass without testing them.
             drain();
             state->setSelectUnavailable(false);
             // Also one that no scan lists.
             state->setSelectedSimulators({booted, "B0000000-0000-4000-8000-000000000002",
                                           "B0000000-0000-4000-8000-00000000dead"});
             state->setSelectedRuntimes({"B0000000-0000-4000-8000-00000000beef"});
         },
         formatBytes(0) + " selected", false,
         [&](const XcodeView& view) {
             // Booted in any letter case: no row, and no action when ticked all the same; an
             // identifier nothing lists is left out.
             EXPECT_EQ(view.simulatorsCard()->shownUdids(), QStringList{ipad});
             // All four ticks fall away, two for booted simulators and two for unknown
             // identifiers, which matches the disabled Remove button.
             EXPECT_TRUE(state->selectedXcodeActions().isEmpty());
         }},
        {"simulators at the listing limit and on an unknown runtime",
         [&] {
             // The limit itself is excluded: 50,000,001 bytes get a row and 50,000,000 do not.
             xcodeResult.devices = {
                 simulator("C0000000-0000-4000-8000-000000000001", "Just enough", ago(day),
                           50'000'001, "Shutdown", "com.apple.CoreSimulator.SimRuntime.iOS-18-0"),
                 simulator("C0000000-0000-4000-8000-000000000002", "Too small", ago(day),
                           50'000'000),
             };
             state->scanXcode();
         },
         formatBytes(0) + " selected", false,
         [&](const XcodeView& view) {
             const SimulatorsCard& card = *view.simulatorsCard();
             EXPECT_EQ(card.shownUdids(), QStringList{"C0000000-0000-4000-8000-000000000001"});
             EXPECT_FALSE(card.showsEmptyText());
             SelectRow* row = card.row("C0000000-0000-4000-8000-000000000001");
             // No installed runtime matches iOS-18-0, so its name is made from the end of the
             // identifier with spaces for the dashes, giving "iOS 18 0" instead of "iOS 18.0".
             EXPECT_EQ(row->detail(), "\u2068iOS 18 0\u2069 \u2022 last used " +
                                          relativeDate(ago(day), clock.now()) +
                                          ". Removing it deletes the apps and data inside.");
             EXPECT_EQ(row->bytes(), 50'000'001);
             EXPECT_FALSE(row->accessory());
         }},
        {"select unused for 30+ days at the boundary day",
         [&] {
             // With the limit at 30 days, exactly 30 days is not idle yet, while one second more
             // is. A simulator that was never used counts as idle, and a date 90 days ahead of the
             // clock does not.
             xcodeResult.devices = {
                 simulator("D0000000-0000-4000-8000-000000000001", "Exactly", ago(30 * day)),
                 simulator("D0000000-0000-4000-8000-000000000002", "A second more",
                           ago(30 * day + 1)),
                 simulator("D0000000-0000-4000-8000-000000000003", "Never used", std::nullopt),
                 simulator("D0000000-0000-4000-8000-000000000004", "Clock ahead",
                           clock.now().addSecs(90 * day)),
             };
             state->scanXcode();
             // As in the booted case, the scan must end before the ticks are set or it would clear
             // them.
             drain();
             // This simulator is selected by hand and is not idle, so the later click on the idle
             // button has a tick to take away. Its 800 MB and the 7 GB of ios170 make up the
             // summary.
             state->setSelectedSimulators({"D0000000-0000-4000-8000-000000000001"});
             state->setSelectedRuntimes({ios170});
             state->setSelectUnavailable(false);
         },
         formatBytes(800 * MB + 7 * GB) + " selected", true,
         [&](const XcodeView& view) {
             const SimulatorsCard& card = *view.simulatorsCard();
             EXPECT_EQ(card.idleButton()->text(), "Select unused for 30+ days");
             const QStringList badges{badgeText(card.row("D0000000-0000-4000-8000-000000000001")),
                                      badgeText(card.row("D0000000-0000-4000-8000-000000000002")),
                                      badgeText(card.row("D0000000-0000-4000-8000-000000000003")),
                                      badgeText(card.row("D0000000-0000-4000-8000-000000000004"))};
             EXPECT_EQ(badges, (QStringList{"", "Unused", "Unused", ""}));
             EXPECT_TRUE(card.row("D0000000-0000-4000-8000-000000000003")
                             ->detail()
                             .startsWith("\u2068iOS 17.2\u2069 \u2022 last used never. "));
             // The hand tick that is not idle goes; the runtime tick and the flags stay.
             QTest::mouseClick(card.idleButton(), Qt::LeftButton);
             // The button replaces the selection of simulators instead of adding to it: the first
             // one goes, the second and third come in.
             EXPECT_EQ(state->selectedSimulators(),
                       (QSet<QString>{"D0000000-0000-4000-8000-000000000002",
                                      "D0000000-0000-4000-8000-000000000003"}));
             EXPECT_EQ(state->selectedRuntimes(), QSet<QString>{ios170});
             EXPECT_FALSE(state->selectUnavailable());
             EXPECT_TRUE(state->selectDeviceSupport());
             EXPECT_TRUE(card.row("D0000000-0000-4000-8000-000000000002")->isChecked());
             EXPECT_FALSE(card.row("D0000000-0000-4000-8000-000000000001")->isChecked());
         }},
        {"blocked by a running Xcode process",
         [&] {
             // A full process path goes in, and the warning names just the app, "Xcode".
             running = QStringList{"/Applications/Xcode.app/Contents/MacOS/Xcode"};
             state->scanXcode();
         },
         formatBytes(0) + " selected plus unavailable simulators", true,
         [&](const XcodeView& view) {
             ASSERT_TRUE(view.blockedWarning());
             EXPECT_EQ(view.blockedWarning()->text(),
                       "In use: Xcode. Quit these apps and scan again.");
             EXPECT_EQ(view.blockedWarning()->symbol(), "exclamationmark.triangle.fill");
             // Still selectable: the cleanup checks again and reports a skip.
             EXPECT_TRUE(view.unavailableRow()->rowEnabled());
         }},
        {"Xcode is not installed",
         [&] {
             // Takes the snapshot from the real XcodeTools instead of writing one by hand, with
             // the Xcode path inside the test's home folder. That way the wording of the
             // missing-Xcode note is checked from its source through to the card.
             xcodeResult = XcodeTools::snapshot(home.path(), commands.runner(),
                                                home("Applications/Xcode.app"));
             state->scanXcode();
         },
         formatBytes(0) + " selected", false,
         [&](const XcodeView& view) {
             EXPECT_EQ(view.runtimesCard()->note(),
                       "Xcode is not installed, so there are no simulators to manage.");
             EXPECT_TRUE(view.runtimesCard()->shownIdentifiers().isEmpty());
             EXPECT_TRUE(view.simulatorsCard()->showsEmptyText());
             EXPECT_EQ(view.runtimesCard()->shownTotal(), 0);
         }},
        {"the simulator list failed, the runtimes were listed",
         [&] {
             // The two lists fail separately: without devices the seven runtimes still show, along
             // with the issue text as the card's note.
             xcodeResult.devices.clear();
             xcodeResult.simctlIssue =
                 "Could not list simulators. Open Xcode once to finish its setup.";
             state->scanXcode();
         },
         formatBytes(0) + " selected", false,
         [&](const XcodeView& view) {
             EXPECT_EQ(view.runtimesCard()->note(),
                       "Could not list simulators. Open Xcode once to finish its setup.");
             EXPECT_EQ(view.runtimesCard()->shownIdentifiers().size(), 7);
             // The number of users is counted from the device list, so with that list empty even
             // iOS 17.2, used by four simulators in the recording, reads as unused.
             EXPECT_EQ(view.runtimesCard()->row(ios172)->detail(),
                       "Build 21C62. No simulators use it.");
         }},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure below, including those inside `check`, which would
        // otherwise look alike for the whole table.
        SCOPED_TRACE(c.what);
        // The fixture outlives a single pass, so processes and snapshot are reset before build().
        // Otherwise the running Xcode or the issue text of one case would reach the next.
        running = QStringList{};
        xcodeResult = {};
        build();
        if (!c.unscanned) {
            xcodeResult = recordedSnapshot();
            state->scanXcode();
            drain();
        }
        // A case that calls scanXcode() without draining relies on the drain() after this. The
        // view opens last, so it is built from the final state and does not have to follow the
        // changes.
        c.arrange();
        drain();
        auto view = open();
        EXPECT_EQ(view->bar()->shownText(), c.summary);
        EXPECT_EQ(view->bar()->button()->isEnabled(), c.remove);
        // Holds in all cases, with nothing to remove and without Xcode too: a new scan stays
        // possible whenever the state is idle.
        EXPECT_TRUE(view->scanButton()->isEnabled());
        c.check(*view);
    }
}

TEST_F(XcodeViewTest, TextsOfTheRows) {
    // One and two are the numbers where the wording changes from "1 simulator" to "2 simulators".
    EXPECT_EQ(XcodeView::unavailableDetail(1),
              "1 simulator for runtimes that are no longer installed. They can't run anyway.");
    EXPECT_EQ(XcodeView::unavailableDetail(2),
              "2 simulators for runtimes that are no longer installed. They can't run anyway.");
    EXPECT_EQ(RuntimesCard::detail(SimRuntime{"x", "r", "iOS", "17.2", "21C62"}, 2),
              "Build 21C62. Used by 2 simulators, which are removed with it.");
    const QList<SimRuntime> runtimes = recordedSnapshot().runtimes;
    struct Case {
        const char* runtime;
        const char* text;
    };
    // When the runtime list knows the identifier, its platform and version are used: "iOS-17-0"
    // becomes "iOS 17.0.1", which the identifier alone could not tell. Otherwise the last part of
    // the identifier is shown with spaces for dashes, as with "watchOS 11 0".
    const Case cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "iOS 17.2"},
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-0", "iOS 17.0.1"},
        {"com.apple.CoreSimulator.SimRuntime.iOS-18-0", "iOS 18 0"},
        {"com.example.custom-runtime", "tvOS 17.2"},
        {"com.apple.CoreSimulator.SimRuntime.watchOS-11-0", "watchOS 11 0"},
    };
    for (const Case& c : cases) {
        SimDevice device;
        device.runtime = QLatin1String(c.runtime);
        EXPECT_EQ(SimulatorsCard::runtimeText(device, runtimes), c.text) << c.runtime;
    }
}

TEST_F(XcodeViewTest, WhenASimulatorWasLastUsedMovesOnEachMinute) {
    XcodeSnapshot snapshot;
    // 80,000,000 bytes is above the listing limit of 50,000,000, so the simulator gets a row.
    snapshot.devices = {
        simulator("C0000000-0000-4000-8000-000000000001", "iPhone 15", ago(2 * 60), 80'000'000)};
    auto view = openScanned(snapshot);
    SelectRow* row = view->simulatorsCard()->row("C0000000-0000-4000-8000-000000000001");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->detail().contains("last used 2 minutes ago")) << row->detail().toStdString();
    // Moves the test time on by five hours, so the age becomes 5 hours and 2 minutes and is shown
    // as "5 hours ago". The row pointer from before is read again, so the text has to be updated
    // in the same row without a scan or a rebuilt card.
    timers.advance(5 * 3600);
    EXPECT_TRUE(row->detail().contains("last used 5 hours ago")) << row->detail().toStdString();
}

TEST_F(XcodeViewTest, RemoveHandsOverWhatIsSelectedAtTheClickAndEscapeCancels) {
    XcodeSnapshot snapshot = recordedSnapshot();
    // Adds device support to the recording, so that there is something to deselect while the alert
    // is open. Of the two versions only the 2 GB of 16.4 count.
    snapshot.deviceSupport = {support(ios, "17.2 (21C62)", {17, 2}, 3 * GB, true),
                              support(ios, "16.4 (20E247)", {16, 4}, 2 * GB, false)};
    auto view = openScanned(snapshot);
    EXPECT_EQ(view->bar()->shownText(),
              formatBytes(2 * GB) + " selected plus unavailable simulators");

    QMessageBox* alert = askToRemove(*view);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(view->confirmation().isSet());
    EXPECT_EQ(alert->text(), "Remove the selected Xcode data?");
    EXPECT_EQ(alert->informativeText(),
              "Simulators and runtimes are removed with Apple's simctl tool. Removing a simulator "
              "deletes the apps and data inside it. Runtimes can be downloaded again from Xcode "
              "\u203a Settings \u203a Components. Quit Xcode and Simulator first.");
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(Alerts::button(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(Alerts::button(alert, QMessageBox::DestructiveRole)->text(), "Remove");
    // Escape must lead to Cancel, so that dismissing the alert by keyboard cannot start a removal.
    EXPECT_EQ(alert->escapeButton(), Alerts::button(alert, QMessageBox::RejectRole));

    pressEscape(alert);
    EXPECT_FALSE(shownAlert());
    EXPECT_FALSE(view->confirmation().isSet());
    EXPECT_FALSE(state->cleaning());
    // Lets any work that was started anyway run, so that the empty engineRan means nothing was
    // queued and not merely that nothing has run yet.
    drain();
    EXPECT_TRUE(engineRan.empty());

    // The iPad and an older runtime are ticked; while the alert is up the choice changes again:
    // device support goes, and a runtime the system manages is ticked too.
    QTest::mouseClick(view->simulatorsCard()->row(ipad), Qt::LeftButton);
    QTest::mouseClick(view->runtimesCard()->row(ios170), Qt::LeftButton);
    EXPECT_EQ(view->bar()->shownText(),
              formatBytes(2 * GB + 536'870'912 + 7 * GB) + " selected plus unavailable simulators");
    alert = askToRemove(*view);
    ASSERT_TRUE(alert);
    // The selection changes straight in the state, behind the open alert. The bar follows at once:
    // the 2 GB of device support leave the sum, and the managed visionOS runtime adds nothing to
    // it.
    state->setSelectDeviceSupport(false);
    EXPECT_FALSE(view->deviceSupportRow()->isChecked());
    state->setSelectedRuntimes(state->selectedRuntimes() + QSet<QString>{visionos});
    EXPECT_EQ(view->bar()->shownText(),
              formatBytes(536'870'912 + 7 * GB) + " selected plus unavailable simulators");
    press(alert, "Remove");
    EXPECT_FALSE(view->confirmation().isSet());
    // Checked before drain(), as the cleanup would be over afterwards and the waiting controls
    // could not be seen.
    ASSERT_TRUE(state->cleaning());
    // While it runs every control waits.
    expectEverythingWaits(*view);
    EXPECT_EQ(view->bar()->shownText(), "Starting cleanup…");

    drain();
    settle();
    // The plan is made when Remove is pressed, not when the alert opens: device support is missing
    // though it was ticked at that time. The managed runtime is left out as well. The steps run in
    // the order unavailable simulators, single simulators, runtimes.
    EXPECT_EQ(engineRan,
              (std::vector<QString>{"unavailable-simulators", "sim:" + ipad, "runtime:" + ios170}));
    EXPECT_TRUE(state->showReport());
    // The rescan empties the ticks; the two flags keep what the user chose.
    EXPECT_TRUE(state->selectedSimulators().isEmpty());
    EXPECT_TRUE(state->selectedRuntimes().isEmpty());
    EXPECT_FALSE(state->selectDeviceSupport());
    EXPECT_TRUE(state->selectUnavailable());
    EXPECT_FALSE(view->deviceSupportRow()->isChecked());
    EXPECT_FALSE(view->runtimesCard()->row(ios170)->isChecked());
    EXPECT_TRUE(view->scanButton()->isEnabled());
}

// An open alert holds no copy of the selection. Should a rescan leave nothing selected, confirming
// must do nothing: no cleanup, and no empty report either.
TEST_F(XcodeViewTest, AChoiceThatVanishedStartsNothing) {
    auto view = openScanned(recordedSnapshot());
    // With this flag on, the unavailable simulators would still be there to remove after the iPad
    // has gone, and Remove would have work to do.
    state->setSelectUnavailable(false);
    state->setSelectedSimulators({ipad});
    QMessageBox* alert = askToRemove(*view);
    ASSERT_TRUE(alert);
    // A rescan finds the iPad gone while the alert is up.
    xcodeResult.devices.removeIf([](const SimDevice& d) { return d.udid == ipad; });
    state->scanXcode();
    drain();
    settle();
    // The bar already shows that nothing is left, yet the alert opened earlier can still be
    // confirmed, which is the case tried next.
    EXPECT_FALSE(view->bar()->button()->isEnabled());
    press(alert, "Remove");
    EXPECT_FALSE(state->cleaning());
    drain();
    EXPECT_TRUE(engineRan.empty());
    EXPECT_FALSE(state->showReport());
}

TEST_F(XcodeViewTest, ScanAgainShowsThePlaceholderOnlyUntilTheFirstResults) {
    // The view opens over a state that was never scanned, because the placeholder belongs to the
    // first scan alone. openScanned() would already be past it.
    xcodeResult = recordedSnapshot();
    build();
    auto view = open();
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    EXPECT_TRUE(state->scanningXcode());
    EXPECT_TRUE(view->showsScanning());
    // While the placeholder is up, the cards and rows do not exist and their getters give null.
    // Code that runs during a first scan has to check before using them.
    EXPECT_FALSE(view->runtimesCard());
    EXPECT_FALSE(view->deviceSupportRow());
    EXPECT_TRUE(labelTexts(view.get()).contains("Asking Xcode about simulators and runtimes…"));
    EXPECT_FALSE(view->scanButton()->isEnabled());
    drain();
    settle();
    EXPECT_FALSE(view->showsScanning());
    EXPECT_EQ(view->runtimesCard()->shownIdentifiers().size(), 7);

    // A second scan leaves the earlier results up, every control waiting; the flags stay.
    xcodeResult.runtimes.clear();
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    EXPECT_FALSE(view->showsScanning());
    // The new answer without runtimes is already waiting in xcodeResult, but the card keeps its
    // seven rows until the scan has ended.
    EXPECT_EQ(view->runtimesCard()->shownIdentifiers().size(), 7);
    expectEverythingWaits(*view);
    EXPECT_TRUE(state->selectUnavailable());
    EXPECT_TRUE(state->selectDeviceSupport());
    drain();
    settle();
    EXPECT_TRUE(view->runtimesCard()->shownIdentifiers().isEmpty());
    EXPECT_EQ(view->runtimesCard()->note(), "No simulator runtimes installed.");
    EXPECT_TRUE(view->scanButton()->isEnabled());
    // Only the runtimes were cleared. The unavailable simulators are found again and their flag is
    // still on, so there is something to remove.
    EXPECT_TRUE(view->unavailableRow()->rowEnabled());
    EXPECT_TRUE(view->bar()->button()->isEnabled());
}

TEST_F(XcodeViewTest, TheBlockingTextShowsAboveThePlaceholderOfTheFirstScan) {
    xcodeResult = recordedSnapshot();
    running = QStringList{"/Applications/Xcode.app/Contents/MacOS/Xcode"};
    build();
    auto view = open();
    // The first scan publishes its blocking text before it ends.
    bool seen = false;
    // Looks at the view in the middle of the scan, which a check after drain() would be too late
    // for. Qt calls slots in the order they were connected, so those the view connected while it
    // was built run before this one.
    QObject::connect(state.get(), &AppState::changed, view.get(), [&](AppState::Field field) {
        if (field != AppState::Field::xcodeBlocked) return;
        // Set before the assertions, since a failed ASSERT only leaves the lambda. The check of
        // `seen` after the scan catches the case where the signal never came and nothing here was
        // tested.
        seen = true;
        ASSERT_TRUE(view->showsScanning());
        ASSERT_TRUE(view->blockedWarning());
        const QLayout* column = view->blockedWarning()->parentWidget()->layout();
        const auto* placeholder =
            view->blockedWarning()->parentWidget()->findChild<ScanningView*>();
        ASSERT_TRUE(placeholder);
        // Both widgets sit in one column, so a lower index means higher on the screen.
        EXPECT_LT(column->indexOf(view->blockedWarning()), column->indexOf(placeholder));
    });
    state->scanXcode();
    drain();
    EXPECT_TRUE(seen);
    ASSERT_TRUE(view->blockedWarning());
    EXPECT_FALSE(view->showsScanning());
}

TEST_F(XcodeViewTest, TheIdleLimitFollowsTheSetting) {
    // Set before the view is opened, so the first half checks the value read at the start and the
    // second half a change while the view is open.
    settings.setValue("staleProjectDays", 7);
    XcodeSnapshot snapshot;
    // Ten days lie between the two limits: idle with 7 days, not idle with 14.
    snapshot.devices = {simulator("E0000000-0000-4000-8000-000000000001", "iPhone 15",
                                  clock.now().addSecs(-10 * day))};
    auto view = openScanned(snapshot);
    EXPECT_EQ(view->staleDays(), 7);
    SimulatorsCard* card = view->simulatorsCard();
    EXPECT_EQ(card->idleButton()->text(), "Select unused for 7+ days");
    EXPECT_EQ(badgeText(card->row("E0000000-0000-4000-8000-000000000001")), "Unused");

    settings.setValue("staleProjectDays", 14);
    settle();
    // Fetched anew after the change instead of trusting the old pointer, as the view may have
    // built another card by then.
    card = view->simulatorsCard();
    EXPECT_EQ(card->idleButton()->text(), "Select unused for 14+ days");
    EXPECT_EQ(badgeText(card->row("E0000000-0000-4000-8000-000000000001")), "");
    QTest::mouseClick(card->idleButton(), Qt::LeftButton);
    EXPECT_TRUE(state->selectedSimulators().isEmpty());
    // The idle test is taken at the click.
    clock.advance(5 * day);
    QTest::mouseClick(card->idleButton(), Qt::LeftButton);
    EXPECT_EQ(state->selectedSimulators(), QSet<QString>{"E0000000-0000-4000-8000-000000000001"});
}

TEST_F(XcodeViewTest, TheMainWindowShowsItInItsSection) {
    build();
    // Built without a scan: the test is about the way from the section to its screen, with its
    // title and subtitle, and needs no data.
    RootView root(screenEnvironment());
    root.setSection(AppSection::xcode);
    auto* view = root.findChild<XcodeView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(screenTitle(view), "Xcode & Simulators");
    EXPECT_EQ(view->header()->subtitle(),
              "Usually the biggest source of reclaimable space on a developer Mac.");
}

// Renders the screen with its parts filled: both kept and removable device support, a ticked
// runtime, a blocking warning and several simulators. The test asks that a picture is saved and
// does not compare how it looks.
TEST_F(XcodeViewTest, Picture) {
    XcodeSnapshot snapshot = recordedSnapshot();
    snapshot.deviceSupport = {support(ios, "17.4.1 (21E236)", {17, 4, 1}, 3'400 * MB, true),
                              support(ios, "17.2 (21C62)", {17, 2}, 3'100 * MB, false),
                              support(ios, "16.4.1 (20E252)", {16, 4, 1}, 2'800 * MB, false),
                              support(watch, "10.4 (21T216)", {10, 4}, 900 * MB, true),
                              support(watch, "9.1 (20S75)", {9, 1}, 650 * MB, false)};
    // Without the recorded list's two half-described runtimes.
    snapshot.runtimes.removeIf([](const SimRuntime& r) { return r.bytes == 0; });
    // Goes in second place, right after the booted iPhone, which keeps the list ordered by size as
    // in the recording.
    snapshot.devices.insert(1, simulator("F0000000-0000-4000-8000-000000000001",
                                         "iPhone 15 Pro Max", ago(3 * day), 1'300 * MB));
    running = QStringList{"/Applications/Simulator.app/Contents/MacOS/Simulator"};
    auto view = openScanned(snapshot);
    // Ticked after the scan, whose results would have cleared it, and with the view already open,
    // so the picture also relies on the row following the state.
    state->setSelectedRuntimes({ios170});
    ASSERT_TRUE(view->blockedWarning());
    EXPECT_FALSE(savePicture(view.get(), "xcode").isEmpty());
}
