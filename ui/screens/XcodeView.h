#pragma once

#include "app/AppState.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QList>
#include <QString>

class ActionBar;
class PageHeader;
class QPushButton;
class RuntimesCard;
class SelectRow;
class SimulatorsCard;
class SymbolLabel;

// The Xcode & Simulators section: what the last Xcode scan found, as the Recommended card (old
// device support, unavailable simulators), the runtimes card and the card of simulators that hold
// data; the action bar's "Remove Selected" confirms in an alert and hands the selected Xcode
// actions to the state. It deletes nothing itself and starts no scan when it comes into view.
class XcodeView : public ScreenPage {
    Q_OBJECT
public:
    explicit XcodeView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // "iOS 16.4, watchOS 9.1": each removable entry's platform and version once, in text order.
    static QString deviceSupportList(const QList<DeviceSupportEntry>& removable);
    static QString deviceSupportDetail(const QList<DeviceSupportEntry>& removable);
    static QString unavailableDetail(qsizetype count);
    // The action bar's summary of what "Remove Selected" would remove.
    static QString summary(const AppState& state);

    PageHeader* header() const { return header_; }
    QPushButton* scanButton() const { return scan_; }
    ActionBar* bar() const { return bar_; }
    const ConfirmationFlag& confirmation() const { return confirm_; }
    // What the screen shows right now; nullptr for what it does not show.
    SymbolLabel* blockedWarning() const { return blocked_; }
    bool showsScanning() const { return scanning_ != nullptr; }
    SelectRow* deviceSupportRow() const { return deviceSupport_; }
    SelectRow* unavailableRow() const { return unavailable_; }
    // The line naming the kept device support, and its size.
    QWidget* keptLine() const { return kept_; }
    RuntimesCard* runtimesCard() const { return runtimes_; }
    SimulatorsCard* simulatorsCard() const { return simulators_; }
    // The idle limit of simulators, in days.
    qint64 staleDays() const;

private:
    void stateChanged(AppState::Field field);
    void rebuild();
    QWidget* recommendedCard();
    void syncControls();
    void askToRemove();

    AppState& state_;
    PageHeader* header_;
    QPushButton* scan_;
    ActionBar* bar_;
    ConfirmationFlag confirm_;

    // The body below the header, rebuilt when what it shows changes.
    QWidget* body_ = nullptr;
    SymbolLabel* blocked_ = nullptr;
    QWidget* scanning_ = nullptr;
    SelectRow* deviceSupport_ = nullptr;
    SelectRow* unavailable_ = nullptr;
    QWidget* kept_ = nullptr;
    RuntimesCard* runtimes_ = nullptr;
    SimulatorsCard* simulators_ = nullptr;
    // What the body was built from.
    XcodeSnapshot builtSnapshot_;
    std::optional<QString> builtBlocked_;
    bool builtScanning_ = false;
    qint64 builtStaleDays_ = 0;
    bool built_ = false;
};
