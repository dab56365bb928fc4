#include "core/Catalog.h"
#include "core/JunkKind.h"

#include "TestHome.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(Catalog, RowsAreUniqueSafeAndCategorised) {
    const auto& rows = Catalog::targets();
    ASSERT_EQ(rows.size(), 25);
    QSet<QString> ids, paths;
    for (const Target& t : rows) {
        ids.insert(t.id);
        paths.insert(t.path);
        EXPECT_TRUE(SafeFS::components(t.path)) << t.path.toStdString();
        EXPECT_FALSE(t.processes.isEmpty());
        for (const QString& p : t.processes)
            EXPECT_EQ(p, p.toLower());
    }
    EXPECT_EQ(ids.size(), 25);
    EXPECT_EQ(paths.size(), 25);
    // Only the Mail downloads row lies in a protected folder.
    int protectedRows = 0;
    for (const Target& t : rows)
        protectedRows += DiskAccess::needsFullDiskAccess(t.path) ? 1 : 0;
    EXPECT_EQ(protectedRows, 1);
}

TEST(Catalog, AllowlistComparesIdAndPath) {
    Target t = Catalog::targets().at(0);
    t.name = "renamed";
    t.processes = {};
    t.recommended = !t.recommended;
    EXPECT_TRUE(Catalog::isAllowlisted(t));
    Target otherPath = Catalog::targets().at(0);
    otherPath.path = "Documents";
    EXPECT_FALSE(Catalog::isAllowlisted(otherPath));
    Target otherId = Catalog::targets().at(0);
    otherId.id = "unknown";
    EXPECT_FALSE(Catalog::isAllowlisted(otherId));
}

TEST(DiskAccess, NeedsFullDiskAccessTable) {
    struct Case {
        const char* path;
        bool expected;
    };
    const Case cases[] = {
        {"Desktop", true},          {"Desktop/x", true},
        {"DesktopPictures", false}, {"Library/Containers/com.apple.mail/Data", true},
        {"Library/Caches", false},  {"library/mail", false},
        {"Library/Mail", true},     {"Library/Safari/History.db", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskAccess::needsFullDiskAccess(c.path), c.expected) << c.path;
}

TEST(CacheCategory, LabelsRoundTripExactly) {
    EXPECT_EQ(CacheCategories::fromLabel("Xcode"), CacheCategory::xcode);
    EXPECT_EQ(CacheCategories::fromLabel("xcode"), std::nullopt);
    for (CacheCategory c : CacheCategories::all())
        EXPECT_EQ(CacheCategories::fromLabel(CacheCategories::label(c)), c);
    EXPECT_EQ(CacheCategories::all().size(), 7);
}

TEST(JunkKind, MatchIsExactAndCaseSensitive) {
    ASSERT_EQ(JunkKind::match("node_modules").size(), 1);
    EXPECT_EQ(JunkKind::match("node_modules").first().id, QStringLiteral("node_modules"));
    EXPECT_TRUE(JunkKind::match("Node_modules").isEmpty());
    EXPECT_TRUE(JunkKind::match("build").isEmpty());
    EXPECT_EQ(JunkKind::match("target").first().id, QStringLiteral("cargo"));
    EXPECT_EQ(JunkKind::all().size(), 9);
    EXPECT_FALSE(JunkKind::byId("venv")->recommended);
}
