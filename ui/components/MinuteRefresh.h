#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QWidget;
class Timer;
class TimerFactory;

// Keeps relative dates ("3 minutes ago", "last changed yesterday") true while they are on
// screen: `refresh` runs once a minute while `owner` is shown, and once as it comes back into
// view, since time went on while it was away. Nothing runs while it is hidden. The timer comes
// from the injected factory, so tests move time on by hand.
class MinuteRefresh final : public QObject {
public:
    static constexpr double interval = 60;

    MinuteRefresh(QWidget* owner, TimerFactory& timers, std::function<void()> refresh);
    ~MinuteRefresh() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();

    QWidget* owner_;
    std::unique_ptr<Timer> timer_;
    std::function<void()> refresh_;
};
