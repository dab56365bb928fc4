/*
 * Drives MemoryModel by hand, with fakes for the services it takes from outside. A refresh runs in
 * two steps: draining `queue` takes the process and memory samples, and draining `main` then
 * publishes the rows and emits the signals. Fixture holds the fakes and hands them over through
 * services(); a test fills in the script and other fields, builds the model, refreshes and settles
 * before it looks at rows. Quitting takes the same route, with the platform's answer coming back
 * through `main`. The last test keeps only the fake timers and samples the running system instead.
 */
#include "monitors/MemoryModel.h"

#include "TestHome.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {
using Platform::ActivationPolicy;
using Platform::RunningApplication;

// CPU times are in nanoseconds, so 5 * second is a process that has used five seconds of processor
// time.
constexpr quint64 second = 1'000'000'000;

// Timers that fire only when the test says so; `live` holds the running ones.
struct FakeTimers final : TimerFactory {
    struct Timer;
    // These pointers own nothing. A timer takes itself out when it is stopped or destroyed, so
    // FakeTimers has to outlive the timers it created.
    std::vector<Timer*> live;
    // Grows on each start, also when the timer already runs. Comparing it with `live` tells a
    // restart from a second timer.
    QList<double> intervals;

    struct Timer final : ::Timer {
        explicit Timer(FakeTimers& owner) : owner(owner) {}
        // Without this, a destroyed timer would stay in `live` and fire() would call through a
        // dangling pointer.
        ~Timer() override { stop(); }
        void start(double seconds, bool, std::function<void()> callback) override {
            owner.intervals.append(seconds);
            tick = std::move(callback);
            // Restarting a running timer replaces its callback but adds no second entry, so one
            // fire() still ticks it once.
            if (!isActive()) owner.live.push_back(this);
        }
        void stop() override { std::erase(owner.live, this); }
        bool isActive() const override {
            return std::find(owner.live.begin(), owner.live.end(), this) != owner.live.end();
        }
        FakeTimers& owner;
        std::function<void()> tick;
    };

    std::unique_ptr<::Timer> create() override { return std::make_unique<Timer>(*this); }
    TimerFactory* factory() { return this; }
    void fire() {
        // Loops over a copy, because a callback may start or stop timers and so change `live`
        // during the loop.
        for (Timer* timer : std::vector<Timer*>(live))
            timer->tick();
    }
};

