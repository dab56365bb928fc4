/*
 * Hands out timers that register with the factory that made them, so a test drives their callbacks
 * by moving a fake clock instead of waiting. Starting a timer takes its due time from that clock.
 * The factory and the clock must outlive the timers, which refer back to them.
 */
#pragma once

#include "base/Clock.h"
#include "base/Timers.h"

#include <algorithm>
#include <memory>
#include <vector>

// Timers that fire only when a test moves the fake clock forward with advance().
class FakeTimers final : public TimerFactory {
public:
    explicit FakeTimers(FakeClock& clock) : clock_(clock) {}

    std::unique_ptr<Timer> create() override {
        auto timer = std::make_unique<FakeTimer>(*this);
        return timer;
    }

    // Moves the clock in steps, firing every timer that falls due, in time order.
    void advance(double seconds) {
        const QDateTime end = clock_.now().addMSecs(static_cast<qint64>(seconds * 1000));
        // Searches afresh on each pass because a callback may start, stop, create or destroy
        // timers. With a repeating 4 second timer, advancing 10 seconds fires at 4 and 8 and
        // leaves it due at 12.
        for (;;) {
            FakeTimer* next = nullptr;
            for (FakeTimer* t : live_)
                if (t->active && t->due <= end && (!next || t->due < next->due)) next = t;
            if (!next) break;
            clock_.set(next->due);
            // Updated before the callback runs, so a stop or restart inside the callback has the
            // last word. A repeating interval must be at least a millisecond, or the due time
            // would not move.
            if (next->repeating)
                next->due = next->due.addMSecs(static_cast<qint64>(next->interval * 1000));
            else
                next->active = false;
            // A copy, because a callback that restarts or destroys its own timer would otherwise
            // replace the function while it runs.
            auto fire = next->fire;
            fire();
        }
        clock_.set(end);
    }

    int activeCount() const {
        return static_cast<int>(
            std::count_if(live_.begin(), live_.end(), [](FakeTimer* t) { return t->active; }));
    }

private:
    struct FakeTimer final : Timer {
        explicit FakeTimer(FakeTimers& owner) : owner(owner) { owner.live_.push_back(this); }
        ~FakeTimer() override {
            owner.live_.erase(std::remove(owner.live_.begin(), owner.live_.end(), this),
                              owner.live_.end());
        }
        void start(double seconds, bool repeat, std::function<void()> callback) override {
            interval = seconds;
            repeating = repeat;
            fire = std::move(callback);
            due = owner.clock_.now().addMSecs(static_cast<qint64>(seconds * 1000));
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        FakeTimers& owner;
        double interval = 0;
        bool repeating = false;
        bool active = false;
        QDateTime due;
        std::function<void()> fire;
    };

    FakeClock& clock_;
    std::vector<FakeTimer*> live_;
};
