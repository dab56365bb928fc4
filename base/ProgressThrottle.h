#pragma once

#include "base/Clock.h"

#include <QDateTime>

#include <mutex>

// Progress of a walk that several threads share, reported from one place: one thread at a time,
// at most once per interval of the clock, the first time always. A thread that finds another
// reporting, or the interval not yet over, goes on without waiting.
class ProgressThrottle {
public:
    ProgressThrottle(const Clock& clock, qint64 intervalMs)
        : clock_(clock), interval_(intervalMs) {}

    // Calls report() when it is due; true when it did.
    template <typename Report> bool tick(Report&& report) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return false;
        const QDateTime now = clock_.now();
        if (last_.isValid() && last_.msecsTo(now) < interval_) return false;
        last_ = now;
        report();
        return true;
    }

private:
    const Clock& clock_;
    const qint64 interval_;
    std::mutex mutex_;
    QDateTime last_; // only read and written by the thread holding mutex_
};
