/*
 * Overloads that GoogleTest finds by argument-dependent lookup when it prints a value in a failed
 * check. They sit in the global namespace, beside the types they print, and must be visible where
 * such a check is compiled.
 */
#pragma once

// Readable failure messages for the product's value types.
#include "base/Error.h"
#include "core/SafeFS.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
inline void PrintTo(const Error& e, std::ostream* os) {
    *os << e.domain.toStdString() << '#' << e.code << " \"" << e.description.toStdString() << '"';
}
inline void PrintTo(const Measurement& m, std::ostream* os) {
    *os << m.bytes << " bytes, issue " << (m.issue ? m.issue->toStdString() : std::string("none"));
}
