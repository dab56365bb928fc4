/*
 * Shows the result of the Xcode scan and keeps the page in step with the application state.
 * Changes to the scan's data lead to rebuild, which makes a new body, while changes to ticks or
 * the busy flag lead only to syncControls, which adjusts the widgets already there. The built
 * fields record what the body was made from, so rebuild can skip work when none of it differs.
 * Ticks are kept in the state, and both the action bar's summary and the removal are taken from
 * its selected actions.
 */
#include "ui/screens/XcodeView.h"

#include "app/Settings.h"
#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/ScreenActions.h"
#include "ui/components/SelectRow.h"
#include "ui/components/Style.h"
#include "ui/screens/XcodeCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The same key that the stepper in GeneralSettings.cpp writes. If only one of the two changed,
// this page would stop following the setting.
const QString staleDaysKey = QStringLiteral("staleProjectDays");

using FlagRead = bool (AppState::*)() const;
using FlagWrite = void (AppState::*)(bool);

// A row's checkbox as one of the state's two Recommended flags.
void bindFlag(SelectRow* row, AppState& state, FlagRead read, FlagWrite write,
              AppState::Field field) {
    // Set before the connections exist, so taking over the state's value cannot write back to the
    // state.
    row->setOn((state.*read)());
    // The row is the context object, so Qt drops the connection when the row is destroyed.
    QObject::connect(row, &SelectRow::toggled, row,
                     [&state, write](bool on) { (state.*write)(on); });
    // The state lives on after a body is replaced, and the lambda holds a bare row pointer. With
    // the row as context, no call reaches a row that is already gone.
    QObject::connect(&state, &AppState::changed, row,
                     [&state, row, read, field](AppState::Field changed) {
                         if (changed == field) row->setOn((state.*read)());
                     });
}

bool holdsUnavailableSimulators(const QList<CleanAction>& actions) {
    return std::any_of(actions.cbegin(), actions.cend(), [](const CleanAction& action) {
        return action.kind() == CleanAction::Kind::unavailableSimulators;
    });
}
} // namespace

// Two entries with the same label appear once. The order is that of text and not of version
// numbers, so "iOS 16.4" comes before "iOS 9.1".
QString XcodeView::deviceSupportList(const QList<DeviceSupportEntry>& removable) {
    QStringList labels;
    for (const DeviceSupportEntry& entry : removable)
        labels.append(entry.label());
    labels.removeDuplicates();
    std::sort(labels.begin(), labels.end());
    return labels.join(QStringLiteral(", "));
}

// The empty case goes with syncControls, which disables the row when there is nothing to remove.
QString XcodeView::deviceSupportDetail(const QList<DeviceSupportEntry>& removable) {
    if (removable.isEmpty())
        return QStringLiteral("Only the newest version is present, and it is kept.");
    return QStringLiteral("Debug symbols for ") + deviceSupportList(removable) +
           QStringLiteral(". The newest version is kept; older ones are copied again if you "
                          "connect a device running them.");
}

QString XcodeView::unavailableDetail(qsizetype count) {
    if (count == 0) return QStringLiteral("None. Every simulator has its runtime installed.");
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" simulator") : QStringLiteral(" simulators")) +
           QStringLiteral(" for runtimes that are no longer installed. They can't run anyway.");
}

QString XcodeView::summary(const AppState& state) {
    QString text = formatBytes(state.selectedXcodeBytes()) + QStringLiteral(" selected");
    // That action counts no bytes; the words stand for it.
    if (holdsUnavailableSimulators(state.selectedXcodeActions()))
        text += QStringLiteral(" plus unavailable simulators");
    return text;
}

