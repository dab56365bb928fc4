/*
 * Lists running applications and processes beneath the memory figures and lets the user quit one.
 * The model reports through two signals: one feeds the stats card, the other rebuilds shown_, from
 * which LazyRows has its rows bound. Icons and the right to quit are looked up as a row is bound
 * and kept in looks_ until the list is next rebuilt. The model is started when the screen appears
 * and stopped when it goes. A quit passes from a row through askToQuit(), the alert and
 * quitConfirmed() to a delayed refresh.
 */
#include "ui/screens/MemoryView.h"

#include "app/AppState.h"
#include "ui/components/Brand.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/FileIcons.h"
#include "ui/components/LazyRows.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"
#include "ui/screens/AppUsageRow.h"
#include "ui/screens/MemoryStatsCard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int columnSpacing = 16;
constexpr int pickerWidth = 170;

// The two halves of a segmented picker.
QString segmentStyle(const char* corners) {
    const QColor& brand = Brand::brand();
    const QColor line = Style::separator(QApplication::palette());
    // Each arg() call replaces the lowest numbered marker still left, so the calls must stay in
    // the order of the numbers. The corner rules go in as the fifth and must hold no percent
    // marker of their own, or the brand's colour parts would land in them.
    return QStringLiteral("QPushButton { border: 1px solid rgba(%1, %2, %3, %4); %5"
                          " padding: 3px 0; background: transparent; }"
                          "QPushButton:checked { background: rgba(%6, %7, %8, 46); }")
        .arg(line.red())
        .arg(line.green())
        .arg(line.blue())
        .arg(line.alpha())
        .arg(QString::fromLatin1(corners))
        .arg(brand.red())
        .arg(brand.green())
        .arg(brand.blue());
}
} // namespace

MemoryView::MemoryView(const ViewEnvironment& environment, QWidget* parent)
    : MemoryView(environment, MemoryModel::Services{}, parent) {}

MemoryView::MemoryView(const ViewEnvironment& environment, MemoryModel::Services services,
                       QWidget* parent)
    : ScreenPage(parent) {
    const AppState* state = environment.state;
    // Only members the caller left empty are filled in, so a clock or timer factory that was
    // passed in wins. The environment may come without a state.
    if (!services.clock && state) services.clock = state->environment().clock;
    if (!services.timers && state) services.timers = state->environment().timers;
    // With neither the caller nor the state offering timers, the screen makes its own factory and
    // owns it. It is declared before the model, so it outlives it.
    if (!services.timers) {
        ownTimers_ = std::make_unique<QtTimerFactory>();
        services.timers = ownTimers_.get();
    }
    // Kept for the refresh after a quit, and read now because the services are moved into the
    // model on the next line.
    timers_ = services.timers;
    model_ = std::make_unique<MemoryModel>(std::move(services));
    // The widgets must exist before the signals are connected and the first values are set, as
    // both handlers write to them.
    build();
    connect(model_.get(), &MemoryModel::appsChanged, this, &MemoryView::appsChanged);
    connect(model_.get(), &MemoryModel::memoryChanged, this,
            [this] { stats_->setStatus(model_->memory()); });
    // Both parts are filled once by hand from what the model holds already, without waiting for a
    // first signal.
    stats_->setStatus(model_->memory());
    appsChanged();
}

MemoryView::~MemoryView() {
    // The timers first: nothing fires into a screen on its way out.
    refreshSoon_.reset();
    // Ends the model while the timer factory and the screen's other members are still alive.
    model_.reset();
}

