#pragma once

#include <QtGlobal>

#include <limits>

// Sums and differences of byte figures that clamp at the ends of 64 bits instead of wrapping:
// the figures may come from a damaged file, where any integer can appear.
inline qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

inline qint64 saturatingSubtract(qint64 a, qint64 b) {
    qint64 result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}
