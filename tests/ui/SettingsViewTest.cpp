/*
 * Drives the General, Updates and Projects settings tabs mostly through real mouse clicks, then
 * compares what the widgets show with what the settings store, the updater model or the app state
 * holds. The helpers build the app state on first use, so a test can store settings or create
 * folders beforehand and have the tab start from them. Changes are checked in both directions: a
 * click must reach the store, and on the General tab a value stored from elsewhere must reach the
 * widget. The project tests replace the folder chooser with a canned answer, so adding folders
 * runs without a dialog, while one test exercises the standard chooser itself.
 */
#include "HostileNames.h"
#include "ScreenFixture.h"

#include "FakeUpdateController.h"

#include "app/LoginItem.h"
#include "ui/components/ElidedLabel.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/ProjectSettings.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

namespace {
// A missing or disabled button is reported here instead of the click being silently dropped. The
// assertions return from this helper only, so the calling test carries on after a failure. Tests
// that press a disabled button on purpose call QTest::mouseClick directly.
void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Inverts whatever state the switch is in, so the caller has to know the state before the call.
void flip(SwitchRow* row) {
    click(row->toggle());
}
} // namespace

class SettingsViewTest : public ScreenFixture {
protected:
    // Without an updater the view gets noUpdates. The view is handed a pointer, so a model passed
    // in has to outlive the view; noUpdates does, being a member of the fixture.
    std::unique_ptr<SettingsView> makeView(UpdaterModel* updater = nullptr) {
        if (!state) build();
        ViewEnvironment environment = screenEnvironment();
        environment.updater = updater ? updater : &noUpdates;
        return std::make_unique<SettingsView>(environment);
    }
    // Builds the tab alone, without the window around it. Each call gives a new widget over the
    // same settings and state, which is how tests check what a freshly opened tab reads.
    std::unique_ptr<GeneralSettings> makeGeneral() {
        if (!state) build();
        return std::make_unique<GeneralSettings>(screenEnvironment());
    }

    // Points into the test's home folder, so tests can check the file on disk and not just the
    // switch.
    QString autostartEntry() const {
        return home("config/autostart/") + LoginItem::agentName(QString());
    }

    // An empty information map configures no feed; the test for a build without one relies on
    // that.
    UpdaterModel noUpdates{QVariantMap{}, UpdaterModel::defaultControllerFactory()};
};

// --- General -------------------------------------------------------------------------------

