/*
 * Draws and wires the switch, stepper and section widgets that make up a settings tab. A tab makes
 * one scrolling form, adds sections to it and puts rows into each section. The controls hold only
 * what they display: a click changes the shown value and then emits a signal, while a value set by
 * the owner changes the display silently, so both can follow the same setting without a loop. A
 * section keeps its rows and the frames around them in two parallel lists that must change
 * together.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/components/Brand.h"
#include "ui/components/Card.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int formInset = 14;
constexpr int sectionSpacing = 12;
constexpr int rowHeight = 28;

QLabel* wrappingLabel(const QString& text, Style::Text style, QWidget* parent) {
    QLabel* label = Style::label(text, style, parent);
    label->setWordWrap(true);
    return label;
}
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// At the size hint of 34 by 20 the track runs from 0.5 to 33.5 and is 19 high, so the knob is 15
// wide and its left edge sits at 2.5 when off and 16.5 when on.
void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    QColor off = Style::separator(palette());
    // The cap keeps the alpha within the 0 to 1 that QColor accepts: 0.4 becomes 0.72, while 0.6
    // would give 1.08 and ends at 1.
    off.setAlphaF(std::min(1.0f, off.alphaF() * 1.8f));
    p.fillPath(capsule, isChecked() ? Brand::brand() : off);

    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    const QRectF circle(x, track.top() + 2, knob, knob);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(circle);
    if (hasFocus()) {
        p.setPen(QPen(Brand::brand().lighter(130), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(capsule);
    }
}

SwitchRow::SwitchRow(const QString& text, bool on, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(rowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    text_ = wrappingLabel(text, Style::Text::body, this);
    row->addWidget(text_, 1);
    toggle_ = new ToggleSwitch(this);
    toggle_->setChecked(on);
    toggle_->setAccessibleName(text);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    // Listens to clicked rather than toggled, because setChecked() emits only toggled; that is
    // what keeps setOn() silent. The signal's argument is the state after the click.
    connect(toggle_, &QAbstractButton::clicked, this, &SwitchRow::flipped);
}

QString SwitchRow::text() const {
    return text_->text();
}

bool SwitchRow::isOn() const {
    return toggle_->isChecked();
}

void SwitchRow::setOn(bool on) {
    toggle_->setChecked(on);
}

// A release over the text reaches the row, since a plain label passes on mouse events it does not
// use. Letting go outside the row cancels, and click() rather than setChecked() makes flipped()
// fire as it does for the switch itself.
void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->pos()))
        toggle_->click();
}

StepperRow::StepperRow(std::function<QString(qint64)> label, qint64 value, qint64 minimum,
                       qint64 maximum, std::function<qint64(qint64)> step, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), step_(std::move(step)), value_(value),
      minimum_(minimum), maximum_(maximum) {
    setMinimumHeight(rowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    text_ = wrappingLabel(QString(), Style::Text::body, this);
    row->addWidget(text_, 1);

    // The two halves of one small control, as steppers are drawn.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    auto makeButton = [this](const QString& glyph, const QString& name) {
        auto* b = new QToolButton(this);
        b->setText(glyph);
        b->setAccessibleName(name);
        b->setFixedSize(26, 22);
        b->setAutoRepeat(true);
        return b;
    };
    minus_ = makeButton(QStringLiteral("\u2212"), tr("Decrement"));
    plus_ = makeButton(QStringLiteral("+"), tr("Increment"));
    buttons->addWidget(minus_);
    buttons->addWidget(plus_);
    row->addLayout(buttons);
    connect(minus_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(plus_, &QToolButton::clicked, this, [this] { stepBy(1); });
    sync();
}

QString StepperRow::text() const {
    return text_->text();
}

void StepperRow::setValue(qint64 value) {
    value_ = value;
    sync();
}

// Only the bound ahead stops a step, so a value already beyond the other one can still come back.
// With bounds 2 and 200 and a step of 5, 198 goes up to 200 rather than 203, and a stored 300 goes
// down to 200 rather than 295.
void StepperRow::stepBy(int direction) {
    if (direction < 0 ? value_ <= minimum_ : value_ >= maximum_) return;
    // The step belongs to the value shown now; it is worked out again after every change.
    const qint64 step = step_(value_);
    const qint64 next =
        std::clamp(direction < 0 ? value_ - step : value_ + step, minimum_, maximum_);
    if (next == value_) return;
    value_ = next;
    // The display is brought up to date before the signal, so a slot that reads text() or value()
    // sees the new state.
    sync();
    emit stepped(value_);
}

void StepperRow::sync() {
    text_->setText(label_(value_));
    minus_->setEnabled(value_ > minimum_);
    plus_->setEnabled(value_ < maximum_);
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    if (!header.isEmpty()) {
        header_ = Style::label(header, Style::Text::headline, this);
        header_->setContentsMargins(4, 0, 0, 0);
        column->addWidget(header_);
    }
    auto* rows = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    card_ = new Card(0, rows, this);
    card_->layout()->setContentsMargins(14, 4, 14, 4);
    column->addWidget(card_);
    if (!footer.isEmpty()) {
        footer_ = formCaption(footer, this);
        footer_->setContentsMargins(4, 0, 0, 0);
        column->addWidget(footer_);
    }
}

QString FormSection::header() const {
    return header_ ? header_->text() : QString();
}

QString FormSection::footer() const {
    return footer_ ? footer_->text() : QString();
}

// The row is wrapped in a frame together with the hairline above it, so hiding or deleting the
// frame takes both. The first row after construction or clearRows() gets no hairline.
void FormSection::addRow(QWidget* row) {
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!rows_.isEmpty()) column->addWidget(new Divider(frame));
    row->setParent(frame);
    row->setContentsMargins(0, 3, 0, 3);
    column->addWidget(row);
    rowsLayout_->addWidget(frame);
    rows_.append(row);
    frames_.append(frame);
}

void FormSection::setRowVisible(QWidget* row, bool visible) {
    const qsizetype index = rows_.indexOf(row);
    if (index < 0) return;
    frames_[index]->setVisible(visible);
}

void FormSection::clearRows() {
    for (QWidget* frame : frames_) {
        rowsLayout_->removeWidget(frame);
        // Deletion waits for the event loop, and until then the frame is still a child of the
        // panel; once hidden, it can't show among rows added right after.
        frame->hide();
        frame->deleteLater();
    }
    rows_.clear();
    frames_.clear();
}

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(formInset, formInset, formInset, formInset);
    column_->setSpacing(sectionSpacing);
    column_->addStretch(1);
    setWidget(content);
    // The form shows through to the window's background, as the screens do.
    viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
}

FormSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header, footer);
    addPart(section);
    return section;
}

// The constructor's stretch stays the last item, so the first part goes in at index 0 (count 1)
// and the next at index 1 (count 2).
void SettingsForm::addPart(QWidget* part) {
    // Before the closing stretch, so the sections stay at the top.
    column_->insertWidget(column_->count() - 1, part);
}

QLabel* formCaption(const QString& text, QWidget* parent) {
    QLabel* caption = wrappingLabel(text, Style::Text::caption, parent);
    Style::setSecondary(caption);
    return caption;
}

// The row takes over `value` as its child; the caller can keep the pointer to change the text for
// as long as the row lives.
QWidget* labelledRow(const QString& label, QLabel* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(Style::label(label, Style::Text::body, row));
    layout->addStretch(1);
    value->setParent(row);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Style::setSecondary(value);
    layout->addWidget(value);
    return row;
}
