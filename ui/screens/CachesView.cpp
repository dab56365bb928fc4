/*
 * Builds the caches page: a card per category with the rows worth showing, a card of folders that
 * are left alone, and a bar that asks before it cleans the selection. State changes arrive in
 * stateChanged(), which either recreates the body with rebuild() or only adjusts the present
 * widgets with syncControls(). After a rebuild syncControls() has to run, as it works on the rows
 * just made. rows_ and shownRows_ are filled together under the cache's id, and the selection
 * itself lives in the state, to which each row is bound.
 */
#include "ui/screens/CachesView.h"

#include "ui/components/ActionBar.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/ScreenActions.h"
#include "ui/components/SelectRow.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

QString CachesView::heading(CacheCategory category) {
    // A category's display label is its heading.
    return CacheCategories::label(category);
}

QString CachesView::symbol(CacheCategory category) {
    // There is no default case, so a compiler can point out a category added without a symbol. A
    // value outside the enum falls through to the empty string.
    switch (category) {
    case CacheCategory::xcode:
        return QStringLiteral("hammer");
    case CacheCategory::packages:
        return QStringLiteral("shippingbox");
    case CacheCategory::browsers:
        return QStringLiteral("globe");
    case CacheCategory::ai:
        return QStringLiteral("sparkles");
    case CacheCategory::media:
        return QStringLiteral("play.rectangle");
    case CacheCategory::apple:
        return QStringLiteral("envelope");
    case CacheCategory::updaters:
        return QStringLiteral("arrow.down.circle");
    }
    return QString();
}

bool CachesView::isShown(const CacheRow& row) {
    // A row of zero bytes still appears when it has an issue, so the user learns why nothing was
    // measured. Zero bytes without an issue is hidden, even if the row is blocked.
    return row.measurement.bytes > 0 || row.measurement.issue.has_value();
}

bool CachesView::isEnabled(const CacheRow& row, bool busy) {
    // Stricter than isShown(): a row with 5 MB that is blocked is listed with its warning but
    // cannot be ticked.
    return !row.measurement.issue && row.measurement.bytes >= 1 && !row.blocked && !busy;
}

std::optional<QString> CachesView::warning(const CacheRow& row) {
    // The issue goes first when a row has both; with neither the result is empty and the row shows
    // no warning.
    if (row.measurement.issue) return row.measurement.issue;
    return row.blocked;
}

// The environment's state must not be null, and it has to outlive the page, which keeps a
// reference.
CachesView::CachesView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state) {
    scan_ = Buttons::withSymbol(tr("Scan again"), QStringLiteral("arrow.clockwise"));
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanCaches(); });
    header_ = new PageHeader(
        tr("Caches"), tr("Data apps rebuild on their own. Recommended items are pre-selected."),
        scan_);
    addPart(header_);

    bar_ = new ActionBar(state_, QString(), tr("Clean Selected"), false, true,
                         [this] { askToClean(); });
    setActionBar(bar_);

    connect(&state_, &AppState::changed, this, &CachesView::stateChanged);
    // No change signal has come yet, so the first body is built by hand. Scan button and bar must
    // exist by now, since syncControls() uses both.
    rebuild();
    syncControls();
}

void CachesView::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::caches:
    case AppState::Field::preserved:
    case AppState::Field::scanningCaches:
    case AppState::Field::cachesScanned:
        // These fields change what is listed. The new rows then get their enabled state from
        // syncControls().
        rebuild();
        syncControls();
        break;
    case AppState::Field::selectedCaches:
    case AppState::Field::busy:
        // The same rows stay, so their widgets are kept and only their state and the bar follow.
        syncControls();
        break;
    default:
        break;
    }
}

std::optional<qint64> CachesView::cardTotal(CacheCategory category) const {
    const auto it = totals_.constFind(category);
    // Nothing means the category has no card. That differs from 0, which a card has when all its
    // rows have issues and no bytes.
    if (it == totals_.constEnd()) return std::nullopt;
    return *it;
}

void CachesView::rebuild() {
    // Counts only while no rows are known: a repeated scan keeps the earlier rows on screen
    // instead of falling back to the progress line.
    const bool scanning = state_.scanningCaches() && state_.caches().isEmpty();
    // One scan can announce several fields in a row; unless something drawn here differs, the
    // widgets stay as they are. built_ lets the very first call through even when all lists are
    // empty.
    if (built_ && builtCaches_ == state_.caches() && builtPreserved_ == state_.preserved() &&
        builtScanning_ == scanning && builtScanned_ == state_.cachesScanned())
        return;
    built_ = true;
    builtCaches_ = state_.caches();
    builtPreserved_ = state_.preserved();
    builtScanning_ = scanning;
    builtScanned_ = state_.cachesScanned();

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ScreenPage::spacing);
    // These pointers and maps refer to the old body, which is replaced at the end. Whatever this
    // build does not show has to stay null or absent.
    scanning_ = empty_ = nullptr;
    categories_.clear();
    totals_.clear();
    rows_.clear();
    shownRows_.clear();

    kept_ = nullptr;
    if (scanning) {
        // The first scan: nothing below the header but the progress line.
        scanning_ = new ScanningView(tr("Measuring caches…"), body);
        column->addWidget(scanning_);
    } else {
        // The cards follow the order of the category list, and within a card the rows keep the
        // state's order.
        for (CacheCategory category : CacheCategories::all()) {
            QList<CacheRow> shown;
            for (const CacheRow& row : builtCaches_)
                if (row.target.category == category && isShown(row)) shown.append(row);
            if (shown.isEmpty()) continue;
            categories_.append(category);
            column->addWidget(categoryCard(category, shown));
        }
        // Issues do not count, and no rows at all counts as nothing to clean.
        const bool allZero =
            std::all_of(builtCaches_.cbegin(), builtCaches_.cend(),
                        [](const CacheRow& r) { return r.measurement.bytes == 0; });
        // Before a scan has finished, empty results say nothing, so the tidy message waits for it.
        // It can stand below a card: a single row with zero bytes and an issue gives both.
        if (builtScanned_ && allZero) {
            empty_ =
                new EmptyStateView(QStringLiteral("checkmark.seal"), tr("Caches are already tidy"),
                                   tr("Nothing worth cleaning right now."), body);
            column->addWidget(empty_);
        }
        kept_ = keptOnPurposeCard();
        column->addWidget(kept_);
    }
    // The finished body takes the old one's place in one step, when the pointers and maps already
    // refer to the new widgets.
    body_ = replacePart(body_, body);
}

