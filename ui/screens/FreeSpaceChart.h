#pragma once

#include "monitors/SpaceHistory.h"

#include <QChartView>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QTimeZone>

class QAreaSeries;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

// The free-space chart of the Space History screen: the free space of the samples as decimal
// gigabytes over time, an area under a line in the brand colour, and the low-space alert as a
// dashed orange line across the whole width.
class FreeSpaceChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int chartHeight = 200;

    explicit FreeSpaceChart(QWidget* parent = nullptr);

    // Draws the samples (oldest first) with the alert line at `alertGigabytes`. Drawing the
    // same again does nothing.
    void plot(const QList<FreeSample>& samples, double alertGigabytes);

    // What is drawn: x in milliseconds since 1970 UTC, y in decimal gigabytes.
    QList<QPointF> points() const;
    double alertLevel() const;
    QCategoryAxis* timeAxis() const { return timeAxis_; }
    QValueAxis* freeAxis() const { return freeAxis_; }

    struct Tick {
        QDateTime at;
        QString label;
        bool operator==(const Tick&) const = default;
    };
    static constexpr int maximumTicks = 8;
    // The labelled moments of a time axis from `first` to `last` (both included): round times
    // of the wall clock in `zone`, at the smallest step that gives at most eight of them. Within
    // a day they are times of day, midnight named by its date; over longer spans they are
    // midnights named by the month and the day. Texts in `locale`.
    static QList<Tick> timeTicks(const QDateTime& first, const QDateTime& last,
                                 const QLocale& locale = QLocale(),
                                 const QTimeZone& zone = QTimeZone::systemTimeZone());

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLineSeries* line_;
    QLineSeries* areaTop_;
    QAreaSeries* area_;
    QLineSeries* alert_;
    QCategoryAxis* timeAxis_;
    QValueAxis* freeAxis_;
    // What was drawn last.
    QList<FreeSample> plotted_;
    double plottedAlert_ = 0;
};
