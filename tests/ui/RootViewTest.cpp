/*
 * Checks the main window's content: when it scans, how it moves between sections, what its sidebar
 * badges and footer say, and when the report sheet is up. The tests change the shared state or the
 * settings and expect a live view to follow, or act on the view and expect the state to change.
 * Scans and cleanups are queued, so drain() must run before their results show, while section
 * requests and settings take effect at once. The activation policy is set by hand before a step,
 * so that a change can be put down to that step.
 */
#include "ShellFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/screens/CachesView.h"
#include "ui/screens/RootView.h"

#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QPushButton>

namespace {
QString shownTitle(const RootView& view) {
    return screenTitle(view.detail());
}

// Reads the section stored in the selected row, not the one the view reports, so the two can be
// compared. Nothing is returned when no row is selected, as happens for a section that the sidebar
// does not list.
std::optional<AppSection> selectedRow(const RootView& view) {
    const QList<QListWidgetItem*> selected = view.sidebar()->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return static_cast<AppSection>(selected.first()->data(Qt::UserRole).toInt());
}
} // namespace

using RootViewTest = ShellFixture;

TEST_F(RootViewTest, FirstAppearanceRunsTheFullScanSetInOrderAndALaterOneDoesNot) {
    struct Case {
        bool fullDiskAccess;
        ScanLog expected;
    };
    // The case without access has to come first: access is granted before build(), and nothing in
    // the loop takes it back.
    const Case cases[] = {
        {false, {"caches", "xcode", "pnpm", "tools", "trash", "snapshots"}},
        {true, {"caches", "xcode", "pnpm", "tools", "trash", "snapshots", "backups"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullDiskAccess ? "with Full Disk Access" : "without Full Disk Access");
        if (c.fullDiskAccess) grantFullDiskAccess();
        build();
        RootView view(viewEnvironment());
        // Set to accessory so that finding it regular afterwards proves that show() changed it.
        Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
        view.show();
        EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
        EXPECT_TRUE(state->openMainWindow());
        drain();
        // Taking the log also empties it, so the check after the second show sees only what that
        // show started.
        EXPECT_EQ(takeLog(), c.expected);
        ASSERT_TRUE(state->cachesScanned());

        view.hide();
        Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
        view.show();
        EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
        drain();
        EXPECT_EQ(takeLog(), ScanLog{});
    }
}

TEST_F(RootViewTest, TheFirstAppearanceAfterABackgroundLaunchOnlyEndsThatMode) {
    // The arguments must be in place before build(), as the state is made there.
    arguments = {"veltry", "--background"};
    build();
    Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    RootView view(viewEnvironment());
    view.show();
    // The first show uses up the quiet launch: it leaves the policy alone and queues no scan. The
    // next show then acts as a normal first appearance, with the full scan set.
    EXPECT_FALSE(state->quietLaunchPending());
    EXPECT_EQ(policy(), Platform::ActivationPolicy::accessory);
    EXPECT_EQ(work.pending(), 0u);
    // The opener is installed all the same.
    EXPECT_TRUE(state->openMainWindow());

    view.hide();
    view.show();
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
    drain();
    EXPECT_EQ(takeLog(), (ScanLog{"caches", "xcode", "pnpm", "tools", "trash", "snapshots"}));
}

TEST_F(RootViewTest, GoingAwayHandsTheApplicationToTheTrayOnlyWhileTheTrayItemIsOn) {
    struct Case {
        bool trayItem;
        Platform::ActivationPolicy after;
    };
    for (const Case c : {Case{true, Platform::ActivationPolicy::accessory},
                         Case{false, Platform::ActivationPolicy::regular}}) {
        SCOPED_TRACE(c.trayItem);
        build();
        // Set before the view exists; the policy is then checked right after hiding, without
        // draining any work.
        settings.setValue("showMenuBarExtra", c.trayItem);
        RootView view(viewEnvironment());
        view.show();
        ASSERT_EQ(policy(), Platform::ActivationPolicy::regular);
        view.hide();
        EXPECT_EQ(policy(), c.after);
    }
}

TEST_F(RootViewTest, TheOpenerItInstallsMakesTheApplicationRegularOpensMainAndActivates) {
    build();
    RootView view(viewEnvironment());
    view.show();
    Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    // Copied out first and then called, as any holder of the opener would do. The view was shown
    // earlier, so the switch back to regular comes from the opener itself.
    const auto open = state->openMainWindow();
    ASSERT_TRUE(open);
    open();
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(activations, 1);
}

TEST_F(RootViewTest, SectionRequestsAreShownAndCleared) {
    build();
    RootView view(viewEnvironment());
    view.show();
    EXPECT_EQ(view.section(), AppSection::overview);
    EXPECT_EQ(shownTitle(view), "Overview");

    state->setRequestedSection(AppSection::backups);
    EXPECT_EQ(view.section(), AppSection::backups);
    EXPECT_EQ(selectedRow(view), AppSection::backups);
    EXPECT_EQ(shownTitle(view), "Backups & Mail");
    // Clearing the request after showing it is what lets the same section be asked for again
    // further down; a request left in place would be no change.
    EXPECT_FALSE(state->requestedSection());

    // The user moves on; the same request again is not lost.
    view.sidebar()->setCurrentRow(static_cast<int>(AppSection::caches));
    // Row numbers match the enum values here, which is why the row could be chosen by casting the
    // section. The assertion would catch an order that no longer agrees.
    ASSERT_EQ(view.section(), AppSection::caches);
    EXPECT_EQ(shownTitle(view), "Caches");
    state->setRequestedSection(AppSection::backups);
    EXPECT_EQ(view.section(), AppSection::backups);

    // A section the sidebar does not list is still shown.
    state->setRequestedSection(AppSection::security);
    EXPECT_EQ(view.shownSection(), AppSection::security);
    EXPECT_EQ(shownTitle(view), "Security Guide");
    // The security section has no row while its setting is off, so the sidebar must drop its old
    // selection and not go on marking Backups & Mail.
    EXPECT_FALSE(selectedRow(view));
    EXPECT_FALSE(state->requestedSection());
}

TEST_F(RootViewTest, ARequestMadeWhileNoWindowWasOpenIsShownWhenTheContentComesUp) {
    build();
    state->setRequestedSection(AppSection::trash);
    RootView view(viewEnvironment());
    // Taken while the view is being constructed, before any show().
    EXPECT_EQ(view.section(), AppSection::trash);
    EXPECT_FALSE(state->requestedSection());

    // Content that is not on screen leaves a request waiting, and takes it when it appears.
    view.show();
    view.hide();
    state->setRequestedSection(AppSection::memory);
    // Once the view has been hidden, a request no longer moves it and stays in the state until the
    // next show().
    EXPECT_EQ(view.section(), AppSection::trash);
    view.show();
    EXPECT_EQ(view.section(), AppSection::memory);
    EXPECT_FALSE(state->requestedSection());
}

TEST_F(RootViewTest, NoSelectionShowsTheOverview) {
    build();
    RootView view(viewEnvironment());
    view.setSection(AppSection::largeFiles);
    EXPECT_EQ(shownTitle(view), "Large Files");
    view.sidebar()->clearSelection();
    // The section is really empty, not silently set to the overview; only the screen on display
    // falls back to it.
    EXPECT_EQ(view.section(), std::nullopt);
    EXPECT_EQ(shownTitle(view), "Overview");
}

TEST_F(RootViewTest, TheSecurityGuideIsListedLastOnlyWhileItsSettingIsOn) {
    build();
    RootView view(viewEnvironment());
    view.show();
    // Drops the last section, which is the guide, as the check on the full list below confirms.
    QList<AppSection> ten = AppSections::all();
    ten.removeLast();
    EXPECT_EQ(view.sidebarSections(), ten);
    // Written as a number so that adding or removing a section makes someone look at this test.
    EXPECT_EQ(ten.size(), 10);

    settings.setValue("showSecurityGuide", true);
    EXPECT_EQ(view.sidebarSections(), AppSections::all());
    EXPECT_EQ(view.sidebarSections().last(), AppSection::security);

    // Switching it off elsewhere leaves other sections alone...
    view.setSection(AppSection::caches);
    settings.setValue("showSecurityGuide", false);
    EXPECT_EQ(view.section(), AppSection::caches);
    EXPECT_EQ(selectedRow(view), AppSection::caches);
    // ...but takes the user off the guide.
    settings.setValue("showSecurityGuide", true);
    view.setSection(AppSection::security);
    settings.setValue("showSecurityGuide", false);
    // The guide's row has gone, so the view moves to the overview instead of staying on a section
    // that can no longer be picked.
    EXPECT_EQ(view.section(), AppSection::overview);
    EXPECT_EQ(shownTitle(view), "Overview");
    EXPECT_EQ(view.sidebarSections(), ten);
}

TEST_F(RootViewTest, EverySectionShowsItsTitle) {
    build();
    settings.setValue("showSecurityGuide", true);
    RootView view(viewEnvironment());
    // A screen may title itself in words of its own.
    const QMap<AppSection, QString> ownTitles{{AppSection::history, "History"}};
    // The guide's setting is on, so each section in the list is one that the sidebar offers.
    // Titles come from the section list unless overridden above.
    for (AppSection section : AppSections::all()) {
        view.setSection(section);
        EXPECT_EQ(shownTitle(view), ownTitles.value(section, AppSections::title(section)));
    }
}

TEST_F(RootViewTest, HostedScreensAreTheSectionsOwnAndCanShowAnotherSection) {
    build();
    RootView view(viewEnvironment());
    view.show();
    view.setSection(AppSection::caches);
    // A guarded pointer, since the test has to see both that the screen outlives the switch and
    // that it is deleted later.
    QPointer<QWidget> caches = view.detail();
    EXPECT_TRUE(qobject_cast<CachesView*>(caches.data()));

    // A screen asks from inside one of its own clicks: it is not deleted under that click.
    const ViewEnvironment hosted = view.screenEnvironment();
    ASSERT_TRUE(hosted.showSection);
    EXPECT_EQ(hosted.state, state.get());
    hosted.showSection(AppSection::trash);
    EXPECT_EQ(view.section(), AppSection::trash);
    EXPECT_EQ(selectedRow(view), AppSection::trash);
    EXPECT_EQ(shownTitle(view), "Trash");
    // Still alive but hidden: deletion waits for the event loop, so a click handler inside the old
    // screen can return safely to its own object.
    ASSERT_TRUE(caches);
    EXPECT_FALSE(caches->isVisible());
    // Delivers the deferred deletes by hand, because no event loop is running in the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(caches);
}

TEST_F(RootViewTest, Badges) {
    const Target yarn = catalogTarget("yarn");       // recommended
    const Target gradle = catalogTarget("gradle");   // opt-in
    const Target spotify = catalogTarget("spotify"); // its application will be running
    // Guards the cases below: a target that was not found would leave them testing nothing.
    ASSERT_FALSE(yarn.id.isEmpty() || gradle.id.isEmpty() || spotify.id.isEmpty());
    const qint64 MiB = 1'048'576;

    struct Case {
        const char* what;
        AppSection section;
        // Run after build(), so the captured `state` is the one made for that case.
        std::function<void()> arrange;
        std::optional<QString> badge;
    };
    // No badge and a badge of zero are different results. Caches and Developer show zero once
    // scanned, while Xcode, Backups and Trash show nothing when empty. In the third case yarn and
    // gradle add up to 2 x 1,048,576 bytes, and Spotify's 5,000,000 are left out because it is
    // running. Swap must exceed 1 GB, so exactly 1 GB gives no badge.
    const Case cases[] = {
        {"caches before their first scan", AppSection::caches, [] {}, std::nullopt},
        {"caches scanned, nothing found", AppSection::caches, [&] { state->scanCaches(); },
         formatBytes(0)},
        {"caches: recommended and opt-in count, a blocked row does not", AppSection::caches,
         [&] {
             home.write(yarn.path + "/a", MiB);
             home.write(gradle.path + "/b", MiB);
             home.write(spotify.path + "/c", 5'000'000);
             running = QStringList{"/opt/spotify/spotify"};
             state->scanCaches();
         },
         formatBytes(2 * MiB)},
        {"Xcode scanned, nothing removable", AppSection::xcode, [&] { state->scanXcode(); },
         std::nullopt},
        {"Xcode: a runtime the system manages counts", AppSection::xcode,
         [&] {
             xcodeResult.runtimes = {SimRuntime{"R1", "com.apple.iOS-17", "iOS", "17.0", "21A",
                                                2 * GB, false, "Ready"}};
             state->scanXcode();
         },
         formatBytes(2 * GB)},
        {"developer before a project scan", AppSection::developer, [] {}, std::nullopt},
        {"developer scanned, no projects", AppSection::developer, [&] { state->scanProjects(); },
         formatBytes(0)},
        {"no device backups", AppSection::backups, [&] { state->scanBackups(); }, std::nullopt},
        {"device backups", AppSection::backups,
         [&] {
             backupsResult = {DeviceBackup{"/b/1", "Phone", "", std::nullopt, 1 * GB},
                              DeviceBackup{"/b/2", "Pad", "", std::nullopt, 2'500'000'000}};
             state->scanBackups();
         },
         formatBytes(3'500'000'000)},
        {"swap of exactly 1 GB", AppSection::memory,
         [&] {
             swapBytes = GB;
             state->refreshDisk();
         },
         std::nullopt},
        {"swap one byte over 1 GB", AppSection::memory,
         [&] {
             swapBytes = GB + 1;
             state->refreshDisk();
         },
         formatBytes(GB + 1) + " swap"},
        {"an empty Trash", AppSection::trash, [&] { state->refreshTrash(); }, std::nullopt},
        {"a Trash with something in it", AppSection::trash,
         [&] {
             home.write(".local/share/Trash/files/old", MiB);
             state->refreshTrash();
         },
         formatBytes(MiB)},
        {"the overview never has one", AppSection::overview, [&] { state->refreshTrash(); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a bare home and fresh results.
        for (const char* folder : {"Library", ".gradle", ".local"})
            QDir(home(folder)).removeRecursively();
        // These belong to the fixture and outlive build(), so a value from one case would leak
        // into the next.
        running = QStringList{};
        xcodeResult = {};
        backupsResult = {};
        swapBytes = 0;
        build();
        // Made before anything is arranged, so the badge it shows at the end must have arrived
        // through an update.
        RootView view(viewEnvironment());
        c.arrange();
        drain();
        EXPECT_EQ(RootView::badge(c.section, *state), c.badge);
        // The sidebar shows what the rule gives, and follows later changes on its own.
        EXPECT_EQ(view.shownBadge(c.section), c.badge.value_or(QString()));
    }
}

TEST_F(RootViewTest, TheFooterShowsFreeOfTotalAndFollowsTheDisk) {
    build();
    RootView view(viewEnvironment());
    EXPECT_EQ(view.shownFooter(), "50 GB free of 500 GB");
    // The last figure is the total. The new values reach the footer only after a refresh has been
    // asked for and drained.
    diskStatus = {12'300'000'000, 12'300'000'000, 500'000'000'000};
    state->refreshDisk();
    drain();
    EXPECT_EQ(view.shownFooter(), formatBytes(12'300'000'000) + " free of 500 GB");
}

TEST_F(RootViewTest, TheReportSheetFollowsShowReport) {
    build();
    RootView view(viewEnvironment());
    // A sheet needs its window on screen.
    state->setShowReport(true);
    // The flag was raised while the view was hidden. It is kept, and the sheet comes up with
    // show().
    EXPECT_FALSE(view.reportSheet());
    view.show();
    ASSERT_TRUE(view.reportSheet());
    EXPECT_TRUE(view.reportSheet()->isVisible());
    // Nothing recorded yet: the sheet is empty, and closing it by the platform's means clears
    // the flag.
    EXPECT_TRUE(view.reportSheet()->findChildren<QPushButton*>().isEmpty());
    // Stands for Escape or the platform's close, as there is no button to click. The flag has to
    // go down too, or the state would still claim that a report is showing.
    view.reportSheet()->reject();
    EXPECT_FALSE(state->showReport());
    EXPECT_FALSE(view.reportSheet());

    // After a real cleanup: the report's place with its Done button.
    state->clean({CleanAction::cache(catalogTarget("yarn"))});
    // Runs the scans queued by the first show() as well as the cleanup, which then raises the flag
    // by itself.
    drain();
    ASSERT_TRUE(state->showReport());
    ASSERT_TRUE(state->lastRecord());
    ASSERT_TRUE(view.reportSheet());
    // Looked up by its text, so the test depends on the label and not on the sheet's class.
    QPushButton* done = nullptr;
    for (QPushButton* b : view.reportSheet()->findChildren<QPushButton*>())
        if (b->text() == "Done") done = b;
    ASSERT_TRUE(done);
    done->click();
    EXPECT_FALSE(state->showReport());
    EXPECT_FALSE(view.reportSheet());

    // The state closing it closes the sheet too.
    state->setShowReport(true);
    // The last record is still there, so raising the flag alone brings the report back without
    // another cleanup.
    ASSERT_TRUE(view.reportSheet());
    state->setShowReport(false);
    EXPECT_FALSE(view.reportSheet());
}
