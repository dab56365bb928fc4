#pragma once

#include <QList>
#include <QString>

#include <optional>

// The main window's sidebar sections, in sidebar order. A section's title is also its identity.
enum class AppSection {
    overview,
    spaceHistory,
    caches,
    xcode,
    developer,
    backups,
    largeFiles,
    memory,
    trash,
    history,
    security,
};

namespace AppSections {
// Every section in sidebar order.
const QList<AppSection>& all();
QString rawValue(AppSection section);
inline QString title(AppSection section) {
    return rawValue(section);
}
inline QString id(AppSection section) {
    return rawValue(section);
}
// The section whose title is exactly `text`.
std::optional<AppSection> fromRawValue(const QString& text);
// The name of the section's icon in the symbol set.
QString symbol(AppSection section);
// The sections the sidebar lists: the Security Guide only when the user turned it on.
QList<AppSection> visible(bool showSecurity);
} // namespace AppSections

inline size_t qHash(AppSection section, size_t seed = 0) {
    return ::qHash(static_cast<int>(section), seed);
}
