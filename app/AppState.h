#pragma once

#include "app/AppEnvironment.h"
#include "app/AppSection.h"
#include "core/HistoryStore.h"
#include "monitors/SpaceHistory.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The state of the one Time Machine snapshot action that may run at a time.
struct SnapshotTask {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Deleting {
        QString stamp;
        bool operator==(const Deleting&) const = default;
    };
    struct Measuring {
        QString stamp;
        qint64 before = 0;
        qint64 now = 0;
        bool operator==(const Measuring&) const = default;
    };
    struct Done {
        QString stamp;
        qint64 before = 0;
        qint64 after = 0;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        std::optional<QString> stamp;
        bool needsAdmin = false;
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct BackingUp {
        bool operator==(const BackingUp&) const = default;
    };
    using State = std::variant<Idle, Deleting, Measuring, Done, Failed, BackingUp>;

    State state = Idle{};

    SnapshotTask() = default;
    template <typename T> SnapshotTask(T value) : state(std::move(value)) {}
    template <typename T> bool is() const { return std::holds_alternative<T>(state); }
    template <typename T> const T* as() const { return std::get_if<T>(&state); }
    bool isIdle() const { return is<Idle>(); }
    bool operator==(const SnapshotTask&) const = default;
};

struct PreservedFolder {
    QString name;
    Measurement measurement;
    bool operator==(const PreservedFolder&) const = default;
};

// The one observable state that every screen, the menu-bar item, the menu commands and the
// application delegate share. Published fields change on the main thread only and announce
// each change with changed(field).
class AppState : public QObject {
    Q_OBJECT
public:
    enum class Field {
        disk,
        swap,
        caches,
        selectedCaches,
        preserved,
        scanningCaches,
        cachesScanned,
        xcode,
        scanningXcode,
        xcodeScanned,
        selectDeviceSupport,
        selectUnavailable,
        selectedSimulators,
        selectedRuntimes,
        xcodeBlocked,
        pnpm,
        checkingPnpm,
        projects,
        selectedProjects,
        scanningProjects,
        projectsScanned,
        projectProgress,
        trash,
        emptyingTrash,
        fullDiskAccess,
        snapshots,
        snapshotDiagnosis,
        timeMachine,
        snapshotTask,
        requestedSection,
        backups,
        messagesAttachments,
        scanningBackups,
        backupsScanned,
        homebrew,
        docker,
        toolsChecked,
        samples,
        snapshotCount,
        snapshotting,
        cleaning,
        status,
        lastRecord,
        showReport,
        // The cleanup history's records, announced whenever the history store changes.
        history,
        // Derived values, announced whenever one of their inputs changes.
        busy,
        lowSpace,
    };
    Q_ENUM(Field)

    explicit AppState(AppEnvironment environment, QObject* parent = nullptr);
    ~AppState() override;

    // The application's one instance, made on first use with the production environment.
    static AppState& shared();
    // Makes `state` the shared instance; the caller keeps it.
    static void installShared(AppState* state);
    // Makes the shared instance on `environment`, owned as one made on first use is.
    static void installShared(std::unique_ptr<ProductionEnvironment> environment);
    // The orderly end of the shared instance's work, once the event loop has ended and while
    // the windows still exist: timers stop, no new work is taken, queued work is dropped, a
    // running scan is asked to stop, external commands are ended as at their time-out, the
    // running job ends and what it hands back is delivered (a finished cleanup's record is
    // written). Nothing happens when no instance was made on the production environment.
    static void finishShared();
    // Once the windows are gone: destroys the shared instance and then its production
    // environment. The shared instance must not be used afterwards.
    static void releaseShared();

    const AppEnvironment& environment() const { return env_; }

