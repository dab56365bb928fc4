/*
 * Lays out one reusable row and turns its buttons and context menu into signals. The widgets and
 * connections are made once in the constructor, and bind() then fills them for a file, as often as
 * needed. The signals carry the file kept in file_, so they speak of whichever file was bound
 * last. The row itself neither moves, reveals nor copies anything.
 */
#include "ui/screens/LargeFileRow.h"

#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

LargeFileRow::LargeFileRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(12);

    rank_ = Style::label(QString(), Style::Text::caption, this);
    // The rank, icon and size have fixed widths, so the columns line up from row to row; only the
    // texts stretch.
    rank_->setFixedWidth(28);
    rank_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Style::setSecondary(rank_);

    icon_ = new QLabel(this);
    icon_->setFixedSize(iconSize, iconSize);
    icon_->setAlignment(Qt::AlignCenter);

    // A widget rather than a bare layout, so that the gap between name and folder can carry the
    // tooltip too.
    texts_ = new QWidget(this);
    auto* texts = new QVBoxLayout(texts_);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    name_ = new ElidedLabel(Qt::ElideMiddle, texts_);
    name_->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    folder_ = new ElidedLabel(Qt::ElideMiddle, texts_);
    folder_->setFont(Style::font(Style::Text::caption));
    Style::setSecondary(folder_);
    texts->addWidget(name_);
    texts->addWidget(folder_);

    size_ = new SizeLabel(0, false, this);
    size_->setFixedWidth(90);

    reveal_ = Buttons::rowButton(QStringLiteral("magnifyingglass"), tr("Show in Folder"), this);
    // Its tip says why, where the rules keep the file.
    trash_ = Buttons::rowButton(QStringLiteral("trash"), tr("Move to Trash"), this);

    row->addWidget(rank_);
    row->addWidget(icon_);
    row->addWidget(texts_, 1);
    row->addWidget(size_);
    row->addWidget(reveal_);
    row->addWidget(trash_);
    column->addLayout(row);
    column->addWidget(new Divider(this));

    // Secondary click.
    revealAction_ = new QAction(tr("Show in Folder"), this);
    copyPath_ = new QAction(tr("Copy path"), this);
    addAction(revealAction_);
    addAction(copyPath_);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // These lambdas read file_ when the user acts, not when they are connected, so a row bound
    // again needs no new connections.
    connect(reveal_, &QToolButton::clicked, this, [this] { emit revealRequested(file_); });
    connect(revealAction_, &QAction::triggered, this, [this] { emit revealRequested(file_); });
    connect(copyPath_, &QAction::triggered, this, [this] { emit copyPathRequested(file_); });
    connect(trash_, &QToolButton::clicked, this, [this] { emit trashRequested(file_); });
}

// Has to set everything that depends on the file, since the row may still show another one.
void LargeFileRow::bind(const Binding& binding) {
    file_ = binding.file;
    rank_->setText(QString::number(binding.rank));
    // Asks for the pixmap at the screen's pixel ratio, so the icon stays sharp on scaled displays.
    icon_->setPixmap(binding.icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    name_->setText(binding.name);
    folder_->setText(binding.folder);
    // The whole path, also over an elided name or folder, rather than only its own text.
    DataText::setToolTip(texts_, binding.displayPath);
    DataText::setToolTip(name_, binding.displayPath);
    DataText::setToolTip(folder_, binding.displayPath);
    size_->setBytes(binding.file.allocated);
    // Without a restriction the plain tip is put back; otherwise a reason from the previously
    // bound file would stay on the button.
    trash_->setToolTip(binding.restriction.value_or(tr("Move to Trash")));
    trash_->setEnabled(binding.trashEnabled);
}

QString LargeFileRow::rankText() const {
    return rank_->text();
}
QString LargeFileRow::name() const {
    return name_->text();
}
QString LargeFileRow::folder() const {
    return folder_->text();
}
QString LargeFileRow::nameHelp() const {
    return texts_->toolTip();
}
