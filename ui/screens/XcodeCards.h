#pragma once

#include "app/AppState.h"
#include "ui/components/Card.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class SelectRow;

// The heading row of the Xcode & Simulators cards: a symbol and a headline on the left, the
// card's own control or total on the right.
QHBoxLayout* xcodeCardHeading(const QString& symbol, const QString& title, QWidget* trailing);

// Every simulator runtime the last Xcode scan found, one tick per runtime bound to the state's
// runtime selection. Runtimes the system manages are shown with their warning and cannot be
// ticked.
class RuntimesCard : public Card {
    Q_OBJECT
public:
    explicit RuntimesCard(AppState& state, QWidget* parent = nullptr);

    // "iOS 17.2".
    static QString title(const SimRuntime& runtime);
    // The build and how many simulators go with the runtime.
    static QString detail(const SimRuntime& runtime, qsizetype users);
    static std::optional<QString> warning(const SimRuntime& runtime);
    // Every runtime counts, also those the system manages.
    static qint64 total(const QList<SimRuntime>& runtimes);

    qint64 shownTotal() const { return total_; }
    // The line above the rows: the simulator tool's issue or the empty-list text.
    std::optional<QString> note() const { return note_; }
    SelectRow* row(const QString& identifier) const { return rows_.value(identifier); }
    QStringList shownIdentifiers() const { return order_; }

    void setBusy(bool busy);

private:
    qint64 total_ = 0;
    std::optional<QString> note_;
    QHash<QString, SelectRow*> rows_;
    QHash<QString, bool> deletable_;
    QStringList order_;
};

// The simulators that hold much data, one tick per simulator bound to the state's simulator
// selection, and the button that ticks exactly the idle ones.
class SimulatorsCard : public Card {
    Q_OBJECT
public:
    // `now` is the moment the rows are drawn, for the "Unused" badges.
    SimulatorsCard(AppState& state, QList<SimDevice> listed, qint64 staleDays, const QDateTime& now,
                   QWidget* parent = nullptr);

    // The simulators worth a row: available, not booted, and holding more than 50 MB of data,
    // in the snapshot's order. Unavailable ones belong to the Recommended card.
    static QList<SimDevice> listed(const XcodeSnapshot& snapshot);
    // The runtime's platform and version, or a name made from the runtime identifier when the
    // runtime is not installed.
    static QString runtimeText(const SimDevice& device, const QList<SimRuntime>& runtimes);
    static QString detail(const SimDevice& device, const QList<SimRuntime>& runtimes,
                          const QDateTime& now);
    static QString idleButtonTitle(qint64 staleDays);

    QPushButton* idleButton() const { return idle_; }
    SelectRow* row(const QString& udid) const { return rows_.value(udid); }
    QStringList shownUdids() const;
    bool showsEmptyText() const { return empty_ != nullptr; }

    // Replaces the simulator selection with the listed simulators idle at this moment.
    void selectIdle();
    void setBusy(bool busy);

private:
    void refreshDates();
    AppState& state_;
    QList<SimDevice> listed_;
    qint64 staleDays_;
    QPushButton* idle_;
    QLabel* empty_ = nullptr;
    QHash<QString, SelectRow*> rows_;
};
