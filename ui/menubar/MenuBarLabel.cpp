#include "ui/menubar/MenuBarLabel.h"

#include "app/AppState.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QApplication>
#include <QPalette>

namespace {
const QString showsSpaceKey = QStringLiteral("menuBarShowsSpace");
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

QPixmap MenuBarLabel::render(int size, qreal devicePixelRatio) const {
    return Symbols::pixmap(symbol(), size, Style::primary(QApplication::palette()),
                           devicePixelRatio);
}

QIcon MenuBarLabel::icon() const {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(render(size));
    return icon;
}

void MenuBarLabel::appear() {
    capture_.install(*environment_.state);
}
