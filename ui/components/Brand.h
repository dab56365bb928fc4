#pragma once

#include <QColor>

// The two brand colours every screen is drawn with, and the warning pair the disk gauges switch
// to when the home volume is almost full. Each colour is made once and shared.
namespace Brand {
const QColor& brand();     // sRGB 0.03, 0.58, 0.55
const QColor& brandDeep(); // sRGB 0.03, 0.27, 0.36
const QColor& orange();
const QColor& red();
} // namespace Brand
