/*
 * Builds the tray panel and keeps it in step with the application state. The constructor assembles
 * the sections from top to bottom through helpers that also fill in the widget pointers, then
 * connects the buttons and finally calls sync, which writes the current figures into the labels.
 * Later changes in the state or the update model lead back to sync, so displayed values are set in
 * that one place. Button handlers pass the work to the state or to the environment's callbacks and
 * emit finished so that the owner can close the panel.
 */
#include "ui/menubar/MenuBarView.h"

#include "app/AppState.h"
#include "app/FullScanSet.h"
#include "app/UpdaterModel.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DiskGauges.h"
#include "ui/components/Formats.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// The identifier handed to the environment's openWindow callback, not text for the user, so it
// isn't translated.
const QString settingsWindow = QStringLiteral("settings");

// The orange wash behind the stuck-snapshot warning.
class BannerPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A plain QWidget subclass draws no background of its own here; the colour at a tenth of full
    // opacity lets the panel behind it show through.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Brand::orange();
        fill.setAlphaF(0.1f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill);
    }
};

// A button drawn as its text alone, in `colour` (the palette's text colour when invalid).
QPushButton* borderless(const QString& title, Style::Text style, QWidget* parent,
                        const QColor& colour = QColor()) {
    // The look comes from a style sheet, where the rule for the disabled state outranks the
    // general one, so a disabled button is dimmed even when a colour was given. HexArgb keeps the
    // alpha of both colours. The dimmed colour is read from the application palette once, while
    // the button is built.
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFont(Style::font(style));
    button->setCursor(Qt::PointingHandCursor);
    // Keeps the Enter key from pressing the button when the panel sits inside a dialog.
    button->setAutoDefault(false);
    QString sheet = QStringLiteral("QPushButton { border: none; padding: 2px 0; text-align: left;");
    if (colour.isValid()) sheet += QStringLiteral(" color: %1;").arg(colour.name(QColor::HexArgb));
    sheet += QStringLiteral(" }");
    const QColor dimmed = Style::secondary(QApplication::palette());
    sheet +=
        QStringLiteral(" QPushButton:disabled { color: %1; }").arg(dimmed.name(QColor::HexArgb));
    button->setStyleSheet(sheet);
    return button;
}
} // namespace

QString MenuBarView::headline(bool lowSpace) {
    return lowSpace ? tr("Running low on space") : tr("Your computer has room to spare");
}

QString MenuBarView::bannerText(const QDateTime& day) {
    return tr("Your last cleanup's space is stuck in a Time Machine snapshot from %1.")
        .arg(monthDay(day));
}

bool MenuBarView::showsPurgeable(const DiskStatus& disk) {
    // The margin itself doesn't count. With 50 GB free, 51 GB available shows nothing extra, while
    // 51.5 GB does.
    return disk.available > disk.free + purgeableMargin;
}

