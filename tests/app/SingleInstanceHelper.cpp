// A stand-in for the application's process in the single-instance test.
//   SingleInstanceHelper first <folder> <name>
//     claims the instance, prints "primary", then one "activated" line per request until its
//     standard input closes.
//   SingleInstanceHelper launch <folder> <name> [arguments…]
//     runs the delegate's launch check as the application would and prints what it decided;
//     the exit status is the one the application would end with (3 when it would run on).
#include "shell/AppDelegate.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return 2;
    const QString role = args.at(1);
    auto instance = std::make_unique<Platform::SingleInstance>(args.at(3), args.at(2));

    if (role == QLatin1String("first")) {
        if (!instance->claim()) return 4;
        QObject::connect(instance.get(), &Platform::SingleInstance::activationRequested, [] {
            std::fputs("activated\n", stdout);
            std::fflush(stdout);
        });
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
        });
        std::fputs("primary\n", stdout);
        std::fflush(stdout);
        return app.exec();
    }

    QStringList launchArguments{args.at(0)};
    launchArguments += args.mid(4);
    AppDelegate delegate(launchArguments, std::move(instance));
    if (const std::optional<int> status = delegate.applicationWillFinishLaunching()) {
        std::fputs("secondary\n", stdout);
        return *status;
    }
    std::fputs("primary\n", stdout);
    return 3;
}
