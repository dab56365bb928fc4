/*
 * Runs the large-file scan from the screen and mirrors its model. User actions go to the model,
 * and its change signals come back to the sync functions, each of which re-reads the model and
 * updates its own part: header, status line, moved line, body or failure alert. The rows are made
 * by makeRow() and filled by bindRow(), which also decides whether a file may be trashed at the
 * moment. A move to the Trash passes through an alert first and looks the file up again once
 * confirmed.
 */
#include "ui/screens/LargeFilesView.h"

#include "app/AppState.h"
#include "platform/Clipboard.h"
#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/FileIcons.h"
#include "ui/components/Formats.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyRows.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"
#include "ui/screens/LargeFileRow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int columnSpacing = 14;
} // namespace

QString LargeFilesView::movedText(qint64 bytes) {
    return tr("%1 moved to the Trash. It frees space once the Trash is emptied.")
        .arg(formatBytes(bytes));
}

QString LargeFilesView::confirmationMessage(const LargeFile& file) {
    return DataText::isolated(displayPath(file.path)) +
           tr("\n\nRestore it any time from the Trash with the file manager's Restore.");
}

QString LargeFilesView::scansText(const QStringList& folders) {
    // Returns early because the joining below needs at least one name for last().
    if (folders.isEmpty())
        return tr("No personal folder lies inside your home folder, so there is nothing to scan.");
    QStringList names;
    for (const QString& folder : folders)
        names.append(DataText::isolated(folder));
    // One folder stands alone, and the last of several is joined by "and": A, B and C give "A, B
    // and C", while A and B give "A and B", since the part before "and" then holds one name.
    const QString list =
        names.size() == 1
            ? names.first()
            : tr("%1 and %2")
                  .arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last());
    return tr("Scans %1. Only documents, media, archives and disk images are listed.").arg(list);
}

QString LargeFilesView::name(const QString& path) {
    // "/home/u/a.iso" gives "a.iso". Without a slash lastIndexOf() returns -1, so mid(0) keeps the
    // whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString LargeFilesView::folder(const QString& path, const QString& home) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/home/u/Videos/a.mkv" gives "/home/u/Videos". For "/a.iso" the slash is at 0 and left(0)
    // would be empty, so the root is named outright; a path with no slash ends up there too.
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    return Formats::tildePath(parent, home);
}

