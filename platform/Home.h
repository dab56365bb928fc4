#pragma once

#include <QString>

namespace Platform {
// The user's home folder, resolved once per process: $HOME, else the password database.
// No trailing separator (except for "/" itself).
QString homePath();
// The application's own data folder: "Veltry" in the user's data location.
QString dataFolder();
} // namespace Platform
