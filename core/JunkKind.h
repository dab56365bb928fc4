#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A build or dependency folder kind: its exact name and the marker files that prove it.
struct JunkKind {
    QString id;
    QString label;
    QString folderName;
    QStringList markers;
    QString restore;
    bool recommended = false;

    bool operator==(const JunkKind&) const = default;

    static const QList<JunkKind>& all();
    // The kinds, in table order, whose folder name equals `folder` exactly.
    static QList<JunkKind> match(const QString& folder);
    static std::optional<JunkKind> byId(const QString& id);
};

size_t qHash(const JunkKind& kind, size_t seed = 0);