// The state is held by reference and must outlive the panel. The order of the steps matters: the
// helpers create the buttons that the connections use, and sync needs every label in place.
MenuBarView::MenuBarView(const ViewEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment), state_(*environment.state) {
    // Only the width is fixed. The height follows the contents, which grow and shrink with the
    // banner.
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    column->addWidget(header());
    bar_ = new DiskBar(state_.disk(), this);
    bar_->setFixedHeight(10);
    column->addWidget(bar_);
    column->addWidget(stuckBanner());
    column->addWidget(spaceLine());
    column->addWidget(new Divider(this));

    findSpace_ = Buttons::withSymbol(tr("Find space to free"), QStringLiteral("sparkles"), this);
    Buttons::makeProminent(findSpace_, Brand::brand());
    findSpace_->setFont(Style::font(Style::Text::body));
    // The explicit white keeps the icon from following the palette's text colour on the
    // brand-coloured button.
    findSpace_->setIcon(Symbols::icon(QStringLiteral("sparkles"), Qt::white));
    findSpace_->setMinimumHeight(32);
    findSpace_->setAutoDefault(false);
    column->addWidget(findSpace_);
    column->addWidget(buttonRow());

    connect(fixIt_, &QPushButton::clicked, this, [this] {
        openMainWindow();
        // The main window shows Backups & Mail, where the stuck-snapshot card is.
        state_.setRequestedSection(AppSection::backups);
        emit finished();
    });
    // Not held back while something runs: each scan keeps its own guard.
    connect(findSpace_, &QPushButton::clicked, this, [this] {
        // The window is requested before the scans start, and finished goes out last, once both
        // calls have returned.
        openMainWindow();
        runFullScanSet(state_);
        emit finished();
    });
    connect(open_, &QPushButton::clicked, this, [this] {
        openMainWindow();
        emit finished();
    });
    connect(updates_, &QPushButton::clicked, this, [this] {
        // The update model is optional. Without one the click does nothing but report that it is
        // finished; sync also keeps the button disabled in that case.
        if (environment_.updater) environment_.updater->checkForUpdates();
        emit finished();
    });
    connect(settings_, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (environment_.windows.openWindow) environment_.windows.openWindow(settingsWindow);
        emit finished();
    });
    connect(quit_, &QPushButton::clicked, this, [this] {
        // Sent before quitting, unlike in the other handlers, so that directly connected listeners
        // can close the panel before the quit callback runs.
        emit finished();
        if (environment_.quit) environment_.quit();
    });

    // Only these four fields lead to a new sync; changes to the rest of the state leave the panel
    // alone. The connection ends with the panel, which is its context object.
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::disk:
        case AppState::Field::lowSpace:
        case AppState::Field::history:
        case AppState::Field::snapshotDiagnosis:
            sync();
            break;
        default:
            break;
        }
    });
    if (environment_.updater)
        connect(environment_.updater, &UpdaterModel::canCheckChanged, this, &MenuBarView::sync);
    // The labels were created empty and the banner's visibility hasn't been decided yet, so the
    // first fill has to happen here rather than wait for a change.
    sync();
}

QWidget* MenuBarView::header() {
    auto* part = new QWidget(this);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* icon = new QLabel(part);
    icon->setFixedSize(34, 34);
    // The size is in device-independent pixels. At a ratio of 2 the icon is asked for 68 × 68
    // pixels, which still fill the 34 × 34 label.
    icon->setPixmap(QApplication::windowIcon().pixmap(QSize(34, 34), devicePixelRatioF()));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Style::label(QStringLiteral("Veltry"), Style::Text::headline, part));
    headline_ = Style::label(QString(), Style::Text::caption, part);
    texts->addWidget(headline_);
    row->addLayout(texts, 1);
    return part;
}

// Builds the whole warning as one widget, so that sync can hide the icon, the sentence and the
// button together. The sentence stays empty until sync finds a stuck snapshot.
QWidget* MenuBarView::stuckBanner() {
    banner_ = new BannerPanel(this);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* warning = new QLabel(banner_);
    warning->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                       Brand::orange(), devicePixelRatioF()));
    warning->setFixedSize(14, 14);
    // Keeps the icon beside the first line when the sentence wraps.
    row->addWidget(warning, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    bannerText_ = Style::label(QString(), Style::Text::caption, banner_);
    // The panel's width is fixed, so a long sentence has to grow downwards.
    bannerText_->setWordWrap(true);
    texts->addWidget(bannerText_);
    fixIt_ =
        borderless(tr("Fix it"), Style::Text::caption, banner_, palette().color(QPalette::Link));
    texts->addWidget(fixIt_, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    return banner_;
}

QWidget* MenuBarView::spaceLine() {
    auto* part = new QWidget(this);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);

    auto* freeColumn = new QVBoxLayout;
    free_ = Style::label(QString(), Style::Text::title2, part);
    // Takes the pixel size from the title style and changes only the weight, so the label follows
    // that style if its size is altered.
    free_->setFont(Style::font(Style::font(Style::Text::title2).pixelSize(), QFont::DemiBold));
    total_ = Style::label(QString(), Style::Text::caption, part);
    Style::setSecondary(total_);
    freeColumn->addWidget(free_);
    freeColumn->addWidget(total_);
    row->addLayout(freeColumn);
    row->addStretch(1);

    // The figure and its caption share a container, and hiding it removes both at once. The
    // stretch before it keeps it at the right edge.
    purgeable_ = new QWidget(part);
    auto* purgeableColumn = new QVBoxLayout(purgeable_);
    purgeableColumn->setContentsMargins(0, 0, 0, 0);
    available_ = Style::label(QString(), Style::Text::callout, purgeable_);
    available_->setFont(Style::font(Style::font(Style::Text::callout).pixelSize(), QFont::Medium));
    auto* caption = Style::label(tr("incl. purgeable"), Style::Text::caption, purgeable_);
    Style::setSecondary(caption);
    purgeableColumn->addWidget(available_, 0, Qt::AlignRight);
    purgeableColumn->addWidget(caption, 0, Qt::AlignRight);
    row->addWidget(purgeable_);
    return part;
}

