#pragma once

#include "app/LoginItem.h"
#include "base/Error.h"
#include "platform/Autostart.h"
#include "ui/ViewEnvironment.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class FormSection;
class QLabel;
class Settings;
class StepperRow;
class SwitchRow;

// The General tab: the tray item, the low-space alert and its threshold, the automatic cleanup,
// the optional Security Guide page, the idle limit of projects and simulators, and launch at
// login. Every control writes its setting the moment it changes and follows a change of that
// setting made anywhere else; launch at login is the autostart entry itself, read when the tab
// is made and after each change it makes.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    // The launch-at-login service the switch drives.
    struct LoginService {
        std::function<Platform::AutostartStatus()> status;
        std::function<Result<void>(bool enabled)> set;
    };
    // This system's autostart entry (LoginItem), where `context` places it.
    static LoginService standardLoginService(const LoginItem::Context& context = {});
    // What every General tab made from now on drives; a service missing either function puts
    // the standard one back.
    static void installLoginService(LoginService service);

    static constexpr qint64 thresholdMinimum = 2;
    static constexpr qint64 thresholdMaximum = 200;
    static constexpr qint64 staleDaysMinimum = 7;
    static constexpr qint64 staleDaysMaximum = 365;
    static constexpr qint64 staleDaysStep = 7;
    // 1 below 20 gigabytes, 5 from 20 up.
    static qint64 thresholdStep(qint64 gigabytes);

    // The texts under "Open at login".
    static QString loginFailureText(const QString& description);
    static QString loginApprovalText();
    // The caption under the automatic-cleanup switch.
    static QString autoCleanCaption(bool on, qint64 threshold);

    explicit GeneralSettings(const ViewEnvironment& environment, QWidget* parent = nullptr);

    SwitchRow* menuBarSwitch() const { return showMenuBar_; }
    SwitchRow* showsSpaceSwitch() const { return showsSpace_; }
    SwitchRow* openAtLoginSwitch() const { return openAtLogin_; }
    // The message under "Open at login" while one is shown.
    std::optional<QString> loginMessage() const { return loginError_; }
    SwitchRow* alertsSwitch() const { return alerts_; }
    StepperRow* thresholdStepper() const { return threshold_; }
    SwitchRow* autoCleanSwitch() const { return autoClean_; }
    QString autoCleanCaptionShown() const;
    SwitchRow* securityGuideSwitch() const { return showSecurity_; }
    StepperRow* staleDaysStepper() const { return staleDays_; }

private:
    bool storedBool(const QString& key, bool fallback) const;
    qint64 storedInteger(const QString& key, qint64 fallback) const;
    // A control that writes `key` when the user changes it and shows every change of the key.
    SwitchRow* boundSwitch(const QString& key, const QString& text, bool fallback);
    StepperRow* boundStepper(const QString& key, qint64 fallback,
                             std::function<QString(qint64)> label, qint64 minimum, qint64 maximum,
                             std::function<qint64(qint64)> step);
    void settingChanged(const QString& key);
    bool agentEnabled() const;
    void openAtLoginFlipped(bool on);
    void sync();

    AppState& state_;
    Settings& settings_;
    LoginService login_;
    std::optional<QString> loginError_;
    // What shows each setting's new value, by key.
    QHash<QString, std::function<void()>> followers_;

    FormSection* menuBar_;
    SwitchRow* showMenuBar_;
    SwitchRow* showsSpace_;
    SwitchRow* openAtLogin_;
    QLabel* loginErrorLabel_;
    SwitchRow* alerts_;
    StepperRow* threshold_;
    SwitchRow* autoClean_;
    QLabel* autoCleanCaption_;
    SwitchRow* showSecurity_;
    StepperRow* staleDays_;
};
