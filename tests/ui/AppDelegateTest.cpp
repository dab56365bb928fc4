/*
 * Checks how the application delegate handles launching, a second instance, background starts,
 * closing, reopening and notification clicks. The tests make a delegate around a fake instance,
 * wire its window callbacks to recorders where needed, and call its launch steps in order. Work
 * the delegate defers waits until drain() runs it, so checks before and after a drain tell
 * immediate effects from deferred ones.
 */
#include "ShellFixture.h"

#include "shell/AppDelegate.h"

namespace {
// The delegate is handed ownership of the instance; the raw pointer lets a test read its request
// count and trigger an activation while the delegate lives.
struct Delegate {
    FakeInstance* instance;
    std::unique_ptr<AppDelegate> delegate;
    QStringList closed;
    bool visible = false;
};
} // namespace

class AppDelegateTest : public ShellFixture {
protected:
    Delegate makeDelegate(bool first = true) {
        Delegate d;
        auto instance = std::make_unique<FakeInstance>(first);
        d.instance = instance.get();
        d.delegate = std::make_unique<AppDelegate>(arguments, std::move(instance));
        return d;
    }
    // The callbacks hold a reference to `d`, so it must stay in place while the delegate can call
    // them. Reading `visible` through it lets a test change the answer after wiring.
    void wire(Delegate& d) {
        AppDelegate::Windows windows;
        windows.actions = recordingActions();
        windows.closeWindows = [&d](const QString& containing) { d.closed.append(containing); };
        windows.hasVisibleWindows = [&d] { return d.visible; };
        d.delegate->setWindows(std::move(windows));
    }
    // An opener as the main window's content would install, counting its calls.
    void installOpener() {
        state->setOpenMainWindow([this] { ++openerCalls; });
    }
    int openerCalls = 0;
};

