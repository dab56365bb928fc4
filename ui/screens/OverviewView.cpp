/*
 * Gathers the state of the disk and of each section on one page and starts Smart Clean from there.
 * The constructor builds the hero, cards, tiles, tips and action bar once, mostly without text;
 * refresh() then fills them from AppState and runs again whenever the state or the auto-clean
 * setting changes. Tile values and notes come from static functions of section and state, so a
 * tile holds no logic about its section. A click on a tile goes to the environment's showSection
 * callback, and a click on the bar to askToClean(), which asks before any cleanup.
 */
#include "ui/screens/OverviewView.h"

#include "app/FullScanSet.h"
#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DiskGauges.h"
#include "ui/components/Formats.h"
#include "ui/components/FullDiskAccessCard.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/ScreenActions.h"
#include "ui/components/Style.h"
#include "ui/screens/RootView.h"
#include "ui/screens/SnapshotCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString autoCleanKey = QStringLiteral("autoCleanBelowThreshold");
// Space the system could release on its own is mentioned only above this much.
constexpr qint64 purgeableFloor = 1'000'000'000;
// Swap above this earns its tip.
constexpr qint64 swapTipFloor = 2'000'000'000;
constexpr int tileMinimumWidth = 220;
constexpr int tileSpacing = 14;

// Columns of at least a minimum width, as many as fit, sharing the width equally; each row as
// tall as its tallest item, every item stretched to it.
class AdaptiveGrid final : public QLayout {
public:
    // Items are arranged by arrange(), which serves both for measuring and for placing, so the
    // height reported for a width is the height the tiles then take up.
    AdaptiveGrid(int minimumWidth, int spacing, QWidget* parent)
        : QLayout(parent), minimumWidth_(minimumWidth), spacing_(spacing) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~AdaptiveGrid() override {
        // A layout owns its items, and QLayout doesn't delete them itself. Taking the first until
        // none is left empties the list on the way.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    // Qt walks a layout by raising the index until it gets null, so an index past the end must
    // give null here and in takeAt().
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // The rectangle's height is left at 0 because arrange() reads only its position and width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // The height follows the width given (heightForWidth), so the least is one item's.
    QSize minimumSize() const override {
        // The width starts at one column's minimum and grows only if an item needs more, which
        // lets the grid shrink to a single column.
        QSize least(minimumWidth_, 0);
        for (const QLayoutItem* item : items_)
            least = least.expandedTo(item->minimumSize());
        return least;
    }
    QSize sizeHint() const override {
        // Asks for room for three columns: with a minimum of 220 and gaps of 14 that is 3 × 220 +
        // 2 × 14 = 688.
        const int width = 3 * minimumWidth_ + 2 * spacing_;
        return {width, heightForWidth(width)};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static int itemHeight(const QLayoutItem* item, int width) {
        // Wrapped text gets taller as the column narrows, so an item that can tell its height for
        // a width is asked for it; the size hint serves for the others.
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    // Lays the items out in `rect` when `place` is set; the height they take either way.
    int arrange(const QRect& rect, bool place) const {
        // Without items there is no last gap to take off, and the final subtraction would give a
        // negative height.
        if (items_.isEmpty()) return 0;
        // Each column needs its minimum and one gap, except that the last has no gap, hence the
        // extra gap added to the width. At 688 this gives 702 / 234 = 3 columns of (688 − 28) / 3
        // = 220. At 687 it gives 701 / 234, rounded down to 2, and each column grows to 336. A
        // grid narrower than one column still gets one, which also rules out a division by zero.
        const int columns = std::max(1, (rect.width() + spacing_) / (minimumWidth_ + spacing_));
        const int width = std::max(1, (rect.width() - spacing_ * (columns - 1)) / columns);
        int y = rect.y();
        for (qsizetype first = 0; first < items_.size(); first += columns) {
            // The last row may be short; its items keep the common column width and leave the rest
            // of the row empty.
            const qsizetype end = std::min(items_.size(), first + columns);
            // The whole row is measured before any item is placed, because each is stretched to
            // the tallest.
            int height = 0;
            for (qsizetype i = first; i < end; ++i)
                height = std::max(height, itemHeight(items_[i], width));
            if (place)
                for (qsizetype i = first; i < end; ++i)
                    items_[i]->setGeometry(
                        QRect(rect.x() + static_cast<int>(i - first) * (width + spacing_), y, width,
                              height));
            y += height + spacing_;
        }
        // The loop adds a gap after every row, the last one included, so one is taken off. The
        // start is subtracted to give a height, not a position.
        return y - spacing_ - rect.y();
    }

    QList<QLayoutItem*> items_;
    int minimumWidth_;
    int spacing_;
};

QLabel* wrapped(const QString& text, Style::Text style, QWidget* parent) {
    QLabel* label = Style::label(text, style, parent);
    label->setWordWrap(true);
    return label;
}
} // namespace

OverviewTile::OverviewTile(AppSection section, QWidget* parent)
    : QAbstractButton(parent), section_(section) {
    setCursor(Qt::PointingHandCursor);
    // A click leaves no focus ring behind; the keyboard still reaches the tile.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(sectionTitle(section));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->addWidget(
        symbolImage(AppSections::symbol(section), Style::Text::title3, Brand::brand(), body));
    top->addStretch(1);
    // The arrow is drawn in the secondary colour at 55 percent of its opacity, so it stands back
    // behind the symbol.
    QColor tertiary = Style::secondary(palette());
    tertiary.setAlphaF(tertiary.alphaF() * 0.55f);
    top->addWidget(symbolImage(QStringLiteral("chevron.right"), 12, tertiary, body));
    column->addLayout(top);

    column->addWidget(Style::label(sectionTitle(section), Style::Text::headline, body));

    // The size and the dash share one place in the column, and setValue() shows one of the two.
    // The tile starts with the dash, as no value is known yet.
    size_ = new SizeLabel(0, false, body);
    size_->setFont(Style::font(Style::Text::title2));
    size_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(size_);
    dash_ = Style::label(QStringLiteral("—"), Style::Text::title2, body);
    Style::setSecondary(dash_);
    column->addWidget(dash_);
    size_->hide();

    note_ = wrapped(QString(), Style::Text::caption, body);
    Style::setSecondary(note_);
    // At most two lines.
    note_->setMaximumHeight(2 * note_->fontMetrics().lineSpacing());
    column->addWidget(note_);

    // The card fills the tile and would take the clicks meant for the button beneath it, so it
    // lets mouse events through.
    auto* card = new Card(18, body, this);
    // The whole tile is the button.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(card);
}

// Chosen by value_, not by which label is visible, so it answers correctly on a tile that isn't on
// screen.
QString OverviewTile::shownValue() const {
    return value_ ? size_->text() : dash_->text();
}

QString OverviewTile::note() const {
    return note_->text();
}

// No value and zero differ: nullopt shows the dash for something not known, while 0 is a real
// result and appears as a size.
void OverviewTile::setValue(std::optional<qint64> value) {
    value_ = value;
    // The label keeps its old figure when there is no value; it is hidden then, and gets a new one
    // before it is shown again.
    if (value_) size_->setBytes(*value_);
    size_->setVisible(value_.has_value());
    dash_->setVisible(!value_.has_value());
}

void OverviewTile::setNote(const QString& note) {
    note_->setText(note);
}

void OverviewTile::paintEvent(QPaintEvent*) {
    // The card draws the tile; only keyboard focus adds an outline.
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The pen is 2 wide and centred on the path, so insetting the path by 1 on each side keeps the
    // whole outline within the tile.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Card::cornerRadius,
                        Card::cornerRadius);
    p.setPen(QPen(Brand::brand(), 2));
    p.drawPath(path);
}

