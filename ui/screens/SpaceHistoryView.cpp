/*
 * Shows free space over a chosen number of days and, below it, what the folder measurements say
 * changed in the same window. Each sync method reads AppState afresh and rewrites one part of the
 * page; stateChanged() maps a changed field to the parts that depend on it, and setWindow()
 * updates the chart and the report together. The chart and the measurement line are updated in
 * place, while the growth card is built anew from each report and swapped in. The static functions
 * hold the arithmetic and the wording and touch no widget.
 */
#include "ui/screens/SpaceHistoryView.h"

#include "base/Saturating.h"
#include "core/RelativeDate.h"
#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"
#include "ui/screens/FreeSpaceChart.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {
constexpr qint64 secondsPerDay = 86'400;
constexpr double bytesPerGigabyte = 1'000'000'000.0;
// Marks a key that stands for the files lying directly in a folder: "Documents/(files)" means
// those in Documents. The home folder's own have no folder in front, hence the second form without
// a slash.
const QString looseFiles = QStringLiteral("/(files)");
const QString homeLooseFiles = QStringLiteral("(files)");

// The lowest qint64 has no positive counterpart, and negating it would overflow, which is
// undefined. It gives the highest value instead, one less than the true magnitude.
qint64 magnitude(qint64 value) {
    if (value == std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::max();
    return value < 0 ? -value : value;
}

QLabel* secondaryLabel(const QString& text, Style::Text style, bool wraps = true) {
    QLabel* label = Style::label(text, style);
    label->setWordWrap(wraps);
    Style::setSecondary(label);
    return label;
}

// The segmented picker of the chart's window: one checkable segment per choice.
QWidget* segmentedPicker(QButtonGroup* group, const QList<std::pair<QString, int>>& segments,
                         int checked) {
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("segments"));
    picker->setAccessibleName(SpaceHistoryView::tr("Window"));
    picker->setFixedWidth(220);
    const QPalette& p = picker->palette();
    const QColor track = p.color(QPalette::Window).darker(108);
    const QColor chosen = p.color(QPalette::Base);
    // The three colours are read from the palette once and written into the style sheet as text.
    // HexArgb keeps their alpha, which the default form of name() drops.
    const QColor edge = Style::separator(p);
    picker->setAttribute(Qt::WA_StyledBackground);
    picker->setStyleSheet(
        QStringLiteral("#segments { background: %1; border-radius: 6px; }"
                       "#segments QPushButton { border: none; border-radius: 5px; padding: 3px 0;"
                       " background: transparent; }"
                       "#segments QPushButton:checked { background: %2; border: 1px solid %3; }")
            .arg(track.name(QColor::HexArgb), chosen.name(QColor::HexArgb),
                 edge.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    group->setExclusive(true);
    for (const auto& [title, value] : segments) {
        auto* segment = new QPushButton(title, picker);
        segment->setCheckable(true);
        // Checking a segment from code emits no idClicked, so setting the initial choice does not
        // run setWindow().
        segment->setChecked(value == checked);
        segment->setFont(Style::font(Style::Text::callout));
        segment->setCursor(Qt::PointingHandCursor);
        // The button's id is its number of days. That is why idClicked can go straight to
        // setWindow(int) and windowButton(7) finds the week.
        group->addButton(segment, value);
        row->addWidget(segment, 1);
    }
    return picker;
}
} // namespace

QList<FreeSample> SpaceHistoryView::chartWindow(const QList<FreeSample>& samples,
                                                const QDateTime& now, int days) {
    // With 7 days the start lies 604,800 seconds back, and a sample exactly that old is left out.
    // Zero or a negative number counts as one day. There is no upper bound, so a sample dated
    // after now stays in.
    const QDateTime start = now.addSecs(-std::max(days, 1) * secondsPerDay);
    QList<FreeSample> points;
    for (const FreeSample& sample : samples)
        if (sample.date > start) points.append(sample);
    return points;
}

// Compares only the two ends: 50 GB, then 30 GB, then 48 GB reads as down 2 GB. No change at all
// reads as up. The list must not be empty, since first() and last() need an element; syncChart()
// calls this only with two points or more.
QString SpaceHistoryView::periodSummary(const QList<FreeSample>& points) {
    const qint64 change = saturatingSubtract(points.last().free, points.first().free);
    const QString amount = formatBytes(magnitude(change));
    return change < 0
               ? tr("Down %1 over this period. The dashed line is your low-space alert.")
                     .arg(amount)
               : tr("Up %1 over this period. The dashed line is your low-space alert.").arg(amount);
}

QString SpaceHistoryView::measurementsText(const std::optional<QDateTime>& newest, qint64 count,
                                           bool measuring, const QDateTime& now) {
    // A known date wins over a running measurement, so the text about the first measurement
    // appears only while there is no earlier one to name.
    if (newest) {
        const QString kept = count == 1 ? tr("%1 measurement kept.").arg(count)
                                        : tr("%1 measurements kept.").arg(count);
        // Both values go into one arg() call, which fills the places in a single pass, so a
        // percent sign inside one value cannot be taken for a place of the other.
        return tr("Folder sizes are measured about once a day. Last measured %1, %2")
            .arg(relativeDate(newest, now), kept);
    }
    if (measuring)
        return tr("Measuring your folders for the first time. This takes a minute or two.");
    return tr("Folder sizes haven't been measured yet. Measure now, or wait for the daily "
              "measurement.");
}

// Keys are relative to the home folder. With home "/Users/me", "Movies" gives "/Users/me/Movies"
// and "Documents/(files)" gives "/Users/me/Documents", while "(files)" alone gives nothing.
std::optional<QString> SpaceHistoryView::revealPath(const QString& home, const QString& key) {
    if (key == homeLooseFiles) return std::nullopt;
    QString folder = key;
    folder.remove(looseFiles);
    return home + QLatin1Char('/') + folder;
}

// Here a fall in free space counts as positive, the reverse of the sign in growthCardFor(). If
// free space went from 50 GB to 30 GB and the folders grew by 12 GB, 8 GB lie outside. If it rose,
// or the folders grew by more than the fall, the result is 0.
qint64 SpaceHistoryView::outsideFolders(const GrowthReport& report) {
    const qint64 fell = saturatingSubtract(report.from.free, report.to.free);
    return std::max<qint64>(0, saturatingSubtract(fell, report.measuredGrowth()));
}

QString SpaceHistoryView::shrankText(const QList<Growth>& shrink) {
    QStringList entries;
    // first(n) requires n to be no larger than the list, hence the std::min. A folder that went
    // from 5 GB to 3 GB has a difference of -2 GB, and magnitude() drops the sign because "Shrank"
    // already says it.
    for (const Growth& g : shrink.first(std::min(shrink.size(), shownShrink)))
        entries.append(DataText::isolated(Formats::homeRelativePath(g.path)) + QLatin1Char(' ') +
                       formatBytes(magnitude(saturatingSubtract(g.after, g.before))));
    return tr("Shrank: ") + entries.join(QStringLiteral(", "));
}

// home_ is read through state_, so state_ has to stay declared before it in the class. The
// reference also means that the environment's state must not be null and must outlive this page.
SpaceHistoryView::SpaceHistoryView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state), home_(state_.environment().home) {
    measure_ = Buttons::withSymbol(tr("Measure now"), QStringLiteral("camera.metering.matrix"));
    connect(measure_, &QPushButton::clicked, this, [this] { state_.takeSnapshot(); });
    header_ = new PageHeader(
        tr("Space History"),
        tr("Why your disk keeps filling up: free space over time, and the folders that grew."),
        measure_);
    addPart(header_);
    // The cards come before the sync calls below, because those write into labels that chartCard()
    // and measurementsCard() create.
    addPart(chartCard());
    addPart(measurementsCard());

    connect(&state_, &AppState::changed, this, &SpaceHistoryView::stateChanged);
    syncHeader();
    syncChart();
    syncMeasurements();
    // On this first call growth_ is still null, so replacePart() gets no old card. It runs after
    // the three addPart() calls, once the other parts are in place.
    refreshReport();
    // "Last measured 3 hours ago" moves on while the screen is shown, without reading the store.
    new MinuteRefresh(this, *state_.environment().timers, [this] { showMeasurements(); });
}

