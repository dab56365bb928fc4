#pragma once

#include "FakeTimers.h"
#include "TestHome.h"

#include "app/AppState.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <deque>

// Keeps what the application posts instead of showing it. A test can call the stored handler to
// act as a click on a notification, but only after one has been set: calling an empty
// std::function throws.
class RecordingNotifier final : public Notifier {
public:
    void post(const Notification& n) override { posted.push_back(n); }
    void requestAuthorization() override { ++authorizations; }
    void setActivationHandler(std::function<void(const QString&)> h) override {
        handler = std::move(h);
    }

    std::vector<Notification> posted;
    int authorizations = 0;
    std::function<void(const QString&)> handler;
};

// A command runner that answers from a script and records every call.
struct ScriptedRunner {
    struct Call {
        QString executable;
        QStringList arguments;
        double timeout;
    };
    // Filled before the answer is looked up, so commands that fail to launch are recorded too.
    std::vector<Call> calls;
    // Answers by executable + first argument; unknown commands fail to launch, as on this system.
    std::map<QString, CommandResult> answers;

    // The returned function captures this object's address, so the ScriptedRunner must stay in
    // place while the function is in use. Runners made from the same object share one script and
    // one call list, and answers may be added later.
    CommandRunner runner() {
        return [this](const QString& exe, const QStringList& args, double timeout,
                      const std::optional<Environment>&) {
            calls.push_back({exe, args, timeout});
            // For "/usr/bin/tmutil" with the arguments "destinationinfo" and "-X", the key is
            // "/usr/bin/tmutil destinationinfo"; later arguments don't affect the match. Without
            // arguments value(0) is an empty string, so the key ends in a space.
            const QString key = exe + QLatin1Char(' ') + args.value(0);
            if (auto it = answers.find(key); it != answers.end()) return it->second;
            return CommandResult{
                -1, QStringLiteral("Could not launch %1: No such file or directory.").arg(exe),
                false};
        };
    }
};

// A complete, hand-driven environment for the application state on a temporary home.
class AppFixture : public ::testing::Test {
protected:
    TestHome home;
    FakeClock clock;
    FakeTimers timers{clock};
    ManualExecutor work, main, background;
    // An INI file in the temporary home keeps tests out of the platform's default settings store.
    // `home` must be declared before this member, because its path is needed here.
    Settings settings{std::make_unique<QSettings>(home("settings.ini"), QSettings::IniFormat)};
    RecordingNotifier notifier;
    Platform::Events events;
    ScriptedRunner commands;

