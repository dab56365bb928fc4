/*
 * Shows the app's version and the updater's state, and passes the user's choices to the updater.
 * Clicks go straight to the updater's slots; its change signals come back to one method that
 * re-reads everything shown, so the updater stays the only holder of these settings. That same
 * method also runs at the end of construction, on showing the page and on a periodic refresh,
 * because the age of the last check changes without any signal.
 */
#include "ui/settings/UpdateSettings.h"

#include "app/AppInfo.h"
#include "app/AppState.h"
#include "app/UpdaterModel.h"
#include "core/RelativeDate.h"
#include "ui/components/Brand.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/Style.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// A value that is absent or not a string becomes "?", so a short version of "1.2" with no build
// number gives "1.2 (?)". Passing both parts to one arg() call keeps a "%2" inside the first from
// being replaced.
QString UpdateSettings::versionText(const QVariantMap& information) {
    const auto part = [&information](const QString& key) {
        const QVariant value = information.value(key);
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
    };
    return QStringLiteral("%1 (%2)").arg(part(AppInfo::shortVersionKey),
                                         part(AppInfo::buildNumberKey));
}

// Without an updater in the environment the shared one is used. It is held by reference, so it has
// to outlive this page. The state may be null, and each use of it is checked.
UpdateSettings::UpdateSettings(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), state_(environment.state),
      updater_(environment.updater ? *environment.updater : UpdaterModel::shared()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    FormSection* about = form->addSection(QString());
    version_ = Style::label(versionText(AppInfo::information()));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->addRow(labelledRow(tr("Version"), version_));
    lastChecked_ = Style::label(QString());
    about->addRow(labelledRow(tr("Last checked"), lastChecked_));
    auto* checkRow = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->addStretch(1);
    check_ = new QPushButton(tr("Check for Updates Now"), checkRow);
    connect(check_, &QPushButton::clicked, &updater_, &UpdaterModel::checkForUpdates);
    checkLayout->addWidget(check_);
    about->addRow(checkRow);

    FormSection* automatic = form->addSection(tr("Automatic updates"));
    checks_ = new SwitchRow(tr("Check for updates automatically"), updater_.automaticallyChecks());
    // The new value goes directly to the updater. When its change signal leads to sync(), setOn()
    // does not emit flipped(), so the round trip ends there.
    connect(checks_, &SwitchRow::flipped, &updater_, &UpdaterModel::setAutomaticallyChecks);
    automatic->addRow(checks_);
    downloads_ = new SwitchRow(tr("Download and install updates automatically"),
                               updater_.automaticallyDownloads());
    connect(downloads_, &SwitchRow::flipped, &updater_, &UpdaterModel::setAutomaticallyDownloads);
    automatic->addRow(downloads_);
    // No notarization exists on this system; the built-in key is the whole check.
    automatic->addRow(formCaption(tr("Updates are signed. Veltry verifies each one against its "
                                     "built-in key before installing; Apple's notarization has "
                                     "no counterpart on this system.")));

    // Asked once, while the page is built; the notice is not added or taken away afterwards.
    if (!updater_.configured()) {
        noFeed_ = Style::label(tr("This build has no update feed configured."));
        noFeed_->setWordWrap(true);
        Style::setForeground(noFeed_, Brand::orange());
        noFeed_->setContentsMargins(4, 0, 0, 0);
        form->addPart(noFeed_);
    }

    connect(&updater_, &UpdaterModel::canCheckChanged, this, &UpdateSettings::sync);
    connect(&updater_, &UpdaterModel::lastCheckedChanged, this, &UpdateSettings::sync);
    connect(&updater_, &UpdaterModel::automaticallyChecksChanged, this, &UpdateSettings::sync);
    connect(&updater_, &UpdaterModel::automaticallyDownloadsChanged, this, &UpdateSettings::sync);
    // Fills in the date and the button's state, which the constructor has left unset so far.
    sync();
    // "Last checked 3 minutes ago" moves on while the tab is shown.
    if (state_) new MinuteRefresh(this, *state_->environment().timers, [this] { sync(); });
}

QString UpdateSettings::version() const {
    return version_->text();
}

QString UpdateSettings::lastChecked() const {
    return lastChecked_->text();
}

void UpdateSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The relative phrase ages while the window is closed.
    sync();
}

void UpdateSettings::sync() {
    const QDateTime last = updater_.lastChecked();
    // An invalid date, as before any check, is passed on as no date at all.
    const std::optional<QDateTime> date = last.isValid() ? std::optional(last) : std::nullopt;
    // With a state, the age is measured against the environment's clock; without one,
    // relativeDate() is called with the date alone.
    lastChecked_->setText(state_ ? relativeDate(date, state_->environment().clock->now())
                                 : relativeDate(date));
    check_->setEnabled(updater_.canCheck());
    checks_->setOn(updater_.automaticallyChecks());
    downloads_->setOn(updater_.automaticallyDownloads());
    // Greyed but kept while the updater does not look on its own.
    downloads_->setEnabled(updater_.automaticallyChecks());
}
