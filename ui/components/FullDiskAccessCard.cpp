/*
 * Builds a card with a symbol, a column of texts and a button that opens a settings address. The
 * reason is supplied by the caller, with standardReason as the shared wording, while the title and
 * instructions are fixed. The button acts through the platform's workspace and reports nothing
 * back to the card.
 */
#include "ui/components/FullDiskAccessCard.h"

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

const QString FullDiskAccessCard::settingsAddress =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

// A function rather than a constant, so tr() looks up the translation at each call instead of once
// at program start, before a translator could be installed.
QString FullDiskAccessCard::standardReason() {
    return tr("Veltry can't see your Trash, Mail, Messages or iPhone backups yet. These often "
              "hold tens of gigabytes.");
}

FullDiskAccessCard::FullDiskAccessCard(const QString& reason, QWidget* parent)
    : Card(18, nullptr, parent) {
    // Created without a parent; setContent at the end hands the finished widget to the card.
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    row->addWidget(symbolImage(QStringLiteral("lock.open.display"), Style::Text::title2,
                               Brand::orange(), body),
                   0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(Style::label(tr("Allow Full Disk Access"), Style::Text::headline, body));
    reason_ = Style::label(reason, Style::Text::body, body);
    reason_->setWordWrap(true);
    Style::setSecondary(reason_);
    texts->addWidget(reason_);
    // The settings that hold the switch are the desktop's here.
    auto* how = Style::label(
        tr("In your desktop's settings, turn on Veltry under Privacy & Security › Full Disk "
           "Access, then come back here. It only reads sizes; nothing is uploaded, and nothing is "
           "deleted without your confirmation."),
        Style::Text::caption, body);
    how->setWordWrap(true);
    Style::setSecondary(how);
    texts->addWidget(how);
    // The texts take all the spare width, so the symbol and button keep their own and the wrapped
    // lines follow the card's size.
    row->addLayout(texts, 1);

    open_ = new QPushButton(tr("Open Settings"), body);
    open_->setFont(Style::font(13, QFont::DemiBold));
    Buttons::makeProminent(open_, Brand::brand());
    row->addWidget(open_, 0, Qt::AlignTop);
    // The lambda captures nothing because the address is static; `this` only ties the connection
    // to the card's lifetime.
    connect(open_, &QPushButton::clicked, this, [] {
        const QUrl address(settingsAddress);
        if (address.isValid()) Platform::workspace().open(address);
    });
    setContent(body);
}

QString FullDiskAccessCard::reason() const {
    return reason_->text();
}
