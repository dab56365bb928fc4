/*
 * Time comes through one virtual now(), so code holding a Clock works the same on real UTC time or
 * on a time that moves only by set() and advance().
 */
#pragma once

#include <QDateTime>
#include <QTimeZone>

// The source of "now"; tests inject a clock they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    static SystemClock& shared() {
        static SystemClock clock;
        return clock;
    }
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
        : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    void set(QDateTime value) { now_ = std::move(value); }
    // Anything below a millisecond is cut: 0.0015 moves the clock by 1 ms.
    void advance(double seconds) { now_ = now_.addMSecs(static_cast<qint64>(seconds * 1000.0)); }

private:
    QDateTime now_;
};
