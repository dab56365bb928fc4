/*
 * Checks the identity, display name, process list, kind and equality of CleanAction values. Small
 * builders return the same payload on each call, so a test can compare separate but equal objects
 * or change a single field. A table covers the texts and processes; the later tests cover typed
 * access to the payload, then equality and hashing, including use in a QSet.
 */
#include "cleanup/CleanAction.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
const QString iosRoot = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
const QString watchRoot = QStringLiteral("Library/Developer/Xcode/watchOS DeviceSupport");

// The size is fixed at 1000, so two entries differ only in what the caller passes.
DeviceSupportEntry entry(const QString& root, const QString& name, QList<qint64> version,
                         bool keep = false) {
    return DeviceSupportEntry{root, name, std::move(version), 1000, keep};
}

// The udid ends up in the action's id and the name in its display name.
SimDevice device() {
    SimDevice d;
    d.udid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000AAAA");
    d.name = QStringLiteral("iPhone 15 Pro");
    return d;
}

// The identifier forms the id, while platform and version form the name: "iOS" and "17.4" give
// "iOS 17.4 simulator runtime".
SimRuntime runtime() {
    SimRuntime r;
    r.identifier = QStringLiteral("6F1E2D3C-0000-4000-8000-00000000BBBB");
    r.platform = QStringLiteral("iOS");
    r.version = QStringLiteral("17.4");
    r.bytes = 7'000'000'000;
    return r;
}

// The kind is dereferenced unchecked, so "node_modules" must stay a known id. The display name
// takes "shop" from the folder that holds the junk, and the last activity is left unset.
ProjectJunk project() {
    return ProjectJunk{QStringLiteral("/home/ana/Code/shop/node_modules"),
                       *JunkKind::byId(QStringLiteral("node_modules")), 4096, std::nullopt};
}

// The full folder path identifies the backup; the device name is only shown.
DeviceBackup backup() {
    DeviceBackup b;
    b.folder = QStringLiteral("/home/ana/Library/Application Support/MobileSync/Backup/00008110");
    b.deviceName = QStringLiteral("Ana's iPhone");
    b.bytes = 12345;
    return b;
}

struct Row {
    CleanAction action;
    QString id;
    QString name;
    QStringList processes;
};
} // namespace

