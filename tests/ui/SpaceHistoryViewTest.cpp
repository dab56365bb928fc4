/*
 * Tests the space history screen: the chart of free space, the line about folder measurements, and
 * the report of what grew or shrank between two of them. A test writes the store's files with
 * keep(), then build() starts a state that loads them and open() shows a view on it, so the three
 * must come in that order. Picker clicks, "Measure now", clock steps and settings then drive the
 * view. The static calculations behind the window, the time ticks and the measurements line are
 * also called directly with fixed times.
 */
#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Placeholders.h"
#include "ui/screens/FreeSpaceChart.h"
#include "ui/screens/SpaceHistoryView.h"

#include <QAbstractButton>
#include <QCategoryAxis>
#include <QPushButton>
#include <QValueAxis>

#include <cmath>

// GoogleTest finds this through the namespace of the argument's type, so it stands at global scope
// beside FreeSpaceChart. In the unnamed namespace below it would not be picked up for failure
// messages.
void PrintTo(const FreeSpaceChart::Tick& tick, std::ostream* os) {
    *os << tick.at.toString(Qt::ISODate).toStdString() << " " << tick.label.toStdString();
}

namespace {
// The end of each period summary: "Down 3 GB" plus this is the whole line.
const char* const period = " over this period. The dashed line is your low-space alert.";

// One sample every ten minutes for `days` days up to `now`, thinned the way the store keeps
// them, free space falling slowly with a daily swing.
QList<FreeSample> monthOfSamples(const QDateTime& now, int days = 30) {
    QList<FreeSample> samples;
    // Runs from ten minutes inside the period up to now itself: 30 days give 30 * 144 = 4,320
    // samples before thinning.
    for (qint64 s = -days * day + 600; s <= 0; s += 600) {
        // Zero or negative, so the subtraction below makes older samples larger: 720 hours back
        // the trend stands at 62 + 21.6 = 83.6 GB, and now at 62 GB.
        const double hours = static_cast<double>(s) / 3600.0;
        // One full wave in 24 hours, at most 1.5 GB either way and zero at now.
        const qint64 swing = static_cast<qint64>(1.5 * GB * std::sin(hours * 2 * M_PI / 24));
        samples.append({now.addSecs(s), 62 * GB - static_cast<qint64>(hours * 0.03 * GB) + swing});
    }
    return SpaceHistoryStore::thin(samples, now);
}

SizeSnapshot measurement(const QDateTime& date, qint64 free, QMap<QString, qint64> sizes) {
    return SizeSnapshot{date, free, true, std::move(sizes)};
}
} // namespace

// Starts each test from stored files instead of a running history. keep() has no effect on a state
// already built, so call it before build().
class SpaceHistoryViewTest : public ScreenFixture {
protected:
    // The store's files as the state finds them when it starts.
    void keep(const QList<FreeSample>& samples, const QList<SizeSnapshot>& snapshots = {}) {
        // Both files are written on each call, empty lists included, so a pass in a loop doesn't
        // read what the one before it left.
        home.writeText("data/free-space.json", SpaceHistoryJson::encodeSamples(samples).value());
        home.writeText("data/folder-snapshots.json",
                       SpaceHistoryJson::encodeSnapshots(snapshots).value());
    }

    // Counts back from the fixture's clock, not the system's, so an age is exact until a test
    // advances that clock.
    QDateTime ago(qint64 seconds) const { return clock.now().addSecs(-seconds); }

