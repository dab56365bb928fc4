#pragma once

#include <QObject>

namespace Platform {
// The system events the application state follows. This system's backend reports wake from
// sleep (logind) and newly mounted volumes (a change of the mount table); "became active" comes
// from the window system, so the screens layer forwards it through notifyBecameActive().
class Events : public QObject {
    Q_OBJECT
public:
    explicit Events(QObject* parent = nullptr) : QObject(parent) {}
    // Starts watching the system; tests skip this and emit the signals themselves.
    void watchSystem();
    void notifyBecameActive() { emit becameActive(); }

signals:
    void woke();
    void volumeMounted();
    void becameActive();

private slots:
    void prepareForSleep(bool sleeping);
};
} // namespace Platform