TEST_F(SettingsViewTest, EverySwitchWritesItsSettingAndFollowsAChangeMadeElsewhere) {
    auto general = makeGeneral();
    // The field registered is the value in force while nothing is stored. It is what the switch
    // shows at first and what it has to return to once the key is removed.
    struct Case {
        const char* key;
        SwitchRow* row;
        bool registered;
    };
    const Case cases[] = {
        {"showMenuBarExtra", general->menuBarSwitch(), true},
        {"menuBarShowsSpace", general->showsSpaceSwitch(), true},
        {"lowSpaceAlerts", general->alertsSwitch(), true},
        {"autoCleanBelowThreshold", general->autoCleanSwitch(), false},
        {"showSecurityGuide", general->securityGuideSwitch(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.row->isOn(), c.registered);
        flip(c.row);
        EXPECT_EQ(c.row->isOn(), !c.registered);
        EXPECT_TRUE(settings.isStored(c.key));
        EXPECT_EQ(settings.boolValue(c.key), !c.registered);
        // Put back from elsewhere: the switch shows it.
        settings.setValue(c.key, c.registered);
        EXPECT_EQ(c.row->isOn(), c.registered);
        // Moves away from the default again, so that the removal below has a visible change to
        // make. Removing a stored value equal to the default would prove nothing.
        settings.setValue(c.key, !c.registered);
        EXPECT_EQ(c.row->isOn(), !c.registered);
        settings.remove(c.key);
        EXPECT_EQ(c.row->isOn(), c.registered);
    }
    // A click on a switch's text flips it as well.
    QTest::mouseClick(general->securityGuideSwitch(), Qt::LeftButton, {}, QPoint(10, 10));
    // The loop ended by removing this key, whose default is off, so a single click has to give
    // true.
    EXPECT_TRUE(settings.boolValue("showSecurityGuide"));
}

// The values are stored before the tab exists, so this covers the initial read and not the
// reaction to a later change. Alerts, the threshold and the guide all differ from their defaults
// of on, 15 and off, so a tab that ignored the store would fail.
TEST_F(SettingsViewTest, StoredValuesShowWhenTheTabOpens) {
    settings.setValue("lowSpaceAlerts", false);
    settings.setValue("lowSpaceThresholdGB", 42);
    settings.setValue("staleProjectDays", 91);
    settings.setValue("showSecurityGuide", true);
    auto general = makeGeneral();
    EXPECT_FALSE(general->alertsSwitch()->isOn());
    EXPECT_EQ(general->thresholdStepper()->text(), "Alert below 42 GB free");
    EXPECT_EQ(general->staleDaysStepper()->text(),
              "Treat projects and simulators as unused after 91 days");
    EXPECT_TRUE(general->securityGuideSwitch()->isOn());
}

TEST_F(SettingsViewTest, AGreyedRowKeepsItsValue) {
    auto general = makeGeneral();
    // The default is on, so a stored off reveals a row that falls back to its default when it is
    // greyed or enabled again.
    settings.setValue("menuBarShowsSpace", false);
    flip(general->menuBarSwitch());
    EXPECT_FALSE(general->showsSpaceSwitch()->isEnabled());
    EXPECT_FALSE(general->showsSpaceSwitch()->isOn());
    flip(general->menuBarSwitch());
    EXPECT_TRUE(general->showsSpaceSwitch()->isEnabled());
    EXPECT_FALSE(general->showsSpaceSwitch()->isOn());
    EXPECT_FALSE(settings.boolValue("menuBarShowsSpace"));

    // With alerts off the threshold is greyed and kept; automatic cleanup does not depend on it.
    settings.setValue("lowSpaceThresholdGB", 25);
    // Alerts are on by default, so this first flip turns them off and the one further down turns
    // them on again.
    flip(general->alertsSwitch());
    EXPECT_FALSE(general->thresholdStepper()->isEnabled());
    EXPECT_EQ(general->thresholdStepper()->value(), 25);
    EXPECT_TRUE(general->autoCleanSwitch()->isEnabled());
    flip(general->autoCleanSwitch());
    EXPECT_TRUE(settings.boolValue("autoCleanBelowThreshold"));
    flip(general->alertsSwitch());
    EXPECT_TRUE(general->thresholdStepper()->isEnabled());
    EXPECT_EQ(general->thresholdStepper()->value(), 25);
}

// The step depends on the value before the click: five from 20 upwards, one below 20. Going up, 19
// becomes 20 and then 25; going down, 20 becomes 15 and then 14. Results are held within 2 to 200.
TEST_F(SettingsViewTest, TheThresholdStepsByOneBelowTwentyAndByFiveFromThere) {
    struct Case {
        const char* what;
        qint64 stored;
        QList<int> steps; // +1 plus, -1 minus
        // Expected value after the step at the same index, so both lists need the same length.
        QList<qint64> values;
    };
    // Clamping shows in the last three rows: 198 plus 5 is cut to 200, 500 minus 5 is still too
    // high and becomes 200, and 0 plus 1 is raised to 2.
    const Case cases[] = {
        {"up through twenty", 18, {1, 1, 1, 1}, {19, 20, 25, 30}},
        {"down through twenty", 30, {-1, -1, -1, -1, -1}, {25, 20, 15, 14, 13}},
        {"near the top", 198, {1}, {200}},
        // Out of range, as stored elsewhere: shown as it is, brought inside by the first step.
        {"stored far above", 500, {-1}, {200}},
        {"stored below", 0, {1}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.setValue("lowSpaceThresholdGB", c.stored);
        // Each case opens a new tab after storing its value, so the stepper starts from the stored
        // number, even one out of range.
        auto general = makeGeneral();
        StepperRow* stepper = general->thresholdStepper();
        EXPECT_EQ(stepper->text(), QStringLiteral("Alert below %1 GB free").arg(c.stored));
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            click(c.steps[i] > 0 ? stepper->plusButton() : stepper->minusButton());
            EXPECT_EQ(stepper->value(), c.values[i]);
            // Checked after each click, not just at the end: a step is written at once and needs
            // no confirmation.
            EXPECT_EQ(settings.integerValue("lowSpaceThresholdGB"), c.values[i]);
        }
    }

    // The bounds: the button that would step past one does nothing.
    for (const auto& [stored, atTop] : {std::pair{2, false}, std::pair{200, true}, {500, true}}) {
        settings.setValue("lowSpaceThresholdGB", stored);
        auto general = makeGeneral();
        StepperRow* stepper = general->thresholdStepper();
        // The button that leads further out. At 500 this is plus, while minus still works there,
        // as the row for 500 above shows.
        QToolButton* past = atTop ? stepper->plusButton() : stepper->minusButton();
        EXPECT_FALSE(past->isEnabled()) << stored;
        // Sent directly because click() fails on a disabled button. Qt does not act on mouse
        // presses for disabled widgets, so the stored value has to stay as it was, including 500,
        // which is not corrected just by being shown.
        QTest::mouseClick(past, Qt::LeftButton);
        EXPECT_EQ(settings.integerValue("lowSpaceThresholdGB"), stored);
    }
}

// The range is 7 to 365 and a step that crosses an end stops on it: 364 plus 7 would be 371 and
// becomes 365. From 365 itself, or from 7 downwards, the button is disabled.
TEST_F(SettingsViewTest, TheIdleLimitStepsBySevenWithinItsBounds) {
    struct Case {
        qint64 stored;
        int step;
        std::optional<qint64> after; // nothing: the button does nothing
    };
    const Case cases[] = {
        {30, 1, 37}, {30, -1, 23}, {7, -1, std::nullopt}, {364, 1, 365}, {365, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.setValue("staleProjectDays", c.stored);
        auto general = makeGeneral();
        StepperRow* stepper = general->staleDaysStepper();
        QToolButton* button = c.step > 0 ? stepper->plusButton() : stepper->minusButton();
        // The button is enabled exactly when the step would change the value.
        EXPECT_EQ(button->isEnabled(), c.after.has_value());
        QTest::mouseClick(button, Qt::LeftButton);
        // When the button does nothing, the value expected is the one stored at the start.
        EXPECT_EQ(settings.integerValue("staleProjectDays"), c.after.value_or(c.stored));
        EXPECT_EQ(stepper->text(), QStringLiteral("Treat projects and simulators as unused "
                                                  "after %1 days")
                                       .arg(c.after.value_or(c.stored)));
    }
}

// The caption depends on two settings and has to be rebuilt when either changes, whether by a
// click in the tab or by a write from elsewhere.
TEST_F(SettingsViewTest, TheAutomaticCleanupCaptionFollowsTheSwitchAndTheThreshold) {
    auto general = makeGeneral();
    EXPECT_EQ(general->autoCleanCaptionShown(),
              "Off: Veltry only warns you. It never deletes anything unless you choose to clean.");
    flip(general->autoCleanSwitch());
    EXPECT_EQ(general->autoCleanCaptionShown(),
              "When free space drops below 15 GB, Veltry clears recommended caches only, at most "
              "every six hours, and tells you what it did. Simulators, projects, backups and "
              "anything personal are never touched automatically.");
    // The default threshold of 15 lies below twenty, so one click adds one and gives 16.
    click(general->thresholdStepper()->plusButton());
    EXPECT_TRUE(general->autoCleanCaptionShown().startsWith("When free space drops below 16 GB,"));
    settings.setValue("lowSpaceThresholdGB", 40);
    EXPECT_TRUE(general->autoCleanCaptionShown().startsWith("When free space drops below 40 GB,"));
}

TEST_F(SettingsViewTest, TurningAlertsOnAsksForNotificationPermissionEachTime) {
    // Starts from off, so the first flip is a turn to on and has to ask.
    settings.setValue("lowSpaceAlerts", false);
    auto general = makeGeneral();
    flip(general->alertsSwitch());
    EXPECT_EQ(notifier.authorizations, 1);
    flip(general->alertsSwitch()); // off asks nothing
    EXPECT_EQ(notifier.authorizations, 1);
    // Permission was already requested once, yet turning alerts on asks again, so the count
    // reaches two.
    flip(general->alertsSwitch());
    EXPECT_EQ(notifier.authorizations, 2);
}

// The switch reflects a file on disk, so the test checks the file after each flip and also opens
// further tabs, which have to come up in the same state.
TEST_F(SettingsViewTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    auto general = makeGeneral();
    SwitchRow* login = general->openAtLoginSwitch();
    EXPECT_FALSE(login->isOn());
    flip(login);
    EXPECT_TRUE(login->isOn());
    EXPECT_TRUE(QFile::exists(autostartEntry()));
    EXPECT_EQ(general->loginMessage(), std::nullopt);

    // A new tab reads the entry as it is now.
    EXPECT_TRUE(makeGeneral()->openAtLoginSwitch()->isOn());

    // Uses the first tab again; the one opened in between was temporary and changed nothing.
    flip(login);
    EXPECT_FALSE(login->isOn());
    EXPECT_FALSE(QFile::exists(autostartEntry()));
    EXPECT_FALSE(makeGeneral()->openAtLoginSwitch()->isOn());
}

TEST_F(SettingsViewTest, ARefusedRegistrationIsShownUnderTheSwitchUntilTheNextChange) {
    // A file where the autostart folder should be: the entry cannot be written.
    home.write("config/autostart");
    auto general = makeGeneral();
    SwitchRow* login = general->openAtLoginSwitch();
    flip(login);
    EXPECT_FALSE(login->isOn()); // back to what the system holds
    // The message wraps the reason for the failure, including the folder's path, between a fixed
    // opening and a hint on where to look.
    EXPECT_EQ(general->loginMessage(),
              "The system didn't allow this: The autostart folder " + home("config/autostart") +
                  " could not be created. Check the startup applications in your desktop's "
                  "settings.");

    // With the blocking file gone the folder can be created, so the same click now succeeds and
    // takes the old message away.
    QFile::remove(home("config/autostart"));
    flip(login);
    EXPECT_TRUE(login->isOn());
    EXPECT_EQ(general->loginMessage(), std::nullopt);
}

// Covers the state between on and off: the system has accepted the request but waits for the
// user's approval. The switch counts this as on and the message says what is left to do.
TEST_F(SettingsViewTest, ARegistrationHeldForApprovalLeavesTheSwitchOn) {
    Platform::AutostartStatus status = Platform::AutostartStatus::notRegistered;
    QList<bool> requests;
    GeneralSettings::installLoginService({[&] { return status; },
                                          [&](bool on) -> Result<void> {
                                              // Reports success and changes only the status, so
                                              // the approval message has to come from the status
                                              // read back and not from an error.
                                              requests.append(on);
                                              status =
                                                  on ? Platform::AutostartStatus::requiresApproval
                                                     : Platform::AutostartStatus::notRegistered;
                                              return {};
                                          }});
    auto general = makeGeneral();
    flip(general->openAtLoginSwitch());
    EXPECT_EQ(requests, QList<bool>{true});
    EXPECT_TRUE(general->openAtLoginSwitch()->isOn());
    EXPECT_EQ(general->loginMessage(),
              "Approve Veltry in the startup applications of your desktop's settings.");
    flip(general->openAtLoginSwitch());
    // Each click makes one request, and withdrawing a registration still waiting for approval goes
    // through the same call with false.
    EXPECT_EQ(requests, (QList<bool>{true, false}));
    EXPECT_EQ(general->loginMessage(), std::nullopt);
}

TEST_F(SettingsViewTest, SavesAPictureOfTheGeneralTab) {
    // Writes the entry before the view is built, because the switch takes its state from the entry
    // and should appear on in the picture.
    LoginItem::set(true, {home("config/autostart")});
    settings.setValue("autoCleanBelowThreshold", true);
    auto view = makeView();
    ASSERT_EQ(view->tabs()->currentWidget(), view->general());
    EXPECT_EQ(view->size(), QSize(560, 520));
    EXPECT_FALSE(savePicture(view.get(), "settings-general", QSize()).isEmpty());
    // Everything fits: the form needs no scrolling at the window's size.
    const auto* form = view->general()->findChild<QScrollArea*>();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->verticalScrollBar()->isVisible());
}

// --- Updates -------------------------------------------------------------------------------

TEST(UpdateSettingsVersion, ShowsAQuestionMarkForEachMissingPart) {
    struct Case {
        QVariantMap information;
        const char* shown;
    };
    // In the last row both keys are present, but as a number and a byte array. Neither is accepted
    // as a version part, so each shows as a question mark just like a missing one.
    const Case cases[] = {
        {{{AppInfo::shortVersionKey, "1.4"}, {AppInfo::buildNumberKey, "87"}}, "1.4 (87)"},
        {{{AppInfo::shortVersionKey, "1.4"}}, "1.4 (?)"},
        {{}, "? (?)"},
        {{{AppInfo::shortVersionKey, 14}, {AppInfo::buildNumberKey, QByteArray("87")}}, "? (?)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateSettings::versionText(c.information), c.shown);
    EXPECT_EQ(UpdateSettings::versionText(AppInfo::information()),
              AppInfo::version + " (" + AppInfo::buildNumber + ")");
}

// Both switches remain usable without a feed and write to the updater model. Only the check button
// is disabled, since there is nothing to check against.
TEST_F(SettingsViewTest, ABuildWithoutAFeedSaysSoAndItsSwitchesChangeOnlyTheModel) {
    auto view = makeView();
    UpdateSettings* updates = view->updates();
    EXPECT_EQ(updates->version(), UpdateSettings::versionText(AppInfo::information()));
    ASSERT_TRUE(updates->noFeedNote());
    EXPECT_EQ(updates->noFeedNote()->text(), "This build has no update feed configured.");
    EXPECT_FALSE(updates->checkButton()->isEnabled());
    EXPECT_EQ(updates->lastChecked(), "never");
    EXPECT_TRUE(updates->automaticChecksSwitch()->isOn());
    EXPECT_TRUE(updates->automaticDownloadsSwitch()->isOn());
    flip(updates->automaticDownloadsSwitch());
    EXPECT_FALSE(noUpdates.automaticallyDownloads());
    view->tabs()->setCurrentWidget(updates);
    EXPECT_FALSE(savePicture(view.get(), "settings-updates", QSize()).isEmpty());
}

TEST_F(SettingsViewTest, TheUpdatesTabFollowsTheUpdater) {
    build();
    UpdaterHarness updater(configuredUpdateInformation(), [this](FakeUpdateController& c) {
        // Three hours before the test clock, which is what the tab has to phrase as "3 hours ago".
        c.lastCheck = clock.now().addSecs(-3 * 3600);
    });
    // The view is declared after the updater and so is destroyed first, while the model it points
    // to still exists.
    auto view = makeView(updater.model.get());
    UpdateSettings* updates = view->updates();
    EXPECT_EQ(updates->noFeedNote(), nullptr);
    EXPECT_FALSE(updates->checkButton()->isEnabled());
    EXPECT_EQ(updates->lastChecked(), "3 hours ago");

    // Usable as soon as the updater reports that it can check.
    updater.fake->report(true);
    // Lets pending notifications reach the tab before the button is pressed; click() would fail if
    // it were still disabled.
    QCoreApplication::processEvents();
    click(updates->checkButton());
    EXPECT_EQ(updater.journal, (QStringList{"activate", "check"}));
    updater.fake->reportChecked(clock.now());
    QCoreApplication::processEvents();
    EXPECT_EQ(updates->lastChecked(), "now");
    // The phrase moves on while the tab is shown.
    view->tabs()->setCurrentWidget(updates);
    view->show();
    // Moves test time on by 240 seconds without waiting, so the phrase goes from "now" to four
    // minutes.
    timers.advance(4 * 60);
    EXPECT_EQ(updates->lastChecked(), "4 minutes ago");

    // Without automatic checks the download switch is greyed and keeps its value.
    flip(updates->automaticDownloadsSwitch());
    // Downloads were turned off just before, away from their default of on. Greying the row and
    // enabling it again must therefore leave it off, in the tab and in the updater.
    flip(updates->automaticChecksSwitch());
    EXPECT_FALSE(updater.fake->autoChecks);
    EXPECT_FALSE(updates->automaticDownloadsSwitch()->isEnabled());
    EXPECT_FALSE(updates->automaticDownloadsSwitch()->isOn());
    flip(updates->automaticChecksSwitch());
    EXPECT_TRUE(updates->automaticDownloadsSwitch()->isEnabled());
    EXPECT_FALSE(updates->automaticDownloadsSwitch()->isOn());
    EXPECT_FALSE(updater.fake->autoDownloads);
}

// --- Projects ------------------------------------------------------------------------------

class ProjectSettingsTest : public SettingsViewTest {
protected:
    // The Projects tab on screen, answering the folder chooser with `answer` (nothing: cancel).
    std::unique_ptr<ProjectSettings> showTab() {
        if (!state) build();
        auto tab = std::make_unique<ProjectSettings>(screenEnvironment());
        tab->setFolderChooser(
            [this](QWidget*, const QString& start, std::function<void(const QStringList&)> done) {
                // Records the folder the panel would open at, then answers immediately within the
                // click. With no answer set, done is never called, which is how a cancelled panel
                // behaves.
                chooserStarts.append(start);
                if (answer) done(*answer);
            });
        tab->show();
        return tab;
    }

    // The answer has to be in place before the click, because the chooser reads it while the click
    // is being handled. Passing nothing plays a cancel.
    void addFolders(ProjectSettings& tab, std::optional<QStringList> folders) {
        answer = std::move(folders);
        click(tab.addButton());
        settle();
    }

    // Reads the raw setting. The state's projectRoots() falls back to the default folders when the
    // list is empty, so it cannot tell an empty list from a missing one.
    QStringList stored() const { return settings.stringListValue("projectRoots"); }

    // Stays set until the next addFolders call replaces it.
    std::optional<QStringList> answer;
    QStringList chooserStarts;
};

TEST_F(ProjectSettingsTest, TheDefaultFoldersShowUntilTheListIsChanged) {
    home.mkdir("Developer");
    home.mkdir("Code/side");
    auto tab = showTab();
    EXPECT_EQ(tab->roots(), QStringList{home("Developer")});
    EXPECT_EQ(tab->shownPaths(), QStringList{"~/Developer"});
    // Showing the defaults must not store them; they become a stored list only when the user
    // changes something.
    EXPECT_FALSE(settings.isStored("projectRoots"));

    addFolders(*tab, QStringList{home("Code/side")});
    EXPECT_EQ(chooserStarts, QStringList{home.path()});
    // The defaults shown become the stored list, the new folder after them.
    EXPECT_EQ(stored(), (QStringList{home("Developer"), home("Code/side")}));
    EXPECT_EQ(tab->shownPaths(), (QStringList{"~/Developer", "~/Code/side"}));
    EXPECT_EQ(state->projectRoots(), stored());
}

// Folder names can contain markup or characters that alter how text is laid out. The row keeps the
// exact name as its text but draws it without line breaks, and the tip, once rendered, has to read
// as the plain name.
TEST_F(ProjectSettingsTest, AFolderNameFromTheDiskShowsPlainInItsRowAndItsTip) {
    const QString names[] = {Hostile::fileMarkup, Hostile::override, Hostile::twoLines};
    QStringList roots;
    for (const QString& name : names) {
        home.mkdir("Code/" + name);
        roots.append(home("Code/" + name));
    }
    settings.setValue("projectRoots", roots);
    auto tab = showTab();
    const QList<ElidedLabel*> labels = tab->findChildren<ElidedLabel*>();
    // Guards the indexing below, which pairs each label with the name at the same position.
    ASSERT_EQ(labels.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QString shown = "~/Code/" + names[i];
        EXPECT_EQ(labels[i]->text(), shown);
        EXPECT_FALSE(labels[i]->shownText().contains('\n'));
        EXPECT_EQ(Hostile::rendered(labels[i]->toolTip()), shown);
    }
}

// A folder is judged by where it really leads, after links and parent steps are resolved, and it
// has to lie below home, not be home. So "Code/../.." is refused as home's parent, while a link to
// Code/app is accepted and yields Code/app.
TEST_F(ProjectSettingsTest, FoldersThatAreNotStrictlyInsideHomeAreRefusedSilently) {
    TestHome elsewhere;
    elsewhere.mkdir("outside");
    home.mkdir("Code/app");
    home.symlink(elsewhere("outside"), "Linked out");
    home.symlink(home("Code/app"), "Linked in");
    struct Case {
        const char* what;
        QString chosen;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"a folder inside home", home("Code/app"), home("Code/app")},
        {"home itself", home.path(), std::nullopt},
        {"home with a final slash", home.path() + "/", std::nullopt},
        {"the system's applications folder", "/usr/share/applications", std::nullopt},
        {"another volume outside home", elsewhere("outside"), std::nullopt},
        {"a link inside home that leads outside", home("Linked out"), std::nullopt},
        {"a path that climbs out of home", home("Code/../.."), std::nullopt},
        {"a folder that is gone", home("Gone"), std::nullopt},
        // Stored as where it leads.
        {"a link inside home that stays inside", home("Linked in"), home("Code/app")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProjectSettings::acceptedFolder(c.chosen, home.path()), c.stored);
        // A final slash on the home path must not change any of the results.
        EXPECT_EQ(ProjectSettings::acceptedFolder(c.chosen, home.path() + "/"), c.stored);
    }

    settings.setValue("projectRoots", QStringList{home("Code/app")});
    auto tab = showTab();
    // One refused folder of each kind: home itself, one outside, and a link leading outside. None
    // is added and no alert appears.
    addFolders(*tab, QStringList{home.path(), elsewhere("outside"), home("Linked out")});
    EXPECT_TRUE(shownAlert() == nullptr);
    // Confirming with only refused folders writes the list unchanged.
    EXPECT_EQ(stored(), QStringList{home("Code/app")});
    EXPECT_EQ(tab->roots(), QStringList{home("Code/app")});
}

TEST_F(ProjectSettingsTest, AFolderAlreadyListedIsNotAddedTwiceAndCancellingWritesNothing) {
    home.mkdir("Developer");
    home.mkdir("Work");
    auto tab = showTab();
    addFolders(*tab, std::nullopt);
    EXPECT_FALSE(settings.isStored("projectRoots"));

    // Developer is already shown as a default and Work is chosen twice; each ends up in the stored
    // list once.
    addFolders(*tab, QStringList{home("Developer"), home("Work"), home("Work")});
    EXPECT_EQ(stored(), (QStringList{home("Developer"), home("Work")}));
}

TEST_F(ProjectSettingsTest, RemovingTheLastFolderStoresAnEmptyListAndTheDefaultsComeBackLater) {
    home.mkdir("Developer");
    home.mkdir("A");
    home.mkdir("B");
    // A is listed twice, and one click on its remove button takes out both entries, leaving only
    // B.
    settings.setValue("projectRoots", QStringList{home("A"), home("B"), home("A")});
    auto tab = showTab();
    click(tab->removeButton(home("A")));
    settle();
    EXPECT_EQ(stored(), QStringList{home("B")});
    EXPECT_EQ(tab->shownPaths(), QStringList{"~/B"});

    click(tab->removeButton(home("B")));
    settle();
    // An empty stored list differs from no stored list: the key remains, and the tab stays empty
    // for now. Resetting, by contrast, removes the key.
    EXPECT_TRUE(settings.isStored("projectRoots"));
    EXPECT_EQ(stored(), QStringList{});
    EXPECT_EQ(tab->shownPaths(), QStringList{});
    // The state falls back to the defaults; the tab shows them the next time it comes on screen.
    EXPECT_EQ(state->projectRoots(), QStringList{home("Developer")});
    tab->hide();
    tab->show();
    EXPECT_EQ(tab->shownPaths(), QStringList{"~/Developer"});
}

// Unlike removing the last folder, a reset brings the defaults back while the tab stays on screen.
TEST_F(ProjectSettingsTest, ResetShowsTheDefaultsAtOnceAndRemovesTheStoredList) {
    home.mkdir("Developer");
    home.mkdir("Custom");
    settings.setValue("projectRoots", QStringList{home("Custom")});
    auto tab = showTab();
    EXPECT_EQ(tab->shownPaths(), QStringList{"~/Custom"});
    click(tab->resetButton());
    settle();
    EXPECT_FALSE(settings.isStored("projectRoots"));
    EXPECT_EQ(tab->shownPaths(), QStringList{"~/Developer"});
}

TEST_F(ProjectSettingsTest, OneFolderSurvivesARestart) {
    home.mkdir("Code");
    auto tab = showTab();
    // Takes the default folder out first, so the list stored after the addition holds Code alone.
    click(tab->removeButton(home("Developer")));
    addFolders(*tab, QStringList{home("Code")});
    EXPECT_EQ(stored(), QStringList{home("Code")});

    // The next launch reads the file anew: a copy, since this process keeps what it wrote.
    const QString next = home("next-launch.ini");
    ASSERT_TRUE(QFile::copy(home("settings.ini"), next));
    // The settings, the state built on them and the tab built on that state are declared in this
    // order, so each is destroyed before what it points to.
    Settings reread(std::make_unique<QSettings>(next, QSettings::IniFormat));
    AppEnvironment environment = this->environment();
    environment.settings = &reread;
    AppState relaunched(environment);
    EXPECT_EQ(relaunched.projectRoots(), QStringList{home("Code")});
    ViewEnvironment views = screenEnvironment();
    // Only the state is exchanged; the rest of the view environment still comes from the fixture.
    views.state = &relaunched;
    ProjectSettings again(views);
    again.show();
    EXPECT_EQ(again.shownPaths(), QStringList{"~/Code"});
}

TEST_F(ProjectSettingsTest, TheFolderPanelChoosesSeveralFoldersStartingAtHome) {
    home.mkdir("Code");
    auto tab = showTab();
    QFileDialog* panel = ProjectSettings::folderPanel(tab.get(), home.path());
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
    // Both sides are resolved first, since the temporary home may itself be reached through a
    // link.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(home.path()).canonicalPath());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    // This is the name Qt gives the list inside its own dialog. Directory mode alone picks a
    // single folder; extended selection on this list is what allows several.
    const auto* list = panel->findChild<QListView*>("listView");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Deleted before the chooser runs, so the search for a dialog under the tab cannot find this
    // one.
    delete panel;

    // Through the standard chooser: cancelling hands nothing on, confirming hands the folder.
    QList<QStringList> handed;
    const ProjectSettings::FolderChooser chooser = ProjectSettings::standardFolderChooser();
    // Cancel goes first and confirm second, so a single entry in handed at the end proves that
    // cancelling passed nothing on.
    for (const bool confirm : {false, true}) {
        chooser(tab.get(), home.path(),
                [&](const QStringList& folders) { handed.append(folders); });
        auto* shown = tab->findChild<QFileDialog*>();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisible());
        if (confirm) {
            shown->selectFile(home("Code"));
            // QFileDialog declares accept() as protected, while QDialog has it public. The cast
            // makes the call possible, and as the function is virtual the file dialog's own
            // version still runs.
            static_cast<QDialog*>(shown)->accept();
        } else {
            shown->reject();
        }
        // Lets the closed dialog's pending events run before the next round looks for a new one.
        settle();
    }
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.front(), QStringList{home("Code")});
}

TEST_F(ProjectSettingsTest, SavesAPictureOfTheProjectsTab) {
    home.mkdir("Developer");
    home.mkdir("Code/clients/northwind-traders/mobile-app-with-a-rather-long-folder-name");
    home.mkdir("Work");
    // The long path gives the picture a row with far more text than the short names beside it.
    settings.setValue(
        "projectRoots",
        QStringList{
            home("Developer"), home("Work"),
            home("Code/clients/northwind-traders/mobile-app-with-a-rather-long-folder-name")});
    auto view = makeView();
    view->tabs()->setCurrentWidget(view->projects());
    EXPECT_FALSE(savePicture(view.get(), "settings-folders", QSize()).isEmpty());
    EXPECT_EQ(view->projects()->shownPaths().size(), 3);
}
