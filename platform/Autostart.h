#pragma once

#include "base/Error.h"

#include <QString>
#include <QStringList>

namespace Platform {
enum class AutostartStatus {
    notRegistered,    // no entry, or one the user switched off
    enabled,          // starts at the next login
    requiresApproval, // registered, waiting for the user's approval (never happens here)
    notFound,         // the service itself is unknown
};

inline const QString autostartErrorDomain = QStringLiteral("Veltry.Autostart");

// $XDG_CONFIG_HOME/autostart when that variable holds an absolute path, else
// <home>/.config/autostart, for the given home or the user's own.
QString autostartFolder(const QString& home);
QString defaultAutostartFolder();

// One desktop entry in the session's autostart folder, which the desktop starts at login.
class AutostartEntry {
public:
    AutostartEntry(QString folder, QString fileName, QString displayName, QString program,
                   QStringList arguments);

    QString path() const;
    const QString& program() const { return program_; }
    const QStringList& arguments() const { return arguments_; }

    // Enabled when the entry exists and is not hidden or switched off by the desktop. It is read
    // as the data files are: a link in its place is not followed, and anything but a small
    // regular file (a pipe, a device, an outsized file) is not an entry.
    AutostartStatus status() const;
    // Writes the entry, replacing an earlier one (creating the folder when needed), as the data
    // files are written: whatever stands in its place, a link included, is replaced itself.
    Result<void> registerEntry() const;
    // Removes the entry; an entry that is not there counts as removed.
    Result<void> unregisterEntry() const;

    // The entry's text.
    QString contents() const;
    // The Exec value: program and arguments quoted as desktop entries require, so that no
    // character of a path can split it or be taken as a field code.
    static QString execLine(const QString& program, const QStringList& arguments);

private:
    QString folder_;
    QString fileName_;
    QString displayName_;
    QString program_;
    QStringList arguments_;
};
} // namespace Platform
