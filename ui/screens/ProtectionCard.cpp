/*
 * Builds the card for one protection: a heading row with badge and toggle, a short description,
 * and an explanation part that opens and closes as a whole. The constructor lays out every widget
 * once from its own copy of the status; afterwards setExpanded changes just the toggle's text and
 * the visibility of that part. A press on the toggle is passed on as a signal and changes nothing
 * here, so the receiver has to call setExpanded. The settings button goes through openSettings,
 * which ignores text that is not a full address.
 */
#include "ui/screens/ProtectionCard.h"

#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// A button drawn as its text alone, in `colour`.
QPushButton* textButton(const QString& title, const QColor& colour, QFont::Weight weight,
                        QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Takes the pixel size from the body font, so that the weight is all that sets the button
    // apart from body text.
    button->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), weight));
    Buttons::makeLink(button, colour, 0, 0);
    return button;
}

QWidget* block(const QString& title, const QString& text, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* heading = Style::label(title, Style::Text::callout, widget);
    heading->setFont(Style::font(Style::font(Style::Text::callout).pixelSize(), QFont::DemiBold));
    auto* body = Style::label(text, Style::Text::callout, widget);
    body->setWordWrap(true);
    Style::setSecondary(body);
    column->addWidget(heading);
    column->addWidget(body);
    return widget;
}
} // namespace

QString ProtectionCard::badgeText(ProtectionStatus::State state) {
    switch (state) {
    case ProtectionStatus::State::on:
        return tr("On");
    case ProtectionStatus::State::off:
        return tr("Off");
    case ProtectionStatus::State::unknown:
        // Leaves the switch for the shared return below, which also catches a value that has no
        // case.
        break;
    }
    return tr("Unknown");
}

// Off and unknown share the quiet colour, so the badge's text is what tells them apart.
QColor ProtectionCard::badgeColour(ProtectionStatus::State state, const QPalette& palette) {
    return state == ProtectionStatus::State::on ? Brand::brand() : Style::secondary(palette);
}

void ProtectionCard::openSettings(const QString& settingsURL) {
    // Strict mode refuses malformed text instead of repairing it. A relative address such as "a/b"
    // is still valid, hence the test for a scheme.
    const QUrl address(settingsURL, QUrl::StrictMode);
    if (address.isValid() && !address.scheme().isEmpty()) Platform::workspace().open(address);
}

ProtectionCard::ProtectionCard(const ProtectionStatus& status, bool expanded, QWidget* parent)
    : Card(16, nullptr, parent), status_(status), expanded_(expanded) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* heading = new QHBoxLayout;
    heading->addWidget(Style::label(status_.name, Style::Text::headline, content));
    badge_ = new Badge(badgeText(status_.state), badgeColour(status_.state, palette()), content);
    heading->addWidget(badge_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    // Created without text; setExpanded gives it its wording at the end of the constructor.
    toggle_ = textButton(QString(), Brand::brand(), QFont::Normal, content);
    connect(toggle_, &QPushButton::clicked, this, &ProtectionCard::toggleRequested);
    heading->addWidget(toggle_, 0, Qt::AlignVCenter);
    column->addLayout(heading);

    auto* what = Style::label(status_.whatItDoes, Style::Text::body, content);
    what->setWordWrap(true);
    Style::setSecondary(what);
    column->addWidget(what);

    // The open part is one entry of the column holding four, spaced as the column is.
    explanation_ = new QWidget(content);
    auto* more = new QVBoxLayout(explanation_);
    more->setContentsMargins(0, 0, 0, 0);
    more->setSpacing(10);
    more->addWidget(block(tr("Why it matters"), status_.whyItMatters, explanation_));
    more->addWidget(block(tr("If you turn it on"), status_.ifYouTurnItOn, explanation_));
    more->addWidget(block(tr("If you leave it off"), status_.ifYouLeaveItOff, explanation_));
    settings_ = textButton(tr("Open in System Settings"), Style::primary(palette()), QFont::Medium,
                           explanation_);
    // The lambda holds its own copy of the address and calls a static function, so it needs
    // nothing from the card when it runs.
    connect(settings_, &QPushButton::clicked, this,
            [url = status_.settingsURL] { openSettings(url); });
    more->addWidget(settings_, 0, Qt::AlignLeft);
    column->addWidget(explanation_);

    setContent(content);
    // Has to come last: it writes to the toggle and the explanation, which must both exist by
    // then.
    setExpanded(expanded_);
}

// Emits nothing, so it can be called in answer to toggleRequested without starting a loop.
void ProtectionCard::setExpanded(bool expanded) {
    expanded_ = expanded;
    toggle_->setText(expanded_ ? tr("Less") : tr("Explain"));
    explanation_->setVisible(expanded_);
}
