#pragma once

#include <QLocale>
#include <QString>

// The product's one byte-count formatter: decimal units, "Zero KB" for nothing,
// whole KB, MB with one fraction digit, GB and above with two, trailing zeros dropped.
QString formatBytes(qint64 bytes, const QLocale& locale = QLocale());