void MemoryView::build() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);

    header_ = new PageHeader(tr("Memory & Apps"),
                             tr("When memory runs short, the system writes swap files to your "
                                "disk. Here's what's using it."));
    layout->addWidget(header_);

    stats_ = new MemoryStatsCard;
    layout->addWidget(stats_);

    auto* apps = new QWidget;
    auto* appsColumn = new QVBoxLayout(apps);
    appsColumn->setContentsMargins(0, 0, 0, 0);
    appsColumn->setSpacing(0);
    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(14, 14, 14, 14);
    headingRow->addWidget(Style::label(tr("Your apps and processes"), Style::Text::headline));
    headingRow->addStretch(1);
    auto* picker = new QWidget;
    picker->setAccessibleName(tr("Sort"));
    picker->setFixedWidth(pickerWidth);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    byMemory_ = new QPushButton(tr("Memory"), picker);
    byCpu_ = new QPushButton(tr("CPU"), picker);
    byMemory_->setStyleSheet(
        segmentStyle("border-top-left-radius: 6px; border-bottom-left-radius: 6px;"));
    byCpu_->setStyleSheet(segmentStyle(
        "border-left: none; border-top-right-radius: 6px; border-bottom-right-radius: 6px;"));
    // A button group is exclusive by default: checking one segment unchecks the other, and a click
    // on the checked one leaves it checked. Listening to the CPU segment alone therefore catches
    // changes in both directions.
    auto* group = new QButtonGroup(picker);
    for (QPushButton* segment : {byMemory_, byCpu_}) {
        segment->setCheckable(true);
        segment->setFont(Style::font(Style::Text::callout));
        group->addButton(segment);
        segments->addWidget(segment, 1);
    }
    byMemory_->setChecked(true);
    connect(byCpu_, &QPushButton::toggled, this, [this](bool on) {
        if (on == byCpuOrder_) return;
        byCpuOrder_ = on;
        appsChanged();
    });
    headingRow->addWidget(picker);
    appsColumn->addLayout(headingRow);
    appsColumn->addWidget(new Divider);
    // LazyRows gets two callbacks: the first makes an empty row and connects its quit request
    // once, the second fills a row for a given index. Keeping the connection out of the binding
    // matters, since a row bound again would otherwise ask several times for one click.
    list_ = new LazyRows(
        [this](QWidget* parent) {
            auto* row = new AppUsageRow(parent);
            connect(row, &AppUsageRow::quitRequested, this, &MemoryView::askToQuit);
            return row;
        },
        [this](QWidget* row, int index) { bindRow(static_cast<AppUsageRow*>(row), index); });
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    appsColumn->addWidget(list_, 1);
    layout->addWidget(new Card(0, apps), 1);

    auto* caption =
        Style::label(tr("Shows apps and processes running under your account. The system's own "
                        "background services aren't listed, and your desktop session can't be "
                        "quit here. Your desktop's system monitor has the full picture."),
                     Style::Text::caption);
    caption->setWordWrap(true);
    Style::setSecondary(caption);
    layout->addWidget(caption);
    addFillingPart(column);
}

QList<AppUsage> MemoryView::displayList(const QList<AppUsage>& apps, bool byCpu) {
    QList<AppUsage> rows = apps;
    // The sort is stable, so equal shares keep the model's order: shares of 5, 0, 9, 0 become 9,
    // 5, 0, 0 with the two zeros in the order they came.
    if (byCpu)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const AppUsage& a, const AppUsage& b) { return a.cpu > b.cpu; });
    // Cut after sorting, not before. With 80 apps sorted by processor share, the 60 busiest stay,
    // even one that stood 75th in the model's list.
    if (rows.size() > shownRows) rows.resize(shownRows);
    return rows;
}

AppUsageRow* MemoryView::row(int index) const {
    // Scrolled to first, so that the list is asked for the row once its index has been brought
    // into view.
    list_->scrollToRow(index);
    return static_cast<AppUsageRow*>(list_->row(index));
}

std::optional<MemoryView::PendingQuit> MemoryView::pendingQuit() const {
    // pending_ keeps its last value after the alert has closed, so the flag decides whether a
    // question is up.
    if (!confirm_.isSet()) return std::nullopt;
    return pending_;
}

void MemoryView::showEvent(QShowEvent* event) {
    ScreenPage::showEvent(event);
    // A window coming back from being minimised is no new appearance.
    if (!event->spontaneous()) model_->start();
}

void MemoryView::hideEvent(QHideEvent* event) {
    ScreenPage::hideEvent(event);
    // Minimising hides the window spontaneously and leaves the model running, which matches
    // showEvent(): a start that is skipped on the way back has no stop before it.
    if (!event->spontaneous()) model_->stop();
}

