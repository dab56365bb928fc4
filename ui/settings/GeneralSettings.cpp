/*
 * Builds the general settings form and keeps its rows in step with the stored settings. A flip or
 * step writes to Settings, whose changed signal reaches settingChanged; the follower found there
 * sets the row from the stored value, so changes made elsewhere take the same path. "Open at
 * login" stands apart, since its truth lies with a login service that is asked for its status.
 * After either path, sync derives the greyed rows, the caption and the error line from the current
 * values.
 */
#include "ui/settings/GeneralSettings.h"

#include "app/AppState.h"
#include "app/Settings.h"
#include "ui/components/Brand.h"
#include "ui/components/Style.h"
#include "ui/settings/SettingsForm.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Values are stored under these exact strings, so renaming one would leave the value a user
// already has unread.
const QString showMenuBarKey = QStringLiteral("showMenuBarExtra");
const QString showsSpaceKey = QStringLiteral("menuBarShowsSpace");
const QString alertsKey = QStringLiteral("lowSpaceAlerts");
const QString thresholdKey = QStringLiteral("lowSpaceThresholdGB");
const QString staleDaysKey = QStringLiteral("staleProjectDays");
const QString autoCleanKey = QStringLiteral("autoCleanBelowThreshold");
const QString showSecurityKey = QStringLiteral("showSecurityGuide");

// A static inside a function is made on first use, so it does not depend on the order in which
// source files are initialised. It starts with both functions empty, which the constructor takes
// as no service installed.
GeneralSettings::LoginService& installedLoginService() {
    static GeneralSettings::LoginService service;
    return service;
}
} // namespace

// Both lambdas hold their own copy of the context, so the service stays usable after the caller's
// object is gone. The status is asked anew on each call.
GeneralSettings::LoginService
GeneralSettings::standardLoginService(const LoginItem::Context& context) {
    return {[context] { return LoginItem::agent(context).status(); },
            [context](bool enabled) { return LoginItem::set(enabled, context); }};
}

// The constructor copies the service, so this must be called before a view is built; views that
// already exist keep the one they have.
void GeneralSettings::installLoginService(LoginService service) {
    installedLoginService() = std::move(service);
}

// 19 gives a step of 1, 20 gives a step of 5.
qint64 GeneralSettings::thresholdStep(qint64 gigabytes) {
    return gigabytes < 20 ? 1 : 5;
}

QString GeneralSettings::loginFailureText(const QString& description) {
    // The description is a sentence of its own; its full stop gives way to the one after it.
    QString reason = description.trimmed();
    // Removes a whole run of full stops, so "Not permitted..." becomes "Not permitted". A text of
    // nothing but full stops ends up empty, which also ends the loop.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return tr("The system didn't allow this: %1. Check the startup applications in your "
              "desktop's settings.")
        .arg(reason);
}

QString GeneralSettings::loginApprovalText() {
    return tr("Approve Veltry in the startup applications of your desktop's settings.");
}

// The threshold is named only when cleaning is on. sync passes the stepper's present value, so 15
// reads "below 15 GB".
QString GeneralSettings::autoCleanCaption(bool on, qint64 threshold) {
    if (on)
        return tr("When free space drops below %1 GB, Veltry clears recommended caches only, at "
                  "most every six hours, and tells you what it did. Simulators, projects, backups "
                  "and anything personal are never touched automatically.")
            .arg(threshold);
    return tr("Off: Veltry only warns you. It never deletes anything unless you choose to clean.");
}

// An installed service is used only when both of its functions are set; with just one, the
// standard service replaces both. settings_ is reached through state_, so state_ must be declared
// before it in the class.
GeneralSettings::GeneralSettings(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), state_(*environment.state), settings_(*state_.environment().settings),
      login_(installedLoginService().status && installedLoginService().set
                 ? installedLoginService()
                 : standardLoginService()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    // The tray item stands where the menu-bar item would; its free space shows in its tool tip,
    // since tray icons are square.
    menuBar_ = form->addSection(tr("System tray"));
    showMenuBar_ = boundSwitch(showMenuBarKey, tr("Show Veltry in the system tray"), true);
    menuBar_->addRow(showMenuBar_);
    showsSpace_ =
        boundSwitch(showsSpaceKey, tr("Show free space in the tray icon's tool tip"), true);
    menuBar_->addRow(showsSpace_);
    // Not a bound switch: it has no settings key and no follower, and it starts from what the
    // login service reports.
    openAtLogin_ = new SwitchRow(tr("Open at login"), agentEnabled());
    connect(openAtLogin_, &SwitchRow::flipped, this, &GeneralSettings::openAtLoginFlipped);
    menuBar_->addRow(openAtLogin_);
    loginErrorLabel_ = Style::label(QString(), Style::Text::caption);
    loginErrorLabel_->setWordWrap(true);
    Style::setForeground(loginErrorLabel_, Brand::orange());
    // The row is always part of the form; sync shows it only while there is an error or approval
    // text.
    menuBar_->addRow(loginErrorLabel_);

    FormSection* lowSpace = form->addSection(tr("Low space alerts"));
    alerts_ = boundSwitch(alertsKey, tr("Notify me when free space runs low"), true);
    // Permission is asked each time the user turns alerts on; its answer changes nothing here.
    connect(alerts_, &SwitchRow::flipped, this, [this](bool on) {
        if (on) state_.requestNotificationPermission();
    });
    lowSpace->addRow(alerts_);
    // 15 counts only when the key holds no value at all. The step is a function of the value,
    // which lets it grow from 20 GB on.
    threshold_ = boundStepper(
        thresholdKey, 15, [](qint64 value) { return tr("Alert below %1 GB free").arg(value); },
        thresholdMinimum, thresholdMaximum, &thresholdStep);
    lowSpace->addRow(threshold_);
    autoClean_ = boundSwitch(
        autoCleanKey, tr("Clean recommended caches automatically when space runs low"), false);
    lowSpace->addRow(autoClean_);
    autoCleanCaption_ = formCaption(QString());
    lowSpace->addRow(autoCleanCaption_);

    FormSection* pages = form->addSection(tr("Optional pages"));
    showSecurity_ = boundSwitch(showSecurityKey, tr("Show the Security Guide"), false);
    pages->addRow(showSecurity_);
    pages->addRow(formCaption(
        tr("Explains FileVault, the firewall and other macOS protections, and lists background "
           "items, so you can decide for yourself. It only reads settings.")));

    FormSection* suggestions = form->addSection(tr("Suggestions"));
    staleDays_ = boundStepper(
        staleDaysKey, 30,
        [](qint64 value) {
            return tr("Treat projects and simulators as unused after %1 days").arg(value);
        },
        staleDaysMinimum, staleDaysMaximum, [](qint64) { return staleDaysStep; });
    suggestions->addRow(staleDays_);

    connect(&settings_, &Settings::changed, this, &GeneralSettings::settingChanged);
    // Has to wait until all sections are built, because it reads and changes rows from several of
    // them.
    sync();
}

