/*
 * Finds which dpkg package lists each given path and the MD5 recorded for it, by reading the
 * package database's files directly. The search makes two passes through one folder descriptor:
 * the first goes through the lists until every wanted path is claimed, the second reads the
 * checksum files of just those packages that claimed one. Paths are compared as encoded bytes and
 * decoded for the result.
 */
#include "platform/Packages.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {
namespace {
const QLatin1String listSuffix(".list");
const QLatin1String checksumSuffix(".md5sums");
constexpr qsizetype md5Length = 32;

// A package's lists are named after it, with its architecture where several may be installed
// ("libc6:amd64.list").
QString packageName(const QString& listBase) {
    // Without a colon indexOf() gives -1, and left(-1) returns the whole name.
    return listBase.left(listBase.indexOf(QLatin1Char(':')));
}

// Hexadecimal in either case; they are kept and compared in lower case.
bool isChecksum(QByteArrayView text) {
    return text.size() == md5Length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The lines of a file, each a view into `content`, which must outlive them.
QList<QByteArrayView> lines(const QByteArray& content) {
    QList<QByteArrayView> result;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        // The last line may lack its newline.
        if (end < 0) end = content.size();
        result.append(QByteArrayView(content).sliced(start, end - start));
        start = end + 1;
    }
    return result;
}
} // namespace

PackageDatabase::PackageDatabase(QString root) : root_(std::move(root)) {}

QString PackageDatabase::infoFolder() const {
    QString folder = root_;
    // A root of "/" and an empty one both lead to "/var/lib/dpkg/info".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + QStringLiteral("var/lib/dpkg/info");
}

QHash<QString, PackagedFile> PackageDatabase::find(const QStringList& paths) const {
    QHash<QString, PackagedFile> found;
    // A path given twice is looked up once; relative paths are left out and so get no result.
    QSet<QByteArray> wanted;
    for (const QString& path : paths)
        if (path.startsWith(QLatin1Char('/'))) wanted.insert(QFile::encodeName(path));
    if (wanted.isEmpty()) return found;

    const QString folder = infoFolder();
    QStringList names = QDir(folder).entryList({QStringLiteral("*.list")},
                                               QDir::Files | QDir::System, QDir::Unsorted);
    // Sorted so that the same package wins on each run when several list a path: the first hit
    // takes the path out of `wanted`.
    std::sort(names.begin(), names.end());
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return found;
    const SmallFileRead listRead{listLimit, true, true};

    // Which list base names hold which of the wanted paths.
    QHash<QString, QList<QByteArray>> byList;
    for (const QString& name : names) {
        if (wanted.isEmpty()) break;
        const auto content =
            readSmallFileAt(folderFd, QFile::encodeName(name).constData(), listRead);
        if (!content) continue;
        const QString base = name.chopped(listSuffix.size());
        for (const QByteArrayView line : lines(*content)) {
            // Wraps the line's bytes without copying them, which matters as each line of each list
            // is looked up; it is valid only while `content` lives.
            const QByteArray path = QByteArray::fromRawData(line.data(), line.size());
            const auto hit = wanted.constFind(path);
            if (hit == wanted.constEnd()) continue;
            // Taken from the set, whose array owns its bytes, because `path` points into
            // `content`, which is gone by the second pass. It must also come before the erase,
            // which invalidates `hit`.
            const QByteArray owned = *hit;
            byList[base].append(owned);
            found.insert(QFile::decodeName(owned), PackagedFile{packageName(base), std::nullopt});
            wanted.erase(hit);
        }
    }

    for (auto list = byList.cbegin(); list != byList.cend(); ++list) {
        // The key keeps its architecture, so "libc6:amd64" leads to "libc6:amd64.md5sums".
        const QString sums = list.key() + checksumSuffix;
        const auto content =
            readSmallFileAt(folderFd, QFile::encodeName(sums).constData(), listRead);
        // The package's paths stay in the result, with no checksum.
        if (!content) continue;
        // "<checksum>  <path without its leading slash>"
        QHash<QByteArray, QByteArray> checksums;
        for (const QByteArrayView line : lines(*content)) {
            // 32 digits, two spaces and at least one byte of path make 35; the length is tested
            // first because sliced() must stay within the line.
            if (line.size() < md5Length + 3 || line.sliced(md5Length, 2) != "  ") continue;
            const QByteArrayView checksum = line.first(md5Length);
            if (!isChecksum(checksum)) continue;
            // The slash is put back so that "usr/bin/env" matches the wanted "/usr/bin/env".
            checksums.insert('/' + line.sliced(md5Length + 2).toByteArray(),
                             checksum.toByteArray().toLower());
        }
        for (const QByteArray& path : list.value()) {
            const auto checksum = checksums.constFind(path);
            if (checksum != checksums.constEnd()) found[QFile::decodeName(path)].md5 = *checksum;
        }
    }
    ::close(folderFd);
    return found;
}
} // namespace Platform