// Besides building the card it records the total and the rows, so rebuild() has to clear totals_,
// rows_ and shownRows_ first.
QWidget* CachesView::categoryCard(CacheCategory category, const QList<CacheRow>& rows) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Blocked rows and rows with an issue count in the heading too.
    qint64 total = 0;
    // A free row of 300 MB and a blocked one of 200 MB give a heading of 500 MB, although only 300
    // MB can be ticked.
    for (const CacheRow& row : rows)
        total += row.measurement.bytes;
    totals_.insert(category, total);

    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(0, 0, 0, 4);
    headingRow->addWidget(
        new SymbolLabel(symbol(category), heading(category), Style::Text::headline));
    headingRow->addStretch(1);
    headingRow->addWidget(new SizeLabel(total, true));
    column->addLayout(headingRow);

    const bool busy = state_.busy();
    for (const CacheRow& row : rows) {
        column->addWidget(new Divider);
        // Only rows that are not recommended carry the badge; for the others there is no
        // accessory.
        QWidget* accessory =
            row.target.recommended ? nullptr : new Badge(tr("Opt-in"), Brand::orange());
        auto* select = new SelectRow(row.target.name, row.target.detail, row.measurement.bytes,
                                     warning(row), isEnabled(row, busy), false, accessory);
        // Ties the row's tick to the state's selection by the cache's id, so ticking needs no
        // handler in this class.
        SelectionBinding(state_, SelectionSet::caches(), row.target.id).attach(select);
        rows_.insert(row.target.id, select);
        // A copy of the row's data, from which syncControls() judges the row again without
        // searching the state.
        shownRows_.insert(row.target.id, row);
        column->addWidget(select);
    }
    return new Card(16, content);
}

QWidget* CachesView::keptOnPurposeCard() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SymbolLabel(QStringLiteral("lock.shield"), tr("Kept on purpose"),
                                      Style::Text::headline));
    // Reads the copy taken in rebuild(), which therefore has to be set before this runs. The lines
    // have no checkbox: nothing here can be selected.
    for (const PreservedFolder& folder : builtPreserved_) {
        auto* line = new QHBoxLayout;
        line->addWidget(Style::label(folder.name, Style::Text::callout));
        line->addStretch(1);
        // With an issue the words stand in place of the size, whatever number of bytes was
        // measured.
        if (folder.measurement.issue) {
            auto* limited = Style::label(tr("Access limited"), Style::Text::callout);
            Style::setSecondary(limited);
            line->addWidget(limited);
        } else {
            auto* size = new SizeLabel(folder.measurement.bytes, true);
            // The size of the callout text in a medium weight, so the number matches the name
            // beside it in height but stands out.
            size->setFont(
                Style::font(Style::font(Style::Text::callout).pixelSize(), QFont::Medium));
            line->addWidget(size);
        }
        column->addLayout(line);
    }
    auto* note = Style::label(tr("Archives hold builds you may need to re-submit. Claude's VM and "
                                 "Playwright's browsers are needed by those tools and are managed "
                                 "inside them."),
                              Style::Text::caption);
    note->setWordWrap(true);
    Style::setSecondary(note);
    column->addWidget(note);
    return new Card(16, content);
}

// Brings the scan button, the rows, the bar and the confirmation's title in line with the state,
// without creating widgets, so it can run on each change of the selection.
void CachesView::syncControls() {
    const bool busy = state_.busy();
    scan_->setEnabled(!busy);
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
        it.value()->setRowEnabled(isEnabled(shownRows_.value(it.key()), busy));
    const qint64 selected = state_.selectedCacheBytes();
    bar_->setSummary(tr("%1 selected").arg(formatBytes(selected)));
    // Follows the selected bytes alone: at 0 bytes there is nothing to clean and the button is
    // off.
    bar_->setButtonEnabled(selected > 0);
    // Renewed with each change, so the amount in the title follows the selection after
    // askToClean() has set it.
    confirm_.setTitle(confirmationTitle());
}

QString CachesView::confirmationTitle() const {
    // Used both when the confirmation opens and when it is renewed, so the two wordings cannot
    // differ.
    return tr("Clean %1 of caches?").arg(formatBytes(state_.selectedCacheBytes()));
}

void CachesView::askToClean() {
    // Nothing is deleted by opening this. The cleanup is handed over as a callback with the
    // state's getter, not with a list of actions gathered here.
    confirm_.open(this,
                  {confirmationTitle(),
                   tr("This permanently deletes the contents of the checked cache folders. Apps "
                      "recreate them as needed, which can take time or bandwidth. Keep the "
                      "related apps closed until it finishes."),
                   tr("Clean"), true},
                  confirmedCleanup(state_, &AppState::selectedCacheActions));
}