    // Published fields.
    const DiskStatus& disk() const { return disk_; }
    qint64 swap() const { return swap_; }
    const QList<CacheRow>& caches() const { return caches_; }
    const QSet<QString>& selectedCaches() const { return selectedCaches_; }
    const QList<PreservedFolder>& preserved() const { return preserved_; }
    bool scanningCaches() const { return scanningCaches_; }
    bool cachesScanned() const { return cachesScanned_; }
    const XcodeSnapshot& xcode() const { return xcode_; }
    bool scanningXcode() const { return scanningXcode_; }
    bool xcodeScanned() const { return xcodeScanned_; }
    bool selectDeviceSupport() const { return selectDeviceSupport_; }
    bool selectUnavailable() const { return selectUnavailable_; }
    const QSet<QString>& selectedSimulators() const { return selectedSimulators_; }
    const QSet<QString>& selectedRuntimes() const { return selectedRuntimes_; }
    const std::optional<QString>& xcodeBlocked() const { return xcodeBlocked_; }
    const std::optional<PnpmStore>& pnpm() const { return pnpm_; }
    bool checkingPnpm() const { return checkingPnpm_; }
    const QList<ProjectJunk>& projects() const { return projects_; }
    const QSet<QString>& selectedProjects() const { return selectedProjects_; }
    bool scanningProjects() const { return scanningProjects_; }
    bool projectsScanned() const { return projectsScanned_; }
    const QString& projectProgress() const { return projectProgress_; }
    const Measurement& trash() const { return trash_; }
    // True from an accepted emptying of the Trash until its end is delivered.
    bool emptyingTrash() const { return emptyingTrash_; }
    bool fullDiskAccess() const { return fullDiskAccess_; }
    const std::optional<LocalSnapshots>& snapshots() const { return snapshots_; }
    const QList<SnapshotDiagnosis>& snapshotDiagnosis() const { return snapshotDiagnosis_; }
    const TimeMachineState& timeMachine() const { return timeMachine_; }
    const SnapshotTask& snapshotTask() const { return snapshotTask_; }
    const std::optional<AppSection>& requestedSection() const { return requestedSection_; }
    const QList<DeviceBackup>& backups() const { return backups_; }
    const Measurement& messagesAttachments() const { return messagesAttachments_; }
    bool scanningBackups() const { return scanningBackups_; }
    bool backupsScanned() const { return backupsScanned_; }
    const std::optional<HomebrewCleanup>& homebrew() const { return homebrew_; }
    const std::optional<DockerUsage>& docker() const { return docker_; }
    bool toolsChecked() const { return toolsChecked_; }
    const QList<FreeSample>& samples() const { return samples_; }
    qint64 snapshotCount() const { return snapshotCount_; }
    bool snapshotting() const { return snapshotting_; }
    bool cleaning() const { return cleaning_; }
    const QString& status() const { return status_; }
    const std::optional<CleanupRecord>& lastRecord() const { return lastRecord_; }
    bool showReport() const { return showReport_; }

    // What the screens may write.
    void setSelectedCaches(QSet<QString> ids);
    void setSelectDeviceSupport(bool on);
    void setSelectUnavailable(bool on);
    void setSelectedSimulators(QSet<QString> udids);
    void setSelectedRuntimes(QSet<QString> identifiers);
    void setSelectedProjects(QSet<QString> paths);
    void setShowReport(bool shown);
    void setRequestedSection(std::optional<AppSection> section);
    void setSnapshotTask(SnapshotTask task);

    // Plain fields.
    HistoryStore& history() { return *history_; }
    SpaceHistoryStore& spaceHistory() { return *spaceHistory_; }
    const ScanCancellationPtr& projectCancellation() const { return projectCancellation_; }
    Timer* snapshotPoll() const { return snapshotPoll_.get(); }
    void stopSnapshotPoll();
    // Puts a finished or failed snapshot task away: the poll stops first, then the task is idle.
    void dismissSnapshotTask();
    bool quietLaunchPending() const { return quietLaunchPending_; }
    void clearQuietLaunch() { quietLaunchPending_ = false; }
    const std::function<void()>& openMainWindow() const { return openMainWindow_; }
    void setOpenMainWindow(std::function<void()> action) { openMainWindow_ = std::move(action); }