bool GeneralSettings::storedBool(const QString& key, bool fallback) const {
    // The view's own value only stands in for a key that holds nothing, not even a default.
    return settings_.value(key).isValid() ? settings_.boolValue(key) : fallback;
}

qint64 GeneralSettings::storedInteger(const QString& key, qint64 fallback) const {
    return settings_.value(key).isValid() ? settings_.integerValue(key) : fallback;
}

// Ties a row to its key in both directions: a flip writes the setting, and the follower reads it
// back when the setting changes. settingChanged runs one follower for a key, so a key should be
// bound to a single row.
SwitchRow* GeneralSettings::boundSwitch(const QString& key, const QString& text, bool fallback) {
    auto* row = new SwitchRow(text, storedBool(key, fallback));
    connect(row, &SwitchRow::flipped, this, [this, key](bool on) { settings_.setValue(key, on); });
    followers_.insert(key, [this, row, key, fallback] { row->setOn(storedBool(key, fallback)); });
    return row;
}

// Works like boundSwitch, with a number. The stored value is handed on as it is, next to the
// limits; no clamping happens here. label and step are moved into the row and must not be used
// afterwards.
StepperRow* GeneralSettings::boundStepper(const QString& key, qint64 fallback,
                                          std::function<QString(qint64)> label, qint64 minimum,
                                          qint64 maximum, std::function<qint64(qint64)> step) {
    auto* row = new StepperRow(std::move(label), storedInteger(key, fallback), minimum, maximum,
                               std::move(step));
    connect(row, &StepperRow::stepped, this,
            [this, key](qint64 value) { settings_.setValue(key, value); });
    followers_.insert(key,
                      [this, row, key, fallback] { row->setValue(storedInteger(key, fallback)); });
    return row;
}

// The follower runs before sync because sync reads the rows: when alerts are turned off elsewhere,
// the switch must move first, and only then can the threshold be greyed. Keys without a row here
// are ignored.
void GeneralSettings::settingChanged(const QString& key) {
    const auto follow = followers_.constFind(key);
    if (follow == followers_.cend()) return;
    (*follow)();
    sync();
}

// Only the enabled status counts, so a login item that still awaits approval reads as off.
bool GeneralSettings::agentEnabled() const {
    return login_.status() == Platform::AutostartStatus::enabled;
}

// Each flip replaces or clears the previous message, so an old failure does not outlast a later
// success. While approval is pending the switch stays where the user put it; only a failure moves
// it back.
void GeneralSettings::openAtLoginFlipped(bool on) {
    const Result<void> done = login_.set(on);
    if (!done) {
        loginError_ = loginFailureText(done.error().description);
        // Back to what the service really holds; setting it back is not another change.
        openAtLogin_->setOn(agentEnabled());
    } else if (login_.status() == Platform::AutostartStatus::requiresApproval) {
        loginError_ = loginApprovalText();
    } else {
        loginError_.reset();
    }
    sync();
}

QString GeneralSettings::autoCleanCaptionShown() const {
    return autoCleanCaption_->text();
}

// Computes everything from the present values and keeps no history, so calling it again changes
// nothing.
void GeneralSettings::sync() {
    // A greyed row keeps its value; only its control cannot be used.
    showsSpace_->setEnabled(showMenuBar_->isOn());
    threshold_->setEnabled(alerts_->isOn());
    autoCleanCaption_->setText(autoCleanCaption(autoClean_->isOn(), threshold_->value()));
    loginErrorLabel_->setText(loginError_.value_or(QString()));
    menuBar_->setRowVisible(loginErrorLabel_, loginError_.has_value());
}
