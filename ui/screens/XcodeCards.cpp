/*
 * Builds the two cards that turn an Xcode snapshot into rows of runtimes and simulators to tick.
 * Each constructor reads the state, adds one SelectRow per entry and keeps it in a hash by
 * identifier, so setBusy can later change the rows without rebuilding them. The ticks live in the
 * state and reach the rows through a SelectionBinding, so neither card stores a selection. The
 * simulators card also rewrites its date texts on a timer, while the runtimes card keeps its texts
 * as built.
 */
#include "ui/screens/XcodeCards.h"

#include "core/RelativeDate.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/DataText.h"
#include "ui/components/Labels.h"
#include "ui/components/MinuteRefresh.h"
#include "ui/components/ScreenActions.h"
#include "ui/components/SelectRow.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Decimal bytes, and compared with a strict greater-than: 50,000,000 bytes give no row, 50,000,001
// do.
constexpr qint64 listedDataLimit = 50'000'000;

// Constructing the layout with the widget installs it there, so the widget owns the column and
// callers need not delete it.
QVBoxLayout* cardColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The secondary line a card shows in place of rows it does not have.
QLabel* noteLabel(const QString& text) {
    auto* label = Style::label(text, Style::Text::callout);
    label->setWordWrap(true);
    label->setContentsMargins(0, 10, 0, 10);
    Style::setSecondary(label);
    return label;
}

// Only 1 takes the singular, so 0 and 2 both read "simulators".
QString simulatorCount(qsizetype n) {
    return QString::number(n) +
           (n == 1 ? QStringLiteral(" simulator") : QStringLiteral(" simulators"));
}
} // namespace