void MemoryView::appsChanged() {
    // Runs after each refresh and each change of order. The looks are dropped before the count is
    // set, so rows bound from here on look up the new listing; icons_ is kept, as its icons depend
    // on the name alone.
    looks_.clear();
    shown_ = displayList(model_->apps(), byCpuOrder_);
    list_->setCount(static_cast<int>(shown_.size()));
}

void MemoryView::bindRow(AppUsageRow* row, int index) {
    const AppUsage& usage = shown_.at(index);
    const RowLook& look = lookOf(usage);
    row->bind({usage, look.icon, look.quittable});
}

const MemoryView::RowLook& MemoryView::lookOf(const AppUsage& usage) {
    // The reference returned points into the hash and holds only until the next insertion or
    // clear. bindRow() uses it at once.
    auto found = looks_.constFind(usage.id);
    if (found != looks_.constEnd()) return *found;
    RowLook look;
    const auto application = model_->listedApp(usage);
    // A process with no listed application stays not quittable. The icon is tried in steps: the
    // application's own, then the theme's for the bundle path, then a window symbol, and for a
    // process without a bundle path a gear.
    if (application) {
        look.quittable = model_->mayQuit(*application);
        look.icon = applicationIcon(application->icon);
    }
    if (look.icon.isNull() && usage.bundlePath) {
        look.icon = FileIcons::themeIcon(*usage.bundlePath);
        // Where the theme has nothing either, an application still looks like one.
        if (look.icon.isNull())
            look.icon = Symbols::icon(QStringLiteral("macwindow"), Brand::brandDeep());
    }
    if (look.icon.isNull())
        look.icon =
            Symbols::icon(QStringLiteral("gearshape"), Style::secondary(QApplication::palette()));
    return *looks_.insert(usage.id, look);
}

QIcon MemoryView::applicationIcon(const QString& name) {
    auto found = icons_.constFind(name);
    // A null icon is stored like any other, so a name without an icon is looked up just once.
    if (found == icons_.constEnd()) found = icons_.insert(name, FileIcons::forApplication(name));
    return *found;
}

void MemoryView::askToQuit(const QString& id, bool force) {
    // One question at a time: a second request while the alert is up is dropped and leaves
    // pending_ as it was.
    if (confirm_.isSet()) return;
    // The application the user chose, as the last refresh listed it; one that has gone since,
    // or that may no longer be quit, is not asked about.
    const auto usage = model_->listed(id);
    if (!usage) return;
    const auto application = model_->listedApp(*usage);
    if (!application || !model_->mayQuit(*application)) return;
    // The callback takes its own copy, so confirming acts on the application and the kind of quit
    // the alert named, even if the list has been refreshed in the meantime.
    const PendingQuit pending{*usage, force};
    pending_ = pending;
    const QString name = DataText::isolated(usage->name);
    const Alerts::Confirmation texts =
        force ? Alerts::Confirmation{tr("Force quit %1?").arg(name),
                                     tr("Force quitting closes the app immediately. Unsaved "
                                        "changes are lost."),
                                     tr("Force Quit"), true}
              : Alerts::Confirmation{tr("Quit %1?").arg(name),
                                     tr("The app is asked to close. Not every app asks to save "
                                        "first, so save anything unsaved before you quit it."),
                                     tr("Quit"), true};
    confirm_.open(this, texts, [this, pending] { quitConfirmed(pending); });
}

void MemoryView::quitConfirmed(const PendingQuit& pending) {
    // Only what still runs as the chosen application is signalled; when nothing was, there is
    // nothing to look at again.
    QPointer<MemoryView> view(this);
    // The answer may come after the screen has gone, so the callback holds a guarded pointer and
    // checks it before touching a member.
    model_->quit(pending.usage.id, pending.force, [view](bool signalled) {
        if (!view || !signalled) return;
        // The new timer replaces an earlier one that is still waiting, so after two quits in quick
        // succession the refresh is counted from the later answer.
        view->refreshSoon_ = view->timers_->create();
        view->refreshSoon_->start(refreshAfterQuit, false, [view] {
            if (view) view->model_->refresh();
        });
    });
}
