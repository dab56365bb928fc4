#include "app/LoginItem.h"

#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace LoginItem {
QString agentName(const QString& bundleIdentifier) {
    return (bundleIdentifier.isEmpty() ? AppInfo::identifier : bundleIdentifier) + agentSuffix;
}

namespace {
// A program started from its build folder goes away with the next clean build; an installed
// one stays, so login starts that one.
QString programToStart(const Context& context) {
    if (!context.program.isEmpty()) return context.program;
    const QString installed = context.installedProgram.isEmpty()
                                  ? QStringLiteral(VELTRY_INSTALLED_PROGRAM)
                                  : context.installedProgram;
    const QFileInfo file(installed);
    if (file.isFile() && file.isExecutable()) return installed;
    return QCoreApplication::applicationFilePath();
}
} // namespace

Platform::AutostartEntry agent(const Context& context) {
    const QString folder = context.autostartFolder.isEmpty() ? Platform::defaultAutostartFolder()
                                                             : context.autostartFolder;
    const QString program = programToStart(context);
    return Platform::AutostartEntry(folder, agentName(context.bundleIdentifier), AppInfo::name,
                                    program, {backgroundArgument});
}

Result<void> set(bool enabled, const Context& context) {
    const Platform::AutostartEntry entry = agent(context);
    return enabled ? entry.registerEntry() : entry.unregisterEntry();
}

MainAppLoginItem mainApp() {
    return {[] { return Platform::AutostartStatus::notRegistered; },
            []() -> Result<void> { return {}; }};
}

void migrateFromMainApp(const Context& context, const MainAppLoginItem& legacy) {
    if (!legacy.status || legacy.status() != Platform::AutostartStatus::enabled) return;
    // Neither failure stops the other step: the entry is written even when the old
    // registration could not be removed.
    if (legacy.unregister) (void)legacy.unregister();
    (void)agent(context).registerEntry();
}
} // namespace LoginItem