TEST_F(AppDelegateTest, LaunchCheckEndsASecondInstanceAndActivatesTheFirstUnlessInBackground) {
    struct Case {
        const char* what;
        bool first;
        QStringList arguments;
        // No value means the launch goes on; a value, here 0, is the exit status to end with.
        std::optional<int> exit;
        int requests;
        Platform::ActivationPolicy policy;
    };
    using P = Platform::ActivationPolicy;
    // A second launch leaves the policy alone: with `--background` it stays regular, where a first
    // launch turns accessory.
    const Case cases[] = {
        {"the first launch", true, {"veltry"}, std::nullopt, 0, P::regular},
        {"the first launch, in the background",
         true,
         {"veltry", "--background"},
         std::nullopt,
         0,
         P::accessory},
        {"a second launch", false, {"veltry"}, 0, 1, P::regular},
        {"a second launch in the background", false, {"veltry", "--background"}, 0, 0, P::regular},
        {"a misspelt argument is no background launch",
         false,
         {"veltry", "--backgrounds"},
         0,
         1,
         P::regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets what an earlier case left, since the background first launch ends as accessory.
        Platform::setActivationPolicy(P::regular);
        arguments = c.arguments;
        Delegate d = makeDelegate(c.first);
        EXPECT_EQ(d.delegate->applicationWillFinishLaunching(), c.exit);
        EXPECT_EQ(d.instance->requests, c.requests);
        EXPECT_EQ(policy(), c.policy);
    }
}

TEST_F(AppDelegateTest, AfterLaunchItAnswersNotificationsAndStartsMonitoring) {
    build();
    Delegate d = makeDelegate();
    wire(d);
    // An empty optional counts as false, so this says the launch may go on; even an exit status of
    // 0 would fail it.
    ASSERT_FALSE(d.delegate->applicationWillFinishLaunching());
    d.delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(notifier.handler);
    // Monitoring runs: its timers are set and the first disk refresh is queued.
    EXPECT_GT(timers.activeCount(), 0);
    EXPECT_GT(work.pending(), 0u);
    drain();
    // A plain launch leaves its windows and its quiet flag alone.
    EXPECT_TRUE(d.closed.isEmpty());
    // This test installs no opener, and a plain launch must not install one either.
    EXPECT_FALSE(state->openMainWindow());
}

TEST_F(AppDelegateTest, ABackgroundLaunchEndsQuietModeItselfAndCanOpenTheWindowLater) {
    arguments = {"veltry", "--background"};
    build();
    Delegate d = makeDelegate();
    wire(d);
    ASSERT_FALSE(d.delegate->applicationWillFinishLaunching());
    EXPECT_EQ(policy(), Platform::ActivationPolicy::accessory);
    d.delegate->applicationDidFinishLaunching();
    // Deferred until the launch work is done.
    EXPECT_TRUE(d.closed.isEmpty());
    EXPECT_TRUE(state->quietLaunchPending());
    // Set back to regular, so the accessory policy seen after the drain must come from the
    // deferred step.
    Platform::setActivationPolicy(Platform::ActivationPolicy::regular);
    drain();
    EXPECT_EQ(d.closed, QStringList{"main"});
    EXPECT_EQ(policy(), Platform::ActivationPolicy::accessory);
    // No window will appear to end the quiet mode, so the user's first opening is a real one.
    EXPECT_FALSE(state->quietLaunchPending());
    // The test installs no opener, so this one comes from the launch itself and leads to the
    // recorded window actions.
    const auto open = state->openMainWindow();
    ASSERT_TRUE(open);
    open();
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
}

TEST_F(AppDelegateTest, ABackgroundLaunchKeepsAnOpenerTheTrayLabelInstalled) {
    arguments = {"veltry", "--background"};
    build();
    Delegate d = makeDelegate();
    wire(d);
    ASSERT_FALSE(d.delegate->applicationWillFinishLaunching());
    // Installed between the two launch steps, so the second step finds an opener in place and must
    // not replace it.
    installOpener();
    d.delegate->applicationDidFinishLaunching();
    drain();
    state->openMainWindow()();
    EXPECT_EQ(openerCalls, 1);
    // An empty list shows that the window actions given in wire() were not used to open the
    // window.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AppDelegateTest, ClosingTheLastWindowQuitsOnlyWithoutTheTrayItem) {
    build();
    Delegate d = makeDelegate();
    // The same delegate is asked after each change, so the setting must be read at the time of the
    // call.
    settings.setValue("showMenuBarExtra", true);
    EXPECT_FALSE(d.delegate->applicationShouldTerminateAfterLastWindowClosed());
    settings.setValue("showMenuBarExtra", false);
    EXPECT_TRUE(d.delegate->applicationShouldTerminateAfterLastWindowClosed());
    settings.remove("showMenuBarExtra"); // the registered default: on
    EXPECT_FALSE(d.delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegateTest, ReopenOpensTheMainWindowOnlyWhenNoneIsVisible) {
    build();
    Delegate d = makeDelegate();
    // Nothing installed yet: nothing opens.
    EXPECT_TRUE(d.delegate->applicationShouldHandleReopen(false));
    installOpener();
    // The answer is true either way; the call count is what tells whether the window was opened.
    EXPECT_TRUE(d.delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(openerCalls, 0);
    EXPECT_TRUE(d.delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(openerCalls, 1);
}

TEST_F(AppDelegateTest, AnotherLaunchOpensTheMainWindowAsOpenDoes) {
    build();
    Delegate d = makeDelegate();
    wire(d);
    // Before any opener is installed it still opens the window, and brings the application up.
    Platform::setActivationPolicy(Platform::ActivationPolicy::accessory);
    d.instance->askToActivate();
    EXPECT_EQ(opened, QStringList{"main"});
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(policy(), Platform::ActivationPolicy::regular);
    // A visible window may still be minimised or hidden behind others: the opener runs as well.
    installOpener();
    // One request for each visibility gives the two calls expected below.
    for (bool visible : {false, true}) {
        d.visible = visible;
        d.instance->askToActivate();
    }
    EXPECT_EQ(openerCalls, 2);
}

TEST_F(AppDelegateTest, NotificationClicksOpenTheWindowAndStuckSnapshotsShowBackups) {
    struct Case {
        const char* identifier;
        bool opener;
        int opens;
        std::optional<AppSection> section;
    };
    const Case cases[] = {
        {"low-space", true, 1, std::nullopt},
        {"auto-clean", true, 1, std::nullopt},
        {"stuck-snapshot", true, 1, AppSection::backups},
        // Without an opener no window opens, but the section still waits for the window.
        {"stuck-snapshot", false, 0, AppSection::backups},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + (c.opener ? "" : ", no opener"));
        // Each case builds again: the check below that no section is requested before the drain
        // needs the previous case's request to be gone.
        build();
        openerCalls = 0;
        Delegate d = makeDelegate();
        wire(d);
        d.delegate->applicationDidFinishLaunching();
        // Finishes the launch work first, so the drain after the click runs what the click queued.
        drain();
        if (c.opener) installOpener();
        ASSERT_TRUE(notifier.handler);
        notifier.handler(c.identifier);
        // The click is answered at once; the work follows on the main queue.
        EXPECT_EQ(openerCalls, 0);
        EXPECT_FALSE(state->requestedSection());
        drain();
        EXPECT_EQ(openerCalls, c.opens);
        EXPECT_EQ(state->requestedSection(), c.section);
    }
}