const QList<AppSection>& OverviewView::tileSections() {
    // Sets both the order of the tiles on the page and the set that refresh() updates. A section
    // added here also needs its case in tileValue() and tileNote(), or it shows a dash and no
    // note.
    static const QList<AppSection> sections{
        AppSection::caches,  AppSection::xcode,  AppSection::developer,   AppSection::trash,
        AppSection::backups, AppSection::memory, AppSection::spaceHistory};
    return sections;
}

std::optional<qint64> OverviewView::tileValue(AppSection section, const AppState& state) {
    // Each section gives nullopt until its figure can be known, so an unfinished scan is never
    // shown as an empty one.
    switch (section) {
    case AppSection::caches:
        if (!state.cachesScanned()) return std::nullopt;
        return state.cleanableCacheBytes();
    case AppSection::xcode:
        if (!state.xcodeScanned()) return std::nullopt;
        return state.xcodeBytes();
    case AppSection::developer:
        // Scanned projects take precedence. Before that scan the pnpm store stands in if it is
        // known, and tileNote() changes its wording by the same test, so that the note fits the
        // figure.
        if (state.projectsScanned()) return state.projectBytes();
        if (state.pnpm()) return state.pnpm()->bytes;
        return std::nullopt;
    case AppSection::trash:
        // When the Trash has an issue, its byte count is held back and the tile shows the dash.
        if (state.trash().issue) return std::nullopt;
        return state.trash().bytes;
    case AppSection::backups:
        // Needs access as well as a finished scan; if access is missing, an earlier result isn't
        // shown, and the note says what is needed.
        if (!state.fullDiskAccess() || !state.backupsScanned()) return std::nullopt;
        return state.backupBytes();
    case AppSection::memory:
        return state.swap();
    // The space history has no figure, so its tile always shows the dash beside its note.
    default:
        return std::nullopt;
    }
}

