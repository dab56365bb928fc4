#pragma once

#include "base/Clock.h"
#include "cleanup/CleanAction.h"
#include "core/CleanupRecord.h"
#include "core/SystemInfo.h"
#include "scanners/PersonalData.h"

#include <QString>

#include <functional>

// Carries out one cleanup action and reports it as one item. It deletes only through the safe
// walker and through the owning tools' own commands, never throws, and turns every failure into
// a note, so one failed action never stops the others of a run.
class CleanupEngine {
public:
    // Everything the engine reaches outside the process, so tests can script it. An empty member
    // fails closed: no process list (so nothing counts as safe), no command launched, no free
    // space figures.
    struct Services {
        ProcessLister processes;
        CommandRunner run;
        std::function<DiskStatus()> disk;
        std::function<Environment()> toolEnvironment;
        TrashMover trash;             // empty: the system's Trash
        const Clock* clock = nullptr; // empty: the system clock
        // Whether the program is quitting, asked before each entry a removal takes; a removal
        // then stops there. Empty: never.
        std::function<bool()> quitting;

        // The real process list, command runner, disk figures, tool environment, Trash and
        // quit.
        static Services system();
    };

    static constexpr qsizetype noteLimit = 20;
    // While entries are removed, the process list is read again once this much time has passed.
    static constexpr qint64 processCheckMilliseconds = 100;
    static constexpr qsizetype summaryLength = 400;
    static constexpr double simulatorsTimeout = 300;
    static constexpr double toolTimeout = 1800;
    // Home-relative folder that holds one folder per simulator.
    static inline const QString simulatorData =
        QStringLiteral("Library/Developer/CoreSimulator/Devices");

    static inline const QString stoppedNote =
        QStringLiteral("Stopped because an associated app started or process inspection failed.");
    // Ends an item whose removal stopped because the program quit; its bytes are what went.
    static inline const QString quitNote = QStringLiteral("Stopped when Veltry quit.");
    static inline const QString allowlistNote =
        QStringLiteral("Folder is not on the cleanup allowlist.");
    static inline const QString outsideHomeNote =
        QStringLiteral("Only folders inside your home folder can be removed.");
    static inline const QString trashedNote = QStringLiteral(
        "It's in the Trash. Use the file manager's Restore to bring it back, or empty the Trash to "
        "free the space.");

    explicit CleanupEngine(Services services = Services::system());

    // Blocks until the action is done; commands may run for up to half an hour.
    CleanupItem run(const CleanAction& action, const QString& home) const;

    // The note for a failed command: the time-out, else the end of its output, else its status.
    static QString summary(const CommandResult& result);

private:
    Services services_;
};