QWidget* MenuBarView::buttonRow() {
    auto* part = new QWidget(this);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    open_ = borderless(tr("Open"), Style::Text::callout, part);
    updates_ = borderless(tr("Updates…"), Style::Text::callout, part);
    settings_ = borderless(tr("Settings…"), Style::Text::callout, part);
    quit_ = borderless(tr("Quit"), Style::Text::callout, part);
    row->addWidget(open_);
    row->addStretch(1);
    row->addWidget(updates_);
    row->addWidget(settings_);
    row->addWidget(quit_);
    return part;
}

// Reads the widget's own hidden flag, which sync sets, instead of isVisible. isVisible would be
// false whenever the panel itself isn't on screen, whatever the banner's state.
bool MenuBarView::showsBanner() const {
    return !banner_->isHidden();
}

bool MenuBarView::showsPurgeableSpace() const {
    return !purgeable_->isHidden();
}

// Rewrites every changing part from the current state, without regard to what triggered it, so it
// may be called at any time after construction and any number of times.
void MenuBarView::sync() {
    const bool low = state_.lowSpace();
    headline_->setText(headline(low));
    if (low)
        Style::setForeground(headline_, Brand::orange());
    else
        Style::setSecondary(headline_);

    const DiskStatus& disk = state_.disk();
    bar_->setDisk(disk);
    free_->setText(formatBytes(disk.free));
    total_->setText(tr("free of %1").arg(formatBytes(disk.total)));
    // Filled in even while its container is hidden, so the figure is already current when the
    // container appears.
    available_->setText(formatBytes(disk.available));

    // Both: a stuck snapshot alone, without a recent cleanup that failed to free space, is no
    // reason to warn here.
    const std::optional<SnapshotDiagnosis> stuck = state_.oldestStuckSnapshot();
    const bool banner = stuck && state_.cleanupLooksStuck();
    if (stuck) bannerText_->setText(bannerText(stuck->snapshot.date));
    // Must be read before the next line changes the flag. It is true just when the visibility
    // flips: hidden and now wanted, or shown and no longer wanted. Only then is the surrounding
    // window resized, and only if it is visible and isn't the panel itself.
    const bool resized = banner_->isHidden() == banner;
    banner_->setHidden(!banner);

    purgeable_->setHidden(!showsPurgeable(disk));

    updates_->setEnabled(environment_.updater && environment_.updater->canCheck());
    // The popup that holds the panel is as tall as what it shows.
    if (resized && window() != this && window()->isVisible()) window()->adjustSize();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and don't count as opening. The labels aren't touched here; they follow when the state
// announces a change.
void MenuBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fresh figures each time the panel opens.
    if (!event->spontaneous()) state_.refreshDisk();
}

// Callers carry on whether or not a window opened, so the section request, the scans and finished
// don't depend on an opener being there.
void MenuBarView::openMainWindow() const {
    // A copy: opening the window installs a new opener in place of the one running. Without an
    // opener (the tray label has never been shown) nothing opens.
    if (const auto open = state_.openMainWindow()) open();
}