    // Derived values.
    bool busy() const;
    bool lowSpace() const;
    // max(1, "lowSpaceThresholdGB") gigabytes of 10^9 bytes.
    qint64 lowSpaceThreshold() const;
    // Whether Full Disk Access is granted; safe from any thread.
    bool hasFullDiskAccess() const;

    // Scans.
    void scanCaches();
    void scanXcode();
    void checkPnpm();
    void checkTools();
    void scanBackups();
    void refreshTrash();
    void scanProjects();
    void selectStaleProjects();
    QStringList projectRoots() const;
    // The stored "staleProjectDays": the idle limit of build folders and simulators, in days.
    qint64 staleProjectDays() const;
    // The idle rule under that limit: no last activity, or strictly more than `days` × 86400
    // seconds between it and `now`.
    static bool isIdle(const std::optional<QDateTime>& lastActivity, const QDateTime& now,
                       qint64 days);

    // Selections and their byte sums.
    QList<CleanAction> smartActions() const;
    qint64 smartBytes() const;
    QList<CleanAction> selectedCacheActions() const;
    qint64 selectedCacheBytes() const;
    QList<CleanAction> selectedXcodeActions() const;
    qint64 selectedXcodeBytes() const;
    qint64 removableDeviceSupportBytes() const;
    qint64 unavailableBytes() const;
    qint64 selectedProjectBytes() const;
    // What each area holds, for the screens that sum it up: the cache rows that could go now
    // (above 0, readable, not held by a running application); the old device support, the
    // unavailable simulators and every runtime, also those the system manages; every build
    // folder found; every device backup.
    qint64 cleanableCacheBytes() const;
    qint64 xcodeBytes() const;
    qint64 projectBytes() const;
    qint64 backupBytes() const;

    // Snapshot state.
    void refreshSnapshots();
    QList<SnapshotDiagnosis> stuckSnapshots() const;
    std::optional<SnapshotDiagnosis> oldestStuckSnapshot() const;
    bool cleanupLooksStuck() const;
    // What holds space that a cleanup removed but the disk has not yet given back: local
    // snapshots where the state knows of some, else files that programs still have open.
    HeldSpace heldSpace() const;

    // Monitoring, cleanups and Time Machine actions.
    void startMonitoring();
    void refreshDisk();
    // The monitoring's own folder-size snapshot, at the lowest priority, when one is due.
    void takeSnapshotIfDue();
    // "Measure now": the user waits for it, so it takes the ordinary background workers.
    void takeSnapshot();
    void clean(QList<CleanAction> actions);
    // Empties the Trash; nothing while an emptying runs, so `completion` is then not called.
    // At the end, on the main thread, `completion` (may be empty) and then trashEmptied get
    // nothing on success, else the failure text.
    void emptyTrash(std::function<void(std::optional<QString> failure)> completion = {});
    void deleteSnapshot(const SnapshotDiagnosis& diagnosis);
    void startBackup();

    // Asks the notification service for permission to show alerts with sound; the answer is
    // not waited for and nothing is published.
    void requestNotificationPermission();

signals:
    void changed(AppState::Field field);
    // The end of an emptying of the Trash, for whichever screen shows it by then.
    void trashEmptied(const std::optional<QString>& failure);

private:
    void takeSnapshot(Executor& on);
    // Assigns a published field and announces it, then the derived values it feeds.
    template <typename T> void publish(T& member, std::type_identity_t<T> value, Field field) {
        member = std::move(value);
        announce(field);
    }
    void announce(Field field);
    void onMain(Job job);
    void onWork(Job job);
    // Stops the timers and asks a running project scan to stop, before the application quits.
    void stopForQuit();
    // Adds a history record of one cleaned item (Trash emptying, a removed snapshot); partial
    // when it has notes.
    void recordOneCleanedItem(const QString& name, qint64 before, qint64 after,
                              const QStringList& notes = {});

