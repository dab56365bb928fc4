/*
 * Derives an action's identity, display text, blocking processes and hash from its one variant
 * payload. The id, the name and the hash visit the payload by type, while the process list
 * switches on the kind, which is the variant's index cast to the enum; the enumerators and the
 * alternatives must therefore stay in the same order. An id uses at most one field of the payload,
 * whereas equality compares the payloads themselves, so two unequal actions can share an id.
 */
#include "cleanup/CleanAction.h"

#include <QHashFunctions>

namespace {
// Merges several lambdas into one callable, so that std::visit picks a branch by overload
// resolution. A visitor without a generic branch stops compiling when the variant gains an
// alternative it can't take.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// The last component of a slash-separated path, ignoring trailing slashes.
QString lastComponent(QString path) {
    // The size check keeps a lone "/" from being chopped to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // "/a/b//" has become "/a/b" here and gives "b"; "/" gives an empty string.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

QString parentPath(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Equal targets must hash equally, so a field may be mixed in only if equality compares it too.
size_t hashTarget(const Target& target, size_t seed) {
    return qHashMulti(seed, target.id, target.name, target.path, target.detail, target.processes,
                      static_cast<int>(target.category), target.recommended);
}

size_t hashProject(const ProjectJunk& junk, size_t seed) {
    // A missing date hashes as 0, the same as the epoch itself; mixing in has_value() as well
    // keeps the two apart.
    const qint64 activity = junk.lastActivity ? junk.lastActivity->toMSecsSinceEpoch() : 0;
    return qHashMulti(seed, junk.path, junk.kind, junk.bytes, junk.lastActivity.has_value(),
                      activity);
}
} // namespace

QString CleanAction::id() const {
    // Kinds with a fixed string get the same id whatever they hold, so a list can tell apart only
    // one action of each such kind.
    return std::visit(
        Overloaded{
            [](const Target& t) { return QStringLiteral("cache:") + t.id; },
            [](const DeviceSupport&) { return QStringLiteral("device-support"); },
            [](const UnavailableSimulators&) { return QStringLiteral("unavailable-simulators"); },
            [](const SimDevice& d) { return QStringLiteral("sim:") + d.udid; },
            [](const SimRuntime& r) { return QStringLiteral("runtime:") + r.identifier; },
            [](const PnpmStore&) { return QStringLiteral("pnpm"); },
            [](const ProjectJunk& p) { return QStringLiteral("project:") + p.path; },
            [](const HomebrewCleanup&) { return QStringLiteral("homebrew"); },
            [](const DockerUsage&) { return QStringLiteral("docker"); },
            [](const DeviceBackup& b) { return QStringLiteral("backup:") + b.folder; },
            [](const ThinSnapshots&) { return QStringLiteral("snapshots"); },
        },
        payload_);
}

QString CleanAction::name() const {
    return std::visit(
        Overloaded{
            [](const Target& t) { return t.name; },
            [](const DeviceSupport& s) {
                QStringList labels;
                for (const DeviceSupportEntry& entry : s.entries)
                    labels.append(entry.label());
                return QStringLiteral("Old device support (") + labels.join(QStringLiteral(", ")) +
                       QLatin1Char(')');
            },
            [](const UnavailableSimulators& u) {
                // A count of 1 gives "1 unavailable simulator"; 0 and 3 take the plural.
                return QString::number(u.count) + QStringLiteral(" unavailable simulator") +
                       (u.count == 1 ? QString() : QStringLiteral("s"));
            },
            [](const SimDevice& d) { return QStringLiteral("Simulator ") + d.name; },
            [](const SimRuntime& r) {
                return r.platform + QLatin1Char(' ') + r.version +
                       QStringLiteral(" simulator runtime");
            },
            [](const PnpmStore&) { return QStringLiteral("pnpm store (unreferenced packages)"); },
            [](const ProjectJunk& p) {
                // Names the folder that holds the junk: "/home/u/app/build" has the parent
                // "/home/u/app", which shows as "app".
                return p.kind.label + QStringLiteral(" in ") + lastComponent(parentPath(p.path));
            },
            [](const HomebrewCleanup&) {
                return QStringLiteral("Old Homebrew versions and downloads");
            },
            [](const DockerUsage&) { return QStringLiteral("Unused Docker data"); },
            [](const DeviceBackup& b) {
                return b.deviceName + QStringLiteral(" backup (moved to Trash)");
            },
            [](const ThinSnapshots&) { return QStringLiteral("Time Machine local snapshots"); },
        },
        payload_);
}

QStringList CleanAction::processes() const {
    switch (kind()) {
    case Kind::cache:
        return std::get<Target>(payload_).processes;
    case Kind::deviceSupport:
        return {QStringLiteral("xcode"), QStringLiteral("xcodebuild")};
    case Kind::unavailableSimulators:
    case Kind::simulator:
    case Kind::runtime:
        return XcodeTools::simulatorProcesses();
    case Kind::pnpmPrune:
        return PnpmTool::processes();
    case Kind::homebrew:
        return HomebrewTool::processes();
    case Kind::project:
    case Kind::docker:
    case Kind::deviceBackup:
    case Kind::thinSnapshots:
        return {};
    }
    // The switch has no default and returns for each enumerator; this line only covers a value
    // outside the enum.
    return {};
}

size_t qHash(const CleanAction& action, size_t seed) {
    // Mixing in the kind first separates payloads that hold the same number, such as 5 simulators
    // and 5 bytes of snapshots.
    seed = qHashMulti(seed, static_cast<int>(action.kind()));
    return std::visit(
        Overloaded{
            [seed](const Target& t) { return hashTarget(t, seed); },
            [seed](const CleanAction::DeviceSupport& s) {
                // The range hash depends on order, as list equality does.
                return qHashRange(s.entries.begin(), s.entries.end(), seed);
            },
            [seed](const CleanAction::UnavailableSimulators& u) { return qHash(u.count, seed); },
            [seed](const CleanAction::ThinSnapshots& t) { return qHash(t.bytes, seed); },
            [seed](const ProjectJunk& p) { return hashProject(p, seed); },
            [seed](const auto& other) { return qHash(other, seed); },
        },
        action.payload());
}
