/*
 * Wraps a QTimer: start() stores the callback and arms the timer, each timeout calls a copy of
 * that callback, and stop() disarms the timer and drops it.
 */
#include "base/Timers.h"

#include <QTimer>

namespace {
class QtTimer final : public Timer {
public:
    QtTimer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_) {
                auto fire = fire_; // the callback may stop or restart this timer
                fire();
            }
        });
    }
    void start(double seconds, bool repeating, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.setSingleShot(!repeating);
        // Fractions of a millisecond are cut, so 0.25 gives 250 ms and 0.0005 gives 0.
        timer_.start(static_cast<int>(seconds * 1000.0));
    }
    void stop() override {
        timer_.stop();
        fire_ = nullptr;
    }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};
} // namespace

std::unique_ptr<Timer> QtTimerFactory::create() {
    return std::make_unique<QtTimer>();
}
