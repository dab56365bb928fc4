#pragma once

#include <QtGlobal>

// Amounts in the product's decimal units, and spans in seconds.
inline constexpr qint64 KB = 1'000;
inline constexpr qint64 MB = 1'000 * KB;
inline constexpr qint64 GB = 1'000 * MB;
inline constexpr qint64 hour = 3'600;
inline constexpr qint64 day = 24 * hour;
