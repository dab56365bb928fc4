#pragma once

#include "Isolation.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

// Makes `folder` refuse new files in this process, root included and without a child process
// (which could not use the worker pool's threads): the folder is moved aside and a plain file
// takes its place. With `block` false the folder is put back as it was.
inline bool blockFolder(const QString& folder, bool block = true) {
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray aside = QFile::encodeName(folder + QStringLiteral(".blocked"));
    if (block) {
        if (::rename(path.constData(), aside.constData()) != 0) return false;
        QFile plain(folder);
        return plain.open(QIODevice::WriteOnly);
    }
    return ::unlink(path.constData()) == 0 && ::rename(aside.constData(), path.constData()) == 0;
}
