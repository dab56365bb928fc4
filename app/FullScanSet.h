#pragma once

#include "app/AppState.h"

// Everything a first look needs, in this order: caches, Xcode, pnpm, Homebrew and Docker, the
// Trash, local snapshots, and device backups only while Full Disk Access is granted. Each call
// returns at once; the work runs on the state's queue and each scan keeps its own guard.
inline void runFullScanSet(AppState& state) {
    state.scanCaches();
    state.scanXcode();
    state.checkPnpm();
    state.checkTools();
    state.refreshTrash();
    state.refreshSnapshots();
    if (state.fullDiskAccess()) state.scanBackups();
}