TEST(CleanAction, IdentityNameAndProcessesOfEveryCase) {
    // The position depends on the catalog's order. The assertion after it ends the test at once if
    // another row has moved there, instead of letting the npm expectations fail confusingly.
    const Target npm = Catalog::targets().at(3);
    ASSERT_EQ(npm.id, QStringLiteral("npm"));
    const QStringList simulatorNames{"simulator", "xcode", "xcodebuild"};
    // Each name part joins the system, known from the root, with the version numbers: the watchOS
    // root and {10, 2} give "watchOS 10.2", without the build in brackets. An entry marked to be
    // kept is listed like the others, and an empty list leaves empty brackets.
    const QList<Row> rows{
        {CleanAction::cache(npm), "cache:npm", "npm download cache", {"npm", "npx"}},
        {CleanAction::deviceSupport({entry(iosRoot, "17.4.1 (21E236)", {17, 4, 1}),
                                     entry(iosRoot, "17.5 (21F79)", {17, 5}, true),
                                     entry(watchRoot, "10.2 (21S364)", {10, 2})}),
         "device-support",
         "Old device support (iOS 17.4.1, iOS 17.5, watchOS 10.2)",
         {"xcode", "xcodebuild"}},
        {CleanAction::deviceSupport({}),
         "device-support",
         "Old device support ()",
         {"xcode", "xcodebuild"}},
        {CleanAction::unavailableSimulators(0), "unavailable-simulators",
         "0 unavailable simulators", simulatorNames},
        {CleanAction::unavailableSimulators(1), "unavailable-simulators", "1 unavailable simulator",
         simulatorNames},
        {CleanAction::unavailableSimulators(2), "unavailable-simulators",
         "2 unavailable simulators", simulatorNames},
        {CleanAction::simulator(device()), "sim:0A1B2C3D-0000-4000-8000-00000000AAAA",
         "Simulator iPhone 15 Pro", simulatorNames},
        {CleanAction::runtime(runtime()), "runtime:6F1E2D3C-0000-4000-8000-00000000BBBB",
         "iOS 17.4 simulator runtime", simulatorNames},
        {CleanAction::pnpmPrune({"/usr/local/bin/pnpm", "/home/ana/Library/pnpm/store", 10}),
         "pnpm",
         "pnpm store (unreferenced packages)",
         {"pnpm"}},
        {CleanAction::project(project()),
         "project:/home/ana/Code/shop/node_modules",
         project().kind.label + " in shop",
         {}},
        {CleanAction::homebrew({"/opt/homebrew/bin/brew", 100, 3}),
         "homebrew",
         "Old Homebrew versions and downloads",
         {"brew"}},
        {CleanAction::docker({"/usr/local/bin/docker", 100}), "docker", "Unused Docker data", {}},
        {CleanAction::deviceBackup(backup()),
         "backup:/home/ana/Library/Application Support/MobileSync/Backup/00008110",
         "Ana's iPhone backup (moved to Trash)",
         {}},
        {CleanAction::thinSnapshots(5'000'000'000),
         "snapshots",
         "Time Machine local snapshots",
         {}},
    };
    for (const Row& row : rows) {
        // Names the failing row by its expected id; the three rows for unavailable simulators
        // share one, so their names tell them apart.
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(row.action.id(), row.id);
        EXPECT_EQ(row.action.name(), row.name);
        EXPECT_EQ(row.action.processes(), row.processes);
    }
}

TEST(CleanAction, KindFollowsTheDeclarationOrder) {
    EXPECT_EQ(CleanAction::cache({}).kind(), CleanAction::Kind::cache);
    EXPECT_EQ(CleanAction::project(project()).kind(), CleanAction::Kind::project);
    EXPECT_EQ(CleanAction::thinSnapshots(1).kind(), CleanAction::Kind::thinSnapshots);
    // The pointer leads into a temporary action that ends with the statement, so it may be
    // compared with null but not kept.
    ASSERT_NE(CleanAction::docker({}).as<DockerUsage>(), nullptr);
    EXPECT_EQ(CleanAction::docker({}).as<Target>(), nullptr);
}

// Actions with the same identity but different payloads must not collapse in sets: a selection
// that replaced a stale device-support list with a fresh one would otherwise keep the old one.
TEST(CleanAction, EqualityAndHashCoverTheCaseAndEveryPayloadField) {
    // The reference value; each entry in the list below departs from it in one respect: the keep
    // flag, the version, the root, the list itself or the case.
    const CleanAction base = CleanAction::deviceSupport({entry(iosRoot, "17.4", {17, 4})});
    const QList<CleanAction> differing{
        CleanAction::deviceSupport({entry(iosRoot, "17.4", {17, 4}, true)}),
        CleanAction::deviceSupport({entry(iosRoot, "17.4", {17, 5})}),
        CleanAction::deviceSupport({entry(watchRoot, "17.4", {17, 4})}),
        CleanAction::deviceSupport({}),
        CleanAction::unavailableSimulators(1),
    };
    EXPECT_EQ(base, CleanAction::deviceSupport({entry(iosRoot, "17.4", {17, 4})}));
    // Equal actions must hash alike, or a QSet could hold both and miss one on lookup.
    EXPECT_EQ(qHash(base), qHash(CleanAction::deviceSupport({entry(iosRoot, "17.4", {17, 4})})));
    for (const CleanAction& other : differing)
        EXPECT_NE(base, other) << other.name().toStdString();

    // Same payload value in two cases that carry a count are still different actions.
    EXPECT_NE(CleanAction::unavailableSimulators(5), CleanAction::thinSnapshots(5));

    // Differs from project() only in the last activity, a field that does not show in the id. The
    // renamed target likewise keeps its catalog id and changes only its path.
    ProjectJunk later = project();
    later.lastActivity = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    Target renamed = Catalog::targets().at(3);
    renamed.path = QStringLiteral(".npm");

    // Seven distinct actions, although the two projects share an id and the last two carry the
    // same number. Leaving a payload field or the case out of the comparison would make the set
    // smaller.
    QSet<CleanAction> set{base,
                          CleanAction::project(project()),
                          CleanAction::project(later),
                          CleanAction::cache(Catalog::targets().at(3)),
                          CleanAction::cache(renamed),
                          CleanAction::unavailableSimulators(5),
                          CleanAction::thinSnapshots(5)};
    EXPECT_EQ(set.size(), 7);
    // A newly built but equal project must find the stored one, so the size stays at seven.
    set.insert(CleanAction::project(project()));
    EXPECT_EQ(set.size(), 7);
}
