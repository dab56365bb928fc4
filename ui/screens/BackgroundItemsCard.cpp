#include "ui/screens/BackgroundItemsCard.h"

#include "platform/Workspace.h"
#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

const QString BackgroundItemsCard::loginItemsAddress =
    QStringLiteral("x-apple.systempreferences:com.apple.LoginItems-Settings.extension");

LimitedText::LimitedText(const QString& text, int lines, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), lines_(qMax(1, lines)), mode_(mode) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text_);
}

QStringList LimitedText::shownLines(int width) const {
    const QFontMetrics metrics(font());
    QStringList shown;
    if (text_.isEmpty() || width <= 0) return shown;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(lines_ == 1 ? QTextOption::NoWrap : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() == lines_ - 1) {
            // The last line takes all that is left, shortened to fit.
            shown.append(
                metrics.elidedText(text_.mid(line.textStart()).simplified(), mode_, width));
            break;
        }
        shown.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown;
}

QSize LimitedText::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = qMin(metrics.horizontalAdvance(text_), 480);
    return {width, heightForWidth(width)};
}

QSize LimitedText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 4, metrics.lineSpacing()};
}

int LimitedText::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    return qMax<qsizetype>(1, shownLines(width).size()) * metrics.lineSpacing();
}

void LimitedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = metrics.ascent();
    for (const QString& line : shownLines(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

QString BackgroundItemRow::statusSymbol(const LaunchItem& item) {
    if (!item.programExists || !item.checkable) return QStringLiteral("questionmark.circle");
    if (item.validSignature && item.signer) return QStringLiteral("checkmark.seal");
    return QStringLiteral("exclamationmark.triangle.fill");
}

QColor BackgroundItemRow::statusColour(const LaunchItem& item, const QPalette& palette) {
    if (!item.programExists || !item.checkable) return Style::secondary(palette);
    if (item.validSignature && item.signer) return Brand::brand();
    return Brand::orange();
}

QString BackgroundItemRow::statusText(const LaunchItem& item) {
    if (!item.programExists)
        return tr("Its program is missing, so it does nothing. Usually left behind by an "
                  "uninstalled app.");
    if (!item.checkable)
        return tr("Only readable by the system, so its signature can't be checked from your "
                  "account");
    if (!item.signer) return tr("Not signed");
    if (item.validSignature) return tr("Signed by %1").arg(*item.signer);
    return tr("Signed by %1, but the signature doesn't verify").arg(*item.signer);
}

QString BackgroundItemRow::detailText(const LaunchItem& item) {
    return LaunchItem::displayText(item.scope) + QStringLiteral(" • ") + statusText(item);
}

BackgroundItemRow::BackgroundItemRow(const LaunchItem& item, QWidget* parent)
    : QWidget(parent), item_(item) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);

    symbol_ =
        symbolImage(statusSymbol(item_), Style::Text::body, statusColour(item_, palette()), this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new ElidedLabel(Qt::ElideMiddle, this);
    title_->setText(item_.label);
    title_->setFont(Style::font(Style::font(Style::Text::body).pixelSize(), QFont::Medium));
    detail_ = new LimitedText(detailText(item_), 2, Qt::ElideRight, this);
    detail_->setFont(Style::font(Style::Text::caption));
    Style::setSecondary(detail_);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    reveal_ = Buttons::rowButton(QStringLiteral("magnifyingglass"), tr("Show in Folder"), this);
    connect(reveal_, &QToolButton::clicked, this,
            [path = item_.plistPath] { Platform::workspace().reveal({path}); });
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
}

BackgroundItemsCard::BackgroundItemsCard(const QList<LaunchItem>& items, QWidget* parent)
    : Card(16, nullptr, parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(0, 0, 0, 8);
    heading->setSpacing(4);
    heading->addWidget(Style::label(tr("Background items"), Style::Text::headline, content));
    // Here they are switched off in the desktop's own settings.
    auto* about = Style::label(
        tr("Programs that start automatically. Most are legitimate helpers for apps you "
           "installed. Unwanted software usually hides here, so anything unsigned or from a "
           "developer you don't recognize is worth a look. To remove one, uninstall its app or "
           "turn it off in your desktop's settings under General › Login Items."),
        Style::Text::caption, content);
    about->setWordWrap(true);
    Style::setSecondary(about);
    heading->addWidget(about);
    column->addLayout(heading);

    for (const LaunchItem& item : items) {
        column->addWidget(new Divider(content));
        auto* row = new BackgroundItemRow(item, content);
        rows_.insert(item.plistPath, row);
        ordered_.append(row);
        column->addWidget(row);
    }

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 10, 0, 0);
    footer->addStretch(1);
    loginItems_ = new QPushButton(tr("Open Login Items"), content);
    connect(loginItems_, &QPushButton::clicked, this,
            [] { Platform::workspace().open(QUrl(loginItemsAddress)); });
    footer->addWidget(loginItems_);
    column->addLayout(footer);
    setContent(content);
}