// The returned row has no parent yet. The caller must add it to a layout, which takes it over and
// gives the widgets inside it their parent. A null trailing widget is allowed and leaves the right
// side empty.
QHBoxLayout* xcodeCardHeading(const QString& symbol, const QString& title, QWidget* trailing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 4);
    row->addWidget(new SymbolLabel(symbol, title, Style::Text::headline), 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QString RuntimesCard::title(const SimRuntime& runtime) {
    return runtime.platform + QLatin1Char(' ') + runtime.version;
}

// With build "X" and 3 users this reads "Build X. Used by 3 simulators, which are removed with
// it."; with 0 users the second sentence says that none use it.
QString RuntimesCard::detail(const SimRuntime& runtime, qsizetype users) {
    const QString use = users > 0 ? QStringLiteral("Used by ") + simulatorCount(users) +
                                        QStringLiteral(", which are removed with it.")
                                  : QStringLiteral("No simulators use it.");
    return QStringLiteral("Build ") + runtime.build + QStringLiteral(". ") + use;
}

// Rests on the same deletable flag that keeps the row disabled, so a row with this warning is also
// one that cannot be ticked.
std::optional<QString> RuntimesCard::warning(const SimRuntime& runtime) {
    if (runtime.deletable) return std::nullopt;
    return QStringLiteral(
        "macOS manages this runtime; remove it from Xcode \u203a Settings \u203a Components.");
}

qint64 RuntimesCard::total(const QList<SimRuntime>& runtimes) {
    qint64 sum = 0;
    for (const SimRuntime& runtime : runtimes)
        sum += runtime.bytes;
    return sum;
}

RuntimesCard::RuntimesCard(AppState& state, QWidget* parent) : Card(16, nullptr, parent) {
    const XcodeSnapshot& snapshot = state.xcode();
    auto* content = new QWidget;
    QVBoxLayout* column = cardColumn(content);
    total_ = total(snapshot.runtimes);
    column->addLayout(xcodeCardHeading(QStringLiteral("iphone.gen3"), tr("Simulator runtimes"),
                                       new SizeLabel(total_, true)));

    // The issue comes first because an empty list beside it does not prove that nothing is
    // installed. The rows below are still built from whatever runtimes the snapshot holds.
    if (snapshot.simctlIssue)
        note_ = *snapshot.simctlIssue;
    else if (snapshot.runtimes.isEmpty())
        note_ = tr("No simulator runtimes installed.");
    if (note_) {
        column->addWidget(new Divider);
        column->addWidget(noteLabel(*note_));
    }

    // Worked out once for all rows. A runtime outside this set gets the "Newest" badge, so several
    // rows can carry it at the same time.
    const QSet<QString> older = snapshot.olderRuntimes();
    const bool busy = state.busy();
    for (const SimRuntime& runtime : snapshot.runtimes) {
        column->addWidget(new Divider);
        auto* badge = older.contains(runtime.identifier)
                          ? new Badge(QStringLiteral("Older version"), Brand::orange())
                          : new Badge(QStringLiteral("Newest"), Style::secondary(palette()));
        auto* row = new SelectRow(
            title(runtime), detail(runtime, snapshot.devicesUsing(runtime).size()), runtime.bytes,
            warning(runtime), runtime.deletable && !busy, false, badge);
        // Selection, rows and order all use identifier. The separate runtimeIdentifier is the one
        // devices refer to, so the two must not be swapped.
        SelectionBinding(state, SelectionSet::runtimes(), runtime.identifier).attach(row);
        rows_.insert(runtime.identifier, row);
        deletable_.insert(runtime.identifier, runtime.deletable);
        // A QHash has no dependable order; this list keeps the snapshot's order for
        // shownIdentifiers.
        order_.append(runtime.identifier);
        column->addWidget(row);
    }
    setContent(content);
}

// The stored flag is needed because the end of a busy phase must not enable every row: a runtime
// that is not deletable stays disabled for both values of busy.
void RuntimesCard::setBusy(bool busy) {
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setRowEnabled(deletable_.value(it.key()) && !busy);
}

// The state is lowercased before the comparison, so "Booted" and "booted" are both left out.
QList<SimDevice> SimulatorsCard::listed(const XcodeSnapshot& snapshot) {
    QList<SimDevice> out;
    for (const SimDevice& device : snapshot.devices)
        if (device.available && device.state.toLower() != QLatin1String("booted") &&
            device.dataBytes > listedDataLimit)
            out.append(device);
    return out;
}

// The first runtime with a matching identifier names the device. Without a match,
// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" loses its prefix and becomes "iOS 17 2", since
// every hyphen turns into a space.
QString SimulatorsCard::runtimeText(const SimDevice& device, const QList<SimRuntime>& runtimes) {
    for (const SimRuntime& runtime : runtimes)
        if (runtime.runtimeIdentifier == device.runtime) return RuntimesCard::title(runtime);
    QString text = device.runtime;
    text.remove(QStringLiteral("com.apple.CoreSimulator.SimRuntime."));
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    return text;
}

QString SimulatorsCard::detail(const SimDevice& device, const QList<SimRuntime>& runtimes,
                               const QDateTime& now) {
    return DataText::isolated(runtimeText(device, runtimes)) +
           QStringLiteral(" \u2022 last used ") + relativeDate(device.lastUsed, now) +
           QStringLiteral(". Removing it deletes the apps and data inside.");
}

QString SimulatorsCard::idleButtonTitle(qint64 staleDays) {
    return tr("Select unused for %1+ days").arg(staleDays);
}

// The listed parameter is moved into the member by the initialiser list, so the body has to read
// listed_ instead.
SimulatorsCard::SimulatorsCard(AppState& state, QList<SimDevice> listed, qint64 staleDays,
                               const QDateTime& now, QWidget* parent)
    : Card(16, nullptr, parent), state_(state), listed_(std::move(listed)), staleDays_(staleDays) {
    auto* content = new QWidget;
    QVBoxLayout* column = cardColumn(content);
    idle_ = Buttons::link(idleButtonTitle(staleDays_));
    connect(idle_, &QPushButton::clicked, this, &SimulatorsCard::selectIdle);
    column->addLayout(
        xcodeCardHeading(QStringLiteral("square.stack.3d.up"), tr("Simulators with data"), idle_));

    if (listed_.isEmpty()) {
        column->addWidget(new Divider);
        empty_ = noteLabel(tr("No simulator holds much data."));
        column->addWidget(empty_);
    }
    const QList<SimRuntime>& runtimes = state_.xcode().runtimes;
    const bool busy = state_.busy();
    for (const SimDevice& device : listed_) {
        column->addWidget(new Divider);
        // Decided once, at the moment passed in; refreshDates changes only the detail text.
        // selectIdle applies the same test again with the time of the click.
        QWidget* badge = AppState::isIdle(device.lastUsed, now, staleDays_)
                             ? new Badge(QStringLiteral("Unused"), Brand::orange())
                             : nullptr;
        auto* row = new SelectRow(device.name, detail(device, runtimes, now), device.dataBytes,
                                  std::nullopt, !busy, false, badge);
        SelectionBinding(state_, SelectionSet::simulators(), device.udid).attach(row);
        rows_.insert(device.udid, row);
        column->addWidget(row);
    }
    // The rows got their enabled state when they were made; this call is what sets it for the idle
    // button.
    setBusy(busy);
    setContent(content);
    // "last used 3 hours ago" moves on while the card is shown.
    new MinuteRefresh(this, *state_.environment().timers, [this] { refreshDates(); });
}

// Builds each detail anew from the current time and the state's present runtimes. Sizes and badges
// stay as they were drawn.
void SimulatorsCard::refreshDates() {
    const QDateTime now = state_.environment().clock->now();
    const QList<SimRuntime>& runtimes = state_.xcode().runtimes;
    for (const SimDevice& device : listed_)
        if (SelectRow* row = rows_.value(device.udid))
            row->setDetail(detail(device, runtimes, now));
}

// Walks listed_ and not the hash, so the identifiers come in the order of the rows.
QStringList SimulatorsCard::shownUdids() const {
    QStringList udids;
    for (const SimDevice& device : listed_)
        udids.append(device.udid);
    return udids;
}

// The new set takes the place of the old one, so ticks on simulators that are not idle go away,
// and with no idle simulator the selection becomes empty.
void SimulatorsCard::selectIdle() {
    const QDateTime now = state_.environment().clock->now();
    QSet<QString> idle;
    for (const SimDevice& device : listed_)
        if (AppState::isIdle(device.lastUsed, now, staleDays_)) idle.insert(device.udid);
    state_.setSelectedSimulators(std::move(idle));
}

// std::as_const keeps the range loop from detaching the hash, which could copy it.
void SimulatorsCard::setBusy(bool busy) {
    idle_->setEnabled(!busy);
    for (SelectRow* row : std::as_const(rows_))
        row->setRowEnabled(!busy);
}
