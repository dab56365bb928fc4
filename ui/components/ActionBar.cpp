/*
 * Lays out a status row and a summary label ahead of a tinted button and shows one of the two at a
 * time. The busy, cleaning and enabled flags are kept in members that sync() turns into visibility
 * and the button's enabled state, while applyTint() restyles the button from the destructive flag
 * and the palette. Both helpers dereference the child widgets, so they may run only after the
 * constructor has built them.
 */
#include "ui/components/ActionBar.h"

#include "app/AppState.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Spinner.h"
#include "ui/components/Style.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
// The same padding goes into the button's style sheet and, counted on both sides, into its minimum
// width: 140 + 2 * 14 = 168 pixels.
constexpr int buttonPadding = 14;
constexpr int minimumLabelWidth = 140;
} // namespace

ActionBar::ActionBar(const QString& summary, const QString& buttonTitle, bool enabled,
                     bool destructive, std::function<void()> action, QWidget* parent)
    : QWidget(parent), summary_(summary), enabled_(enabled), destructive_(destructive),
      action_(std::move(action)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 14, 22, 14);
    row->setSpacing(12);

    progress_ = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    spinner_ = new Spinner(14, progress_);
    statusLabel_ = new ElidedLabel(Qt::ElideRight, progress_);
    statusLabel_->setFont(Style::font(Style::Text::callout));
    Style::setSecondary(statusLabel_);
    progressRow->addWidget(spinner_);
    progressRow->addWidget(statusLabel_, 1);
    row->addWidget(progress_, 1);

    summaryLabel_ = Style::label(summary_, Style::Text::callout, this);
    summaryLabel_->setWordWrap(true);
    Style::setSecondary(summaryLabel_);
    row->addWidget(summaryLabel_, 1);

    row->addStretch(0);

    button_ = new QPushButton(this);
    button_->setText(buttonTitle);
    button_->setMinimumWidth(minimumLabelWidth + 2 * buttonPadding);
    button_->setMinimumHeight(32);
    button_->setFont(Style::font(13, QFont::DemiBold));
    // action_ is read at click time, so a later setAction() needs no new connection. It runs
    // before triggered() is emitted, and an empty one is skipped because calling it would throw.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (action_) action_();
        emit triggered();
    });
    row->addWidget(button_);
    applyTint();
    sync();
}

ActionBar::ActionBar(const AppState& state, const QString& summary, const QString& buttonTitle,
                     bool enabled, bool destructive, std::function<void()> action, QWidget* parent)
    : ActionBar(summary, buttonTitle, enabled, destructive, std::move(action), parent) {
    // The delegated constructor has finished here, so the widgets that follow() updates exist.
    follow(state);
}

void ActionBar::follow(const AppState& state) {
    // The copy kept by the connection refers to `state` without owning it; Qt drops the connection
    // when either object is destroyed.
    const auto take = [this, &state] {
        busy_ = state.busy();
        cleaning_ = state.cleaning();
        setStatus(state.status());
        sync();
    };
    take();
    connect(&state, &AppState::changed, this, [take](AppState::Field field) {
        // A change to one of the three re-reads all three together; other fields leave the bar
        // alone.
        if (field == AppState::Field::busy || field == AppState::Field::cleaning ||
            field == AppState::Field::status)
            take();
    });
}

QString ActionBar::buttonTitle() const {
    return button_->text();
}

QColor ActionBar::tint() const {
    return destructive_ ? Brand::brand() : QApplication::palette(this).color(QPalette::Highlight);
}

QString ActionBar::shownText() const {
    return cleaning_ ? statusLabel_->text() : summaryLabel_->text();
}

bool ActionBar::showsProgress() const {
    return cleaning_;
}

void ActionBar::setSummary(const QString& summary) {
    summary_ = summary;
    summaryLabel_->setText(summary_);
}

void ActionBar::setButtonTitle(const QString& title) {
    button_->setText(title);
}

void ActionBar::setButtonEnabled(bool enabled) {
    enabled_ = enabled;
    sync();
}

void ActionBar::setDestructive(bool destructive) {
    // An unchanged flag would only rebuild the same style sheet.
    if (destructive_ == destructive) return;
    destructive_ = destructive;
    applyTint();
}

void ActionBar::setBusy(bool busy) {
    busy_ = busy;
    sync();
}

void ActionBar::setCleaning(bool cleaning) {
    cleaning_ = cleaning;
    sync();
}

void ActionBar::setStatus(const QString& status) {
    status_ = status;
    statusLabel_->setText(status_);
}

void ActionBar::sync() {
    progress_->setVisible(cleaning_);
    summaryLabel_->setVisible(!cleaning_);
    // The screen's wish and the busy flag stay separate: with both true the button is off, and it
    // comes back once busy_ drops, without another setButtonEnabled() call.
    button_->setEnabled(enabled_ && !busy_);
}

void ActionBar::applyTint() {
    Buttons::makeProminent(button_, tint(), buttonPadding);
}

void ActionBar::changeEvent(QEvent* event) {
    // The accent colour follows the palette.
    if (event->type() == QEvent::PaletteChange && !destructive_) applyTint();
    QWidget::changeEvent(event);
}

void ActionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A bar material: the window colour, a touch darker, under a hairline.
    p.fillRect(rect(), palette().color(QPalette::Window).darker(103));
    p.setPen(QPen(Style::separator(palette()), 1));
    p.drawLine(rect().topLeft(), rect().topRight());
}