QString OverviewView::tileNote(AppSection section, const AppState& state) {
    switch (section) {
    case AppSection::caches:
        return tr("App and tool caches");
    case AppSection::xcode:
        return tr("Runtimes, simulators, device support");
    case AppSection::developer:
        return state.projectsScanned() ? tr("Project build folders")
                                       : tr("pnpm store • scan projects for more");
    case AppSection::trash:
        return tr("Still using space until emptied");
    case AppSection::backups:
        return state.fullDiskAccess() ? tr("iPhone and iPad backups")
                                      : tr("Needs Full Disk Access");
    case AppSection::memory:
        return tr("Swap files on disk right now");
    case AppSection::spaceHistory:
        return tr("See what keeps filling your disk");
    default:
        return QString();
    }
}

OverviewView::OverviewView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state), environment_(environment) {
    scan_ = Buttons::withSymbol(tr("Scan again"), QStringLiteral("arrow.clockwise"));
    connect(scan_, &QPushButton::clicked, this, [this] { runFullScanSet(state_); });
    header_ = new PageHeader(tr("Overview"), tr("A little space for your computer."), scan_);
    // Parts are added in the order they are meant to appear. The full disk access card is added
    // whether or not it is needed; refresh() decides if it shows.
    addPart(header_);
    addPart(makeHero());

    fullDiskAccess_ = new FullDiskAccessCard(FullDiskAccessCard::standardReason(), content());
    addPart(fullDiskAccess_);
    banner_ = new SnapshotResultBanner(state_, content());
    addPart(banner_);
    snapshots_ = new SnapshotCard(state_, content());
    addPart(snapshots_);
    addPart(makeTiles());
    addPart(makeTips());

    // The summary starts empty; refresh() writes it and decides whether the button can be pressed.
    bar_ =
        new ActionBar(state_, QString(), tr("Smart Clean"), false, true, [this] { askToClean(); });
    setActionBar(bar_);

    connect(&state_, &AppState::changed, this, [this] { refresh(); });
    // The settings report each changed key, and only the auto-clean one affects this page, through
    // the last tip.
    connect(state_.environment().settings, &Settings::changed, this, [this](const QString& key) {
        if (key == autoCleanKey) refresh();
    });
    // The first fill must follow the building of all parts, since refresh() writes to every one of
    // them without checking for null.
    refresh();
}

