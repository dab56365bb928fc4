#pragma once

#include "app/AppState.h"
#include "monitors/SpaceHistory.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/ScreenPage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class FreeSpaceChart;
class PageHeader;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class Spinner;

// The Space History section: free space over the last day, week or month against the low-space
// threshold, the folder-size measurements the application keeps, and what grew or shrank
// between the newest measurement and an earlier one. "Measure now" asks the state for a
// measurement; the screen measures nothing itself.
class SpaceHistoryView : public ScreenPage {
    Q_OBJECT
public:
    static constexpr int defaultWindow = 7;
    static constexpr qsizetype shownGrowth = 15;
    static constexpr qsizetype shownShrink = 5;
    // Below this the fall in free space that the folders do not explain is not worth a line.
    static constexpr qint64 outsideFoldersMinimum = 1'000'000'000;

    explicit SpaceHistoryView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The samples, in their order, dated strictly after now minus `days` (at least 1) days.
    static QList<FreeSample> chartWindow(const QList<FreeSample>& samples, const QDateTime& now,
                                         int days);
    // "Down <amount> over this period. …" or "Up …" from the first point to the last; at least
    // two points.
    static QString periodSummary(const QList<FreeSample>& points);
    // The line on the kept measurements: the newest one's date, their number, or the state of
    // the first measurement.
    static QString measurementsText(const std::optional<QDateTime>& newest, qint64 count,
                                    bool measuring, const QDateTime& now);
    // The folder that a row of the report shows in the file manager: the loose files of a
    // folder show that folder; the home folder's own loose files name no folder, so nothing.
    static std::optional<QString> revealPath(const QString& home, const QString& key);
    // How much more free space went than the listed folders account for (never below 0).
    static qint64 outsideFolders(const GrowthReport& report);
    // "Shrank: " and the first five entries that shrank with their falls.
    static QString shrankText(const QList<Growth>& shrink);

    PageHeader* header() const { return header_; }
    QPushButton* measureButton() const { return measure_; }
    int window() const { return window_; }
    // The picker's segment for a window of 1, 7 or 30 days.
    QAbstractButton* windowButton(int days) const;
    FreeSpaceChart* chart() const { return chart_; }
    // The chart with its period summary, or else the recording hint.
    bool showsChart() const;
    QString periodText() const;
    QString hintText() const;
    QString measurementsLine() const;
    bool showsMeasuring() const;
    // The growth report last asked of the store, and the card that shows it.
    const std::optional<GrowthReport>& report() const { return report_; }
    QWidget* growthCard() const { return growth_; }
    // The keys of the growth rows, in order, and a row's reveal button (nullptr for none).
    QStringList growthRows() const { return rowKeys_; }
    QAbstractButton* revealButton(const QString& key) const { return reveals_.value(key); }

private:
    void stateChanged(AppState::Field field);
    void setWindow(int days);
    void syncHeader();
    void syncChart();
    // Reads the newest measurement's date from the store; showMeasurements() tells it.
    void syncMeasurements();
    void showMeasurements();
    void refreshReport();
    QWidget* chartCard();
    QWidget* measurementsCard();
    QWidget* growthCardFor(const std::optional<GrowthReport>& report);
    QWidget* growthRow(const Growth& growth, QWidget* parent);

    AppState& state_;
    QString home_;
    int window_ = defaultWindow;
    std::optional<GrowthReport> report_;

    PageHeader* header_;
    QPushButton* measure_;
    QButtonGroup* picker_ = nullptr;
    QWidget* plot_ = nullptr;
    FreeSpaceChart* chart_ = nullptr;
    QLabel* period_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* measurements_ = nullptr;
    std::optional<QDateTime> newestMeasurement_;
    Spinner* spinner_ = nullptr;
    QWidget* growth_ = nullptr;
    QStringList rowKeys_;
    QHash<QString, QAbstractButton*> reveals_;
};
