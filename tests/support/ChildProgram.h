#pragma once

#include "TestHome.h"

#include <QProcess>
#include <QProcessEnvironment>

// A program a test runs as a real process on a home of its own.

// This process's environment with every folder the program may write to inside `home`, and no
// session bus, so nothing reaches the desktop the tests run on.
inline QProcessEnvironment environmentIn(const TestHome& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home(QStringLiteral(".cache")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

struct Ending {
    bool finished = false;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int code = -1;
    QByteArray errors;
};

// Waits up to `milliseconds` for the program to end, and kills it when it has not.
inline Ending awaitEnd(QProcess& process, int milliseconds) {
    Ending run;
    run.finished = process.waitForFinished(milliseconds);
    if (!run.finished) process.kill();
    process.waitForFinished();
    run.exit = process.exitStatus();
    run.code = process.exitCode();
    run.errors = process.readAllStandardError();
    return run;
}