// The services capture `this` and point at the members, so a test declares the fixture before the
// model and the model is destroyed first.
struct Fixture {
    ManualExecutor queue;
    ManualExecutor main;
    FakeClock clock;
    FakeTimers timers;
    QList<QList<ProcessSample>> script; // one list per refresh; the last one repeats
    int sampled = 0;
    MemoryStatus figures{16'000, 9'000, 6'000, 2'000, 1'000, 4'000, 100, 2'000, 2};
    // Each entry stands for one reason to allow or refuse quitting. The two Files entries differ
    // in letter case alone, and the final flag marks an entry hidden from menus.
    QList<Platform::InstalledApplication> installed{
        {"/apps/editor.desktop", "org.example.Editor", "Editor", "/opt/editor/editor", false},
        {"/apps/tray.desktop", "org.example.Tray", "Tray", "/usr/bin/tray", true},
        {"/apps/files.desktop", "org.gnome.Nautilus", "Files", "/usr/bin/files", false},
        {"/apps/Files.desktop", "org.gnome.nautilus", "Files", "/usr/bin/Files", false},
        {"/apps/anon.desktop", "", "Anonymous", "/usr/bin/anon", false},
        {"/apps/veltry.desktop", "veltry", "Veltry", "/usr/bin/veltry", false},
        {"/apps/copy.desktop", "copy", "Copy", "/opt/copy/veltry-test", false},
        {"/apps/shell.desktop", "org.gnome.Shell", "Shell", "/usr/bin/gnome-shell", false},
        {"/apps/panel.desktop", "panel-preferences", "Panel", "/usr/bin/xfce4-panel", false},
        {"/apps/xorg.desktop", "xorg", "X", "/usr/lib/xorg/Xorg", false},
    };
    QList<std::pair<RunningApplication, bool>> quits;
    bool signalling = true; // what the platform's quit answers
    qint32 ownPid = 500;
    QString ownProgram = "/usr/bin/veltry-test";

    MemoryModel::Services services() {
        MemoryModel::Services s;
        s.sample = [this] {
            // The index stops at the last list: with three lists the calls read 0, 1, 2, 2 and so
            // on. An empty script gives index -1, for which value() returns an empty list.
            const auto samples = script.value(std::min<qsizetype>(sampled, script.size() - 1));
            ++sampled;
            return samples;
        };
        s.memory = [this] { return figures; };
        s.applications = [this] { return Platform::ApplicationIndex(installed); };
        // Records the request and signals no process, so the made-up pids can't hit a real one.
        s.quit = [this](const RunningApplication& app, bool force,
                        const Platform::ApplicationIndex& index) {
            EXPECT_EQ(index.applications(), installed); // the rules the rows were grouped by
            quits.append({app, force});
            return signalling;
        };
        // Copied here, so `ownPid` and `ownProgram` must be set before services() is called. The
        // lambdas above read `figures`, `installed` and `signalling` afresh on each call.
        s.ownPid = ownPid;
        s.ownProgram = ownProgram;
        s.clock = &clock;
        s.queue = &queue;
        s.main = &main;
        s.timers = timers.factory();
        return s;
    }
    void settle() {
        // The queue goes first because its work posts to `main`; in the other order the results
        // would stay pending.
        queue.drain();
        main.drain();
    }
};

ProcessSample process(qint32 pid, const QString& path, qint64 footprint, quint64 cpuTime) {
    // The name is what follows the last slash: "/usr/bin/ssh-agent" gives "ssh-agent". Without a
    // slash lastIndexOf is -1, and mid(0) keeps the whole text.
    return {pid, path.mid(path.lastIndexOf('/') + 1), path, footprint, cpuTime};
}

const AppUsage* rowFor(const MemoryModel& model, const QString& id) {
    for (const AppUsage& usage : model.apps())
        if (usage.id == id) return &usage;
    // The cases below assert on this null, so that a missing row fails the test and is not
    // dereferenced.
    return nullptr;
}
} // namespace

TEST(MemoryModel, StartsEmptyAndPublishesOnTheMainThread) {
    Fixture f;
    f.script = {{process(10, "/opt/editor/editor", 300, 5 * second),
                 process(11, "/usr/bin/ssh-agent", 100, 1 * second)}};
    MemoryModel model(f.services());
    EXPECT_TRUE(model.apps().isEmpty());
    EXPECT_EQ(model.memory(), MemoryStatus{});
    EXPECT_EQ(model.memory().pressureLevel, 1);

    QStringList order;
    // Both handlers write to one list, which is what lets the test see that the rows are announced
    // before the memory figures.
    QObject::connect(&model, &MemoryModel::appsChanged, [&] { order << "apps"; });
    QObject::connect(&model, &MemoryModel::memoryChanged, [&] { order << "memory"; });
    model.refresh();
    EXPECT_EQ(f.queue.pending(), 1u); // refresh only queues
    f.queue.drain();
    EXPECT_TRUE(model.apps().isEmpty()); // nothing published off the main thread
    f.main.drain();
    EXPECT_EQ(order, (QStringList{"apps", "memory"}));
    ASSERT_EQ(model.apps().size(), 2);
    EXPECT_EQ(model.apps().at(0).id, "/apps/editor.desktop");
    // No installed entry has ssh-agent as its program, so the process gets a row of its own,
    // identified by its pid.
    EXPECT_EQ(model.apps().at(1).id, "pid:11");
    EXPECT_EQ(model.memory(), f.figures);
}

