/*
 * Lays out a selectable row and turns mouse and keyboard input into one flip. Mouse clicks arrive
 * through the row's own press and release handlers, keyboard input through the checkbox, and both
 * end in flip. The row keeps the bound value and the enabled state itself, and sync copies them to
 * the checkbox and the size label, so each change to either is followed by sync.
 */
#include "ui/components/SelectRow.h"

#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

SelectRow::SelectRow(const QString& title, const QString& detail, qint64 bytes,
                     std::optional<QString> warning, bool enabled, bool isOn, QWidget* accessory,
                     QWidget* parent)
    : QWidget(parent), accessory_(accessory), enabled_(enabled), on_(isOn) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);

    box_ = new QCheckBox(this);
    // The title is a separate label, so the box needs the name itself for assistive tools;
    // setTitle keeps it current.
    box_->setAccessibleName(DataText::line(title));
    // Mouse clicks belong to the whole row; the box still takes the keyboard.
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Unlike toggled, clicked is not emitted by setChecked, so sync can set the box without coming
    // back into flip.
    connect(box_, &QCheckBox::clicked, this, [this](bool) {
        // The box has flipped itself; the row decides what it shows.
        flip();
    });
    auto* boxColumn = new QVBoxLayout;
    boxColumn->setContentsMargins(0, 2, 0, 0);
    boxColumn->addWidget(box_);
    boxColumn->addStretch();
    row->addLayout(boxColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    // A title from the disk (a device-support folder, a simulator) elides, so its badges and the
    // size stay in view; a title that fits leaves the row's room to the spacer.
    title_ = new ElidedLabel(Qt::ElideRight, this);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setFont(Style::font(13, QFont::Medium));
    title_->setText(title);
    heading->addWidget(title_, 0, Qt::AlignVCenter);
    if (accessory_) {
        // Reparenting makes the row the owner, so the accessory is deleted with it.
        accessory_->setParent(this);
        heading->addWidget(accessory_, 0, Qt::AlignVCenter);
    }
    heading->addStretch();
    texts->addLayout(heading);

    // Cut before they are measured: a detail or warning may hold a name of any length.
    detail_ = Style::label(DataText::cut(detail), Style::Text::caption, this);
    Style::wrapWithinWidth(detail_);
    Style::setSecondary(detail_);
    texts->addWidget(detail_);

    warningRow_ = new QWidget(this);
    auto* warningLine = new QHBoxLayout(warningRow_);
    warningLine->setContentsMargins(0, 0, 0, 0);
    warningLine->setSpacing(4);
    warningIcon_ = new QLabel(warningRow_);
    warningIcon_->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                            Brand::orange(), devicePixelRatioF()));
    warningText_ = Style::label(QString(), Style::Text::caption, warningRow_);
    Style::wrapWithinWidth(warningText_);
    Style::setForeground(warningText_, Brand::orange());
    warningLine->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningLine->addWidget(warningText_, 1);
    texts->addWidget(warningRow_);
    row->addLayout(texts, 1);

    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    size_ = new SizeLabel(bytes, !enabled_, this);
    row->addWidget(size_, 0, Qt::AlignTop);

    // The warning line was built empty; this call fills it or hides it.
    setWarning(std::move(warning));
    sync();
}

QString SelectRow::title() const {
    return title_->text();
}
QString SelectRow::detail() const {
    return detail_->text();
}
qint64 SelectRow::bytes() const {
    return size_->bytes();
}
bool SelectRow::isChecked() const {
    return box_->isChecked();
}

void SelectRow::setTitle(const QString& title) {
    title_->setText(title);
    box_->setAccessibleName(DataText::line(title));
}

void SelectRow::setDetail(const QString& detail) {
    detail_->setText(DataText::cut(detail));
}
void SelectRow::setBytes(qint64 bytes) {
    size_->setBytes(bytes);
}

void SelectRow::setWarning(std::optional<QString> warning) {
    warning_ = std::move(warning);
    warningText_->setText(DataText::cut(warning_.value_or(QString())));
    // Visibility follows the presence of a value, not its text: an empty string still shows the
    // line with its icon, and only nullopt hides it.
    warningRow_->setVisible(warning_.has_value());
}

void SelectRow::setRowEnabled(bool enabled) {
    enabled_ = enabled;
    sync();
}

// Staying silent here matters to a binding that calls setOn when the state changes: the update is
// not reported back as a flip by the user.
void SelectRow::setOn(bool on) {
    on_ = on;
    sync();
}

void SelectRow::flip() {
    if (enabled_) {
        on_ = !on_;
        sync();
        // Emitted after sync, so a listener already finds the row showing its new value.
        emit toggled(on_);
    } else {
        sync();
    }
}

void SelectRow::sync() {
    box_->setEnabled(enabled_);
    // A row with on_ true that gets disabled shows an empty box, yet on_ stays true and the tick
    // returns once the row is enabled again.
    box_->setChecked(enabled_ && on_);
    size_->setDimmed(!enabled_);
}

void SelectRow::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the flag, so that gesture no
    // longer counts as a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void SelectRow::mouseReleaseEvent(QMouseEvent* event) {
    // One click is a press and release inside the row.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) flip();
}
