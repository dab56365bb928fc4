#include "ui/menubar/MenuBarLabel.h"

#include "app/AppState.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace {
const QString showsSpaceKey = QStringLiteral("menuBarShowsSpace");
constexpr int spacing = 4;
} // namespace

MenuBarLabel::MenuBarLabel(const ViewEnvironment& environment, QObject* parent)
    : QObject(parent), environment_(environment), capture_(environment.windows) {
    AppState* state = environment_.state;
    connect(state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::disk || field == AppState::Field::lowSpace) emit changed();
    });
    connect(state->environment().settings, &Settings::changed, this, [this](const QString& key) {
        // The threshold moves the low-space symbol; AppState announces that as lowSpace.
        if (key == showsSpaceKey) emit changed();
    });
}

QString MenuBarLabel::freeSpaceText(qint64 freeBytes) {
    const double x = static_cast<double>(freeBytes) / 1'000'000'000.0;
    // asprintf ignores the locale, so the decimal separator is always a full stop.
    if (x < 100) return QString::asprintf("%.1f GB", x);
    return QString::number(static_cast<qint64>(x)) + QStringLiteral(" GB");
}

bool MenuBarLabel::showsSpace() const {
    return environment_.state->environment().settings->boolValue(showsSpaceKey);
}

QString MenuBarLabel::symbol() const {
    return environment_.state->lowSpace() ? QStringLiteral("externaldrive.badge.exclamationmark")
                                          : QStringLiteral("externaldrive.badge.checkmark");
}

QString MenuBarLabel::text() const {
    return showsSpace() ? freeSpaceText(environment_.state->disk().free) : QString();
}

QString MenuBarLabel::toolTip() const {
    const QString shown = text();
    return shown.isEmpty() ? QStringLiteral("Veltry") : QStringLiteral("Veltry\n") + shown;
}

QPixmap MenuBarLabel::render(int height, qreal devicePixelRatio) const {
    const QColor ink = Style::primary(QApplication::palette());
    const QString shown = text();
    QFont font = Style::font(qMax(8, height * 11 / 16), QFont::Medium);
    const int textWidth = shown.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(shown);
    const int width = height + (textWidth > 0 ? spacing + textWidth : 0);

    QPixmap canvas(QSize(width, height) * devicePixelRatio);
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, Symbols::pixmap(symbol(), height, ink, devicePixelRatio));
    if (textWidth > 0) {
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(height + spacing, 0, textWidth, height),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    return canvas;
}

QIcon MenuBarLabel::icon() const {
    QIcon icon;
    for (int height : {16, 22, 24, 32})
        icon.addPixmap(render(height));
    return icon;
}

void MenuBarLabel::appear() {
    capture_.install(*environment_.state);
}
