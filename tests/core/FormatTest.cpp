#include "core/Format.h"

#include <gtest/gtest.h>

TEST(FormatBytes, FileStyleTable) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        qint64 bytes;
        const QLocale& locale;
        const char* expected;
    };
    const Case cases[] = {
        {0, english, "Zero KB"},
        {1, english, "1 byte"},
        {2, english, "2 bytes"},
        {999, english, "999 bytes"},
        {1000, english, "1 KB"},
        {1499, english, "1 KB"},
        {1500, english, "2 KB"},
        {999'499, english, "999 KB"},
        {999'999, english, "1 MB"},
        {1'000'000, english, "1 MB"},
        {1'500'000, english, "1.5 MB"},
        {1'049'999, english, "1 MB"},
        {12'345'678'901, english, "12.35 GB"},
        {12'000'000'000, english, "12 GB"},
        {12'300'000'000, english, "12.3 GB"},
        {1'200'000'000'000, english, "1.2 TB"},
        {1'500'000, german, "1,5 MB"},
        {12'345'678'901, german, "12,35 GB"},
        {-1'500'000, english, "-1.5 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatBytes(c.bytes, c.locale).toStdString(), c.expected) << c.bytes;
}

TEST(DisplayPath, OnlyTheDataVolumesWholeLeadingFolderGoes) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"/System/Volumes/Data/Users/al/a.mov", "/Users/al/a.mov"},
        {"/System/Volumes/Data/", "/"},
        {"/System/Volumes/Data", "/System/Volumes/Data"},
        {"/System/Volumes/Datacenter/a", "/System/Volumes/Datacenter/a"},
        {"/home/al/System/Volumes/Data/a", "/home/al/System/Volumes/Data/a"},
        {"/home/al/a.mov", "/home/al/a.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayPath(QString::fromUtf8(c.stored)).toStdString(), c.shown) << c.stored;
}
