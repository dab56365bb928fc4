#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace Platform {
// What the package manager recorded when it installed a file.
struct PackagedFile {
    QString package;               // the package's name, without its architecture
    std::optional<QByteArray> md5; // the checksum of the file's bytes, lower-case hex
};

// The package database: the file list and the checksums the package manager keeps of every
// installed package, read as plain files below <root>/var/lib/dpkg/info. Paths are absolute and
// compared as the lists write them; no link in them is resolved. Reading never blocks: a list
// that is no regular file is left out.
class PackageDatabase {
public:
    static constexpr qint64 listLimit = qint64{64} << 20;

    explicit PackageDatabase(QString root = QStringLiteral("/"));

    // The files among `paths` that an installed package lists, each with the first such package
    // in name order and the checksum that package recorded for it. One pass over the lists.
    QHash<QString, PackagedFile> find(const QStringList& paths) const;

    // The folder that holds the lists.
    QString infoFolder() const;

private:
    QString root_;
};
} // namespace Platform
