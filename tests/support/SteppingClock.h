#pragma once

#include "base/Clock.h"

// Moves forward by a fixed step each time it is read, so every progress check sees time pass.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(double step) : step_(step) {}
    QDateTime now() const override {
        const QDateTime value = now_;
        now_ = now_.addMSecs(static_cast<qint64>(step_ * 1000));
        return value;
    }

private:
    double step_;
    mutable QDateTime now_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};
