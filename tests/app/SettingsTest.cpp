#include "app/Settings.h"

#include "Isolation.h"
#include "OddEntries.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(Settings, StoredValuesWinOverRegisteredDefaults) {
    TestHome home;
    const QString file = home("settings.ini");
    {
        QSettings seed(file, QSettings::IniFormat);
        seed.setValue("lowSpaceAlerts", false);
    }
    Settings settings(std::make_unique<QSettings>(file, QSettings::IniFormat));
    settings.registerDefaults({{"lowSpaceAlerts", true}, {"lowSpaceThresholdGB", 15}});
    EXPECT_FALSE(settings.boolValue("lowSpaceAlerts"));
    EXPECT_TRUE(settings.isStored("lowSpaceAlerts"));
    EXPECT_EQ(settings.integerValue("lowSpaceThresholdGB"), 15);
    EXPECT_FALSE(settings.isStored("lowSpaceThresholdGB"));
    EXPECT_FALSE(settings.value("projectRoots").isValid());

    QSignalSpy spy(&settings, &Settings::changed);
    settings.setValue("lowSpaceThresholdGB", 20);
    settings.remove("lowSpaceAlerts");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("lowSpaceThresholdGB"));
    EXPECT_EQ(settings.integerValue("lowSpaceThresholdGB"), 20);
    EXPECT_TRUE(settings.boolValue("lowSpaceAlerts")); // back to the registered default

    // A second registration never overrides what the user stored.
    settings.registerDefaults({{"lowSpaceThresholdGB", 99}});
    EXPECT_EQ(settings.integerValue("lowSpaceThresholdGB"), 20);
}

namespace {
// Points the user's settings folder at `config` and names the application as its entry does;
// only for a child process.
void useConfigFolder(const TestHome& config) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Veltry"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltry"));
}
} // namespace

TEST(Settings, TheUserFileIsTheOneQtWouldPick) {
    TestHome config;
    const int status = inChild([&] {
        useConfigFolder(config);
        return Settings::userFile() == QSettings().fileName() &&
                       Settings::userFile() == config("Veltry/Veltry.conf")
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(Settings, AnythingButARegularSettingsFileIsKeptAsideBeforeItIsRead) {
    TestHome elsewhere;
    const QString outside = elsewhere.writeText("Veltry.conf", "[General]\nlowSpaceAlerts=false\n");
    for (const OddEntry& entry : oddEntries()) {
        SCOPED_TRACE(entry.name);
        TestHome config;
        const QString file = config("Veltry/Veltry.conf");
        config.mkdir("Veltry");
        entry.make(config, "Veltry/Veltry.conf", outside);
        const QString target = linkTarget(file);
        // In a child: the user's settings folder is this test's, and a start that hangs or aborts
        // fails this case alone.
        const int status = inChild([&] {
            ::alarm(20);
            useConfigFolder(config);
            Settings settings;
            settings.registerDefaults({{"lowSpaceAlerts", true}});
            if (!settings.boolValue("lowSpaceAlerts")) return 1;
            settings.setValue("lowSpaceThresholdGB", 20);
            return 0;
        });
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(isRegularFile(file));
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("lowSpaceThresholdGB").toInt(), 20);
        EXPECT_TRUE(config.exists("Veltry/Veltry.conf.unreadable"));
        EXPECT_EQ(linkTarget(file + ".unreadable"), target);
    }
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[General]\nlowSpaceAlerts=false\n");
}
