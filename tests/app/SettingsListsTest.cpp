#include "app/Settings.h"

#include "TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// A settings file read afresh, as the next launch reads it. The process keeps what it wrote to a
// file in memory and hands that back while the file is unchanged, so the test reads a copy.
std::unique_ptr<Settings> reloaded(const QString& file) {
    static int copies = 0;
    const QString copy = file + QStringLiteral(".reloaded-") + QString::number(++copies);
    if (!QFile::copy(file, copy)) return nullptr;
    return std::make_unique<Settings>(std::make_unique<QSettings>(copy, QSettings::IniFormat));
}
} // namespace

TEST(Settings, EveryListReadsBackAsTheListItWasAfterARestart) {
    const QList<QStringList> lists = {
        {},
        {"/home/user/Code"},
        {"/home/user/Code", "/home/user/Work"},
        {"a, b"},
        {"@Invalid()"},
        {""},
        {"", ""},
        {" padded "},
        {"say \"hi\""},
        {"/home/ü/日本"},
        {"line\nbreak", "x"},
    };
    TestHome home;
    const QString file = home("settings.ini");
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QString key = QStringLiteral("list%1").arg(i);
        Settings settings(std::make_unique<QSettings>(file, QSettings::IniFormat));
        settings.setValue(key, lists[i]);
        EXPECT_EQ(settings.stringListValue(key), lists[i]);
    }
    const std::unique_ptr<Settings> next = reloaded(file);
    ASSERT_TRUE(next);
    for (qsizetype i = 0; i < lists.size(); ++i) {
        const QString key = QStringLiteral("list%1").arg(i);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(next->stringListValue(key), lists[i]);
        // An empty list stays stored as such; it is not the same as no setting.
        EXPECT_TRUE(next->isStored(key));
    }
}

TEST(Settings, WhatIsNoListOfTextsReadsAsTheEmptyList) {
    TestHome home;
    Settings settings(std::make_unique<QSettings>(home("settings.ini"), QSettings::IniFormat));
    settings.setValue("number", 7);
    settings.setValue("mixed", QVariantList{"/a", 3});
    settings.setValue("texts", QVariantList{"/a"});
    EXPECT_EQ(settings.stringListValue("number"), QStringList{});
    EXPECT_EQ(settings.stringListValue("mixed"), QStringList{});
    EXPECT_EQ(settings.stringListValue("texts"), QStringList{"/a"});
    EXPECT_EQ(settings.stringListValue("missing"), QStringList{});
}