// Of these cases only snapshotCount asks for a new report and rebuilds the growth card. The others
// rewrite texts or redraw the chart, and fields not listed leave the page as it is.
void SpaceHistoryView::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::samples:
    case AppState::Field::lowSpace: // also follows the threshold setting
        syncChart();
        break;
    case AppState::Field::disk:
        // Time moves on: the window slides and the last measurement grows older.
        syncChart();
        syncMeasurements();
        break;
    case AppState::Field::snapshotting:
        syncHeader();
        syncMeasurements();
        break;
    case AppState::Field::snapshotCount:
        // Announced after every measurement, also when a full store keeps the same number.
        syncMeasurements();
        refreshReport();
        break;
    default:
        break;
    }
}

// Gives nullptr for a number of days that has no segment, as QButtonGroup::button() does for an
// unknown id.
QAbstractButton* SpaceHistoryView::windowButton(int days) const {
    return picker_->button(days);
}

// isHidden() tells whether the plot itself was hidden. isVisible() would also be false whenever
// the page around it is not on screen.
bool SpaceHistoryView::showsChart() const {
    return !plot_->isHidden();
}

// period_ keeps its last text when the plot is hidden, so the label must not be read without this
// check.
QString SpaceHistoryView::periodText() const {
    return showsChart() ? period_->text() : QString();
}