// The state pointer is dereferenced without a test and kept as a reference, so it must be set and
// must outlive the view.
XcodeView::XcodeView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state) {
    scan_ = Buttons::withSymbol(tr("Scan again"), QStringLiteral("arrow.clockwise"));
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanXcode(); });
    header_ = new PageHeader(
        QStringLiteral("Xcode & Simulators"),
        QStringLiteral("Usually the biggest source of reclaimable space on a developer Mac."),
        scan_);
    addPart(header_);

    bar_ = new ActionBar(state_, QString(), QStringLiteral("Remove Selected"), false, true,
                         [this] { askToRemove(); });
    setActionBar(bar_);

    connect(&state_, &AppState::changed, this, &XcodeView::stateChanged);
    connect(state_.environment().settings, &Settings::changed, this, [this](const QString& key) {
        if (key == staleDaysKey) rebuild();
    });
    // Comes last because rebuild ends in syncControls, which uses scan_ and bar_ without a null
    // test.
    rebuild();
}

// Simulators share their limit with projects; the value decides both the "Unused" badges and what
// the idle button ticks.
qint64 XcodeView::staleDays() const {
    return state_.staleProjectDays();
}

void XcodeView::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::xcode:
    case AppState::Field::xcodeBlocked:
    case AppState::Field::scanningXcode:
    case AppState::Field::xcodeScanned:
        rebuild();
        break;
    // These leave the body standing. A rebuild here would replace the rows under the user's
    // pointer at each tick.
    case AppState::Field::selectDeviceSupport:
    case AppState::Field::selectUnavailable:
    case AppState::Field::selectedSimulators:
    case AppState::Field::selectedRuntimes:
    case AppState::Field::busy:
        syncControls();
        break;
    default:
        break;
    }
}

void XcodeView::rebuild() {
    // True only during a scan with no earlier result. When a scan runs and one has already
    // finished, this is false and the cards stay.
    const bool scanning = state_.scanningXcode() && !state_.xcodeScanned();
    const qint64 days = staleDays();
    // built_ covers the first call: the default values of the other fields could equal a fresh
    // state, and then no body would be made.
    if (built_ && builtSnapshot_ == state_.xcode() && builtBlocked_ == state_.xcodeBlocked() &&
        builtScanning_ == scanning && builtStaleDays_ == days) {
        // The body can stay, but the enabled states and the summary may still be out of date.
        syncControls();
        return;
    }
    built_ = true;
    // Stored before any widget is made, because recommendedCard reads builtSnapshot_ and the
    // warning below reads builtBlocked_.
    builtSnapshot_ = state_.xcode();
    builtBlocked_ = state_.xcodeBlocked();
    builtScanning_ = scanning;
    builtStaleDays_ = days;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ScreenPage::spacing);
    // Cleared first so that whatever this pass does not create reads as null. During a first scan
    // no card exists, and syncControls and the accessors rely on null to tell.
    blocked_ = nullptr;
    scanning_ = nullptr;
    deviceSupport_ = unavailable_ = nullptr;
    kept_ = nullptr;
    runtimes_ = nullptr;
    simulators_ = nullptr;

    if (builtBlocked_) {
        // Shown as the process check wrote it; the removal stays possible and is checked again.
        blocked_ = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), *builtBlocked_,
                                   Style::Text::body, Brand::orange(), body);
        blocked_->textLabel()->setWordWrap(true);
        Style::setForeground(blocked_->textLabel(), Brand::orange());
        column->addWidget(blocked_);
    }
    if (scanning) {
        scanning_ =
            new ScanningView(QStringLiteral("Asking Xcode about simulators and runtimes…"), body);
        column->addWidget(scanning_);
    } else {
        // A rescan leaves the previous results up until the new ones arrive.
        column->addWidget(recommendedCard());
        runtimes_ = new RuntimesCard(state_, body);
        column->addWidget(runtimes_);
        // The list comes from the copy just taken, which equals the state's snapshot that the card
        // itself reads for the runtime names.
        simulators_ = new SimulatorsCard(state_, SimulatorsCard::listed(builtSnapshot_), days,
                                         state_.environment().clock->now(), body);
        column->addWidget(simulators_);
    }
    // body_ is null on the first call. The returned widget is kept so that the next rebuild can
    // name the part to replace.
    body_ = replacePart(body_, body);
    // The Recommended rows were created disabled; this gives them their real state.
    syncControls();
}

