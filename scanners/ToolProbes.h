#pragma once

#include "core/SystemInfo.h"

#include <QString>
#include <QStringList>

#include <optional>

// The first human-readable size in a text, in bytes. Units are decimal whether or not they are
// written with an i (1 KiB counts 1,000 bytes); a value beyond the 64-bit range gives the
// largest count. A signed number, or one that continues another (exponent notation), is no
// size. Nothing when the text holds no size.
std::optional<qint64> parseSize(const QString& text);

// What Docker says it could free, volumes left out.
struct DockerUsage {
    QString executable;
    qint64 reclaimable = 0;

    bool operator==(const DockerUsage&) const = default;
};

// What a Homebrew cleanup would free, read from its dry run.
struct HomebrewCleanup {
    QString executable;
    qint64 reclaimable = 0;
    qint64 items = 0;

    bool operator==(const HomebrewCleanup&) const = default;
};

// Where pnpm keeps its content store and how much that takes.
struct PnpmStore {
    QString executable;
    QString storePath;
    qint64 bytes = 0; // 0 when the store is not inside the home folder

    bool operator==(const PnpmStore&) const = default;
};

size_t qHash(const DockerUsage& usage, size_t seed = 0);
size_t qHash(const HomebrewCleanup& cleanup, size_t seed = 0);
size_t qHash(const PnpmStore& store, size_t seed = 0);

// Everything the probes reach outside the process, so tests can point them at a temporary home
// and recorded answers instead of whatever happens to be installed.
struct ProbeServices {
    CommandRunner run;
    // The environment the tools run with; its PATH is where docker and pnpm are looked for.
    Environment toolEnvironment;
    QString home;
    // Where brew may live, in order of preference; the search path is not used for it.
    QStringList brewCandidates;

    // The real runner, tool environment, home folder and brew locations.
    static ProbeServices system();
};

// Each probe finds its tool again on every call and runs one read-only command; nothing here
// changes anything on disk. All calls block until the command ends or times out.
namespace DockerTool {
inline constexpr double timeout = 30;
QStringList arguments();

std::optional<DockerUsage> locate();
std::optional<DockerUsage> locate(const ProbeServices& services);
qint64 parseReclaimable(const QString& output);
} // namespace DockerTool

namespace HomebrewTool {
inline constexpr double timeout = 180;
QStringList arguments();
// Running processes with these names block a Homebrew cleanup.
QStringList processes();
QStringList defaultCandidates();

std::optional<HomebrewCleanup> locate();
std::optional<HomebrewCleanup> locate(const ProbeServices& services);
Environment environment();
Environment environment(const Environment& toolEnvironment);
qint64 parseReclaimable(const QString& output);
qint64 parseItems(const QString& output);
} // namespace HomebrewTool

namespace PnpmTool {
inline constexpr double timeout = 30;
QStringList arguments();
// Running processes with these names block a pnpm prune.
QStringList processes();

std::optional<PnpmStore> locate();
std::optional<PnpmStore> locate(const ProbeServices& services);
Environment environment(const QString& executable);
Environment environment(const QString& executable, const Environment& toolEnvironment);
// The store folder named by pnpm's answer, or nothing when no line holds an absolute path.
std::optional<QString> parseStorePath(const QString& output);
} // namespace PnpmTool
