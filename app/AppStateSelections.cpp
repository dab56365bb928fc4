// Ready-made cleanup lists and their byte sums, computed afresh on every read.
#include "app/AppState.h"

namespace {
// Measured above zero, read completely and not held by a running application.
bool cleanable(const CacheRow& row) {
    return row.measurement.bytes > 0 && !row.measurement.issue && !row.blocked;
}

// A smart cleanup adds one condition to the shared test: the target must also be marked as
// recommended.
bool smartCleanable(const CacheRow& row) {
    return row.target.recommended && cleanable(row);
}

// The sum of the items' `bytes`.
qint64 totalBytes(const auto& items) {
    qint64 total = 0;
    for (const auto& item : items)
        total += item.bytes;
    return total;
}
} // namespace

// Builds one action per recommended cache, then at most one for all removable device support and
// one for all unavailable simulators. An empty group adds no action, so nothing to clean gives an
// empty list.
QList<CleanAction> AppState::smartActions() const {
    QList<CleanAction> actions;
    for (const CacheRow& row : caches_)
        if (smartCleanable(row)) actions.append(CleanAction::cache(row.target));
    const auto removable = xcode_.removableDeviceSupport();
    if (!removable.isEmpty()) actions.append(CleanAction::deviceSupport(removable));
    const auto unavailable = xcode_.unavailableDevices();
    if (!unavailable.isEmpty())
        actions.append(CleanAction::unavailableSimulators(unavailable.size()));
    return actions;
}

// Must pick the same items as smartActions, or the size shown and the work done drift apart.
// Caches of 2 GB and 1 GB with 5 GB of device support and no unavailable simulators give 8 GB.
qint64 AppState::smartBytes() const {
    qint64 total = 0;
    for (const CacheRow& row : caches_)
        if (smartCleanable(row)) total += row.measurement.bytes;
    return total + removableDeviceSupportBytes() + unavailableBytes();
}

qint64 AppState::removableDeviceSupportBytes() const {
    return totalBytes(xcode_.removableDeviceSupport());
}

// Simulators keep their size in `dataBytes`, so totalBytes, which reads `bytes`, can't add them.
qint64 AppState::unavailableBytes() const {
    qint64 total = 0;
    for (const SimDevice& device : xcode_.unavailableDevices())
        total += device.dataBytes;
    return total;
}

// A selected id is not enough: the row is tested again on each call, so a cache that has since
// become blocked or empty drops out while its id stays selected.
QList<CleanAction> AppState::selectedCacheActions() const {
    QList<CleanAction> actions;
    for (const CacheRow& row : caches_)
        if (selectedCaches_.contains(row.target.id) && cleanable(row))
            actions.append(CleanAction::cache(row.target));
    return actions;
}

// Uses the same condition as selectedCacheActions; change both together.
qint64 AppState::selectedCacheBytes() const {
    qint64 total = 0;
    for (const CacheRow& row : caches_)
        if (selectedCaches_.contains(row.target.id) && cleanable(row))
            total += row.measurement.bytes;
    return total;
}

QList<CleanAction> AppState::selectedXcodeActions() const {
    QList<CleanAction> actions;
    const auto removable = xcode_.removableDeviceSupport();
    if (selectDeviceSupport_ && !removable.isEmpty())
        actions.append(CleanAction::deviceSupport(removable));
    const auto unavailable = xcode_.unavailableDevices();
    if (selectUnavailable_ && !unavailable.isEmpty())
        actions.append(CleanAction::unavailableSimulators(unavailable.size()));
    // A single simulator is offered only while available and not booted. The state is lowered
    // first, so "Booted" and "booted" both exclude it.
    for (const SimDevice& device : xcode_.devices)
        if (selectedSimulators_.contains(device.udid) && device.available &&
            device.state.toLower() != QLatin1String("booted"))
            actions.append(CleanAction::simulator(device));
    for (const SimRuntime& runtime : xcode_.runtimes)
        if (selectedRuntimes_.contains(runtime.identifier) && runtime.deletable)
            actions.append(CleanAction::runtime(runtime));
    return actions;
}

// Walks the actions instead of the selection, so a selected simulator that is booted, or a
// selected runtime that isn't deletable, adds nothing.
qint64 AppState::selectedXcodeBytes() const {
    qint64 total = 0;
    for (const CleanAction& action : selectedXcodeActions()) {
        if (const auto* support = action.as<CleanAction::DeviceSupport>())
            total += totalBytes(support->entries);
        else if (const auto* device = action.as<SimDevice>())
            total += device->dataBytes;
        else if (const auto* runtime = action.as<SimRuntime>())
            total += runtime->bytes;
    }
    return total;
}

qint64 AppState::selectedProjectBytes() const {
    qint64 total = 0;
    for (const ProjectJunk& project : projects_)
        if (selectedProjects_.contains(project.path)) total += project.bytes;
    return total;
}

// Counts every cleanable cache, whether or not it is recommended or selected.
qint64 AppState::cleanableCacheBytes() const {
    qint64 total = 0;
    for (const CacheRow& row : caches_)
        if (cleanable(row)) total += row.measurement.bytes;
    return total;
}

// Runtimes count in full here, including those that aren't deletable, so this can exceed what a
// cleanup could remove.
qint64 AppState::xcodeBytes() const {
    return removableDeviceSupportBytes() + unavailableBytes() + totalBytes(xcode_.runtimes);
}

qint64 AppState::projectBytes() const {
    return totalBytes(projects_);
}

qint64 AppState::backupBytes() const {
    return totalBytes(backups_);
}