    // The caller owns the view. In the loops it is destroyed at the end of a pass, before the next
    // build() replaces the state it was opened on.
    std::unique_ptr<SpaceHistoryView> open() {
        auto view = std::make_unique<SpaceHistoryView>(screenEnvironment());
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // Clicks the segment as a user would, so the picker's wiring is tested too. If there is no
    // button for days, the assertion leaves this helper only and the caller runs on.
    static void pick(SpaceHistoryView& view, int days) {
        QAbstractButton* segment = view.windowButton(days);
        ASSERT_TRUE(segment) << days;
        QTest::mouseClick(segment, Qt::LeftButton);
    }

    static QStringList growthTexts(const SpaceHistoryView& view) {
        QStringList texts = labelTexts(view.growthCard());
        // Elided labels are collected separately and come last, so the list isn't in screen order.
        // Callers look texts up by content, not by index.
        for (const ElidedLabel* l : view.growthCard()->findChildren<ElidedLabel*>())
            texts.append(l->text());
        return texts;
    }
};

TEST_F(SpaceHistoryViewTest, TheChartOverTheSamplesItIsGiven) {
    struct Case {
        const char* what;
        QList<FreeSample> samples;
        int window;
        // Points in the chart; fewer than two show the hint.
        qsizetype points;
        // The start of the period summary; nothing for the fall from the first point shown to
        // the last.
        QString summary;
    };
    // Already thinned, so the month's expected counts are taken from the list itself and not from
    // the 4,320 samples generated.
    const QList<FreeSample> month = monthOfSamples(clock.now());
    // Only the first and last point shown make the summary: 30, 31 and 32.5 GB read as "Up 2.5
    // GB". No change counts as up.
    const Case cases[] = {
        {"none", {}, 7, 0, {}},
        {"one", {{ago(3600), 40 * GB}}, 7, 1, {}},
        {"one in the window and one before it",
         {{ago(8 * day), 20 * GB}, {ago(3600), 40 * GB}},
         7,
         1,
         {}},
        {"two", {{ago(7200), 40 * GB}, {ago(600), 37 * GB}}, 7, 2, "Down 3 GB"},
        {"two the same", {{ago(7200), 40 * GB}, {ago(600), 40 * GB}}, 7, 2, "Up Zero KB"},
        {"hours apart",
         {{ago(20 * 3600), 30 * GB}, {ago(14 * 3600), 31 * GB}, {ago(3 * 3600), 32'500 * MB}},
         1,
         3,
         "Up 2.5 GB"},
        {"a month, shown by the week",
         month,
         7,
         SpaceHistoryView::chartWindow(month, clock.now(), 7).size(),
         {}},
        {"a month, shown by the month", month, 30, month.size(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keep(c.samples);
        build();
        auto view = open();
        // A case on the default window clicks nothing, which also checks that the view opens on
        // it.
        if (c.window != SpaceHistoryView::defaultWindow) pick(*view, c.window);
        ASSERT_EQ(view->window(), c.window);
        // Uses the view's own window function, whose edges have a test of their own; the counts
        // written out in the small cases keep it from agreeing with itself.
        const QList<FreeSample> shown =
            SpaceHistoryView::chartWindow(c.samples, clock.now(), c.window);
        ASSERT_EQ(shown.size(), c.points);
        if (c.points < 2) {
            EXPECT_FALSE(view->showsChart());
            EXPECT_EQ(view->hintText(), "Veltry records free space every 10 minutes while it's "
                                        "running. The chart fills in from here.");
            // With the hint up there is no chart, so the checks below have nothing to read.
            continue;
        }
        EXPECT_TRUE(view->showsChart());
        EXPECT_TRUE(view->hintText().isEmpty());
        // The month's trend falls 168 * 0.03, about 5 GB, over a week. That is more than the 1.5
        // GB swing can hide, so the word is "Down" in both cases without a text.
        const QString summary = c.summary.isEmpty()
                                    ? "Down " + formatBytes(shown.first().free - shown.last().free)
                                    : c.summary;
        EXPECT_EQ(view->periodText(), summary + period);
        const QList<QPointF> points = view->chart()->points();
        ASSERT_EQ(points.size(), c.points);
        // A point holds milliseconds since the epoch and decimal gigabytes, so 40 GB is plotted at
        // 40.0.
        EXPECT_EQ(points.first(), QPointF(double(shown.first().date.toMSecsSinceEpoch()),
                                          double(shown.first().free) / 1e9));
        EXPECT_EQ(points.last().x(), double(shown.last().date.toMSecsSinceEpoch()));
        // The time axis spans the points, so the alert line runs across the whole width.
        EXPECT_EQ(view->chart()->timeAxis()->min(), points.first().x());
        EXPECT_EQ(view->chart()->timeAxis()->max(), points.last().x());
    }
}

TEST_F(SpaceHistoryViewTest, TheWindowEndsExactlyOneDayBack) {
    const QList<FreeSample> samples = {
        {ago(day), 10 * GB}, {ago(day - 1), 11 * GB}, {ago(60), 12 * GB}};
    // The start of the window is exclusive: a sample 86,400 seconds old is out and one of 86,399
    // is in, so mid(1) drops just the first.
    EXPECT_EQ(SpaceHistoryView::chartWindow(samples, clock.now(), 1), samples.mid(1));
    // A window below one day counts as one.
    EXPECT_EQ(SpaceHistoryView::chartWindow(samples, clock.now(), 0), samples.mid(1));
    EXPECT_EQ(SpaceHistoryView::chartWindow(samples, clock.now(), 7), samples);

    // The day's samples in the chart; the window moves on with the clock.
    keep(samples);
    build();
    auto view = open();
    pick(*view, 1);
    EXPECT_EQ(view->chart()->points().size(), 2);
    EXPECT_EQ(view->periodText(), QStringLiteral("Up 1 GB") + period);
    // The sample that was 86,399 seconds old is now 86,401 and leaves the window, so only the one
    // from a minute ago remains of the three.
    clock.advance(2);
    state->refreshDisk();
    drain();
    // Only one sample of the day is left, and the new reading came too soon to be kept.
    EXPECT_FALSE(view->showsChart());
}

// Times, locale and zone are all passed in, so the expected ticks don't depend on the settings of
// the machine.
TEST_F(SpaceHistoryViewTest, TheTimeAxisIsLabelledAtRoundTimesInTheLocale) {
    const QTimeZone utc = QTimeZone::utc();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime morning(QDate(2027, 1, 15), QTime(8, 10), utc);
    // Covers January 2027 only; the December ticks of the month case are written out in full.
    const auto at = [&](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2027, 1, day), QTime(hour, minute), utc);
    };
    using Ticks = QList<FreeSpaceChart::Tick>;
    struct Case {
        const char* what;
        QDateTime first, last;
        QLocale locale;
        Ticks expected;
        // The cases in the table leave this at UTC; the zone with a summer time change is tested
        // after the loop.
        QTimeZone zone = QTimeZone::utc();
    };
    // The step grows with the span: hourly over five hours, three-hourly over a day, daily over a
    // week, every fifth day over a month. Ticks lie on round times and not on the first sample, so
    // a start at 8:10 gets its first one at 9:00. The five-day steps run on over the new year,
    // from December 30 to January 4.
    const Case cases[] = {
        {"ten minutes",
         morning.addSecs(120),
         morning.addSecs(720),
         english,
         {{at(15, 8, 20), "8:20 AM"}}},
        {"hours apart",
         morning,
         morning.addSecs(5 * 3600),
         english,
         {{at(15, 9), "9:00 AM"},
          {at(15, 10), "10:00 AM"},
          {at(15, 11), "11:00 AM"},
          {at(15, 12), "12:00 PM"},
          {at(15, 13), "1:00 PM"}}},
        {"a day, midnight by its date",
         morning,
         morning.addSecs(day - 600),
         english,
         {{at(15, 9), "9:00 AM"},
          {at(15, 12), "12:00 PM"},
          {at(15, 15), "3:00 PM"},
          {at(15, 18), "6:00 PM"},
          {at(15, 21), "9:00 PM"},
          {at(16, 0), "Jan 16"},
          {at(16, 3), "3:00 AM"},
          {at(16, 6), "6:00 AM"}}},
        {"a week",
         morning.addSecs(-7 * day + 600),
         morning,
         english,
         {{at(9, 0), "Jan 9"},
          {at(10, 0), "Jan 10"},
          {at(11, 0), "Jan 11"},
          {at(12, 0), "Jan 12"},
          {at(13, 0), "Jan 13"},
          {at(14, 0), "Jan 14"},
          {at(15, 0), "Jan 15"}}},
        {"a month in German",
         morning.addSecs(-30 * day + 600),
         morning,
         QLocale(QLocale::German, QLocale::Germany),
         {{QDateTime(QDate(2026, 12, 20), QTime(0, 0), utc), "20. Dez."},
          {QDateTime(QDate(2026, 12, 25), QTime(0, 0), utc), "25. Dez."},
          {QDateTime(QDate(2026, 12, 30), QTime(0, 0), utc), "30. Dez."},
          {at(4, 0), "4. Jan."},
          {at(9, 0), "9. Jan."},
          {at(14, 0), "14. Jan."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FreeSpaceChart::timeTicks(c.first, c.last, c.locale, c.zone), c.expected);
    }

    // The night summer time starts, 2:00 is skipped: no tick of its own, and none twice.
    const QTimeZone berlin("Europe/Berlin");
    // The zone comes from the machine's time zone data. Without it the zone is invalid and the
    // times below would mean nothing.
    ASSERT_TRUE(berlin.isValid());
    // From 0:30 to 5:30 on the clock is four hours of real time that night, because 3:00 directly
    // follows 1:59. The ticks are therefore an hour apart although the labels jump from 01:00 to
    // 03:00.
    const Ticks night = FreeSpaceChart::timeTicks(
        QDateTime(QDate(2027, 3, 28), QTime(0, 30), berlin),
        QDateTime(QDate(2027, 3, 28), QTime(5, 30), berlin), QLocale(QLocale::German), berlin);
    QStringList labels;
    for (const FreeSpaceChart::Tick& t : night)
        labels.append(t.label);
    EXPECT_EQ(labels, (QStringList{"01:00", "03:00", "04:00", "05:00"}));
}

TEST_F(SpaceHistoryViewTest, TheAlertLineSitsAtTheThreshold) {
    struct Case {
        const char* what;
        std::optional<qint64> setting;
        double line;
    };
    // The setting is in whole gigabytes. A missing one gives 15, and zero or a negative one is
    // raised to 1, so the line never lies on or below the bottom of the chart.
    const Case cases[] = {
        {"the registered default", std::nullopt, 15},
        {"a setting of 15", 15, 15},
        {"above every sample", 60, 60},
        {"0", 0, 1},
        {"negative", -4, 1},
    };
    // The samples are below a 15 GB threshold: the line stays in sight above them.
    const QList<FreeSample> samples = {{ago(7200), 12 * GB}, {ago(600), 9 * GB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keep(samples);
        // Cleared first, so that a case without a setting really has none.
        settings.remove("lowSpaceThresholdGB");
        if (c.setting) settings.setValue("lowSpaceThresholdGB", *c.setting);
        build();
        auto view = open();
        ASSERT_TRUE(view->showsChart());
        EXPECT_EQ(view->chart()->alertLevel(), c.line);
        EXPECT_EQ(view->chart()->freeAxis()->min(), 0);
        // The axis must reach the higher of the line and the largest sample: at least 60 for a
        // threshold of 60, and at least 12 for a threshold of 1.
        EXPECT_GE(view->chart()->freeAxis()->max(), std::max(c.line, 12.0));
        EXPECT_EQ(view->chart()->freeAxis()->titleText(), "GB free");
    }

    // A new setting redraws the line at once.
    settings.setValue("lowSpaceThresholdGB", 25);
    keep(samples);
    build();
    auto view = open();
    EXPECT_EQ(view->chart()->alertLevel(), 25);
    settings.setValue("lowSpaceThresholdGB", 5);
    // Nothing is rebuilt, refreshed or drained since the change, so the view has to react within
    // setValue() itself.
    EXPECT_EQ(view->chart()->alertLevel(), 5);
}

TEST_F(SpaceHistoryViewTest, TheMeasurementsLine) {
    const QDateTime now = clock.now();
    struct Case {
        std::optional<QDateTime> newest;
        qint64 count;
        // Matters only while nothing has been measured yet; once there is a newest measurement,
        // the same sentence is expected with or without one running.
        bool measuring;
        const char* expected;
    };
    // Covers both forms of the count, "1 measurement" and "2 measurements", and the wording of
    // ages: 36 hours back is "yesterday", two days back is "2 days ago".
    const Case cases[] = {
        {std::nullopt, 0, false,
         "Folder sizes haven't been measured yet. Measure now, or wait for the daily "
         "measurement."},
        {std::nullopt, 0, true,
         "Measuring your folders for the first time. This takes a minute or two."},
        {now.addSecs(-3 * 3600), 1, false,
         "Folder sizes are measured about once a day. Last measured 3 hours ago, 1 measurement "
         "kept."},
        {now.addSecs(-36 * 3600), 2, true,
         "Folder sizes are measured about once a day. Last measured yesterday, 2 measurements "
         "kept."},
        {now.addDays(-2), 60, false,
         "Folder sizes are measured about once a day. Last measured 2 days ago, 60 measurements "
         "kept."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            SpaceHistoryView::measurementsText(c.newest, c.count, c.measuring, now).toStdString(),
            c.expected);
}

TEST_F(SpaceHistoryViewTest, MeasureNowRunsOneMeasurementAndTheScreenFollowsIt) {
    // Without keep() the state starts with no history, so this is the very first measurement.
    build();
    auto view = open();
    QPushButton* measure = view->measureButton();
    EXPECT_EQ(measure->text(), "Measure now");
    EXPECT_TRUE(measure->isEnabled());
    EXPECT_FALSE(view->showsMeasuring());
    auto* empty = view->growthCard()->findChild<EmptyStateView*>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), "Come back tomorrow");

    QTest::mouseClick(measure, Qt::LeftButton);
    // The click only queues the work. Until drain() runs it, the state in between can be checked.
    EXPECT_TRUE(state->snapshotting());
    EXPECT_EQ(measure->text(), "Measuring…");
    EXPECT_FALSE(measure->isEnabled());
    EXPECT_TRUE(view->showsMeasuring());
    EXPECT_EQ(view->measurementsLine(),
              "Measuring your folders for the first time. This takes a minute or two.");
    // A disabled button starts nothing more.
    QTest::mouseClick(measure, Qt::LeftButton);
    // Still one job after two clicks.
    EXPECT_EQ(background.pending(), 1u);

    clock.advance(90);
    drain();
    EXPECT_EQ(measure->text(), "Measure now");
    EXPECT_TRUE(measure->isEnabled());
    EXPECT_FALSE(view->showsMeasuring());
    EXPECT_EQ(view->measurementsLine(), "Folder sizes are measured about once a day. Last "
                                        "measured now, 1 measurement kept.");
    // One measurement compares with nothing yet.
    EXPECT_FALSE(view->report());

    // A day later the second one gives the report at once.
    clock.advance(day);
    // Library can have grown by 5 MB at most, far below the 50 MB a row has to exceed, so
    // Downloads is the only row expected.
    breakdownResult = {{"Library", 5 * MB}, {"Downloads", 900 * MB}};
    QTest::mouseClick(measure, Qt::LeftButton);
    drain();
    ASSERT_TRUE(view->report());
    EXPECT_EQ(view->growthRows(), QStringList{"Downloads"});
    EXPECT_EQ(view->measurementsLine(), "Folder sizes are measured about once a day. Last "
                                        "measured now, 2 measurements kept.");
}

TEST_F(SpaceHistoryViewTest, AMeasurementIntoAFullStoreRenewsTheReport) {
    QList<SizeSnapshot> kept;
    // Counts down so that the list runs from the oldest to the newest, one measurement a day, the
    // last of them a day old.
    for (int i = SpaceHistoryStore::snapshotLimit; i >= 1; --i)
        kept.append(measurement(ago(i * day), 80 * GB, {{"Library", 10 * GB}}));
    keep({}, kept);
    build();
    auto view = open();
    ASSERT_EQ(state->snapshotCount(), SpaceHistoryStore::snapshotLimit);
    ASSERT_TRUE(view->report());
    EXPECT_EQ(view->report()->to.date, ago(day));
    // The kept measurements hold the same size for Library, so there is a report but no row in it.
    EXPECT_TRUE(view->growthRows().isEmpty());

    // Developer is in none of the kept measurements, so its whole 2 GB counts as growth, while
    // Library stays at 10 GB.
    breakdownResult = {{"Library", 10 * GB}, {"Developer", 2 * GB}};
    // Down from the 80 GB of the kept measurements, which gives the "went down 2 GB" below.
    diskStatus.free = 78 * GB;
    QTest::mouseClick(view->measureButton(), Qt::LeftButton);
    drain();
    // The number kept stays the same, the report does not.
    EXPECT_EQ(state->snapshotCount(), SpaceHistoryStore::snapshotLimit);
    ASSERT_TRUE(view->report());
    // The end date tells the two reports apart: the old one ended a day ago.
    EXPECT_EQ(view->report()->to.date, clock.now());
    EXPECT_EQ(view->growthRows(), QStringList{"Developer"});
    EXPECT_TRUE(growthTexts(*view).contains("Free space went down 2 GB."));
}

TEST_F(SpaceHistoryViewTest, TheGrowthCardShowsWhatTheReportHolds) {
    struct Case {
        const char* what;
        qint64 fromFree, toFree;
        QMap<QString, qint64> before, after;
        // The folders expected as rows, largest growth first and no more than fifteen.
        QStringList rows;
        bool emptyGrowthLine;
        std::optional<QString> outside;
        std::optional<QString> shrank;
    };
    QMap<QString, qint64> twentyBefore, twentyAfter;
    QStringList fifteen;
    for (int i = 0; i < 20; ++i) {
        const QString key = QStringLiteral("Projects/p%1").arg(i, 2, 10, QLatin1Char('0'));
        twentyBefore[key] = GB;
        // Growth runs from 100 MB for p00 down to 81 MB for p19. Each is over the 50 MB threshold,
        // so it is the limit of fifteen rows that leaves out the last five.
        twentyAfter[key] = GB + (100 - i) * MB; // largest growth first
        if (i < 15) fifteen.append(key);
    }
    QMap<QString, qint64> sevenBefore, sevenAfter;
    for (int i = 1; i <= 7; ++i) {
        sevenBefore[QStringLiteral("s%1").arg(i)] = GB;
        // From 100 MB less for s1 to 700 MB less for s7. The line names the five largest losses,
        // so s2 and s1 are missing from it.
        sevenAfter[QStringLiteral("s%1").arg(i)] = GB - i * 100 * MB;
    }
    // The outside amount is the fall in free space minus the folders' growth. A fall of 3 GB with
    // Movies up 1.5 GB leaves 1.5 GB, which gets its sentence; a fall of 2.4 GB leaves 0.9 GB,
    // which doesn't.
    const Case cases[] = {
        {"twenty grown folders", 50 * GB, 48 * GB, twentyBefore, twentyAfter, fifteen, false,
         std::nullopt, std::nullopt},
        {"nothing grew",
         50 * GB,
         50 * GB,
         {{"Music", GB}},
         {{"Music", GB - 60 * MB}},
         {},
         true,
         std::nullopt,
         "Shrank: ~/Music 60 MB"},
        {"free space fell twice what the folders grew",
         50 * GB,
         47 * GB,
         {{"Movies", GB}},
         {{"Movies", 2'500 * MB}},
         {"Movies"},
         false,
         "1.5 GB went somewhere outside your folders: swap, system data, Time Machine local "
         "snapshots or other accounts. A restart releases swap; snapshots expire on their own.",
         std::nullopt},
        {"a fall the folders nearly explain",
         50 * GB,
         47'600 * MB,
         {{"Movies", GB}},
         {{"Movies", 2'500 * MB}},
         {"Movies"},
         false,
         std::nullopt,
         std::nullopt},
        {"seven shrank",
         50 * GB,
         53 * GB,
         sevenBefore,
         sevenAfter,
         {},
         true,
         std::nullopt,
         "Shrank: ~/s7 700 MB, ~/s6 600 MB, ~/s5 500 MB, ~/s4 400 MB, ~/s3 300 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SizeSnapshot from = measurement(ago(7 * day), c.fromFree, c.before);
        keep({}, {from, measurement(ago(3600), c.toFree, c.after)});
        build();
        auto view = open();
        ASSERT_TRUE(view->report());
        EXPECT_EQ(view->growthRows(), c.rows);
        const QStringList texts = growthTexts(*view);
        EXPECT_TRUE(texts.contains("What changed since " + formatDateTime(from.date)));
        // Zero counts as up, so the case with 50 GB on both sides expects "went up" with a zero
        // amount.
        const qint64 change = c.toFree - c.fromFree;
        EXPECT_TRUE(texts.contains(QStringLiteral("Free space went %1 %2.")
                                       .arg(change < 0 ? "down" : "up")
                                       .arg(formatBytes(std::abs(change)))));
        EXPECT_EQ(texts.contains("No folder grew by more than 50 MB."), c.emptyGrowthLine);
        // The first text with this beginning, or nothing, which compares directly with a case that
        // expects no such line.
        const auto starting = [&](const QString& start) -> std::optional<QString> {
            for (const QString& t : texts)
                if (t.startsWith(start)) return t;
            return std::nullopt;
        };
        // The sentence is looked up by the amount outsideFolders() computes, so the fixed text in
        // the case checks that calculation as well.
        EXPECT_EQ(starting(formatBytes(SpaceHistoryView::outsideFolders(*view->report())) +
                           " went somewhere"),
                  c.outside);
        EXPECT_EQ(starting("Shrank: "), c.shrank);
    }
}

TEST_F(SpaceHistoryViewTest, ARowShowsItsChangeAndRevealsItsFolder) {
    // "(files)" stands for the loose files directly in a folder: under Library it leads to Library
    // itself, and at the top level to the home folder.
    const QMap<QString, qint64> before = {
        {"Library/Caches", GB}, {"Library/(files)", 0}, {"(files)", 0}, {"My Stuff/a b", 0}};
    // The changes are 2.4 GB, 800 MB, 300 MB and 120 MB, which is the order the rows must come in.
    const QMap<QString, qint64> after = {{"Library/Caches", 3'400 * MB},
                                         {"Library/(files)", 800 * MB},
                                         {"(files)", 300 * MB},
                                         {"My Stuff/a b", 120 * MB}};
    keep({}, {measurement(ago(7 * day), 50 * GB, before), measurement(ago(60), 45 * GB, after)});
    build();
    auto view = open();
    ASSERT_EQ(view->growthRows(),
              (QStringList{"Library/Caches", "Library/(files)", "(files)", "My Stuff/a b"}));
    const QStringList texts = growthTexts(*view);
    for (const char* text : {"~/Library/Caches", "1 GB → 3.4 GB", "+2.4 GB", "~/(files)",
                             "Zero KB → 300 MB", "+300 MB"})
        EXPECT_TRUE(texts.contains(text)) << text;

    // The loose files of the home folder name no folder to show.
    EXPECT_FALSE(view->revealButton("(files)"));
    const struct {
        const char* key;
        QString shown;
    } rows[] = {
        {"Library/Caches", home("Library/Caches")},
        {"Library/(files)", home("Library")},
        // Not there in this home: the path goes to the file manager unchanged all the same.
        {"My Stuff/a b", home("My Stuff/a b")},
    };
    for (const auto& row : rows) {
        QAbstractButton* reveal = view->revealButton(row.key);
        ASSERT_TRUE(reveal) << row.key;
        EXPECT_EQ(reveal->toolTip(), "Show in Folder");
        // Emptied for each row, so the comparison proves one request with exactly one path.
        desktop.revealed.clear();
        QTest::mouseClick(reveal, Qt::LeftButton);
        EXPECT_EQ(desktop.revealed, QList<QStringList>{{row.shown}}) << row.key;
    }
}

TEST_F(SpaceHistoryViewTest, ThePickerChoosesTheChartWindowAndTheReportDistance) {
    // Counted from the newest, the other two lie exactly 7 and 30 days back, one for each of the
    // longer windows.
    const QList<SizeSnapshot> kept = {
        measurement(ago(31 * day), 70 * GB, {{"Movies", GB}}),
        measurement(ago(8 * day), 60 * GB, {{"Movies", 5 * GB}}),
        measurement(ago(day), 55 * GB, {{"Movies", 6 * GB}}),
    };
    keep(monthOfSamples(clock.now()), kept);
    build();
    auto view = open();
    ASSERT_TRUE(view->windowButton(7)->isChecked());
    EXPECT_EQ(view->report()->from, kept[1]);
    // Reads the axis anew on each call, as its labels change with the window picked.
    const auto labels = [&] { return view->chart()->timeAxis()->categoriesLabels(); };
    EXPECT_EQ(labels().size(), 7); // a label a day

    pick(*view, 30);
    EXPECT_EQ(view->window(), 30);
    EXPECT_TRUE(view->windowButton(30)->isChecked());
    EXPECT_FALSE(view->windowButton(7)->isChecked());
    EXPECT_EQ(view->report()->from, kept[0]);
    EXPECT_TRUE(growthTexts(*view).contains("What changed since " + formatDateTime(kept[0].date)));
    // The month's samples all lie inside 30 days, so nothing the state holds is cut off.
    EXPECT_EQ(view->chart()->points().size(), state->samples().size());

    pick(*view, 1);
    // No measurement lies just one day before the newest, so the next older one serves this window
    // too.
    EXPECT_EQ(view->report()->from, kept[1]);
    // Within a day the axis names times of day, and midnight by its date.
    EXPECT_TRUE(labels().contains(QLocale().toString(QTime(12, 0), QLocale::ShortFormat)));
    // A day ending now contains one midnight, the one that began today, so the date among the
    // labels is today's.
    EXPECT_TRUE(labels().contains(monthDay(clock.now())));
    EXPECT_LT(view->chart()->points().size(), state->samples().size());
}

TEST_F(SpaceHistoryViewTest, Picture) {
    const QDateTime week = ago(7 * day);
    keep(monthOfSamples(clock.now()),
         {measurement(week, 64 * GB,
                      {{".cache/google-chrome", 6'200 * MB},
                       {".local/share/Steam", 9'400 * MB},
                       {".var/app/org.mozilla.firefox", 300 * MB},
                       {"Downloads", 3'100 * MB},
                       {"Videos", 18 * GB},
                       {"Developer/veltry", 800 * MB},
                       {"(files)", 50 * MB}}),
          measurement(ago(2 * 3600), 57'300 * MB,
                      {{".cache/google-chrome", 7'900 * MB},
                       {".local/share/Steam", 12'050 * MB},
                       {".var/app/org.mozilla.firefox", 520 * MB},
                       {"Downloads", 3'180 * MB},
                       {"Videos", 16'500 * MB},
                       {"Developer/veltry", 1'400 * MB},
                       {"(files)", 240 * MB}})});
    build();
    auto view = open();
    ASSERT_TRUE(view->showsChart());
    // Six of the seven folders grew by more than 50 MB, Downloads with 80 MB the least of them.
    // Videos shrank and gets no row.
    ASSERT_EQ(view->growthRows().size(), 6);
    EXPECT_FALSE(savePicture(view.get(), "space-history").isEmpty());
}
