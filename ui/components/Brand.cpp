/*
 * Builds each colour in a function-local static on its first call, so static initialisers
 * elsewhere can use one safely and returned references stay valid.
 */
#include "ui/components/Brand.h"

namespace Brand {
const QColor& brand() {
    static const QColor colour = QColor::fromRgbF(0.03f, 0.58f, 0.55f, 1.0f);
    return colour;
}

const QColor& brandDeep() {
    static const QColor colour = QColor::fromRgbF(0.03f, 0.27f, 0.36f, 1.0f);
    return colour;
}

const QColor& orange() {
    static const QColor colour = QColor::fromRgb(255, 149, 0);
    return colour;
}

const QColor& red() {
    static const QColor colour = QColor::fromRgb(255, 59, 48);
    return colour;
}
} // namespace Brand
