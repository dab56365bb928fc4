#include "platform/Autostart.h"

#include "platform/Files.h"
#include "platform/Home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

namespace Platform {
namespace {
enum Code { folderCode = 1, writeCode = 2, removeCode = 3 };

// Far above any real entry; anything larger is not one this program wrote.
constexpr qint64 entryLimit = 64 * 1024;

// Characters that make an Exec argument need quotes.
bool needsQuotes(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    if (argument.isEmpty()) return true;
    for (const QChar c : argument)
        if (reserved.contains(c) || c.unicode() < 0x20) return true;
    return false;
}

QString quoteArgument(QString argument) {
    // A lone percent sign would start a field code.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes(argument)) return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The escapes of a desktop entry's string values, applied after the Exec quoting.
QString escapeValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    if (out.startsWith(QLatin1Char(' '))) out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

bool isFalse(const QString& value) {
    return value.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0;
}
bool isTrue(const QString& value) {
    return value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}
} // namespace

QString autostartFolder(const QString& home) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.isEmpty() && QDir::isAbsolutePath(config))
        return QDir::cleanPath(config) + QStringLiteral("/autostart");
    return home + QStringLiteral("/.config/autostart");
}

QString defaultAutostartFolder() {
    return autostartFolder(homePath());
}

AutostartEntry::AutostartEntry(QString folder, QString fileName, QString displayName,
                               QString program, QStringList arguments)
    : folder_(std::move(folder)), fileName_(std::move(fileName)),
      displayName_(std::move(displayName)), program_(std::move(program)),
      arguments_(std::move(arguments)) {}

QString AutostartEntry::path() const {
    return folder_ + QLatin1Char('/') + fileName_;
}

QString AutostartEntry::execLine(const QString& program, const QStringList& arguments) {
    QStringList parts{quoteArgument(program)};
    for (const QString& argument : arguments)
        parts << quoteArgument(argument);
    return parts.join(QLatin1Char(' '));
}

QString AutostartEntry::contents() const {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeValue(displayName_), escapeValue(execLine(program_, arguments_)));
}

AutostartStatus AutostartEntry::status() const {
    // Read as the data files are: a link is not followed, and a pipe, a device or an outsized
    // file is not an entry, so none of them can hold the caller.
    const auto content = readSmallFileAt(AT_FDCWD, QFile::encodeName(path()).constData(),
                                         {entryLimit, false, true});
    if (!content) return AutostartStatus::notRegistered;
    // Only the main group counts; desktops switch an entry off with Hidden or their own key.
    bool inMain = false;
    bool sawMain = false;
    for (const QByteArray& raw : content->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QStringLiteral("[Desktop Entry]");
            sawMain = sawMain || inMain;
            continue;
        }
        if (!inMain) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Hidden") && isTrue(value)) return AutostartStatus::notRegistered;
        if (key == QStringLiteral("X-GNOME-Autostart-enabled") && isFalse(value))
            return AutostartStatus::notRegistered;
    }
    return sawMain ? AutostartStatus::enabled : AutostartStatus::notRegistered;
}

Result<void> AutostartEntry::registerEntry() const {
    if (!QDir().mkpath(folder_))
        return std::unexpected(
            Error{autostartErrorDomain, folderCode,
                  QStringLiteral("The autostart folder %1 could not be created.").arg(folder_)});
    // Written as the data files are: a link, pipe or other file in the entry's place is replaced
    // by the entry, and what a link pointed to stays as it was.
    if (auto written = replaceFile(path(), contents().toUtf8()); !written) {
        return std::unexpected(Error{autostartErrorDomain, writeCode,
                                     QStringLiteral("The autostart entry %1 could not be written: %2")
                                         .arg(path(), written.error().description)});
    }
    return {};
}

Result<void> AutostartEntry::unregisterEntry() const {
    QFile file(path());
    // A link is removed itself, never what it points to.
    if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink()) return {};
    if (!file.remove()) {
        return std::unexpected(
            Error{autostartErrorDomain, removeCode,
                  QStringLiteral("The autostart entry %1 could not be removed: %2")
                      .arg(path(), file.errorString())});
    }
    return {};
}
} // namespace Platform
