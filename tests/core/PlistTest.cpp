/*
 * Feeds property list bytes and files on disk to the parser and checks what comes back. The first
 * test reads typed values out of an XML sample; the second checks that bad input yields an empty
 * result, with the same sample written to disk as the one file that must load.
 */
#include "core/Plist.h"

#include "TestHome.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>Device Name</key><string>Ann’s Phone</string>
<key>Count</key><integer>42</integer>
<key>Ratio</key><real>1.5</real>
<key>On</key><true/>
<key>Last Backup Date</key><date>2024-03-01T12:00:00Z</date>
<key>Args</key><array><string>a</string><string>b</string></array>
</dict></plist>)";
}

TEST(Plist, ParsesXmlValues) {
    const auto value = Plist::parse(xml);
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value("Device Name").toString(), QString::fromUtf8("Ann’s Phone"));
    EXPECT_EQ(map.value("Count").toLongLong(), 42);
    EXPECT_DOUBLE_EQ(map.value("Ratio").toDouble(), 1.5);
    EXPECT_TRUE(map.value("On").toBool());
    // Compared as points in time: the trailing Z makes both sides UTC, so the machine's own zone
    // has no influence.
    EXPECT_EQ(map.value("Last Backup Date").toDateTime(),
              QDateTime::fromString("2024-03-01T12:00:00Z", Qt::ISODate));
    EXPECT_EQ(map.value("Args").toList().size(), 2);
}

TEST(Plist, RejectsGarbageAndSpecialFiles) {
    EXPECT_FALSE(Plist::parse(QByteArray()));
    EXPECT_FALSE(Plist::parse("not a property list"));
    TestHome home;
    home.writeText("real.plist", xml);
    home.symlink(home("real.plist"), "link.plist");
    home.mkdir("folder.plist");
    ASSERT_EQ(::mkfifo(home("fifo.plist").toUtf8().constData(), 0600), 0);
    home.write("big.plist", 2000);
    // The control case: it shows that the link to this file is refused for being a link, not for
    // its content.
    EXPECT_TRUE(Plist::load(home("real.plist")));
    EXPECT_FALSE(Plist::load(home("link.plist")));
    EXPECT_FALSE(Plist::load(home("folder.plist")));
    EXPECT_FALSE(Plist::load(home("fifo.plist"))); // would block on an open for reading
    // 2000 bytes against a limit of 1000: an oversized file gives no result instead of its first
    // 1000 bytes.
    EXPECT_FALSE(Plist::readRegularFile(home("big.plist"), 1000));
    EXPECT_FALSE(Plist::load(home("missing.plist")));
}