// Must run after builtSnapshot_ is set. The texts come from that copy, the byte counts from the
// state.
QWidget* XcodeView::recommendedCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(xcodeCardHeading(QStringLiteral("checkmark.shield"), tr("Safe to remove"),
                                       new Badge(QStringLiteral("Recommended"), Brand::brand())));

    const QList<DeviceSupportEntry> removable = builtSnapshot_.removableDeviceSupport();
    const qsizetype unavailable = builtSnapshot_.unavailableDevices().size();
    column->addWidget(new Divider);
    deviceSupport_ =
        new SelectRow(QStringLiteral("Old device support"), deviceSupportDetail(removable),
                      state_.removableDeviceSupportBytes(), std::nullopt, false, false);
    bindFlag(deviceSupport_, state_, &AppState::selectDeviceSupport,
             &AppState::setSelectDeviceSupport, AppState::Field::selectDeviceSupport);
    column->addWidget(deviceSupport_);
    column->addWidget(new Divider);
    unavailable_ =
        new SelectRow(QStringLiteral("Unavailable simulators"), unavailableDetail(unavailable),
                      state_.unavailableBytes(), std::nullopt, false, false);
    bindFlag(unavailable_, state_, &AppState::selectUnavailable, &AppState::setSelectUnavailable,
             AppState::Field::selectUnavailable);
    column->addWidget(unavailable_);

    // Only the first kept entry is named, whatever other platforms keep one too.
    const auto kept =
        std::find_if(builtSnapshot_.deviceSupport.cbegin(), builtSnapshot_.deviceSupport.cend(),
                     [](const DeviceSupportEntry& entry) { return entry.keep; });
    // Without a kept entry the line is left out, and kept_ stays null as rebuild set it.
    if (kept != builtSnapshot_.deviceSupport.cend()) {
        column->addWidget(new Divider);
        kept_ = new QWidget;
        auto* line = new QHBoxLayout(kept_);
        line->setContentsMargins(0, 8, 0, 0);
        auto* text = Style::label(tr("Kept: %1 device support")
                                      .arg(DataText::isolated(kept->platform() + QLatin1Char(' ') +
                                                              kept->versionLabel())),
                                  Style::Text::caption);
        Style::setSecondary(text);
        auto* size = new SizeLabel(kept->bytes, true);
        size->setFont(Style::font(Style::Text::caption));
        line->addWidget(text);
        line->addStretch(1);
        line->addWidget(size);
        column->addWidget(kept_);
    }
    // Made without a parent; adding it to the body's column in rebuild gives it one.
    return new Card(16, content);
}

// Safe to call at any time after the bar exists, as absent cards are skipped. A Recommended row
// needs both something to remove and an idle state: with no removable entries it stays disabled
// even when busy is false.
void XcodeView::syncControls() {
    const bool busy = state_.busy();
    scan_->setEnabled(!busy);
    if (deviceSupport_)
        deviceSupport_->setRowEnabled(!builtSnapshot_.removableDeviceSupport().isEmpty() && !busy);
    if (unavailable_)
        unavailable_->setRowEnabled(!builtSnapshot_.unavailableDevices().isEmpty() && !busy);
    if (runtimes_) runtimes_->setBusy(busy);
    if (simulators_) simulators_->setBusy(busy);
    bar_->setSummary(summary(state_));
    // Goes by the actions the selection yields and not by the ticks themselves, so a tick that
    // leads to no action leaves the button disabled.
    bar_->setButtonEnabled(!state_.selectedXcodeActions().isEmpty());
}

// Passes the member function and not a list, so the selected actions are not gathered here but
// left to confirmedCleanup.
void XcodeView::askToRemove() {
    confirm_.open(this,
                  {tr("Remove the selected Xcode data?"),
                   tr("Simulators and runtimes are removed with Apple's simctl tool. Removing a "
                      "simulator deletes the apps and data inside it. Runtimes can be downloaded "
                      "again from Xcode \u203a Settings \u203a Components. Quit Xcode and "
                      "Simulator first."),
                   tr("Remove"), true},
                  confirmedCleanup(state_, &AppState::selectedXcodeActions));
}
