#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <pwd.h>
#include <unistd.h>

// Gives the test process a home of its own while it runs, so that nothing a test or Qt itself
// writes (a file dialog's history, a settings file) ever reaches the real home. A process whose
// home already points elsewhere (a test that sets up its own before main, a death test's child)
// keeps it.
class OwnHome {
public:
    OwnHome() {
        const passwd* user = ::getpwuid(::getuid());
        const QByteArray real = user && user->pw_dir ? QByteArray(user->pw_dir) : QByteArray();
        const QByteArray current = qgetenv("HOME");
        if (!current.isEmpty() && QDir(QFile::decodeName(current)).canonicalPath() !=
                                      QDir(QFile::decodeName(real)).canonicalPath())
            return;
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/veltry-test-home-XXXXXX"));
        if (!dir_->isValid()) return;
        const QByteArray home = QFile::encodeName(dir_->path());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        qputenv("XDG_STATE_HOME", home + "/.local/state");
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};
