#pragma once

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <optional>

// The one folder a benchmark is given, resolved: the walkers refuse a folder reached through a
// symbolic link. Nothing (after a message) when the arguments are wrong.
inline std::optional<QString> folderArgument(int argc, char** argv, const char* name) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], name);
        return std::nullopt;
    }
    const QFileInfo dir(QString::fromLocal8Bit(argv[1]));
    const QString path = dir.canonicalFilePath();
    if (path.isEmpty() || !dir.isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", argv[1]);
        return std::nullopt;
    }
    return path;
}
