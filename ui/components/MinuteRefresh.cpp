/*
 * Runs a callback on a timer while the owner widget is on screen, by filtering the owner's show
 * and hide events.
 */
#include "ui/components/MinuteRefresh.h"

#include "base/Timers.h"

#include <QEvent>
#include <QWidget>

MinuteRefresh::MinuteRefresh(QWidget* owner, TimerFactory& timers, std::function<void()> refresh)
    : QObject(owner), owner_(owner), timer_(timers.create()), refresh_(std::move(refresh)) {
    owner_->installEventFilter(this);
    // An owner that is already visible sends no Show event, so the timer has to start here.
    if (owner_->isVisible()) start();
}

MinuteRefresh::~MinuteRefresh() {
    timer_->stop();
}

void MinuteRefresh::start() {
    timer_->start(interval, true, [this] { refresh_(); });
}

bool MinuteRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        if (event->type() == QEvent::Show && !timer_->isActive()) {
            refresh_();
            start();
        } else if (event->type() == QEvent::Hide) {
            timer_->stop();
        }
    }
    return QObject::eventFilter(watched, event);
}
