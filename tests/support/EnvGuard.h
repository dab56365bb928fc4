#pragma once

#include <QByteArray>
#include <QtGlobal>

// Restores an environment variable when the test ends.
struct EnvGuard {
    QByteArray name;
    QByteArray saved;
    bool had;
    explicit EnvGuard(const char* n)
        : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {}
    ~EnvGuard() {
        if (had)
            qputenv(name, saved);
        else
            qunsetenv(name);
    }
};
