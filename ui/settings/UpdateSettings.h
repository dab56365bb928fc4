#pragma once

#include "ui/ViewEnvironment.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QPushButton;
class SwitchRow;
class UpdaterModel;

// The Updates tab: the version, when the updater last looked, a check the user starts, and the
// updater's two automatic switches, all through the one update model. A build without an update
// feed says so; its check button stays disabled and its switches change only the model.
class UpdateSettings : public QWidget {
    Q_OBJECT
public:
    // "<short> (<build>)" from the application's information, "?" for a part that is missing or
    // is not text.
    static QString versionText(const QVariantMap& information);

    explicit UpdateSettings(const ViewEnvironment& environment, QWidget* parent = nullptr);

    QString version() const;
    QString lastChecked() const;
    QPushButton* checkButton() const { return check_; }
    SwitchRow* automaticChecksSwitch() const { return checks_; }
    SwitchRow* automaticDownloadsSwitch() const { return downloads_; }
    // The note of a build without an update feed; nullptr when it has one.
    QLabel* noFeedNote() const { return noFeed_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    const AppState* state_;
    UpdaterModel& updater_;
    QLabel* version_;
    QLabel* lastChecked_;
    QPushButton* check_;
    SwitchRow* checks_;
    SwitchRow* downloads_;
    QLabel* noFeed_ = nullptr;
};