TEST(MemoryModel, MeasuresCpuAgainstThePreviousRefresh) {
    Fixture f;
    // Between the first two refreshes pid 10 goes from 5 to 6 s and pid 20 from 8 to 9 s, together
    // 2 s. Had the repeated entry's 2 s been kept for pid 20, the row would show 8 s over 4 s, or
    // 200.
    f.script = {
        {process(10, "/opt/editor/editor", 300, 5 * second),
         process(20, "/opt/editor/editor", 100, 8 * second),
         process(20, "/opt/editor/editor", 100, 2 * second)}, // a repeated pid: the first counts
        {process(10, "/opt/editor/editor", 300, 6 * second),
         process(20, "/opt/editor/editor", 100, 9 * second)},
        {process(10, "/opt/editor/editor", 300, 6 * second)},
    };
    MemoryModel model(f.services());
    f.clock.advance(30); // a model made long ago still reports 0 on its first refresh
    model.refresh();
    f.settle();
    ASSERT_EQ(model.apps().size(), 1);
    EXPECT_EQ(model.apps().at(0).cpu, 0);

    f.clock.advance(4);
    model.refresh();
    f.settle();
    ASSERT_EQ(model.apps().size(), 1);
    EXPECT_DOUBLE_EQ(model.apps().at(0).cpu, 50); // 2 s of CPU over 4 s

    // Pid 20 has gone and pid 10 still stands at 6 s. The 9 s that left with pid 20 must not pull
    // the figure below 0.
    f.clock.advance(2);
    model.refresh();
    f.settle();
    EXPECT_DOUBLE_EQ(model.apps().at(0).cpu, 0);
}

TEST(MemoryModel, KeepsOneTimerWhileStarted) {
    Fixture f;
    f.script = {{process(10, "/opt/editor/editor", 300, 0)}};
    MemoryModel model(f.services());
    model.start();
    // The second start re-arms the same timer: two intervals are recorded while one timer is live.
    model.start();
    ASSERT_EQ(f.timers.live.size(), 1u);
    EXPECT_EQ(f.timers.intervals, (QList<double>{2.0, 2.0}));
    EXPECT_EQ(f.queue.pending(), 2u); // each start refreshes at once
    f.settle();

    f.timers.fire();
    EXPECT_EQ(f.queue.pending(), 1u);
    f.settle();
    // Two samples come from the two starts and the third from the tick.
    EXPECT_EQ(f.sampled, 3);

    model.stop();
    EXPECT_TRUE(f.timers.live.empty());
    EXPECT_FALSE(model.isStarted());
}

TEST(MemoryModel, DropsResultsForAModelThatIsGone) {
    Fixture f;
    f.script = {{process(10, "/opt/editor/editor", 300, 0)}};
    {
        MemoryModel model(f.services());
        model.start();
        f.queue.drain();
        // By now one result waits on `main` and one sample waits on `queue`; both outlive the
        // model.
        model.refresh(); // still queued when the model goes
    }
    EXPECT_TRUE(f.timers.live.empty());
    EXPECT_EQ(f.queue.drain(), 1); // samples on its own
    EXPECT_EQ(f.sampled, 2);
    // One task was posted before the model went, the other by the sample drained just above.
    EXPECT_EQ(f.main.drain(), 2); // runs without touching the destroyed model
}

