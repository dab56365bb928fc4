#pragma once

#include "base/Clock.h"

#include <mutex>

// Moves on a second at every reading, from any thread, so that a walk reports whenever it may.
class EveryReadingClock final : public Clock {
public:
    QDateTime now() const override {
        std::lock_guard guard(mutex_);
        next_ = next_.addSecs(1);
        return next_;
    }

private:
    mutable std::mutex mutex_;
    mutable QDateTime next_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};
