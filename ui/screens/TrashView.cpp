/*
 * Shows how much the Trash holds and lets the user refresh, open or empty it. What is displayed
 * comes from the shared state: sync() reads the measurement and the cleaning and emptying flags
 * afresh, once at construction and again when one of those fields changes. The refresh and empty
 * buttons only put requests to the state, and the outcome returns through its signals. Emptying
 * has to pass the same test twice, first to enable the button and again after the user confirms. A
 * failure arrives by a signal of its own and opens an alert in place of any earlier one.
 */
#include "ui/screens/TrashView.h"

#include "platform/Applications.h"
#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Labels.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int symbolSize = 44;

QLabel* wrappedSecondary(const QString& text, Style::Text style) {
    QLabel* label = Style::label(text, style);
    label->setWordWrap(true);
    Style::setSecondary(label);
    return label;
}
} // namespace

// Goes by the bytes alone; an incomplete measurement is told apart by the texts in sync().
QString TrashView::symbol(const Measurement& trash) {
    return trash.bytes < 1 ? QStringLiteral("trash") : QStringLiteral("trash.fill");
}

// Zero bytes without an issue gives false. Zero bytes with an issue gives true, because the
// entries that couldn't be measured may still be there to erase.
bool TrashView::canEmpty(const Measurement& trash, bool cleaning, bool emptying) {
    return !emptying && !cleaning && (trash.issue || trash.bytes != 0);
}

// fromLocalFile() takes the text as a plain path, so a '#' or '?' in a folder name stays part of
// the path instead of starting a fragment or query.
QUrl TrashView::address(const QString& trashFolder, bool trashSchemeHandled) {
    if (trashSchemeHandled) return QUrl(QStringLiteral("trash:///"));
    return QUrl::fromLocalFile(trashFolder + QStringLiteral("/files"));
}