LargeFilesView::LargeFilesView(const ViewEnvironment& environment, LargeFilesModel& model,
                               QWidget* parent)
    : ScreenPage(parent), state_(*environment.state), model_(model),
      home_(environment.state->environment().home) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);

    // The header's control: the scan button, or "Stop" while a scan runs.
    auto* trailing = new QWidget;
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    scan_ = new QPushButton(trailing);
    Buttons::makeProminent(scan_, Brand::brand());
    stop_ = new QPushButton(tr("Stop"), trailing);
    buttons->addWidget(scan_);
    buttons->addWidget(stop_);
    connect(scan_, &QPushButton::clicked, this, [this] { model_.scan(); });
    connect(stop_, &QPushButton::clicked, this, [this] {
        // The model may hold no cancellation, for instance when the scan ended just before the
        // click.
        if (const ScanCancellationPtr cancellation = model_.cancellation()) cancellation->cancel();
    });
    header_ = new PageHeader(
        tr("Large Files"),
        tr("Your 100 biggest personal files. System, app and project files are hidden."), trailing);
    layout->addWidget(header_);

    auto* statusRow = new QWidget;
    auto* status = new QHBoxLayout(statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    spinner_ = new Spinner(12, statusRow);
    status_ = new SymbolLabel(QStringLiteral("shield.checkered"), QString(), Style::Text::callout,
                              Style::secondary(QApplication::palette()), statusRow);
    Style::setSecondary(status_->textLabel());
    copyList_ = new QPushButton(tr("Copy list"), statusRow);
    connect(copyList_, &QPushButton::clicked, this, [this] { model_.copyList(); });
    status->addWidget(spinner_);
    status->addWidget(status_);
    status->addStretch(1);
    status->addWidget(copyList_);
    layout->addWidget(statusRow);

    moved_ = new QWidget;
    moved_->setObjectName(QStringLiteral("moved"));
    moved_->setAttribute(Qt::WA_StyledBackground);
    const QColor& brand = Brand::brand();
    // The #moved selector limits the tint and the rounded corners to this widget; a bare rule
    // would pass on to the labels inside it.
    moved_->setStyleSheet(QStringLiteral("#moved { background: rgba(%1, %2, %3, 26); "
                                         "border-radius: 10px; }")
                              .arg(brand.red())
                              .arg(brand.green())
                              .arg(brand.blue()));
    auto* movedRow = new QHBoxLayout(moved_);
    movedRow->setContentsMargins(10, 10, 10, 10);
    movedLabel_ =
        new SymbolLabel(QStringLiteral("trash"), QString(), Style::Text::callout, QColor(), moved_);
    movedRow->addWidget(movedLabel_);
    movedRow->addStretch(1);
    layout->addWidget(moved_);

    // Starts without content; syncBody() creates the empty state the first time there are no files
    // to list.
    emptyCard_ = new Card(18);
    empty_ = nullptr;
    layout->addWidget(emptyCard_);

    // The cast in the second callback holds because the first one creates nothing but LargeFileRow
    // widgets.
    list_ = new LazyRows(
        [this](QWidget* parent) { return makeRow(parent); },
        [this](QWidget* row, int index) { bindRow(static_cast<LargeFileRow*>(row), index); });
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listCard_ = new Card(0, list_);
    // The list's card takes the height the column leaves; the empty card keeps to the top.
    layout->addWidget(listCard_, 1);
    layout->addStretch(0);
    addFillingPart(column);

    connect(&model_, &LargeFilesModel::filesChanged, this, [this] {
        syncBody();
        syncStatus();
    });
    // The trash buttons are enabled in bindRow(), so a move that starts or ends reaches them only
    // by binding the rows again.
    connect(&model_, &LargeFilesModel::movingChanged, this, [this] {
        syncHeader();
        list_->rebind();
    });
    connect(&model_, &LargeFilesModel::personalFoldersChanged, this, &LargeFilesView::syncBody);
    connect(&model_, &LargeFilesModel::busyChanged, this, [this] {
        syncHeader();
        syncStatus();
        syncBody();
    });
    connect(&model_, &LargeFilesModel::statusChanged, this, &LargeFilesView::syncStatus);
    connect(&model_, &LargeFilesModel::scannedChanged, this, &LargeFilesView::syncHeader);
    connect(&model_, &LargeFilesModel::trashedBytesChanged, this, &LargeFilesView::syncMoved);
    connect(&model_, &LargeFilesModel::trashErrorChanged, this, &LargeFilesView::syncFailure);
    // A running cleanup blocks both scanning and trashing, so the header and the rows follow this
    // one field.
    connect(&state_, &AppState::changed, this, [this](AppState::Field field) {
        if (field != AppState::Field::cleaning) return;
        syncHeader();
        list_->rebind();
    });

    // The signals only report later changes, so the model's present state is read once here. A
    // model that already has files or is busy then shows correctly from the start.
    syncHeader();
    syncStatus();
    syncMoved();
    syncBody();
    // Called after the connections are made, so that personalFoldersChanged finds syncBody()
    // listening and the folder names reach the empty state.
    model_.readPersonalFolders();
    // A failure still waiting from before the screen was built shows once it is on screen.
    QMetaObject::invokeMethod(this, &LargeFilesView::syncFailure, Qt::QueuedConnection);
}

LargeFilesView::~LargeFilesView() = default;

QPushButton* LargeFilesView::headerButton() const {
    return model_.busy() ? stop_ : scan_;
}

QString LargeFilesView::statusText() const {
    return status_->text();
}

bool LargeFilesView::showsSpinner() const {
    // isHidden() tells whether the part itself was hidden. isVisible() would also be false while
    // the window around it is not shown.
    return !spinner_->isHidden();
}

QLabel* LargeFilesView::movedLine() const {
    return moved_->isHidden() ? nullptr : movedLabel_->textLabel();
}

EmptyStateView* LargeFilesView::emptyState() const {
    return emptyCard_->isHidden() ? nullptr : empty_;
}

LazyRows* LargeFilesView::list() const {
    return listCard_->isHidden() ? nullptr : list_;
}

LargeFileRow* LargeFilesView::row(int index) const {
    // There is no row to give while the empty card is up. Otherwise the list is scrolled first, so
    // the requested row is in view when it is fetched.
    if (!list()) return nullptr;
    list_->scrollToRow(index);
    return static_cast<LargeFileRow*>(list_->row(index));
}

std::optional<LargeFile> LargeFilesView::pendingTrash() const {
    // pending_ is not cleared when the alert closes, so the flag decides whether it still counts.
    if (!confirm_.isSet()) return std::nullopt;
    return pending_;
}

void LargeFilesView::syncHeader() {
    const bool busy = model_.busy();
    stop_->setVisible(busy);
    scan_->setVisible(!busy);
    scan_->setText(model_.scanned() ? tr("Scan again") : tr("Scan top 100"));
    // Only the scan button is held back by a cleanup or a move; Stop stays usable for as long as a
    // scan runs.
    scan_->setEnabled(!state_.cleaning() && !model_.moving());
}