QWidget* OverviewView::makeHero() {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    ring_ = new DiskRing(state_.disk(), 18, body);
    ring_->setFixedSize(170, 170);
    row->addWidget(ring_, 0, Qt::AlignVCenter);

    // The lines keep together, centred beside the ring.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    texts->addStretch(1);
    lowSpace_ =
        new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), tr("Running low on space"),
                        Style::Text::headline, Brand::orange(), body);
    Style::setForeground(lowSpace_->textLabel(), Brand::orange());
    texts->addWidget(lowSpace_);
    // The hero's changing lines are made empty and stay as members; refresh() sets their text and
    // hides those that don't apply.
    headline_ = wrapped(QString(), Style::Text::body, body);
    headline_->setFont(Style::font(24, QFont::Bold));
    texts->addWidget(headline_);
    used_ = wrapped(QString(), Style::Text::body, body);
    Style::setSecondary(used_);
    texts->addWidget(used_);
    purgeable_ = wrapped(QString(), Style::Text::callout, body);
    Style::setSecondary(purgeable_);
    texts->addWidget(purgeable_);
    lifetime_ = new SymbolLabel(QStringLiteral("leaf"), QString(), Style::Text::callout,
                                Brand::brand(), body);
    Style::setForeground(lifetime_->textLabel(), Brand::brand());
    texts->addWidget(lifetime_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return new Card(24, body);
}

QWidget* OverviewView::makeTiles() {
    auto* grid = new QWidget;
    auto* layout = new AdaptiveGrid(tileMinimumWidth, tileSpacing, grid);
    for (AppSection section : tileSections()) {
        auto* tile = new OverviewTile(section, grid);
        // The section is captured by value, because the loop variable is gone by the time of a
        // click. An environment without a showSection callback makes the click do nothing.
        connect(tile, &QAbstractButton::clicked, this, [this, section] {
            if (environment_.showSection) environment_.showSection(section);
        });
        layout->addWidget(tile);
        // Kept by section, so that refresh() can find the tile for each entry of tileSections().
        tiles_.insert(section, tile);
    }
    return grid;
}

QWidget* OverviewView::makeTips() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor ink = Style::secondary(palette());
    auto* heading = new SymbolLabel(QStringLiteral("lightbulb"), tr("Good to know"),
                                    Style::Text::headline, ink, body);
    Style::setForeground(heading->textLabel(), ink);
    column->addWidget(heading);
    // Returns the label so the two tips whose wording depends on the state can be kept as members;
    // the fixed ones are left to their parent widget.
    auto tip = [&](const QString& text) {
        QLabel* label = wrapped(text, Style::Text::callout, body);
        Style::setSecondary(label);
        column->addWidget(label);
        return label;
    };
    swapTip_ = tip(QString());
    tip(tr("• Files you move to the Trash keep using space until the Trash is emptied."));
    tip(tr("• Simulator runtimes are often the biggest win for developers. Review them under "
           "Xcode & Simulators."));
    promiseTip_ = tip(QString());
    tipsCard_ = new Card(18, body);
    return tipsCard_;
}

