/*
 * Creates a uniquely named temporary folder and lays out files, folders and links below it for a
 * test. The helpers turn relative paths into absolute ones and create missing parents first.
 * Failing to create the home, open a file or make a link throws, which stops the test at its
 * setup.
 */
#include "TestHome.h"

#include "core/SafeFS.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

TestHome::TestHome() : dir_(QDir::tempPath() + QStringLiteral("/veltry-home-XXXXXX")) {
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary home");
    // Resolve /tmp links so paths compare equal to what the walker reports.
    path_ = QFileInfo(dir_.path()).canonicalFilePath();
}

TestHome::~TestHome() {
    const QFileInfo info(dir_.path());
    // Removal works from the open parent folder and the entry's raw name, and runs before `dir_`
    // does its own cleanup.
    const int parent =
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    (void)SafeFS::remove(parent, QFile::encodeName(info.fileName()));
    ::close(parent);
}

void TestHome::mkdir(const QString& relative) const {
    QDir().mkpath((*this)(relative));
}

QString TestHome::write(const QString& relative, qint64 bytes, char fill) const {
    return writeText(relative, QByteArray(bytes, fill));
}

QString TestHome::writeText(const QString& relative, const QByteArray& content) const {
    const QString full = (*this)(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    // The file is closed, and so flushed, when `file` goes out of scope, before the caller gets
    // the path.
    file.write(content);
    return full;
}

void TestHome::symlink(const QString& target, const QString& relative) const {
    const QString full = (*this)(relative);
    QDir().mkpath(QFileInfo(full).path());
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()) != 0)
        throw std::runtime_error("cannot create test link");
}

bool TestHome::exists(const QString& relative) const {
    // exists() follows links and is false for a dangling one, so links are asked about separately.
    return QFileInfo((*this)(relative)).exists() || QFileInfo((*this)(relative)).isSymLink();
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}
