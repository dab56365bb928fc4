/*
 * Draws free disk space over time as a filled curve with a dashed line at the alert level. The
 * constructor sets up the series and axes once; plot then turns samples into points, gives the
 * same points to the area and the line, and fits both axes to them. Labels on the time axis come
 * from timeTicks, which picks the finest spacing that does not crowd the axis. Axis colours and
 * fonts are applied separately, so a palette change needs no new data.
 */
#include "ui/screens/FreeSpaceChart.h"

#include "core/Format.h"
#include "ui/components/Brand.h"
#include "ui/components/Style.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QEvent>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QLinearGradient>
#include <QLocale>
#include <QValueAxis>

#include <algorithm>

namespace {
// Decimal gigabytes: 250,000,000,000 bytes are drawn at 250.
constexpr double bytesPerGigabyte = 1'000'000'000.0;
// A starting value, since applyNiceNumbers in plot may change the number of ticks.
constexpr int freeTicks = 5;
constexpr qint64 secondsPerDay = 86'400;

// Both the area and the line take their points from here, so they always share one curve.
QList<QPointF> chartPoints(const QList<FreeSample>& samples) {
    // x is milliseconds since the epoch and y is gigabytes, the units in which plot sets the axis
    // ranges.
    QList<QPointF> points;
    points.reserve(samples.size());
    for (const FreeSample& s : samples)
        points.append(QPointF(static_cast<double>(s.date.toMSecsSinceEpoch()),
                              static_cast<double>(s.free) / bytesPerGigabyte));
    return points;
}

QColor withAlpha(QColor colour, float alpha) {
    colour.setAlphaF(alpha);
    return colour;
}
} // namespace

// Tries the steps from fine to coarse and returns the first set within maximumTicks. From 09:05 to
// 10:00, a step of 10 minutes gives six ticks, 09:10 to 10:00; if that were too many, 15 minutes
// would give four, from 09:15.
QList<FreeSpaceChart::Tick> FreeSpaceChart::timeTicks(const QDateTime& first, const QDateTime& last,
                                                      const QLocale& locale,
                                                      const QTimeZone& zone) {
    const QDateTime from = first.toTimeZone(zone), to = last.toTimeZone(zone);
    const QDate firstDay = from.date(), lastDay = to.date();
    QList<Tick> ticks;
    if (from.secsTo(to) <= secondsPerDay) {
        // Within a day: every step of the wall clock, so a change of summer time moves no label.
        for (int step : {10, 15, 30, 60, 120, 180, 240, 360, 720}) {
            ticks.clear();
            // A window of a day or less can still touch two dates, hence the loop over days. It
            // ends early once this step has produced too many ticks.
            for (QDate d = firstDay; d <= lastDay && ticks.size() <= maximumTicks; d = d.addDays(1))
                for (int minute = 0; minute < 24 * 60; minute += step) {
                    const QTime wall = QTime(0, 0).addSecs(minute * 60);
                    const QDateTime at(d, wall, zone);
                    // A time that the change to summer time skips is no tick of its own.
                    if (at.time() != wall || at < from || at > to) continue;
                    // Midnight shows the date in place of the time, which marks where a new day
                    // begins.
                    ticks.append({at, minute == 0
                                          ? monthDay(at, locale, zone)
                                          : locale.toString(at.time(), QLocale::ShortFormat)});
                }
            // An empty set fits as well: a window from 10:01 to 10:04 contains no step and gets no
            // ticks.
            if (ticks.size() <= maximumTicks) return ticks;
        }
    }
    // Longer: midnights every n days, counted from a fixed day so the labels stay put as the
    // window moves (every 7 days falls on a Monday).
    for (int step : {1, 2, 5, 7, 10, 15, 30, 60, 90, 180, 365}) {
        ticks.clear();
        qint64 day = firstDay.toJulianDay();
        // Rounds up to a multiple of the step. Day 2460001 with step 7 leaves 5, so 2 is added,
        // giving 2460003. The outer remainder keeps a day that is already a multiple where it is.
        day += (step - day % step) % step;
        for (; day <= lastDay.toJulianDay() && ticks.size() <= maximumTicks; day += step) {
            // startOfDay gives the first moment that exists, which matters in zones where a clock
            // change skips midnight.
            const QDateTime at = QDate::fromJulianDay(day).startOfDay(zone);
            if (at >= from && at <= to) ticks.append({at, monthDay(at, locale, zone)});
        }
        if (ticks.size() <= maximumTicks) return ticks;
    }
    // Reached when even the widest step gives too many; the list then holds one tick more than the
    // maximum, because the loop stops there.
    return ticks;
}

