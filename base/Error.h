#pragma once

#include <QString>
#include <expected>

// One error value for the whole product: a domain, a code and a readable text.
struct Error {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const Error&) const = default;
};

template <typename T> using Result = std::expected<T, Error>;

namespace ErrorDomain {
// Refusals of the safe walker, the cleanup engine and the device-backup removal.
inline const QString safety = QStringLiteral("Veltry.Safety");
// The Trash rules of large personal files.
inline const QString trash = QStringLiteral("Safety");
// errno values with the system's message.
inline const QString posix = QStringLiteral("NSPOSIXErrorDomain");
} // namespace ErrorDomain

Error safetyError(int code, const QString& description);
Error posixErrorFor(int errnoValue);
