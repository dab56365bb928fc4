/*
 * Holds the fixed table of folder kinds and looks entries up by folder name or by id. Both lookups
 * scan the table from the top and hand out copies, so a caller cannot change the shared entries.
 */
#include "core/JunkKind.h"

#include <QHash>

const QList<JunkKind>& JunkKind::all() {
    // Values follow the field order of JunkKind. The list is built at the first call and kept from
    // then on, so the returned reference stays valid between calls.
    static const QList<JunkKind> kinds{
        {"node_modules",
         "node_modules",
         "node_modules",
         {"package.json"},
         "Run npm, pnpm or yarn install to restore.",
         true},
        {"next",
         "Next.js build",
         ".next",
         {"package.json"},
         "Rebuilt by next dev or next build.",
         true},
        {"turbo",
         "Turborepo cache",
         ".turbo",
         {"turbo.json", "package.json"},
         "Rebuilt by the next turbo run.",
         true},
        {"svelte",
         "SvelteKit build",
         ".svelte-kit",
         {"package.json"},
         "Rebuilt by the next dev or build.",
         true},
        {"cargo",
         "Rust build output",
         "target",
         {"Cargo.toml"},
         "Rebuilt by cargo build. The next build is slower.",
         true},
        {"swiftpm",
         "Swift package build",
         ".build",
         {"Package.swift"},
         "Rebuilt by swift build.",
         true},
        {"pods", "CocoaPods", "Pods", {"Podfile"}, "Run pod install to restore.", true},
        {"gradle",
         "Gradle project cache",
         ".gradle",
         {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"},
         "Rebuilt by the next Gradle build.",
         true},
        {"venv",
         "Python virtual environment",
         ".venv",
         {"pyproject.toml", "requirements.txt", "setup.py", "Pipfile"},
         "Recreate it and reinstall packages. Anything installed by hand is lost.",
         false},
    };
    return kinds;
}

// Compares the bare name, case included: "target" finds the cargo entry, while "Target" or a full
// path finds nothing. The markers are not consulted, so a hit alone does not prove the kind.
QList<JunkKind> JunkKind::match(const QString& folder) {
    QList<JunkKind> found;
    for (const JunkKind& kind : all())
        if (kind.folderName == folder) found.append(kind);
    return found;
}

std::optional<JunkKind> JunkKind::byId(const QString& id) {
    for (const JunkKind& kind : all())
        if (kind.id == id) return kind;
    return std::nullopt;
}

// Covers the same six fields as the defaulted operator==, so equal kinds hash alike.
size_t qHash(const JunkKind& kind, size_t seed) {
    return qHashMulti(seed, kind.id, kind.label, kind.folderName, kind.markers, kind.restore,
                      kind.recommended);
}
