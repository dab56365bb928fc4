#include "app/UpdaterModel.h"

#include "app/AppInfo.h"

#include <QMetaType>

UpdaterModel::UpdaterModel(const QVariantMap& information, const UpdateControllerFactory& factory,
                           std::function<void()> activate, QObject* parent)
    : QObject(parent), configured_(isConfigured(information)), activate_(std::move(activate)) {
    // Whether updates are possible is decided once, here.
    if (!configured_ || !factory) return;
    controller_ = factory(this);
    if (!controller_) return;
    controller_->startUpdater();

    // Setting through the write-back rule finds the values equal and writes nothing.
    setAutomaticallyChecks(controller_->automaticallyChecksForUpdates());
    setAutomaticallyDownloads(controller_->automaticallyDownloadsUpdates());
    setLastChecked(controller_->lastUpdateCheckDate());

    // Both observations deliver through this thread's event queue, the current value first and
    // every change after it, in the order they happened. The connection is made before the
    // current value is read, so a change in between is not lost behind an older value.
    UpdateController* c = controller_.get();
    connect(c, &UpdateController::canCheckForUpdatesChanged, this, &UpdaterModel::setCanCheck,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this, now = c->canCheckForUpdates()] { setCanCheck(now); }, Qt::QueuedConnection);
    connect(c, &UpdateController::lastUpdateCheckDateChanged, this, &UpdaterModel::setLastChecked,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this, now = c->lastUpdateCheckDate()] { setLastChecked(now); },
        Qt::QueuedConnection);
}

UpdaterModel::~UpdaterModel() = default;

UpdaterModel& UpdaterModel::shared() {
    // Made on first use and kept for the life of the process.
    static UpdaterModel* const instance =
        new UpdaterModel(AppInfo::information(), defaultControllerFactory());
    return *instance;
}

UpdateControllerFactory UpdaterModel::defaultControllerFactory() {
    // No software-update component exists on this system.
    return [](UpdateUserDriverDelegate*) -> std::unique_ptr<UpdateController> { return nullptr; };
}

QString UpdaterModel::feedURL(const QVariantMap& information) {
    const QVariant value = information.value(AppInfo::feedURLKey);
    if (value.typeId() != QMetaType::QString) return {};
    return value.toString();
}

bool UpdaterModel::isConfigured(const QVariantMap& information) {
    if (feedURL(information).isEmpty()) return false;
    const QVariant key = information.value(AppInfo::publicKeyKey);
    return key.typeId() == QMetaType::QString && !key.toString().isEmpty();
}

void UpdaterModel::setAutomaticallyChecks(bool on) {
    if (automaticallyChecks_ != on) {
        automaticallyChecks_ = on;
        emit automaticallyChecksChanged(on);
    }
    if (controller_ && controller_->automaticallyChecksForUpdates() != on)
        controller_->setAutomaticallyChecksForUpdates(on);
}

void UpdaterModel::setAutomaticallyDownloads(bool on) {
    if (automaticallyDownloads_ != on) {
        automaticallyDownloads_ = on;
        emit automaticallyDownloadsChanged(on);
    }
    if (controller_ && controller_->automaticallyDownloadsUpdates() != on)
        controller_->setAutomaticallyDownloadsUpdates(on);
}

void UpdaterModel::checkForUpdates() {
    if (activate_) activate_();
    if (controller_) controller_->checkForUpdates();
}

void UpdaterModel::setCanCheck(bool canCheck) {
    if (canCheck_ == canCheck) return;
    canCheck_ = canCheck;
    emit canCheckChanged(canCheck);
}

void UpdaterModel::setLastChecked(const QDateTime& date) {
    if (lastChecked_ == date) return; // two absent dates are equal too
    lastChecked_ = date;
    emit lastCheckedChanged(date);
}
