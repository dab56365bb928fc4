/*
 * Checks how stored values and registered defaults combine, which file holds the user's settings,
 * and how changes reach that file when its folder refuses writes or an executor does the writing.
 * Cases on a file of their own hand Settings a QSettings; cases on the user's file construct it
 * without one, in a child process, because the folder and application names apply to the whole
 * process. Several cases depend on scope: the end of a Settings makes a last try to write, and the
 * checks after the closing brace look at what it left.
 */
#include "app/Settings.h"

#include "base/Executor.h"

#include "Isolation.h"
#include "OddEntries.h"
#include "RefusedWrites.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

TEST(Settings, StoredValuesWinOverRegisteredDefaults) {
    TestHome home;
    const QString file = home("settings.ini");
    {
        // Lives in its own block because the end of a QSettings writes its changes out, so the
        // file is complete before Settings opens it.
        QSettings seed(file, QSettings::IniFormat);
        seed.setValue("lowSpaceAlerts", false);
    }
    Settings settings(std::make_unique<QSettings>(file, QSettings::IniFormat));
    settings.registerDefaults({{"lowSpaceAlerts", true}, {"lowSpaceThresholdGB", 15}});
    EXPECT_FALSE(settings.boolValue("lowSpaceAlerts"));
    EXPECT_TRUE(settings.isStored("lowSpaceAlerts"));
    EXPECT_EQ(settings.integerValue("lowSpaceThresholdGB"), 15);
    EXPECT_FALSE(settings.isStored("lowSpaceThresholdGB"));
    // Neither stored nor registered, so the value is invalid; the threshold above is not stored
    // either, but reads 15 from its default.
    EXPECT_FALSE(settings.value("projectRoots").isValid());

    // Attached after the defaults are registered, so the two signals counted are those of the one
    // setValue and the one remove, each carrying its key as first argument.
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
    // Has to come before a settings object is constructed without a file, since the path is built
    // from these values: the folder, then the organization, then the application name with .conf.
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
        // Taken before the child starts, so that the comparison at the end shows a link was moved
        // aside as it was, still pointing to the same place.
        const QString target = linkTarget(file);
        // In a child: the user's settings folder is this test's, and a start that hangs or aborts
        // fails this case alone.
        const int status = inChild([&] {
            ::alarm(20);
            useConfigFolder(config);
            Settings settings;
            settings.registerDefaults({{"lowSpaceAlerts", true}});
            // The outside file stores false, so true can only be the registered default; false
            // would mean that the start read through the entry.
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
    // Neither moving the entry aside nor writing the new settings may have gone through to the
    // file outside.
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "[General]\nlowSpaceAlerts=false\n");
}

TEST(Settings, ARefusedWriteStaysPendingUntilATryOrTheEndWritesIt) {
    TestHome home;
    home.mkdir("config");
    const QString file = home("config/settings.ini");
    const int status = checkedWithoutPrivileges(home.path(), [&] {
        {
            Settings settings(std::make_unique<QSettings>(file, QSettings::IniFormat));
            settings.setValue("lowSpaceThresholdGB", 20);
            // With the folder writable, setValue has already written when it returns, so nothing
            // is pending.
            EXPECT_FALSE(settings.writesPending());

            ASSERT_TRUE(refuseWrites(home("config")));
            settings.setValue("lastAutoClean", QDateTime::fromSecsSinceEpoch(1'800'000'000));
            EXPECT_TRUE(settings.writesPending());
            // Read as stored meanwhile; the file keeps what it had.
            EXPECT_TRUE(settings.isStored("lastAutoClean"));
            settings.retryWrites();
            EXPECT_TRUE(settings.writesPending());
            EXPECT_FALSE(QSettings(file, QSettings::IniFormat).contains("lastAutoClean"));
            // The INI format keeps numbers as text, hence the comparison with "20".
            EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("lowSpaceThresholdGB"), "20");

            ASSERT_TRUE(refuseWrites(home("config"), false));
            settings.retryWrites();
            EXPECT_FALSE(settings.writesPending());
            EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("lastAutoClean"),
                      QVariant(QDateTime::fromSecsSinceEpoch(1'800'000'000)));

            // Refused again; accepted before the end, whose try writes it.
            ASSERT_TRUE(refuseWrites(home("config")));
            // A removal waits like a changed value. No retryWrites follows, so the key missing
            // after the closing brace shows that the end of the Settings wrote it.
            settings.remove("lowSpaceThresholdGB");
            EXPECT_TRUE(settings.writesPending());
            ASSERT_TRUE(refuseWrites(home("config"), false));
        }
        QSettings kept(file, QSettings::IniFormat);
        EXPECT_FALSE(kept.contains("lowSpaceThresholdGB"));
        EXPECT_TRUE(kept.contains("lastAutoClean"));
        // Nothing of the refused tries is left beside the file.
        EXPECT_EQ(QDir(home("config")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"settings.ini"});
    });
    if (status == 99) GTEST_SKIP() << "privileges could not be dropped";
    EXPECT_EQ(status, 0);
}

TEST(Settings, AWriterWritesOffTheCallersThreadAndTheNewestValuesWin) {
    TestHome home;
    const QString file = home("settings.ini");
    // Runs a task only when told to, so the test picks the moment of the write. Declared outside
    // the block because it has to outlive the Settings that posts to it.
    ManualExecutor writer;
    {
        Settings settings(std::make_unique<QSettings>(file, QSettings::IniFormat), &writer);
        settings.setValue("staleProjectDays", 40);
        settings.setValue("staleProjectDays", 50);
        settings.setValue("projectRoots", QStringList{"/a", "/b"});
        // Read at once; nothing written on this thread.
        EXPECT_EQ(settings.integerValue("staleProjectDays"), 50);
        EXPECT_TRUE(settings.writesPending());
        EXPECT_FALSE(home.exists("settings.ini"));
        // One turn writes the values as they stand when it runs: 50 and not the earlier 40,
        // together with the project roots set after it.
        ASSERT_TRUE(writer.runOne());
        EXPECT_FALSE(settings.writesPending());
        QSettings written(file, QSettings::IniFormat);
        EXPECT_EQ(written.value("staleProjectDays"), "50");
        EXPECT_EQ(written.value("projectRoots"), (QStringList{"/a", "/b"}));
        writer.drain(); // the later turns find nothing left

        // A writer that never gets to it (closed at the quit) leaves the write to the end.
        settings.setValue("menuBarShowsSpace", false);
    }
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("menuBarShowsSpace"), "false");
    // The Settings is gone by now. A turn still queued must neither use it nor put older values
    // back, so the threshold of 50 days has to survive.
    writer.drain();
    EXPECT_EQ(Settings(std::make_unique<QSettings>(file, QSettings::IniFormat))
                  .integerValue("staleProjectDays"),
              50);
}

TEST(Settings, AFileFarLargerThanAnyRealOneIsKeptAsideUnread) {
    struct Case {
        const char* label;
        qint64 size;
        bool read;
    };
    const Case cases[] = {
        {"at the limit", Settings::fileLimit, true},
        {"one byte over", Settings::fileLimit + 1, false},
        {"far larger", 8'000'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome config;
        QByteArray content = "[General]\nlowSpaceAlerts=false\npadding=";
        // Pads to the exact size, leaving one byte for the last newline: the text before the
        // padding takes 39 bytes, so 8,000,000 needs 7,999,960 times x.
        content.append(QByteArray(c.size - content.size() - 1, 'x')).append('\n');
        ASSERT_EQ(content.size(), c.size);
        const QString file = config.writeText("Veltry/Veltry.conf", content);
        const int status = inChild([&] {
            useConfigFolder(config);
            Settings settings;
            settings.registerDefaults({{"lowSpaceAlerts", true}});
            // The file says false and the default true, so the value tells which was used: false
            // when the file is read, true when it is kept aside.
            return settings.boolValue("lowSpaceAlerts") == !c.read ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(config.exists("Veltry/Veltry.conf.unreadable"), !c.read);
        // The full size shows that the file was moved whole, not cut down to the limit.
        if (!c.read) EXPECT_EQ(QFileInfo(file + ".unreadable").size(), c.size);
    }
}