QString SpaceHistoryView::hintText() const {
    return hint_->isHidden() ? QString() : hint_->text();
}

QString SpaceHistoryView::measurementsLine() const {
    return measurements_->text();
}

bool SpaceHistoryView::showsMeasuring() const {
    return !spinner_->isHidden();
}

void SpaceHistoryView::setWindow(int days) {
    // A click on the segment that is already checked emits idClicked too. Returning here saves a
    // new report and a rebuilt growth card.
    if (days == window_) return;
    // Must be stored before the two calls below, as both read window_.
    window_ = days;
    syncChart();
    refreshReport();
}

void SpaceHistoryView::syncHeader() {
    const bool measuring = state_.snapshotting();
    measure_->setText(measuring ? tr("Measuring…") : tr("Measure now"));
    // Keeps a second measurement from being asked for here while one is running.
    measure_->setEnabled(!measuring);
}

void SpaceHistoryView::syncChart() {
    const QList<FreeSample> points =
        chartWindow(state_.samples(), state_.environment().clock->now(), window_);
    // One point makes no line and has nothing to compare with, so below two the hint takes the
    // plot's place. The early return then leaves the old curve and summary in the hidden widgets.
    const bool enough = points.size() >= 2;
    plot_->setVisible(enough);
    hint_->setVisible(!enough);
    if (!enough) return;
    // The threshold is kept in bytes and handed to the chart in decimal gigabytes: 20,000,000,000
    // becomes 20.0. Converting before the division keeps the fraction.
    chart_->plot(points, static_cast<double>(state_.lowSpaceThreshold()) / bytesPerGigabyte);
    period_->setText(periodSummary(points));
}

void SpaceHistoryView::syncMeasurements() {
    const QList<SizeSnapshot> kept = state_.spaceHistory().snapshots();
    // Takes the last entry as the newest, so it relies on the store listing its snapshots from
    // oldest to newest.
    newestMeasurement_ = kept.isEmpty() ? std::nullopt : std::optional(kept.last().date);
    showMeasurements();
}

void SpaceHistoryView::showMeasurements() {
    measurements_->setText(measurementsText(newestMeasurement_, state_.snapshotCount(),
                                            state_.snapshotting(),
                                            state_.environment().clock->now()));
    // Once there is an earlier measurement the text keeps naming its date, and on this card only
    // the spinner shows that a new one is running.
    spinner_->setVisible(state_.snapshotting());
}

