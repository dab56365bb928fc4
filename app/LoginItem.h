#pragma once

#include "base/Error.h"
#include "platform/Autostart.h"

#include <QString>

#include <functional>

// Starting the application at login: a desktop autostart entry named from the application's
// identifier that starts it in the background. The Settings window switches it; the delegate
// moves an older registration over once per launch.
namespace LoginItem {
inline const QString agentSuffix = QStringLiteral(".login.desktop");
inline const QString backgroundArgument = QStringLiteral("--background");

// Where the entry lives and what it starts; empty fields take this system's values.
struct Context {
    QString autostartFolder;  // empty: Platform::defaultAutostartFolder()
    QString bundleIdentifier; // empty: AppInfo::identifier
    // empty: the installed program when there is one, else this process's executable
    QString program;
    QString installedProgram; // empty: where the build installs the program
};

// <identifier>.login.desktop, with the fixed identifier standing in for an empty one.
QString agentName(const QString& bundleIdentifier);

// A fresh description of the entry on every call.
Platform::AutostartEntry agent(const Context& context = {});

// true writes the entry, false removes it; a refusal comes back with a readable description.
Result<void> set(bool enabled, const Context& context = {});

// The application registered as a login item in the older way.
struct MainAppLoginItem {
    std::function<Platform::AutostartStatus()> status;
    std::function<Result<void>()> unregister;
};

// This system has no older registration: it always reads as not registered.
MainAppLoginItem mainApp();

// When the older registration is enabled, removes it and writes the entry, ignoring failures
// of either step. Any other state is left alone.
void migrateFromMainApp(const Context& context = {}, const MainAppLoginItem& legacy = mainApp());
} // namespace LoginItem
