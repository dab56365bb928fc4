/*
 * Turns the user's folder settings into folder names relative to home, in the order of one fixed
 * table. The settings text is split into lines, each line is matched against the table, and the
 * index found selects the slot that holds the result. A key without a usable line keeps its
 * default name, while a folder that is home itself or lies outside it is left out. Unreadable
 * settings give the default names.
 */
#include "platform/PersonalFolders.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>

#include <array>
#include <fcntl.h>
#include <optional>

namespace Platform {
namespace {
struct Key {
    const char* name; // between "XDG_" and "_DIR"
    const char* folder;
};
constexpr std::array<Key, 6> keys{{{"DESKTOP", "Desktop"},
                                   {"DOCUMENTS", "Documents"},
                                   {"DOWNLOAD", "Downloads"},
                                   {"MUSIC", "Music"},
                                   {"PICTURES", "Pictures"},
                                   {"VIDEOS", "Videos"}}};

constexpr qint64 settingsLimit = 64 * 1024;

// One line as the folder settings tools write and read it: XDG_<NAME>_DIR="$HOME/…" or
// XDG_<NAME>_DIR="/…", a backslash taking the next character literally. Returns the key's index
// and the absolute path; -1 for any other line.
int parseLine(QByteArrayView line, const QByteArray& home, QByteArray& path) {
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
    };
    const auto take = [&](QByteArrayView word) {
        if (!line.sliced(at).startsWith(word)) return false;
        at += word.size();
        return true;
    };
    skipBlanks();
    if (!take("XDG_")) return -1;
    int index = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const QByteArrayView name(keys[i].name);
        // The suffix is checked together with the name, so a longer key such as XDG_MUSICBOX_DIR
        // does not pass for MUSIC.
        if (line.sliced(at).startsWith(name) && line.sliced(at + name.size()).startsWith("_DIR")) {
            index = static_cast<int>(i);
            at += name.size() + 4;
            break;
        }
    }
    if (index < 0) return -1;
    skipBlanks();
    if (!take("=")) return -1;
    skipBlanks();
    if (!take("\"")) return -1;
    // The slash after $HOME is part of the match: "$HOME/" gives home itself, which is later left
    // out, but a bare "$HOME" makes the line ignored. For an absolute path the slash is not
    // consumed here, so the loop below copies it.
    if (take("$HOME/"))
        path = home + '/';
    else if (at < line.size() && line[at] == '/')
        path.clear();
    else
        return -1;
    for (; at < line.size() && line[at] != '"'; ++at) {
        // An escaped quote is copied and does not end the value; a backslash at the very end of
        // the line is kept.
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        path.append(line[at]);
    }
    return index;
}
} // namespace

const QStringList& defaultPersonalFolders() {
    static const QStringList names = [] {
        QStringList list;
        for (const Key& key : keys)
            list.append(QString::fromLatin1(key.folder));
        return list;
    }();
    return names;
}

QStringList personalFoldersFrom(const QByteArray& userDirs, const QString& home) {
    QString cleanHome = QDir::cleanPath(home);
    const QByteArray homeBytes = QFile::encodeName(cleanHome);
    // Absent: the default name; empty: left out.
    std::array<std::optional<QString>, keys.size()> chosen;
    for (const QByteArray& line : userDirs.split('\n')) {
        QByteArray path;
        const int index = parseLine(line, homeBytes, path);
        if (index < 0) continue;
        const QString folder = QDir::cleanPath(QFile::decodeName(path));
        const QString prefix = cleanHome == QLatin1String("/") ? cleanHome : cleanHome + '/';
        // With home /home/u the prefix is /home/u/, so /home/u/Work/Docs becomes Work/Docs and
        // /home/u2/Docs does not match. When a key occurs twice, the later line wins.
        chosen[index] = folder.startsWith(prefix) && folder.size() > prefix.size()
                            ? folder.mid(prefix.size())
                            : QString();
    }
    QStringList folders;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const QString folder = chosen[i].value_or(QString::fromLatin1(keys[i].folder));
        if (!folder.isEmpty() && !folders.contains(folder)) folders.append(folder);
    }
    return folders;
}

QStringList personalFolders(const QString& home) {
    const QByteArray path = QFile::encodeName(home + QStringLiteral("/.config/user-dirs.dirs"));
    const auto text = readSmallFileAt(AT_FDCWD, path.constData(),
                                      {settingsLimit, /*followLinks=*/true, /*regularOnly=*/true});
    if (!text) return defaultPersonalFolders();
    return personalFoldersFrom(*text, home);
}
} // namespace Platform
