#include "app/AppInfo.h"
#include "app/AppState.h"
#include "platform/Clipboard.h"
#include "platform/Descriptors.h"
#include "platform/Termination.h"
#include "platform/Workspace.h"
#include "shell/CommandLine.h"
#include "shell/Scenes.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString program = QFileInfo(arguments.value(0, AppInfo::name)).fileName();

    // Before any window: --help and --version work without a display, and a mistake costs nothing.
    switch (const CommandLine::Request request = CommandLine::read(arguments); request.action) {
    case CommandLine::Request::Action::mistake:
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(request.mistake));
        return 2;
    case CommandLine::Request::Action::help: {
        const QCoreApplication named(argc, argv);
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return 0;
    }
    case CommandLine::Request::Action::version:
        std::fputs(qPrintable(CommandLine::versionText()), stdout);
        return 0;
    case CommandLine::Request::Action::run:
        break;
    }

    // Deep trees need many descriptors at once; before anything opens one.
    Platform::raiseDescriptorLimit();
    CommandLine::watchForMissingDisplay(program);
    QApplication application(argc, argv);
    CommandLine::displayOpened();
    // The user defaults live under these names.
    QCoreApplication::setOrganizationName(AppInfo::name);
    QCoreApplication::setApplicationName(AppInfo::name);
    QCoreApplication::setApplicationVersion(AppInfo::version);
    // Lets the desktop match windows and notifications to the application's entry.
    QGuiApplication::setDesktopFileName(AppInfo::identifier);

    // The layers below the screens copy through this seam, from any thread.
    Platform::installClipboard([](const QString& text) {
        QMetaObject::invokeMethod(qApp, [text] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(text);
        });
    });

    // The screens show files and open addresses through this seam.
    Platform::DesktopWorkspace desktop(
        [](const QUrl& address) { return QDesktopServices::openUrl(address); });
    Platform::installWorkspace(&desktop);

    // The end of the session, a kill or an interrupt quits as the Quit command does.
    Platform::quitOnTerminationSignals(&application, [] { QCoreApplication::quit(); });

    int status = 0;
    {
        VeltryApp app;
        status = app.run();
        // While the windows still exist, so what the last work hands back finds them.
        AppState::finishShared();
    }
    AppState::releaseShared();
    return status;
}
