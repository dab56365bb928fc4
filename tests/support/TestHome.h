#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "Printers.h"

// A temporary home folder for one test, with helpers to lay out a tree inside it.
class TestHome {
public:
    TestHome();
    // Removes the tree by its raw names, so entries whose names are not valid text go too.
    ~TestHome();
    const QString& path() const { return path_; }
    QString operator()(const QString& relative) const {
        return path_ + QLatin1Char('/') + relative;
    }

    // Creates the folder (and its parents) below home.
    void mkdir(const QString& relative) const;
    // Writes a file of `bytes` bytes (parents created); returns its absolute path.
    QString write(const QString& relative, qint64 bytes = 0, char fill = 'x') const;
    QString writeText(const QString& relative, const QByteArray& content) const;
    // A symbolic link at `relative` pointing to `target` (used as given).
    void symlink(const QString& target, const QString& relative) const;
    bool exists(const QString& relative) const;

private:
    QTemporaryDir dir_;
    QString path_;
};

// True when the process may try things only root may (mounts, dropping privileges).
bool runningAsRoot();