void OverviewView::refresh() {
    const bool busy = state_.busy();
    // Another full scan can't be started from here while the state is busy.
    scan_->setEnabled(!busy);

    // The hero.
    const DiskStatus& disk = state_.disk();
    ring_->setDisk(disk);
    lowSpace_->setVisible(state_.lowSpace());
    // While caches or Xcode are being scanned the sum isn't complete, so the headline shows no
    // amount until both are done.
    headline_->setText(state_.scanningCaches() || state_.scanningXcode()
                           ? tr("Looking for space…")
                           : tr("%1 can be freed safely").arg(formatBytes(state_.smartBytes())));
    // Held at zero in case the free space is reported as larger than the total.
    used_->setText(tr("Used %1 of %2.")
                       .arg(formatBytes(std::max<qint64>(disk.total - disk.free, 0)),
                            formatBytes(disk.total)));
    // The purgeable part is what is available beyond what is free. With 10 GB free and 12 GB
    // available the line names 2 GB; with 10.5 GB available the difference stays under the 1 GB
    // floor and the line is hidden.
    const bool purgeable = disk.available > disk.free + purgeableFloor;
    purgeable_->setText(purgeable
                            ? tr("macOS can also release %1 of purgeable space when it needs to.")
                                  .arg(formatBytes(disk.available - disk.free))
                            : QString());
    purgeable_->setVisible(purgeable);
    HistoryStore& history = state_.history();
    const qint64 lifetime = history.lifetimeReclaimed();
    lifetime_->textLabel()->setText(tr("%1 freed across %2 cleanups")
                                        .arg(formatBytes(lifetime))
                                        .arg(QString::number(history.records().size())));
    // Hidden until something has been freed, so a new user doesn't read of 0 bytes across 0
    // cleanups.
    lifetime_->setVisible(lifetime >= 1);

    fullDiskAccess_->setVisible(!state_.fullDiskAccess());

    // Value and note are set in the same pass from the same state, so they can't disagree about
    // whether a scan has run.
    for (AppSection section : tileSections()) {
        OverviewTile* tile = tiles_.value(section);
        tile->setValue(tileValue(section, state_));
        tile->setNote(tileNote(section, state_));
    }

    // The tips; the auto-clean setting is read as they are drawn.
    const qint64 swap = state_.swap();
    // The text is cleared as well as hidden once swap falls back to the floor, and exactly
    // 2,000,000,000 bytes doesn't yet bring up the tip.
    swapTip_->setText(swap > swapTipFloor
                          ? tr("• %1 of swap is in use. Saving your work and restarting releases "
                               "it and other temporary system storage.")
                                .arg(formatBytes(swap))
                          : QString());
    swapTip_->setVisible(swap > swapTipFloor);
    promiseTip_->setText(
        state_.environment().settings->boolValue(autoCleanKey)
            ? tr("• Auto-clean is on: when space drops below your alert level, recommended "
                 "caches are cleared for you, at most every six hours.")
            : tr("• Veltry never touches your documents, photos or the system itself, and never "
                 "cleans unless you ask it to."));

    // The bar counts actions while the headline gives bytes. With none the button is disabled, so
    // askToClean() isn't reached from the bar with nothing to do.
    const qsizetype actions = state_.smartActions().size();
    bar_->setSummary(
        actions == 0 ? tr("Nothing recommended right now.")
                     : tr("%1 recommended items, safe to remove").arg(QString::number(actions)));
    bar_->setButtonEnabled(actions > 0);
    // The title carries the amount, so it is set again with each refresh, from the function that
    // askToClean() uses too.
    confirm_.setTitle(confirmationTitle());
}

QStringList OverviewView::heroLines() const {
    QStringList lines;
    // The order matches the hero from top to bottom. Lines are skipped by their own hidden flag,
    // which doesn't depend on whether the page is on screen.
    if (!lowSpace_->isHidden()) lines.append(lowSpace_->text());
    lines.append(headline_->text());
    lines.append(used_->text());
    if (!purgeable_->isHidden()) lines.append(purgeable_->text());
    if (!lifetime_->isHidden()) lines.append(lifetime_->text());
    return lines;
}

QStringList OverviewView::tips() const {
    QStringList lines;
    // The search goes through nested widgets as well, so it finds labels at any depth in the card;
    // those without text are left out.
    for (const QLabel* label : tipsCard_->findChildren<QLabel*>())
        if (!label->isHidden() && !label->text().isEmpty()) lines.append(label->text());
    return lines;
}

QString OverviewView::confirmationTitle() const {
    return tr("Smart Clean %1?").arg(formatBytes(state_.smartBytes()));
}

void OverviewView::askToClean() {
    // Opens the question and leaves the cleaning to the callback from confirmedCleanup(). That is
    // given the member function smartActions, not a list of actions gathered here.
    confirm_.open(this,
                  {confirmationTitle(),
                   tr("Deletes recommended caches, old Xcode device support and unavailable "
                      "simulators. Apps rebuild what they need. Nothing personal is touched. "
                      "Quit the apps listed in each section first."),
                   tr("Clean"), false},
                  confirmedCleanup(state_, &AppState::smartActions));
}
