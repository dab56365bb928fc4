#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <utility>

// How long the main thread was kept from its events: a precise timer ticks every `tick`
// milliseconds, and the meter keeps the longest lateness of a tick since start(), the first tick
// included, in nanoseconds.
class StallMeter : public QObject {
public:
    explicit StallMeter(int tickMilliseconds) : tick_(qint64(tickMilliseconds) * 1'000'000) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(tickMilliseconds);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_ - tick_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start();
    }
    // The longest lateness since start() or the previous call.
    qint64 takeLongest() { return std::exchange(longest_, 0); }
    // The longest lateness since start() or takeLongest(), and no more ticks.
    qint64 stop() {
        timer_.stop();
        return takeLongest();
    }

private:
    const qint64 tick_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};