void SpaceHistoryView::refreshReport() {
    report_ = state_.spaceHistory().report(window_);
    // The arguments are evaluated first, so the new card is complete, and rowKeys_ and reveals_
    // already describe it, before the old one is replaced.
    growth_ = replacePart(growth_, growthCardFor(report_));
}

QWidget* SpaceHistoryView::chartCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->addWidget(Style::label(tr("Free space"), Style::Text::headline));
    heading->addStretch(1);
    picker_ = new QButtonGroup(this);
    heading->addWidget(
        segmentedPicker(picker_, {{tr("Day"), 1}, {tr("Week"), 7}, {tr("Month"), 30}}, window_));
    connect(picker_, &QButtonGroup::idClicked, this, &SpaceHistoryView::setWindow);
    column->addLayout(heading);

    // Holds the chart and its summary together, so syncChart() can switch both with one
    // setVisible(). The hint sits in the same column, and one of the two is shown at a time.
    plot_ = new QWidget;
    auto* plotColumn = new QVBoxLayout(plot_);
    plotColumn->setContentsMargins(0, 0, 0, 0);
    plotColumn->setSpacing(12);
    chart_ = new FreeSpaceChart;
    period_ = secondaryLabel(QString(), Style::Text::caption);
    plotColumn->addWidget(chart_);
    plotColumn->addWidget(period_);
    column->addWidget(plot_);

    hint_ = secondaryLabel(tr("Veltry records free space every 10 minutes while it's running. The "
                              "chart fills in from here."),
                           Style::Text::body);
    hint_->setAlignment(Qt::AlignCenter);
    // Keeps the card from shrinking to the height of the text while the hint stands in for the
    // chart.
    hint_->setMinimumHeight(160);
    column->addWidget(hint_);
    return new Card(18, content);
}

QWidget* SpaceHistoryView::measurementsCard() {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(
        symbolImage(QStringLiteral("folder.badge.gearshape"), Style::Text::callout, Brand::brand()),
        0, Qt::AlignVCenter);
    // Starts empty; showMeasurements() writes the text and sets whether the spinner shows.
    measurements_ = secondaryLabel(QString(), Style::Text::callout);
    row->addWidget(measurements_, 1, Qt::AlignVCenter);
    spinner_ = new Spinner(12);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    return new Card(14, content);
}

