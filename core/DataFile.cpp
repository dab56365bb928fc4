#include "core/DataFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>

void writeDataFile(const QString& path, const QByteArray& data, bool& keepAside) {
    if (keepAside) {
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(path + QStringLiteral(".unreadable"));
        if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT) return;
        keepAside = false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return;
    if (out.write(data) != data.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}