void LargeFilesView::syncStatus() {
    spinner_->setVisible(model_.busy());
    status_->textLabel()->setText(model_.status());
    // Copying waits until a scan is over and there is something to copy.
    copyList_->setEnabled(!model_.files().isEmpty() && !model_.busy());
}

void LargeFilesView::syncMoved() {
    const qint64 moved = model_.trashedBytes();
    moved_->setVisible(moved >= 1);
    if (moved >= 1) movedLabel_->textLabel()->setText(movedText(moved));
}

void LargeFilesView::syncBody() {
    const bool empty = model_.files().isEmpty();
    emptyCard_->setVisible(empty);
    listCard_->setVisible(!empty);
    if (empty) {
        const QString title =
            model_.busy() ? tr("Looking for large files…") : tr("See what's taking up space");
        const QString message = scansText(model_.personalFolders());
        // Several signals lead here, often with the same texts. The empty state is built anew only
        // when its title or message differs, so it is not replaced needlessly.
        if (!empty_ || empty_->title() != title || empty_->message() != message) {
            empty_ = new EmptyStateView(QStringLiteral("doc.text.magnifyingglass"), title, message);
            emptyCard_->setContent(empty_);
        }
    }
    // Also runs for an empty list, so that the hidden list drops to zero rows and bindRow() is not
    // asked for files that are gone.
    list_->setCount(static_cast<int>(model_.files().size()));
}

void LargeFilesView::syncFailure() {
    const std::optional<QString>& error = model_.trashError();
    // Keeps at most one alert up: a cleared error closes the open box, a new error replaces its
    // text, and only an error without a box opens one.
    if (!error) {
        if (failure_) failure_->done(QMessageBox::Ok);
        return;
    }
    if (failure_) {
        failure_->setInformativeText(*error);
        return;
    }
    // The callback captures the model and not the view, so it needs nothing from this screen when
    // it runs.
    failure_ = Alerts::failure(this, tr("Could not move file"), *error,
                               [model = &model_] { model->clearTrashError(); });
}

QWidget* LargeFilesView::makeRow(QWidget* parent) {
    auto* row = new LargeFileRow(parent);
    // Connected once for each row widget. The signals bring the file along, so the handlers need
    // not know which index the row shows.
    connect(row, &LargeFileRow::revealRequested, this, &LargeFilesView::reveal);
    connect(row, &LargeFileRow::copyPathRequested, this, &LargeFilesView::copyPath);
    connect(row, &LargeFileRow::trashRequested, this, &LargeFilesView::askToTrash);
    return row;
}

void LargeFilesView::bindRow(LargeFileRow* row, int index) {
    // The index must lie within files(), as at() requires; setCount() in syncBody() keeps the list
    // to that size. The rank is one higher, so index 0 shows 1.
    const LargeFile& file = model_.files().at(index);
    LargeFileRow::Binding binding;
    binding.rank = index + 1;
    binding.file = file;
    binding.name = name(file.path);
    binding.folder = folder(file.path, home_);
    binding.displayPath = displayPath(file.path);
    binding.icon = iconFor(file.path);
    binding.restriction = file.restriction;
    // Any one of a scan, a move, a cleanup or a restriction disables the button. The value is
    // fixed until the next binding, which is why changes of moving and cleaning call rebind().
    binding.trashEnabled =
        !model_.busy() && !model_.moving() && !state_.cleaning() && !binding.restriction;
    row->bind(binding);
}

QIcon LargeFilesView::iconFor(const QString& path) {
    // Each path is looked up once, and later bindings reuse the icon instead of asking for it
    // whenever a row scrolls back in. It is returned by value, so a later insert cannot affect it.
    auto found = icons_.constFind(path);
    if (found == icons_.constEnd()) found = icons_.insert(path, FileIcons::forFile(path));
    return *found;
}

void LargeFilesView::reveal(const LargeFile& file) {
    // The stored path: the file manager needs the file as it is on disk.
    Platform::workspace().reveal({file.path});
}

void LargeFilesView::copyPath(const LargeFile& file) {
    Platform::setClipboardText(displayPath(file.path));
}

void LargeFilesView::askToTrash(const LargeFile& file) {
    // A second request while the alert is up is dropped, so pending_ keeps naming the file that
    // the alert asks about.
    if (confirm_.isSet()) return;
    pending_ = file;
    confirm_.open(
        this,
        {tr("Move this file to the Trash?"), confirmationMessage(file), tr("Move to Trash"), true},
        [this, path = file.path] {
            // The list may have changed while the alert was up.
            for (const LargeFile& listed : model_.files())
                if (listed.path == path) {
                    // Trashes the entry as it is listed now, not the copy from when the alert
                    // opened; if the path is no longer listed, nothing happens. The return must
                    // follow at once, because the move may change the very list this loop walks.
                    model_.trash(listed);
                    return;
                }
        });
}
