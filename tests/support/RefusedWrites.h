#pragma once

#include "Isolation.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

// Makes `folder` refuse new files, as a full disk does, or accept them again. Only without
// privileges (root writes anywhere), so in a body given to `checkedWithoutPrivileges`.
inline bool refuseWrites(const QString& folder, bool refuse = true) {
    return ::chmod(QFile::encodeName(folder).constData(), refuse ? 0555 : 0755) == 0;
}

// Runs `body`, whose checks report as usual, as an unprivileged owner of `tree` (see
// withoutPrivileges). 0 when none of its checks failed; 99 when privileges could not be dropped.
inline int checkedWithoutPrivileges(const QString& tree, const std::function<void()>& body) {
    return withoutPrivileges(tree, [&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
}
