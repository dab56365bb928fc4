#pragma once

#include "core/Catalog.h"
#include "scanners/PersonalData.h"
#include "scanners/ProjectScanner.h"
#include "scanners/ToolProbes.h"
#include "scanners/XcodeTools.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

// One thing a cleanup can do, with everything the engine needs to carry it out. Every list of
// actions, whether the user picked it or the automatic cleanup did, runs through the engine one
// action at a time.
class CleanAction {
public:
    // The kinds, in the order of the payload alternatives below.
    enum class Kind {
        cache,
        deviceSupport,
        unavailableSimulators,
        simulator,
        runtime,
        pnpmPrune,
        project,
        homebrew,
        docker,
        deviceBackup,
        thinSnapshots,
    };

    // The device-support folders to remove; kept entries travel along for the name only.
    struct DeviceSupport {
        QList<DeviceSupportEntry> entries;
        bool operator==(const DeviceSupport&) const = default;
    };
    // How many unavailable simulators there are; only the name uses it.
    struct UnavailableSimulators {
        qint64 count = 0;
        bool operator==(const UnavailableSimulators&) const = default;
    };
    // How many bytes to ask Time Machine to release.
    struct ThinSnapshots {
        qint64 bytes = 0;
        bool operator==(const ThinSnapshots&) const = default;
    };

    using Payload =
        std::variant<Target, DeviceSupport, UnavailableSimulators, SimDevice, SimRuntime, PnpmStore,
                     ProjectJunk, HomebrewCleanup, DockerUsage, DeviceBackup, ThinSnapshots>;

    static CleanAction cache(Target target) { return CleanAction(std::move(target)); }
    static CleanAction deviceSupport(QList<DeviceSupportEntry> entries) {
        return CleanAction(DeviceSupport{std::move(entries)});
    }
    static CleanAction unavailableSimulators(qint64 count) {
        return CleanAction(UnavailableSimulators{count});
    }
    static CleanAction simulator(SimDevice device) { return CleanAction(std::move(device)); }
    static CleanAction runtime(SimRuntime runtime) { return CleanAction(std::move(runtime)); }
    static CleanAction pnpmPrune(PnpmStore store) { return CleanAction(std::move(store)); }
    static CleanAction project(ProjectJunk junk) { return CleanAction(std::move(junk)); }
    static CleanAction homebrew(HomebrewCleanup cleanup) { return CleanAction(std::move(cleanup)); }
    static CleanAction docker(DockerUsage usage) { return CleanAction(std::move(usage)); }
    static CleanAction deviceBackup(DeviceBackup backup) { return CleanAction(std::move(backup)); }
    static CleanAction thinSnapshots(qint64 bytes) { return CleanAction(ThinSnapshots{bytes}); }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }
    // The payload of the given alternative, or nullptr for an action of another kind.
    template <typename T> const T* as() const { return std::get_if<T>(&payload_); }

    // Tells actions apart in lists: "cache:<id>", "sim:<udid>", "docker", …
    QString id() const;
    // What the user reads, in the cleanup status and as the item's name.
    QString name() const;
    // Lower-case process names whose running blocks the action.
    QStringList processes() const;

    bool operator==(const CleanAction&) const = default;

private:
    explicit CleanAction(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

size_t qHash(const CleanAction& action, size_t seed = 0);
