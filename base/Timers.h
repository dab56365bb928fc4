#pragma once

#include <functional>
#include <memory>

// A timer on the main thread; tests replace them with timers they fire by hand.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(double seconds, bool repeating, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> create() = 0;
};

// Qt timers of the thread that creates them.
class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> create() override;
};
