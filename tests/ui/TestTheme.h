/*
 * Gives a test its own icon theme: the constructor writes the index and the images into a test
 * home and then points QIcon at them. Search paths and theme name are process-wide, so the
 * destructor puts the earlier values back, and themes that overlap must end in reverse order.
 */
#pragma once

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

// A theme of one folder per context, each icon a 16-pixel square.
class TestTheme {
public:
    explicit TestTheme(const QStringList& icons) {
        home.writeText("icons/test/index.theme",
                       "[Icon Theme]\nName=Test\nDirectories=mimetypes,apps\n"
                       "[mimetypes]\nSize=16\nType=Fixed\n[apps]\nSize=16\nType=Fixed\n");
        // Each name carries its folder: "apps/editor" becomes icons/test/apps/editor.png.
        for (const QString& icon : icons)
            square(home("icons/test/" + icon + ".png"));
        savedPaths = QIcon::themeSearchPaths();
        savedName = QIcon::themeName();
        QIcon::setThemeSearchPaths({home("icons")});
        QIcon::setThemeName("test");
    }
    ~TestTheme() {
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedName);
    }
    static void square(const QString& path) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(image.save(path));
    }
    TestHome home;

private:
    QStringList savedPaths;
    QString savedName;
};