TEST(MemoryModel, OffersQuitOnlyForOrdinaryApplications) {
    Fixture f;
    // Pids 10 and 12 share a program and so one row. Pid 70 runs from another folder but has the
    // same file name as `ownProgram`.
    f.script = {{
        process(10, "/opt/editor/editor", 900, 0),
        process(12, "/opt/editor/editor", 100, 0),
        process(20, "/usr/bin/tray", 800, 0),
        process(30, "/usr/bin/files", 700, 0),
        process(31, "/usr/bin/Files", 650, 0),
        process(40, "/usr/bin/anon", 600, 0),
        process(499, "/usr/bin/veltry", 550, 0),
        process(500, "/usr/bin/veltry", 500, 0), // this process, not the application's first
        process(60, "/usr/bin/ssh-agent", 400, 0),
        process(70, "/opt/copy/veltry-test", 300, 0),
        process(80, "/usr/bin/gnome-shell", 290, 0),
        process(81, "/usr/bin/xfce4-panel", 280, 0),
        process(82, "/usr/lib/xorg/Xorg", 270, 0),
    }};
    MemoryModel model(f.services());
    model.refresh();
    f.settle();

    const struct {
        QString id;
        bool offersQuit;
    } cases[] = {
        {"/apps/editor.desktop", true},
        {"/apps/tray.desktop", false},   // hidden from menus: no window to speak of
        {"/apps/files.desktop", false},  // protected
        {"/apps/Files.desktop", true},   // protection is compared exactly
        {"/apps/anon.desktop", false},   // no identifier
        {"/apps/veltry.desktop", false}, // this process
        {"/apps/copy.desktop", false},   // this program, another copy
        {"/apps/shell.desktop", false},  // the desktop session
        {"/apps/panel.desktop", false},
        {"/apps/xorg.desktop", false},
        {"pid:60", false}, // outside any application
    };
    // What the screen offers and what quitting does decide alike.
    for (const auto& c : cases) {
        const AppUsage* usage = rowFor(model, c.id);
        ASSERT_TRUE(usage) << c.id.toStdString();
        // listedApp() may return nothing, as for pid:60, so the check below tests it before
        // dereferencing.
        const auto listed = model.listedApp(*usage);
        EXPECT_EQ(listed && model.mayQuit(*listed), c.offersQuit) << c.id.toStdString();
        EXPECT_EQ(model.quit(c.id, false), c.offersQuit) << c.id.toStdString();
    }
    // The accepted quits are still queued at this point; settling lets them reach the fake
    // platform.
    f.settle();
    ASSERT_EQ(f.quits.size(), 2);
    EXPECT_EQ(f.quits.at(0).first.bundlePath, "/apps/editor.desktop");
    EXPECT_EQ(f.quits.at(1).first.bundlePath, "/apps/Files.desktop");
    f.quits.clear();

    const AppUsage editor = *rowFor(model, "/apps/editor.desktop");
    const auto app = model.listedApp(editor);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, "org.example.Editor");
    EXPECT_EQ(app->pids, (QList<qint32>{10, 12}));
    EXPECT_FALSE(model.listedApp(*rowFor(model, "pid:60")));
    // A row can outlast its entry. With an id and path that are not in the index, the row names no
    // application, whatever pids it carries.
    AppUsage unknown = editor;
    unknown.id = "/apps/elsewhere.desktop";
    unknown.bundlePath = unknown.id;
    EXPECT_FALSE(model.listedApp(unknown));

    // The quit happens on the model's queue, its answer comes back on the main thread.
    QList<bool> answers;
    const auto answer = [&answers](bool signalled) { answers.append(signalled); };
    // The result tells at once whether the quit was accepted. The three refused calls below never
    // run `answer`, so a single value arrives in the end.
    EXPECT_TRUE(model.quit(editor.id, true, answer));
    EXPECT_FALSE(model.quit("/apps/files.desktop", false, answer));
    EXPECT_FALSE(model.quit("pid:60", false, answer));
    EXPECT_FALSE(model.quit("/apps/elsewhere.desktop", false, answer));
    EXPECT_TRUE(f.quits.isEmpty());
    f.queue.drain();
    ASSERT_EQ(f.quits.size(), 1);
    EXPECT_EQ(f.quits.at(0).first.bundlePath, "/apps/editor.desktop");
    EXPECT_EQ(f.quits.at(0).first.pids, (QList<qint32>{10, 12}));
    EXPECT_TRUE(f.quits.at(0).second);
    EXPECT_TRUE(answers.isEmpty());
    f.main.drain();
    EXPECT_EQ(answers, QList<bool>{true});

    // Nothing of it was signalled any more.
    f.signalling = false;
    // Still true, because the request is accepted and queued; that nothing was signalled is known
    // only from the answer.
    EXPECT_TRUE(model.quit(editor.id, false, answer));
    f.settle();
    EXPECT_EQ(answers, (QList<bool>{true, false}));
}