    DiskStatus diskStatus{50'000'000'000, 50'000'000'000, 500'000'000'000};
    // Starts as an empty list, not nullopt, so the default listing answers with zero processes
    // rather than with no value.
    std::optional<QStringList> running = QStringList{};
    // Answers for the next process listings, oldest first; then `running` answers.
    std::deque<std::optional<QStringList>> processReadings;
    XcodeSnapshot xcodeResult;
    std::optional<PnpmStore> pnpmResult;
    std::optional<HomebrewCleanup> homebrewResult;
    std::optional<DockerUsage> dockerResult;
    QList<DeviceBackup> backupsResult;
    int cacheMeasurements = 0;
    QStringList measuredPaths;
    std::function<ProjectScanResult(const QStringList&, const ScanCancellationPtr&,
                                    const ProjectScanner::Progress&)>
        projectScan = [](const QStringList&, const ScanCancellationPtr&,
                         const ProjectScanner::Progress&) { return ProjectScanResult{}; };
    QStringList scannedRoots;
    // Reports each action as cleaned without touching the disk; replace it to script other
    // outcomes.
    std::function<CleanupItem(const CleanAction&)> engine = [](const CleanAction& action) {
        return CleanupItem{
            QUuid::createUuid(), action.name(), 0, {}, CleanupItem::Outcome::cleaned};
    };
    // Ids in the order the actions ran, recorded before `engine` is called, so a replaced engine
    // is still logged.
    std::vector<QString> engineRan;
    // What the next folder-size measurements find.
    QMap<QString, qint64> breakdownResult{{"Library", 5'000'000}};
    std::function<SafeFS::TrashEmptying(const QString& home, const QString& trash)> emptyTrash =
        [](const QString& h, const QString& trash) { return SafeFS::emptyTrash(h, trash); };
    // Free bytes for the next disk readings, oldest first; the last one read stays in diskStatus.
    std::deque<qint64> freeReadings;
    // The kernel's mount table as the snapshot refreshes read it.
    QList<MountPair> mounted;
    // The backup disks' mount points that exist, so the destination listing reads them as
    // connected.
    QStringList connectedMountPoints;
    // The work that reached the services, in order: "disk-refresh", "caches", "xcode", "pnpm",
    // "homebrew", "docker", "backups", "trash" and "snapshots".
    QStringList serviceLog;

    // Plain values such as `arguments` are copied here, so set them before make(); a later change
    // doesn't reach the environment already built.
    AppEnvironment environment() {
        AppEnvironment env;
        env.work = &work;
        env.main = &main;
        env.background = &background;
        // Shares the background queue, so drain() needs no fourth executor.
        env.lowestPriority = &background;
        env.clock = &clock;
        env.timers = &timers;
        env.settings = &settings;
        env.notifier = &notifier;
        env.events = &events;
        env.home = home.path();
        env.dataFolder = home("data");
        env.fullDiskAccessProbe = home("Library/Application Support/com.apple.TCC/TCC.db");
        env.trashFolder = QStringLiteral(".local/share/Trash");
        env.arguments = arguments;
        AppServices& s = env.services;
        s.disk = [this] {
            // With freeReadings {10, 20}, the first reading gives 10, the second 20, and the third
            // still 20, because diskStatus keeps the last value.
            if (!freeReadings.empty()) {
                diskStatus.free = diskStatus.available = freeReadings.front();
                freeReadings.pop_front();
            }
            return diskStatus;
        };
        s.swapUsed = [this] {
            serviceLog.append("disk-refresh"); // read by every disk refresh, and only there
            return qint64{1234};
        };
        s.processes = [this] {
            if (processReadings.empty()) return running;
            // Copied before pop_front(), which destroys the element. A queued nullopt counts as an
            // answer and is used up like a list.
            auto next = processReadings.front();
            processReadings.pop_front();
            return next;
        };
        s.run = commands.runner();
        s.measure = [this](const QString& h, const QString& relative) {
            measuredPaths.append(relative);
            // Compares with the same literal as env.trashFolder above; change both together or
            // "trash" stops being logged.
            if (relative == QLatin1String(".local/share/Trash")) serviceLog.append("trash");
            // Each cache scan measures this preserved folder once, serially.
            if (relative == QLatin1String("Library/Developer/Xcode/Archives"))
                serviceLog.append("caches");
            return SafeFS::measure(h, relative);
        };
        s.measureParallel = [this](const QString& h, const QString& relative) {
            ++cacheMeasurements;
            {
                // Static, so that all calls share one mutex; an ordinary local would give each
                // call its own and guard nothing.
                static std::mutex lock;
                std::lock_guard guard(lock);
                measuredPaths.append(relative);
            }
            return SafeFS::measureParallel(h, relative);
        };
        s.xcodeSnapshot = [this](const QString&) {
            serviceLog.append("xcode");
            return xcodeResult;
        };
        s.locatePnpm = [this] {
            serviceLog.append("pnpm");
            return pnpmResult;
        };
        s.locateHomebrew = [this] {
            serviceLog.append("homebrew");
            return homebrewResult;
        };
        s.locateDocker = [this] {
            serviceLog.append("docker");
            return dockerResult;
        };
        s.deviceBackups = [this](const QString&) {
            serviceLog.append("backups");
            return backupsResult;
        };
        s.scanProjects = [this](const QStringList& roots, const QString&,
                                const ScanCancellationPtr& c, const ProjectScanner::Progress& p) {
            // Assigned, not appended: only the latest scan's roots remain.
            scannedRoots = roots;
            return projectScan(roots, c, p);
        };
        s.defaultProjectRoots = [this](const QString&) { return QStringList{home("Developer")}; };
        s.snapshotSystem.run =
            [this, run = commands.runner()](const QString& exe, const QStringList& args,
                                            double timeout, const std::optional<Environment>& e) {
                // Compares the whole first argument, so "listlocalsnapshots" adds no entry. The
                // call itself still goes to the shared script and is recorded there.
                if (args.value(0) == QLatin1String("listlocalsnapshotdates"))
                    serviceLog.append("snapshots");
                return run(exe, args, timeout, e);
            };
        s.snapshotSystem.mountTable = [this] { return std::optional<QList<MountPair>>(mounted); };
        s.snapshotSystem.pathExists = [this](const QString& path) {
            return connectedMountPoints.contains(path);
        };
        s.runAction = [this](const CleanAction& action, const QString&) {
            engineRan.push_back(action.id());
            return engine(action);
        };
        s.breakdown = [this](const QString&, bool) { return breakdownResult; };
        s.emptyTrash = [this](const QString& h, const QString& trash) {
            return emptyTrash(h, trash);
        };
        return env;
    }

    QStringList arguments{QStringLiteral("veltry")};
    // Declared last, so it is destroyed first, while the executors, settings and notifier it
    // points to still exist.
    std::unique_ptr<AppState> state;

    AppState& make() {
        // On a second call the new AppState is built before the old one is destroyed, so both
        // briefly exist over the same members. References from the earlier call are then dangling.
        state = std::make_unique<AppState>(environment());
        return *state;
    }

    // Runs queued work and main-thread jobs until nothing is left.
    void drain() {
        // A job on one queue may post to another: work posts to main, whose job queues more work,
        // and that needs a second round. A job that always queues another would keep this loop
        // from ending.
        while (work.pending() || main.pending() || background.pending()) {
            work.drain();
            background.drain();
            main.drain();
        }
    }

    void grantFullDiskAccess() {
        // Must be the same relative path as env.fullDiskAccessProbe.
        home.write("Library/Application Support/com.apple.TCC/TCC.db", 10);
    }

    // Scripts the Time Machine tools with one local snapshot taken at `date` (whole seconds).
    // With `waitsForDisk`, a backup disk that is not connected keeps it as its reference, so its
    // first offered fix is to plug that disk in. Returns the snapshot's stamp.
    QString scriptLocalSnapshot(const QDateTime& date, bool waitsForDisk = false) {
        // Local time without fractions: 14:07:09 on 5 March 2024 becomes "2024-03-05-140709".
        const QString stamp = date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
        commands.answers["/usr/bin/tmutil listlocalsnapshots"] = CommandResult{
            0, QStringLiteral("Snapshots for disk /:\ncom.apple.TimeMachine.%1.local\n").arg(stamp),
            false};
        commands.answers["/usr/bin/tmutil listlocalsnapshotdates"] = CommandResult{
            0, QStringLiteral("Snapshot dates for all disks:\n%1\n").arg(stamp), false};
        if (!waitsForDisk) {
            // Removes what an earlier call with `waitsForDisk` scripted; both commands then fail
            // to launch again.
            commands.answers.erase("/usr/bin/tmutil destinationinfo");
            commands.answers.erase("/usr/bin/defaults export");
            return stamp;
        }
        // The ID must equal the DestinationID in the plist below, which ties the reference date to
        // this disk. The disk counts as disconnected until a test adds "/Volumes/Backup Disk" to
        // connectedMountPoints.
        commands.answers["/usr/bin/tmutil destinationinfo"] = CommandResult{
            0,
            QStringLiteral("Name          : Backup Disk\nKind          : Local\n"
                           "Mount Point   : /Volumes/Backup Disk\nID            : 2B8C5E2A\n"),
            false};
        // The reference date is the same instant as the stamp, but written in UTC with a trailing
        // Z, whereas the stamp is in local time.
        commands.answers["/usr/bin/defaults export"] = CommandResult{
            0,
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>Destinations</key><array><dict>"
                "<key>DestinationID</key><string>2B8C5E2A</string>"
                "<key>ReferenceLocalSnapshotDate</key><date>%1</date>"
                "</dict></array></dict></plist>\n")
                .arg(date.toUTC().toString(Qt::ISODate)),
            false};
        return stamp;
    }
};
