#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// The figures the benchmarks print: times in milliseconds, the median and the largest of a run.
inline double milliseconds(qint64 nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}
inline double milliseconds(const QElapsedTimer& timer) {
    return milliseconds(timer.nsecsElapsed());
}
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
inline double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
