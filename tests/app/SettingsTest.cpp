#include "app/Settings.h"

#include "TestHome.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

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
