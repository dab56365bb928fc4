#include "ui/menubar/MenuBarLabel.h"

#include "app/AppState.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"

#include <QApplication>
#include <QPalette>

MenuBarLabel::MenuBarLabel(const ViewEnvironment& environment, QObject* parent)
    : QObject(parent), environment_(environment), capture_(environment.windows) {
    AppState* state = environment_.state;
    // The threshold moves the low-space symbol too; AppState announces that as lowSpace.
    connect(state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::disk || field == AppState::Field::lowSpace) emit changed();
    });
}

QString MenuBarLabel::freeSpaceText(qint64 freeBytes) {
    const double x = static_cast<double>(freeBytes) / 1'000'000'000.0;
    // asprintf ignores the locale, so the decimal separator is always a full stop.
    if (x < 100) return QString::asprintf("%.1f GB", x);
    return QString::number(static_cast<qint64>(x)) + QStringLiteral(" GB");
}

QString MenuBarLabel::symbol() const {
    return environment_.state->lowSpace() ? QStringLiteral("externaldrive.badge.exclamationmark")
                                          : QStringLiteral("externaldrive.badge.checkmark");
}

QString MenuBarLabel::toolTip() const {
    return QStringLiteral("Veltry\n") + freeSpaceText(environment_.state->disk().free);
}

QPixmap MenuBarLabel::render(int size, qreal devicePixelRatio) const {
    return Symbols::pixmap(symbol(), size, Style::primary(QApplication::palette()),
                           devicePixelRatio);
}

QIcon MenuBarLabel::icon() const {
    QIcon icon;
    for (int size : traySizes)
        icon.addPixmap(render(size));
    return icon;
}

void MenuBarLabel::appear() {
    capture_.install(*environment_.state);
}