QWidget* SpaceHistoryView::growthCardFor(const std::optional<GrowthReport>& report) {
    // Cleared ahead of the early return as well: the old keys and buttons belong to the card that
    // is about to be replaced, and revealButton() must not hand out one of those.
    rowKeys_.clear();
    reveals_.clear();
    if (!report) {
        return new Card(
            18,
            new EmptyStateView(QStringLiteral("chart.bar.doc.horizontal"), tr("Come back tomorrow"),
                               tr("After two daily measurements, this shows which folders grew "
                                  "and how much, so you can see what keeps eating your space.")));
    }

    auto* content = new QWidget;
    // No spacing of its own: each piece brings its insets.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(content);
    auto* heading = new QVBoxLayout(top);
    heading->setContentsMargins(0, 0, 0, 10);
    heading->setSpacing(4);
    heading->addWidget(Style::label(
        tr("What changed since %1").arg(formatDateTime(report->from.date)), Style::Text::headline));
    // Newer minus older, so a fall is negative: from 50 GB to 30 GB gives -20 GB and the sentence
    // "went down 20 GB". No change reads as "went up".
    const qint64 change = saturatingSubtract(report->to.free, report->from.free);
    const QString amount = formatBytes(magnitude(change));
    heading->addWidget(secondaryLabel(change < 0 ? tr("Free space went down %1.").arg(amount)
                                                 : tr("Free space went up %1.").arg(amount),
                                      Style::Text::body));
    column->addWidget(top);

    // Nothing here filters by size. The 50 MB is only wording and has to agree with how
    // report->growth is filled.
    if (report->growth.isEmpty()) {
        column->addWidget(new Divider(content));
        auto* none = secondaryLabel(tr("No folder grew by more than 50 MB."), Style::Text::body);
        none->setContentsMargins(0, 10, 0, 10);
        column->addWidget(none);
    }
    // Rows beyond shownGrowth get no widget and no entry in rowKeys_, so growthRows() lists what
    // is on screen and not the whole report.
    for (const Growth& g : report->growth.first(std::min(report->growth.size(), shownGrowth))) {
        column->addWidget(new Divider(content));
        column->addWidget(growthRow(g, content));
    }

    // The comparison is strict: exactly 1,000,000,000 bytes still gives no line. A fall of 20 GB
    // with 19.2 GB explained by folders leaves 0.8 GB and stays unmentioned.
    if (const qint64 outside = outsideFolders(*report); outside > outsideFoldersMinimum) {
        column->addWidget(new Divider(content));
        auto* line =
            new SymbolLabel(QStringLiteral("questionmark.circle"),
                            tr("%1 went somewhere outside your folders: swap, system data, Time "
                               "Machine local snapshots or other accounts. A restart releases "
                               "swap; snapshots expire on their own.")
                                .arg(formatBytes(outside)),
                            Style::Text::callout, QColor(), content);
        line->textLabel()->setWordWrap(true);
        Style::setSecondary(line->textLabel());
        line->setContentsMargins(0, 10, 0, 0);
        column->addWidget(line);
    }

    if (!report->shrink.isEmpty()) {
        column->addWidget(new Divider(content));
        auto* shrank = secondaryLabel(shrankText(report->shrink), Style::Text::caption);
        shrank->setContentsMargins(0, 10, 0, 0);
        column->addWidget(shrank);
    }
    return new Card(16, content);
}

// Besides building the widget it appends to rowKeys_ and may add to reveals_, so it has to be
// called once for each entry, in the order shown.
QWidget* SpaceHistoryView::growthRow(const Growth& growth, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(12);
    line->addWidget(symbolImage(QStringLiteral("arrow.up.right"), 14, Brand::orange()), 0,
                    Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Cutting in the middle keeps both the start of a long path and the folder's own name at its
    // end.
    auto* path = new ElidedLabel(Qt::ElideMiddle, row);
    path->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    path->setText(Formats::homeRelativePath(growth.path));
    texts->addWidget(path);
    texts->addWidget(secondaryLabel(formatBytes(growth.before) + QStringLiteral(" → ") +
                                        formatBytes(growth.after),
                                    Style::Text::caption, false));
    line->addLayout(texts, 1);

    // The plus sign is written whatever the difference is, so this row suits only entries whose
    // size grew.
    auto* delta = Style::label(QStringLiteral("+") +
                                   formatBytes(saturatingSubtract(growth.after, growth.before)),
                               Style::Text::body, row);
    delta->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::DemiBold));
    Style::setForeground(delta, Brand::orange());
    line->addWidget(delta, 0, Qt::AlignVCenter);

    rowKeys_.append(growth.path);
    QToolButton* reveal =
        Buttons::rowButton(QStringLiteral("magnifyingglass"), tr("Show in Folder"), row);
    line->addWidget(reveal, 0, Qt::AlignVCenter);
    if (const std::optional<QString> folder = revealPath(home_, growth.path)) {
        // The path is copied into the lambda, so the button does not depend on report_, which the
        // next refresh overwrites.
        connect(reveal, &QToolButton::clicked, this,
                [target = *folder] { Platform::workspace().reveal({target}); });
        // Only a button that opens something is stored; for other keys the lookup in
        // revealButton() falls back to a null pointer.
        reveals_.insert(growth.path, reveal);
    } else {
        // Hidden but keeping its place, so the amounts of all rows stay in one column.
        QSizePolicy keep = reveal->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        reveal->setSizePolicy(keep);
        reveal->hide();
    }
    return row;
}