    // Work-queue halves of the scans, shared with the cleanup flow's rescans.
    void submitCacheScan();
    void submitXcodeScan();
    void submitPnpmCheck();
    void submitToolCheck();
    void submitBackupScan();
    void submitTrashRefresh();
    void submitSnapshotRefresh();

    AppEnvironment env_;

    DiskStatus disk_;
    qint64 swap_ = 0;
    QList<CacheRow> caches_;
    QSet<QString> selectedCaches_;
    QList<PreservedFolder> preserved_;
    bool scanningCaches_ = false;
    bool cachesScanned_ = false;
    XcodeSnapshot xcode_;
    bool scanningXcode_ = false;
    bool xcodeScanned_ = false;
    bool selectDeviceSupport_ = true;
    bool selectUnavailable_ = true;
    QSet<QString> selectedSimulators_;
    QSet<QString> selectedRuntimes_;
    std::optional<QString> xcodeBlocked_;
    std::optional<PnpmStore> pnpm_;
    bool checkingPnpm_ = false;
    QList<ProjectJunk> projects_;
    QSet<QString> selectedProjects_;
    bool scanningProjects_ = false;
    bool projectsScanned_ = false;
    QString projectProgress_;
    ScanCancellationPtr projectCancellation_;
    Measurement trash_;
    bool emptyingTrash_ = false;
    bool fullDiskAccess_ = false;
    std::optional<LocalSnapshots> snapshots_;
    QList<SnapshotDiagnosis> snapshotDiagnosis_;
    TimeMachineState timeMachine_;
    SnapshotTask snapshotTask_;
    std::optional<AppSection> requestedSection_;
    QDateTime lastSnapshotCheck_;
    std::unique_ptr<Timer> snapshotPoll_;
    QList<DeviceBackup> backups_;
    Measurement messagesAttachments_;
    bool scanningBackups_ = false;
    bool backupsScanned_ = false;
    std::optional<HomebrewCleanup> homebrew_;
    std::optional<DockerUsage> docker_;
    bool toolsChecked_ = false;
    // Shared with the job that reads its files, which may outlive the state in a test.
    std::shared_ptr<SpaceHistoryStore> spaceHistory_;
    QList<FreeSample> samples_;
    qint64 snapshotCount_ = 0;
    bool snapshotting_ = false;
    bool cleaning_ = false;
    QString status_;
    std::optional<CleanupRecord> lastRecord_;
    bool showReport_ = false;
    std::unique_ptr<HistoryStore> history_;
    bool autoCleaning_ = false;
    bool quietLaunchPending_ = false;
    std::function<void()> openMainWindow_;
    std::unique_ptr<Timer> monitor_;
    bool alerted_ = false;
    QDateTime launchedAt_;
    // Whether busy and lowSpace read true when last announced.
    bool lastBusy_ = false;
    bool lastLowSpace_ = false;

    // Monitoring, cleanups and Time Machine actions.
    void evaluateLowSpace();
    // Tries again every write of the settings and the stores that failed.
    void retryWrites();
    void runAutoClean();
    void setAutoCleaning(bool on);
    // The running-process check and the engine for one action; work queue only.
    CleanupItem cleanOne(const CleanAction& action) const;
    void rescan(const QList<CleanAction>& actions, const QList<CleanupItem>& items);
    void watchFreedSpace(const QString& stamp, const QDateTime& date, qint64 before);
    void watchBackup();
    // Starts a fresh 10 s poll in snapshotPoll_ and returns its watch number.
    quint64 startSnapshotPoll(std::function<void()> fire);
    bool watchIsCurrent(quint64 watch) const;

    bool observing_ = false;
    std::unique_ptr<Timer> firstSnapshotCheck_;
    quint64 watchNumber_ = 0;
};