TEST(MemoryModel, NeverOffersToQuitTheDesktopSession) {
    // This system's entries for the session's file managers, shells, panels, docks, window
    // managers, compositors and session managers, and this program's own, as they are installed;
    // each running. An ordinary application beside them may be quit.
    TestHome root;
    const struct {
        const char* file;
        const char* exec;
    } entries[] = {
        {"org.gnome.Nautilus.desktop", "nautilus --new-window %U"},
        {"nemo.desktop", "nemo %U"},
        {"nemo-desktop.desktop", "nemo-desktop"},
        {"caja-browser.desktop", "caja --no-desktop --browser %U"},
        {"pcmanfm.desktop", "pcmanfm %U"},
        {"pcmanfm-qt.desktop", "pcmanfm-qt %U"},
        {"xfdesktop.desktop", "xfdesktop"},
        {"org.gnome.Shell.desktop", "gnome-shell"},
        {"org.kde.plasmashell.desktop", "plasmashell"},
        {"cinnamon.desktop", "cinnamon --replace"},
        {"budgie-panel.desktop", "budgie-panel --replace"},
        {"mate-panel.desktop", "mate-panel"},
        {"panel-preferences.desktop", "xfce4-panel --preferences"},
        {"lxpanel.desktop", "lxpanel --profile LXDE"},
        {"lxqt-panel.desktop", "lxqt-panel"},
        {"tint2.desktop", "tint2"},
        {"plank.desktop", "plank"},
        {"org.kde.latte-dock.desktop", "latte-dock"},
        {"openbox.desktop", "openbox"},
        {"xfwm4.desktop", "xfwm4 --replace"},
        {"org.kde.kwin.desktop", "kwin_x11 --replace"},
        {"picom.desktop", "picom"},
        {"xfce4-session.desktop", "xfce4-session"},
        {"lxsession.desktop", "lxsession"},
        {"app.veltry.Veltry.desktop", "veltry"},
        {"org.example.Editor.desktop", "editor %F"},
    };
    QList<ProcessSample> running;
    for (const auto& e : entries) {
        root.writeText(QStringLiteral("usr/share/applications/") + e.file,
                       QByteArray("[Desktop Entry]\nType=Application\nName=") + e.file +
                           "\nExec=" + e.exec + "\n");
        // The first word of Exec is the program: "nautilus --new-window %U" gives "nautilus",
        // which is then created in the tree's usr/bin.
        const QString word = QString::fromUtf8(e.exec).section(' ', 0, 0);
        const QString program = root.writeText("usr/bin/" + word, "#!/bin/sh\n");
        // The lookup of a bare program name goes by executable files, so the script needs its
        // execute bit.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        // The 26 entries get pids 100 to 125. None is the fixture's own pid 500, so Veltry's row
        // has to be refused for another reason than its pid.
        running.append(process(100 + qint32(running.size()), program, 10, 0));
    }
    Fixture f;
    f.installed =
        Platform::installedApplications({root("usr/share/applications")}, {root("usr/bin")});
    // An entry lost here, or a row lost below, would leave the loop with fewer cases and let it
    // pass unnoticed.
    ASSERT_EQ(f.installed.size(), qsizetype(std::size(entries)));
    f.script = {running};
    MemoryModel model(f.services());
    model.refresh();
    f.settle();
    ASSERT_EQ(model.apps().size(), qsizetype(std::size(entries)));
    for (const AppUsage& usage : model.apps()) {
        ASSERT_TRUE(usage.bundlePath) << usage.name.toStdString();
        // Each entry's Name is its own file name, which is why the row's name can be compared with
        // it.
        const bool ordinary = usage.name == "org.example.Editor.desktop";
        const auto listed = model.listedApp(usage);
        EXPECT_EQ(listed && model.mayQuit(*listed), ordinary) << usage.name.toStdString();
        EXPECT_EQ(model.quit(usage.id, true), ordinary) << usage.name.toStdString();
    }
    f.settle();
    ASSERT_EQ(f.quits.size(), 1);
    EXPECT_TRUE(f.quits.first().first.bundlePath.endsWith("/org.example.Editor.desktop"));
}

TEST(MemoryModel, RefreshesThisSystemOnItsOwnQueue) {
    FakeTimers timers;
    // All services but the timers keep their defaults. The fake timers never fire here, so start()
    // supplies the one refresh.
    MemoryModel::Services services;
    services.timers = timers.factory();
    MemoryModel model(services);
    QSignalSpy published(&model, &MemoryModel::memoryChanged);
    model.start();
    // Runs the event loop until the signal comes or ten seconds pass; the result needs that loop
    // to reach this thread.
    ASSERT_TRUE(published.wait(10'000));
    EXPECT_GT(model.memory().total, 0);
    bool sawSelf = false;
    // The test process is running while the sample is taken, so one of the rows has to contain its
    // pid.
    for (const AppUsage& usage : model.apps())
        sawSelf = sawSelf || usage.pids.contains(::getpid());
    EXPECT_TRUE(sawSelf);
}
