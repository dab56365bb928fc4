#pragma once

#include "app/AppState.h"
#include "ui/components/Alerts.h"
#include "ui/components/Card.h"
#include "ui/screens/SnapshotActions.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class Disclosure;
class QLabel;
class QVBoxLayout;

// One stuck Time Machine local snapshot: what holds it, the progress of a removal or backup
// under way, the one remedy that fits (confirmed in an alert before anything happens), and its
// technical details. The card never asks for an administrator password and runs no command of
// its own: removals and backups are the state's operations, Terminal commands are for copying.
//
// The card is about one snapshot, identified by its stamp; a fresh diagnosis of that snapshot
// (its age moves on with every refresh) is handed in with setDiagnosis(), so the card keeps its
// flags and any open alert.
class StuckSnapshotCard : public Card {
    Q_OBJECT
public:
    StuckSnapshotCard(AppState& state, SnapshotDiagnosis diagnosis, QWidget* parent = nullptr);

    const SnapshotDiagnosis& diagnosis() const { return diagnosis_; }
    void setDiagnosis(SnapshotDiagnosis diagnosis);

    // The texts, each from what it depends on.
    // The snapshot's month and day: "Oct 9".
    static QString day(const SnapshotDiagnosis& diagnosis);
    // The backup disk's name, else "your backup disk".
    static QString disk(const TimeMachineState& timeMachine);
    static QString headline(const QString& day);
    // What holds the snapshot, by its first fix.
    static QString reason(const SnapshotDiagnosis& diagnosis, const QString& disk,
                          const QString& day);
    // Whether it also needs closing after its first remedy: three fixes or more, the second
    // one to unmount it.
    static bool needsClosingToo(const SnapshotDiagnosis& diagnosis);
    // The progress line of a removal or backup under way, whatever snapshot it is for.
    static std::optional<QString> progress(const SnapshotTask& task,
                                           const TimeMachineState& timeMachine);
    // The technical details as (label, value) rows.
    static QList<std::pair<QString, QString>> details(const SnapshotDiagnosis& diagnosis,
                                                      const TimeMachineState& timeMachine);

    QLabel* headlineLabel() const { return headline_; }
    QLabel* reasonLabel() const { return reason_; }
    QLabel* closingLabel() const { return closing_; }
    // The progress row and its text; hidden while nothing is under way.
    QWidget* progressRow() const { return progressRow_; }
    QLabel* progressLabel() const { return progress_; }
    SnapshotActions* actions() const { return actions_; }
    Disclosure* detailsGroup() const { return details_; }
    // The value labels of the detail rows, in order.
    const QList<QLabel*>& detailValues() const { return detailValues_; }
    const ConfirmationFlag& removeConfirmation() const { return confirmDelete_; }
    const ConfirmationFlag& backupConfirmation() const { return confirmBackup_; }
    bool copied() const { return copied_; }

private:
    void sync();
    void syncProgress();
    void syncActions();
    void askToRemove();
    void askToBackUp();
    void remove();
    void copy(const QString& command);
    void checkAgain();

    AppState& state_;
    SnapshotDiagnosis diagnosis_;
    QLabel* headline_;
    QLabel* reason_;
    QLabel* closing_;
    QWidget* progressRow_;
    QLabel* progress_;
    QVBoxLayout* column_;
    SnapshotActions* actions_ = nullptr;
    Disclosure* details_;
    QList<QLabel*> detailValues_;
    ConfirmationFlag confirmDelete_;
    ConfirmationFlag confirmBackup_;
    bool copied_ = false;
};
