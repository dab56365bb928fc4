#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// The questions a software-update user interface asks its delegate.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;
    // Whether scheduled checks may remind the user gently instead of bringing up a window.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
};

// What the update model needs from a software-update component: a controller that starts its
// updater when made, two observable facts and two settings of that updater, and a check the
// user asked for. The component fetches, verifies and installs on its own.
class UpdateController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startUpdater() = 0;
    virtual bool canCheckForUpdates() const = 0;
    // Invalid when the updater has never checked.
    virtual QDateTime lastUpdateCheckDate() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // A check on the user's behalf; the component's own windows show the outcome.
    virtual void checkForUpdates() = 0;

signals:
    // May be emitted from any thread; the model takes the values on its own thread.
    void canCheckForUpdatesChanged(bool canCheck);
    void lastUpdateCheckDateChanged(const QDateTime& date);
};

// Makes the controller for a configured build; may give none when no component is available.
using UpdateControllerFactory =
    std::function<std::unique_ptr<UpdateController>(UpdateUserDriverDelegate* userDriverDelegate)>;

// The application's one view of software updates, mirrored into properties that the menu
// command, the menu-bar panel and the Updates settings read and bind. A build whose information
// has no feed address or no public key has no controller: the properties keep their starting
// values and the switches change only the model.
class UpdaterModel : public QObject, public UpdateUserDriverDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks NOTIFY
                   automaticallyChecksChanged)
    Q_PROPERTY(bool automaticallyDownloads READ automaticallyDownloads WRITE
                   setAutomaticallyDownloads NOTIFY automaticallyDownloadsChanged)
    Q_PROPERTY(QDateTime lastChecked READ lastChecked NOTIFY lastCheckedChanged)
public:
    // `information` is the application's information dictionary (AppInfo::information());
    // `activate` brings the application to the front, even while another one is active.
    UpdaterModel(const QVariantMap& information, const UpdateControllerFactory& factory,
                 std::function<void()> activate = {}, QObject* parent = nullptr);
    ~UpdaterModel() override;

    // The one instance of the process, made on first use from the build's information. No
    // software-update component exists on this system, so it never gets a controller.
    static UpdaterModel& shared();
    // The factory of this system: none.
    static UpdateControllerFactory defaultControllerFactory();

    // The feed address when the information holds it as text, else empty. Not trimmed.
    static QString feedURL(const QVariantMap& information);
    // A non-empty feed address and a non-empty public key, both text. Not trimmed.
    static bool isConfigured(const QVariantMap& information);

    // Whether the information the model was made from is configured for updates.
    bool configured() const { return configured_; }
    bool canCheck() const { return canCheck_; }
    bool automaticallyChecks() const { return automaticallyChecks_; }
    bool automaticallyDownloads() const { return automaticallyDownloads_; }
    // Invalid while the updater has not reported a check.
    QDateTime lastChecked() const { return lastChecked_; }
    UpdateController* controller() const { return controller_.get(); }

    void setAutomaticallyChecks(bool on);
    void setAutomaticallyDownloads(bool on);
    // Set by the application entry once it can bring its windows to the front.
    void setActivator(std::function<void()> activate) { activate_ = std::move(activate); }

    // Brings the application forward, then asks the controller, when there is one, for a check
    // on the user's behalf.
    Q_INVOKABLE void checkForUpdates();

    bool supportsGentleScheduledUpdateReminders() const override { return true; }

signals:
    void canCheckChanged(bool canCheck);
    void automaticallyChecksChanged(bool on);
    void automaticallyDownloadsChanged(bool on);
    void lastCheckedChanged(const QDateTime& date);

private:
    void setCanCheck(bool canCheck);
    void setLastChecked(const QDateTime& date);

    bool configured_ = false;
    bool canCheck_ = false;
    bool automaticallyChecks_ = true;
    bool automaticallyDownloads_ = true;
    QDateTime lastChecked_;
    std::unique_ptr<UpdateController> controller_;
    std::function<void()> activate_;
};
