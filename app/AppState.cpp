#include "app/AppState.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {
AppState* sharedState = nullptr;
// The environment of the shared instance and the instance itself, when they were made here.
std::unique_ptr<ProductionEnvironment> production;
AppState* ownedState = nullptr;

// The defaults registered at start-up, in the order the settings list them.
QVariantMap registeredDefaults() {
    return {
        {QStringLiteral("lowSpaceAlerts"), true},
        {QStringLiteral("lowSpaceThresholdGB"), 15},
        {QStringLiteral("showMenuBarExtra"), true},
        {QStringLiteral("menuBarShowsSpace"), true},
        {QStringLiteral("staleProjectDays"), 30},
        {QStringLiteral("autoCleanBelowThreshold"), false},
        {QStringLiteral("showSecurityGuide"), false},
    };
}

// A stored threshold so large that its bytes leave the 64-bit range counts as the largest one.
qint64 thresholdBytes(qint64 gigabytes) {
    const qint64 g = std::max<qint64>(1, gigabytes);
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1'000'000'000;
    return g > limit ? std::numeric_limits<qint64>::max() : g * 1'000'000'000;
}
} // namespace

AppState::AppState(AppEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    disk_ = env_.services.disk();
    fullDiskAccess_ = hasFullDiskAccess();
    // The distant past, so the first disk refresh also refreshes the snapshot state.
    lastSnapshotCheck_ = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    // Both stores read their files and write them off the main thread: a long history takes a
    // second to decode, and every write is flushed to a disk that a cleanup may keep busy.
    spaceHistory_ = std::make_shared<SpaceHistoryStore>(
        env_.dataFolder, *env_.clock, env_.background, SpaceHistoryStore::Loading::later);
    history_ = std::make_unique<HistoryStore>(env_.dataFolder, env_.background, env_.main);
    // Screens that show history totals follow the state alone, so the store's changes reach
    // them through it, also when the history screen edits the store itself.
    connect(history_.get(), &HistoryStore::changed, this, [this] { announce(Field::history); });
    quietLaunchPending_ = env_.arguments.contains(QStringLiteral("--background"));
    launchedAt_ = env_.clock->now();
    env_.settings->registerDefaults(registeredDefaults());
    // The series arrive once the files are read, announced as any later change is.
    env_.background->post(
        [store = spaceHistory_, main = env_.main, self = QPointer<AppState>(this)] {
            store->load();
            main->post([self] {
                if (!self) return;
                self->publish(self->samples_, self->spaceHistory_->samples(), Field::samples);
                self->publish(self->snapshotCount_,
                              qint64(self->spaceHistory_->snapshots().size()),
                              Field::snapshotCount);
            });
        });
    lastBusy_ = busy();
    lastLowSpace_ = lowSpace();
    connect(env_.settings, &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("lowSpaceThresholdGB")) announce(Field::lowSpace);
    });
}

AppState::~AppState() {
    if (sharedState == this) sharedState = nullptr;
}

AppState& AppState::shared() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sharedState) return;
        installShared(std::make_unique<ProductionEnvironment>(QCoreApplication::instance(),
                                                              QCoreApplication::arguments()));
    });
    return *sharedState;
}

void AppState::installShared(AppState* state) {
    sharedState = state;
}

void AppState::installShared(std::unique_ptr<ProductionEnvironment> environment) {
    production = std::move(environment);
    ownedState = new AppState(production->environment());
    sharedState = ownedState;
}

void AppState::finishShared() {
    if (!production || !ownedState) return;
    AppState* state = ownedState;
    production->finish([state] { state->stopForQuit(); });
}

void AppState::releaseShared() {
    if (!production) return;
    // The background jobs use the state; the state uses the environment.
    production->settle();
    if (sharedState == ownedState) sharedState = nullptr;
    delete ownedState;
    ownedState = nullptr;
    production.reset();
}

void AppState::stopForQuit() {
    for (Timer* timer : {monitor_.get(), firstSnapshotCheck_.get(), snapshotPoll_.get()})
        if (timer) timer->stop();
    if (projectCancellation_) projectCancellation_->cancel();
}

void AppState::announce(Field field) {
    emit changed(field);
    if (field == Field::busy || field == Field::lowSpace) return;
    // Derived values follow every change of an input.
    switch (field) {
    case Field::cleaning:
    case Field::scanningCaches:
    case Field::scanningXcode:
    case Field::scanningProjects:
        lastBusy_ = busy();
        emit changed(Field::busy);
        break;
    case Field::disk:
        lastLowSpace_ = lowSpace();
        emit changed(Field::lowSpace);
        break;
    default:
        break;
    }
}

void AppState::onMain(Job job) {
    env_.main->post(std::move(job));
}
void AppState::onWork(Job job) {
    env_.work->post(std::move(job));
}

void AppState::setSelectedCaches(QSet<QString> ids) {
    publish(selectedCaches_, std::move(ids), Field::selectedCaches);
}
void AppState::setSelectDeviceSupport(bool on) {
    publish(selectDeviceSupport_, on, Field::selectDeviceSupport);
}
void AppState::setSelectUnavailable(bool on) {
    publish(selectUnavailable_, on, Field::selectUnavailable);
}
void AppState::setSelectedSimulators(QSet<QString> udids) {
    publish(selectedSimulators_, std::move(udids), Field::selectedSimulators);
}
void AppState::setSelectedRuntimes(QSet<QString> identifiers) {
    publish(selectedRuntimes_, std::move(identifiers), Field::selectedRuntimes);
}
void AppState::setSelectedProjects(QSet<QString> paths) {
    publish(selectedProjects_, std::move(paths), Field::selectedProjects);
}
void AppState::setShowReport(bool shown) {
    publish(showReport_, shown, Field::showReport);
}
void AppState::setRequestedSection(std::optional<AppSection> section) {
    publish(requestedSection_, section, Field::requestedSection);
}
void AppState::setSnapshotTask(SnapshotTask task) {
    publish(snapshotTask_, std::move(task), Field::snapshotTask);
}

void AppState::requestNotificationPermission() {
    env_.notifier->requestAuthorization();
}

void AppState::stopSnapshotPoll() {
    if (snapshotPoll_) snapshotPoll_->stop();
    snapshotPoll_.reset();
}

void AppState::dismissSnapshotTask() {
    stopSnapshotPoll();
    setSnapshotTask(SnapshotTask::Idle{});
}

bool AppState::busy() const {
    return cleaning_ || scanningCaches_ || scanningXcode_ || scanningProjects_ || autoCleaning_;
}

bool AppState::lowSpace() const {
    if (disk_.total < 1) return false;
    return disk_.free < lowSpaceThreshold();
}

qint64 AppState::lowSpaceThreshold() const {
    return thresholdBytes(env_.settings->integerValue(QStringLiteral("lowSpaceThresholdGB")));
}

bool AppState::hasFullDiskAccess() const {
    // This system has no privacy gate for protected folders: without a probe file, access is
    // granted. With one, only a successful open counts.
    if (env_.fullDiskAccessProbe.isEmpty()) return true;
    const int fd =
        ::open(QFile::encodeName(env_.fullDiskAccessProbe).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