FreeSpaceChart::FreeSpaceChart(QWidget* parent) : QChartView(parent) {
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setFixedHeight(chartHeight);

    // An area series does not take ownership of its edge line, and this line is never added to the
    // chart, so the view is its parent.
    areaTop_ = new QLineSeries(this);
    area_ = new QAreaSeries(areaTop_);
    area_->setName(tr("Free GB"));
    // The coordinates run from 0 to 1 across the filled shape, so the fade stretches with it from
    // top to bottom.
    QLinearGradient fill(0, 0, 0, 1);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, withAlpha(Brand::brand(), 0.35f));
    fill.setColorAt(1, withAlpha(Brand::brand(), 0.03f));
    area_->setBrush(fill);
    area_->setPen(Qt::NoPen);

    line_ = new QLineSeries;
    line_->setName(tr("Free GB"));
    line_->setPen(QPen(Brand::brand(), 2));

    alert_ = new QLineSeries;
    alert_->setName(tr("Alert"));
    QPen dashed(withAlpha(Brand::orange(), 0.6f), 1);
    // Dash lengths are in units of the pen's width: 4 points on, 4 off.
    dashed.setDashPattern({4, 4});
    alert_->setPen(dashed);

    chart->addSeries(area_);
    chart->addSeries(line_);
    chart->addSeries(alert_);

    timeAxis_ = new QCategoryAxis;
    // Puts a label at its tick's exact moment, not in the middle of the span between two ticks.
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    freeAxis_ = new QValueAxis;
    freeAxis_->setTitleText(tr("GB free"));
    freeAxis_->setTickCount(freeTicks);
    freeAxis_->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(freeAxis_, Qt::AlignLeft);
    // A series can be attached to an axis only when both already belong to the chart, so this
    // follows the add calls.
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(timeAxis_);
        series->attachAxis(freeAxis_);
    }
    applyColours();
}

// Expects samples in time order, since the first and last points become the ends of the time axis.
// Repeating the same input returns early.
void FreeSpaceChart::plot(const QList<FreeSample>& samples, double alertGigabytes) {
    if (samples == plotted_ && alertGigabytes == plottedAlert_) return;
    plotted_ = samples;
    plottedAlert_ = alertGigabytes;

    const QList<QPointF> points = chartPoints(samples);
    areaTop_->replace(points);
    line_->replace(points);
    // Without samples there is no time span, so the alert line is cleared and the axes stay as
    // they were.
    if (points.isEmpty()) {
        alert_->clear();
        return;
    }

    double first = points.first().x(), last = points.last().x();
    // Samples of one moment still need a span to be drawn across.
    if (last <= first) last = first + 60'000;
    alert_->replace({QPointF(first, alertGigabytes), QPointF(last, alertGigabytes)});

    // Old labels must go first, because a category axis refuses duplicate labels and end values
    // that do not increase. The loop runs over a returned copy of the labels, so removing them is
    // fine.
    for (const QString& label : timeAxis_->categoriesLabels())
        timeAxis_->remove(label);
    timeAxis_->setRange(first, last);
    timeAxis_->setStartValue(first);
    const QList<Tick> ticks =
        timeTicks(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                  QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)), locale());
    for (const Tick& tick : ticks)
        timeAxis_->append(tick.label, static_cast<double>(tick.at.toMSecsSinceEpoch()));
    // The area stands on zero, and the alert line stays in sight above the samples.
    double top = alertGigabytes;
    for (const QPointF& p : points)
        top = std::max(top, p.y());
    // With no alert level and all samples at zero, top is 0; the 1 keeps the axis from having no
    // height.
    freeAxis_->setRange(0, top > 0 ? top : 1);
    freeAxis_->applyNiceNumbers();
}

QList<QPointF> FreeSpaceChart::points() const {
    return line_->points();
}

// Both ends of the line have the same height, so the first is enough; 0 stands for no line drawn.
double FreeSpaceChart::alertLevel() const {
    return alert_->count() ? alert_->at(0).y() : 0;
}

void FreeSpaceChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QChartView::changeEvent(event);
}

// Restyles the axes alone; the curve and alert line keep the brand colours from the constructor.
void FreeSpaceChart::applyColours() {
    const QColor text = Style::secondary(palette());
    const QColor grid = Style::separator(palette());
    const QFont labels = Style::font(Style::Text::caption);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(freeAxis_)}) {
        axis->setLabelsBrush(text);
        axis->setLabelsFont(labels);
        axis->setTitleBrush(text);
        axis->setTitleFont(labels);
        axis->setGridLineColor(grid);
        axis->setLinePenColor(grid);
    }
}
