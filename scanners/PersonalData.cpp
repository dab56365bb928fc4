#include "scanners/PersonalData.h"

#include "core/Plist.h"
#include "core/SafeFS.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QFile>
#include <QHashFunctions>
#include <QVariantMap>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString unknownDevice = QStringLiteral("Unknown device");

// Closes the descriptor it holds when it goes out of scope.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QString withoutTrailingSeparator(QString path) {
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// What `name` inside the open folder is, when it is a real folder and not a link to one.
std::optional<struct stat> folderAt(int folderFd, const QByteArray& name) {
    struct stat info {};
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode))
        return std::nullopt;
    return info;
}

// The backup's Info.plist as a dictionary, or an empty one. The backup folder is reached through
// the open backup root and the file is read without following a link or waiting on a pipe.
QVariantMap readInfo(int rootFd, const QByteArray& name) {
    const int folder =
        ::openat(rootFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return {};
    const OpenFolder closer(folder);
    const auto data = Plist::readRegularFileAt(folder, QByteArrayLiteral("Info.plist"));
    if (!data) return {};
    const auto value = Plist::parse(*data);
    if (!value || value->typeId() != QMetaType::QVariantMap) return {};
    return value->toMap();
}

std::optional<QString> textValue(const QVariantMap& info, const char* key) {
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

DeviceBackup describe(const QString& folder, const QVariantMap& info) {
    DeviceBackup backup;
    backup.folder = folder;
    backup.deviceName = textValue(info, "Device Name")
                            .or_else([&] { return textValue(info, "Display Name"); })
                            .value_or(unknownDevice);
    QStringList product;
    if (const auto type = textValue(info, "Product Type")) product.append(*type);
    if (const auto version = textValue(info, "Product Version"))
        product.append(QStringLiteral("iOS ") + *version);
    backup.product = product.join(QStringLiteral(" \u2022 "));
    const QVariant date = info.value(QStringLiteral("Last Backup Date"));
    if (date.typeId() == QMetaType::QDateTime) backup.lastBackup = date.toDateTime();
    return backup;
}
} // namespace

size_t qHash(const DeviceBackup& backup, size_t seed) {
    const qint64 when = backup.lastBackup ? backup.lastBackup->toMSecsSinceEpoch() : 0;
    return qHashMulti(seed, backup.folder, backup.deviceName, backup.product,
                      backup.lastBackup.has_value(), when, backup.bytes);
}

namespace PersonalData {
QList<DeviceBackup> deviceBackups(const QString& homePath) {
    const QString home = withoutTrailingSeparator(homePath);
    auto opened = SafeFS::openDirectory(home, backupRoot);
    if (!opened) return {};
    const OpenFolder root(*opened);
    const QList<QByteArray> names = SafeFS::names(root.get()).value_or(QList<QByteArray>{});

    QList<DeviceBackup> backups;
    for (const QByteArray& raw : names) {
        if (raw.startsWith('.')) continue;
        // Later steps address the folder by its text path; a name that does not survive the
        // round trip would reach some other entry, or none.
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw) continue;
        if (!folderAt(root.get(), raw)) continue;

        const QString relative = backupRoot + QLatin1Char('/') + name;
        DeviceBackup backup =
            describe(home + QLatin1Char('/') + relative, readInfo(root.get(), raw));
        backup.bytes = SafeFS::measureParallel(home, relative).bytes;
        backups.append(backup);
    }
    std::stable_sort(
        backups.begin(), backups.end(),
        [](const DeviceBackup& a, const DeviceBackup& b) { return a.bytes > b.bytes; });
    return backups;
}

Result<void> trash(const DeviceBackup& backup, const QString& homePath, const TrashMover& mover) {
    const QString home = withoutTrailingSeparator(homePath);
    const QString prefix = home + QLatin1Char('/') + backupRoot + QLatin1Char('/');
    const Error notBackup = SafeFS::error(20, QStringLiteral("That folder isn't a device backup."));
    if (!backup.folder.startsWith(prefix)) return std::unexpected(notBackup);
    // Exactly one plain name: no deeper path, and nothing that resolves to the root or above it.
    const QString name = backup.folder.mid(prefix.size());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return std::unexpected(notBackup);

    // The backup root is reached from home one name at a time, so a link anywhere on the way
    // (or in place of the backup itself) means there is no such backup.
    const Error missing =
        SafeFS::error(21, QStringLiteral("The backup is missing or isn't a folder."));
    auto opened = SafeFS::openDirectory(home, backupRoot);
    if (!opened) return std::unexpected(missing);
    const OpenFolder root(*opened);
    const QByteArray raw = QFile::encodeName(name);
    const auto info = folderAt(root.get(), raw);
    if (!info) return std::unexpected(missing);
    if (mover) return mover(backup.folder);
    // Moved from the folder just checked, and only if it is still the one checked: a path
    // would be resolved afresh, and could meanwhile lead somewhere else.
    auto moved = Platform::moveToTrashAt(
        root.get(), raw, backup.folder, home,
        {static_cast<quint64>(info->st_dev), static_cast<quint64>(info->st_ino)},
        QDateTime::currentDateTime());
    if (!moved) return std::unexpected(moved.error());
    return {};
}
} // namespace PersonalData
