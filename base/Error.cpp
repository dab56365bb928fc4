#include "base/Error.h"

#include <cstring>

Error safetyError(int code, const QString& description) {
    return Error{ErrorDomain::safety, code, description};
}

Error posixErrorFor(int errnoValue) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in buffer.
    const char* message = strerror_r(errnoValue, buffer, sizeof buffer);
    return Error{ErrorDomain::posix, errnoValue, QString::fromLocal8Bit(message)};
}
