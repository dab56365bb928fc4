/*
 * Builds a table of named recipes that each put something awkward to read at a given path, and
 * offers two checks that look at an entry itself without following links. A test can loop over the
 * table and use the link flag to decide whether a target needs checking too. The table is built
 * once, on first use.
 */
#include "OddEntries.h"

#include <QFile>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray raw(const TestHome& home, const QString& relative) {
    return QFile::encodeName(home(relative));
}
} // namespace

const std::vector<OddEntry>& oddEntries() {
    static const std::vector<OddEntry> entries{
        {"pipe",
         [](const TestHome& home, const QString& relative, const QString&) {
             // Unlike the TestHome helpers, mkfifo creates no parent folders, so the parent must
             // already exist.
             if (::mkfifo(raw(home, relative).constData(), 0600) != 0)
                 throw std::runtime_error("cannot make a pipe");
         }},
        {"link to an endless device",
         [](const TestHome& home, const QString& relative, const QString&) {
             home.symlink(QStringLiteral("/dev/zero"), relative);
         },
         true},
        {"link to a file outside",
         [](const TestHome& home, const QString& relative, const QString& outside) {
             home.symlink(outside, relative);
         },
         true},
        {"dangling link",
         [](const TestHome& home, const QString& relative, const QString&) {
             home.symlink(home(QStringLiteral("nowhere")), relative);
         },
         true},
        {"folder",
         [](const TestHome& home, const QString& relative, const QString&) {
             // Writing a file below `relative` makes `relative` itself a folder, and one that is
             // not empty.
             home.writeText(relative + QStringLiteral("/inside"), "[]");
         }},
        {"file over the size limit",
         [](const TestHome& home, const QString& relative, const QString&) {
             home.writeText(relative, "[");
             // Sparse: no real bytes are written.
             if (::truncate(raw(home, relative).constData(), 64 * 1024 * 1024 + 1) != 0)
                 throw std::runtime_error("cannot grow a file");
         }},
    };
    return entries;
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    // lstat describes a link itself, so a link to a regular file gives false, as does a missing
    // entry.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString linkTarget(const QString& path) {
    char buffer[4096];
    const ssize_t got = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink adds no terminating zero, so the length is passed on. A null string means no link
    // could be read.
    return got < 0 ? QString() : QFile::decodeName(QByteArray(buffer, got));
}
