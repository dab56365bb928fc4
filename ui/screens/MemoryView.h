#pragma once

#include "base/Timers.h"
#include "monitors/MemoryModel.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QHash>
#include <QIcon>
#include <QList>

#include <memory>
#include <optional>

class AppUsageRow;
class LazyRows;
class MemoryStatsCard;
class PageHeader;
class QPushButton;

// The Memory & Apps section: the system's memory figures, and the user's running applications
// and processes with their processor share and memory, refreshed every 2 seconds while the screen
// is shown. An application that may be quit offers "Quit" and "Force Quit", each confirmed in an
// alert. The screen owns its memory model, which goes with it; it reads nothing of the shared
// state.
class MemoryView : public ScreenPage {
    Q_OBJECT
public:
    // Rows shown at most; the others are not drawn.
    static constexpr int shownRows = 60;
    // After a quit request the list is sampled again this much later.
    static constexpr double refreshAfterQuit = 1.0;

    explicit MemoryView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    // With what the model reads and where it runs; empty members take the system's own, and the
    // clock and timers those of the application's environment.
    MemoryView(const ViewEnvironment& environment, MemoryModel::Services services,
               QWidget* parent = nullptr);
    ~MemoryView() override;

    // The rows as listed: the model's (largest footprint first), or by processor share with
    // equal shares in that order; then cut to the shown rows.
    static QList<AppUsage> displayList(const QList<AppUsage>& apps, bool byCpu);

    MemoryModel& model() const { return *model_; }
    PageHeader* header() const { return header_; }
    MemoryStatsCard* stats() const { return stats_; }
    QPushButton* sortByMemory() const { return byMemory_; }
    QPushButton* sortByCpu() const { return byCpu_; }
    LazyRows* list() const { return list_; }
    // The shown row at `index`, brought into view.
    AppUsageRow* row(int index) const;
    // The rows as listed now.
    const QList<AppUsage>& shown() const { return shown_; }

    struct PendingQuit {
        AppUsage usage;
        bool force = false;
    };
    // The quit the alert asks about, while it is up.
    std::optional<PendingQuit> pendingQuit() const;
    const ConfirmationFlag& confirmation() const { return confirm_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RowLook {
        QIcon icon;
        bool quittable = false;
    };

    void build();
    void appsChanged();
    void bindRow(AppUsageRow* row, int index);
    const RowLook& lookOf(const AppUsage& usage);
    QIcon applicationIcon(const QString& name);
    void askToQuit(const QString& id, bool force);
    void quitConfirmed(const PendingQuit& pending);

    std::unique_ptr<QtTimerFactory> ownTimers_;
    TimerFactory* timers_;
    std::unique_ptr<MemoryModel> model_;
    std::unique_ptr<Timer> refreshSoon_;

    PageHeader* header_;
    MemoryStatsCard* stats_;
    QPushButton* byMemory_;
    QPushButton* byCpu_;
    LazyRows* list_;
    bool byCpuOrder_ = false;
    QList<AppUsage> shown_;
    // Looked up as rows are bound, once per refresh, from the applications that refresh found;
    // a quit asks the model whether the application still runs.
    QHash<QString, RowLook> looks_;
    QHash<QString, QIcon> icons_;

    ConfirmationFlag confirm_;
    std::optional<PendingQuit> pending_;
};