// Keeps a reference to the state, so environment.state must not be null and must outlive this
// screen.
TrashView::TrashView(const ViewEnvironment& environment, QWidget* parent)
    : ScreenPage(parent), state_(*environment.state) {
    const AppEnvironment& env = state_.environment();
    // The environment's Trash folder is relative to the home folder; it is made absolute once here
    // for address().
    trashFolder_ = env.home + QLatin1Char('/') + env.trashFolder;

    refresh_ = Buttons::withSymbol(tr("Refresh"), QStringLiteral("arrow.clockwise"));
    connect(refresh_, &QPushButton::clicked, this, [this] { state_.refreshTrash(); });
    header_ = new PageHeader(QStringLiteral("Trash"),
                             QStringLiteral("Files in the Trash still take up space until it's "
                                            "emptied."),
                             refresh_);
    addPart(header_);

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    symbol_ = new QLabel(body);
    symbol_->setFixedSize(symbolSize, symbolSize);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    size_ = new SizeLabel(0, false, body);
    size_->setFont(Style::font(30, QFont::DemiBold));
    size_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Shares its place with the size label: after sync() exactly one of the two is shown.
    unavailable_ = Style::label(tr("Trash size unavailable"), Style::Text::title2, body);
    unavailable_->setFont(Style::font(Style::font(Style::Text::title2).pixelSize(), QFont::Bold));
    caption_ = wrappedSecondary(QString(), Style::Text::body);
    texts->addWidget(size_);
    texts->addWidget(unavailable_);
    texts->addWidget(caption_);
    row->addLayout(texts, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    open_ = new QPushButton(tr("Open Trash"), body);
    connect(open_, &QPushButton::clicked, this, [this] {
        // Asked at the click rather than at construction, so the choice between the Trash address
        // and the folder isn't fixed for the life of the screen.
        const bool handled =
            Platform::handlesScheme(Platform::installedApplications(), QStringLiteral("trash"));
        Platform::workspace().open(address(trashFolder_, handled));
    });
    empty_ = new QPushButton(body);
    empty_->setFont(Style::font(13, QFont::DemiBold));
    Buttons::makeProminent(empty_, Brand::red());
    connect(empty_, &QPushButton::clicked, this, [this] { askToEmpty(); });
    buttons->addWidget(open_, 0, Qt::AlignRight);
    buttons->addWidget(empty_, 0, Qt::AlignRight);
    row->addLayout(buttons);
    addPart(new Card(24, body));

    // Emptying happens here, not in another program, and follows the rules of every removal.
    note_ = wrappedSecondary(tr("Veltry empties the Trash itself, the same as choosing Empty Trash "
                                "in the file manager. Links are removed, never what they point "
                                "to, and anything that can't be removed stays in the Trash."),
                             Style::Text::caption);
    addPart(note_);

    connect(&state_, &AppState::changed, this, &TrashView::stateChanged);
    connect(&state_, &AppState::trashEmptied, this, &TrashView::emptied);
    // The signals only tell of later changes; this first call fills the card and picks up an
    // emptying that is already running.
    sync();
}

void TrashView::showEvent(QShowEvent* event) {
    ScreenPage::showEvent(event);
    // Each time it comes into view; a window coming back from being minimised is no new one.
    if (!event->spontaneous()) state_.refreshTrash();
}

// Only the three fields that sync() reads matter here; changes to the rest of the state leave the
// card alone.
void TrashView::stateChanged(AppState::Field field) {
    switch (field) {
    case AppState::Field::trash:
    case AppState::Field::cleaning:
    case AppState::Field::emptyingTrash:
        sync();
        break;
    default:
        break;
    }
}

// isHidden() reflects what sync() set on the label itself, so the answer is right even while the
// screen is not shown.
QString TrashView::sizeText() const {
    return size_->isHidden() ? unavailable_->text() : size_->text();
}

QString TrashView::captionText() const {
    return caption_->text();
}

QString TrashView::noteText() const {
    return note_->text();
}

void TrashView::sync() {
    const Measurement& trash = state_.trash();
    const QString name = symbol(trash);
    // The pixmap is drawn again only when the symbol changes. shownSymbol_ starts out empty, so
    // the first call always draws it.
    if (name != shownSymbol_) {
        shownSymbol_ = name;
        symbol_->setPixmap(
            Symbols::pixmap(name, symbolSize, Brand::brand(), symbol_->devicePixelRatioF()));
    }
    // With an issue the byte count covers only part of the Trash, so it is left out rather than
    // shown as the size.
    if (trash.issue) {
        size_->hide();
        unavailable_->show();
        // No privacy gate here: a measurement falls short when an entry can't be read or lies
        // on another disk.
        caption_->setText(tr("Some items in the Trash can't be read or lie on another disk, so "
                             "its size isn't known. Open it in the file manager to see them."));
    } else {
        unavailable_->hide();
        size_->show();
        size_->setBytes(trash.bytes);
        caption_->setText(trash.bytes < 1 ? tr("Your Trash is empty") : tr("in your Trash"));
    }
    const bool emptying = state_.emptyingTrash();
    // Only an emptying changes the button's title. During a cleanup it keeps "Empty Trash…" and is
    // merely disabled.
    empty_->setText(emptying ? tr("Emptying…") : tr("Empty Trash…"));
    empty_->setEnabled(canEmpty(trash, state_.cleaning(), emptying));
}

// Nothing is erased by the click itself. If a cleanup starts while the alert is open, cleaning()
// is true by the time the user confirms, and the confirmation then does nothing.
void TrashView::askToEmpty() {
    confirm_.open(this,
                  {tr("Permanently erase the items in the Trash?"),
                   tr("You can't undo this action."), tr("Empty Trash"), true},
                  [this] {
                      // What the click saw may have changed while the alert was up.
                      if (canEmpty(state_.trash(), state_.cleaning(), state_.emptyingTrash()))
                          state_.emptyTrash();
                  });
}

// Called at the end of an emptying; no value means there is no failure to report.
void TrashView::emptied(const std::optional<QString>& failure) {
    // A screen on its way out, or in a window that is not shown, leaves it unsaid.
    if (!failure || !isVisible()) return;
    showFailure(*failure);
}

void TrashView::showFailure(const QString& text) {
    // The old alert is closed before the new text is stored: its closing callback clears error_,
    // and in the other order could wipe the text just set.
    if (errorAlert_) errorAlert_->done(QMessageBox::Ok);
    error_ = text;
    // The callback runs when the alert closes, by which time the screen may be gone; the guarded
    // pointer is null then and nothing is touched.
    QPointer<TrashView> self(this);
    errorAlert_ = Alerts::failure(this, tr("Couldn't empty the Trash"), text, [self] {
        if (self) self->error_.reset();
    });
}
