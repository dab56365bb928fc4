/*
 * Maps the main window's sections to their titles, icon names and sidebar order. The list in all()
 * drives both the sidebar and the lookup by title, so a section missing from it is neither shown
 * nor found.
 */
#include "app/AppSection.h"

namespace AppSections {
// Built on first use and kept until the program ends, so the returned reference stays valid. A new
// enumerator has to be added here by hand, as well as to both switches below.
const QList<AppSection>& all() {
    static const QList<AppSection> sections{
        AppSection::overview,  AppSection::spaceHistory, AppSection::caches,     AppSection::xcode,
        AppSection::developer, AppSection::backups,      AppSection::largeFiles, AppSection::memory,
        AppSection::trash,     AppSection::history,      AppSection::security};
    return sections;
}

// Titles must stay distinct, because fromRawValue() returns the first match. Changing one also
// changes the section's id.
QString rawValue(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return QStringLiteral("Overview");
    case AppSection::spaceHistory:
        return QStringLiteral("Space History");
    case AppSection::caches:
        return QStringLiteral("Caches");
    case AppSection::xcode:
        return QStringLiteral("Xcode & Simulators");
    case AppSection::developer:
        return QStringLiteral("Developer");
    case AppSection::backups:
        return QStringLiteral("Backups & Mail");
    case AppSection::largeFiles:
        return QStringLiteral("Large Files");
    case AppSection::memory:
        return QStringLiteral("Memory & Apps");
    case AppSection::trash:
        return QStringLiteral("Trash");
    case AppSection::history:
        return QStringLiteral("Cleanup History");
    case AppSection::security:
        return QStringLiteral("Security Guide");
    }
    // Reached only by a value that is no enumerator, such as a cast integer; the result is then a
    // null string.
    return {};
}

// The comparison is case-sensitive: "Trash" finds the section, while "trash", which is its symbol
// name, gives nothing.
std::optional<AppSection> fromRawValue(const QString& text) {
    for (AppSection section : all())
        if (rawValue(section) == text) return section;
    return std::nullopt;
}

QString symbol(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return QStringLiteral("gauge.with.dots.needle.67percent");
    case AppSection::spaceHistory:
        return QStringLiteral("chart.xyaxis.line");
    case AppSection::caches:
        return QStringLiteral("archivebox");
    case AppSection::xcode:
        return QStringLiteral("hammer");
    case AppSection::developer:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case AppSection::backups:
        return QStringLiteral("externaldrive.badge.timemachine");
    case AppSection::largeFiles:
        return QStringLiteral("doc.text.magnifyingglass");
    case AppSection::memory:
        return QStringLiteral("memorychip");
    case AppSection::trash:
        return QStringLiteral("trash");
    case AppSection::history:
        return QStringLiteral("clock.arrow.circlepath");
    case AppSection::security:
        return QStringLiteral("lock.shield");
    }
    return {};
}

// Filters without reordering: all eleven sections when `showSecurity` is true, ten otherwise.
QList<AppSection> visible(bool showSecurity) {
    QList<AppSection> sections;
    for (AppSection section : all())
        if (showSecurity || section != AppSection::security) sections.append(section);
    return sections;
}
} // namespace AppSections
