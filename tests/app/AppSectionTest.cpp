/*
 * Pins the sidebar's sections to fixed values: their order, their titles and symbols, and which of
 * them are visible. A table written out by hand is walked side by side with AppSections::all(),
 * and each title is also sent back through fromRawValue. The last test ties visible() to all(), so
 * the two lists cannot drift apart.
 */
#include "app/AppSection.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
TEST(AppSection, SidebarOrderTitlesAndSymbols) {
    struct Row {
        AppSection section;
        const char* title;
        const char* symbol;
    };
    const QList<Row> table{
        {AppSection::overview, "Overview", "gauge.with.dots.needle.67percent"},
        {AppSection::spaceHistory, "Space History", "chart.xyaxis.line"},
        {AppSection::caches, "Caches", "archivebox"},
        {AppSection::xcode, "Xcode & Simulators", "hammer"},
        {AppSection::developer, "Developer", "chevron.left.forwardslash.chevron.right"},
        {AppSection::backups, "Backups & Mail", "externaldrive.badge.timemachine"},
        {AppSection::largeFiles, "Large Files", "doc.text.magnifyingglass"},
        {AppSection::memory, "Memory & Apps", "memorychip"},
        {AppSection::trash, "Trash", "trash"},
        {AppSection::history, "Cleanup History", "clock.arrow.circlepath"},
        {AppSection::security, "Security Guide", "lock.shield"},
    };
    const QList<AppSection>& all = AppSections::all();
    // A fatal check, because the loop below indexes all by the table's positions and would run
    // past its end if a section were absent.
    ASSERT_EQ(all.size(), table.size());
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(all[i], row.section);
        EXPECT_EQ(AppSections::rawValue(row.section), QString::fromUtf8(row.title));
        EXPECT_EQ(AppSections::id(row.section), QString::fromUtf8(row.title));
        EXPECT_EQ(AppSections::symbol(row.section), QString::fromUtf8(row.symbol));
        EXPECT_EQ(AppSections::fromRawValue(QString::fromUtf8(row.title)), row.section);
    }
    // Titles are identities, so they must be distinct.
    QSet<QString> titles;
    for (AppSection section : all)
        titles.insert(AppSections::id(section));
    EXPECT_EQ(titles.size(), all.size());
}

TEST(AppSection, FromRawValueIsExact) {
    // Lookup neither folds case nor trims: one trailing space is enough to get nullopt, and so is
    // a mere part of a title or the enumerator's own name.
    for (const char* text : {"xcode & simulators", "XCODE & SIMULATORS", "Xcode & Simulators ",
                             "Xcode", "", "overview"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AppSections::fromRawValue(QString::fromUtf8(text)), std::nullopt);
    }
}

TEST(AppSection, TheSecurityGuideShowsOnlyWhenTurnedOn) {
    const QList<AppSection> hidden = AppSections::visible(false);
    ASSERT_EQ(hidden.size(), 10);
    EXPECT_EQ(hidden.last(), AppSection::history);
    EXPECT_FALSE(hidden.contains(AppSection::security));

    const QList<AppSection> shown = AppSections::visible(true);
    EXPECT_EQ(shown, AppSections::all());
    EXPECT_EQ(shown.last(), AppSection::security);
    // Turning the guide off may only drop the last entry; the ten before it keep their order.
    EXPECT_EQ(shown.mid(0, 10), hidden);
}
} // namespace
