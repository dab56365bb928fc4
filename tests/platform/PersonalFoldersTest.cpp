/*
 * Checks how the personal folders are worked out from the XDG user-dirs settings, as paths
 * relative to the home folder. The first test gives the parser text and a home path directly; the
 * second goes through the settings file in a temporary home, including a missing and an oversized
 * one.
 */
#include "platform/PersonalFolders.h"

#include "TestHome.h"

#include <gtest/gtest.h>

TEST(PersonalFolders, ReadFromTheUsersFolderSettings) {
    const QString home = QStringLiteral("/home/anna");
    const QStringList defaults = {"Desktop", "Documents", "Downloads",
                                  "Music",   "Pictures",  "Videos"};
    struct Case {
        const char* what;
        QByteArray text;
        QStringList folders;
    };
    // Results keep the order of the defaults, not that of the lines: Dokumente comes second
    // although its line follows the download one. A key without a usable line keeps its default,
    // while a readable path that is unsuitable drops the folder. So "$HOME/" removes Desktop, but
    // "$HOME" without the slash leaves Videos as it was. When Music and Videos both point to
    // Media, it appears once, in Music's place.
    const Case cases[] = {
        {"no settings", "", defaults},
        {"as written by the settings tool",
         "# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n"
         "XDG_PUBLICSHARE_DIR=\"$HOME/Öffentlich\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         {"Schreibtisch", "Dokumente", "Downloads", "Musik", "Bilder", "Videos"}},
        {"absolute, nested, with blanks and escapes",
         "  XDG_PICTURES_DIR = \"/home/anna/Media/My \\\"Photos\\\"\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Media/Films/\"\n",
         {"Desktop", "Documents", "Downloads", "Music", "Media/My \"Photos\"", "Media/Films"}},
        {"home itself, outside home, or only beginning like home: left out",
         "XDG_DESKTOP_DIR=\"$HOME/\"\n"
         "XDG_MUSIC_DIR=\"/mnt/music\"\n"
         "XDG_PICTURES_DIR=\"/home/annabel/Pictures\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/../bob/Videos\"\n",
         {"Documents", "Downloads"}},
        {"lines the settings tools would not read keep the default",
         "XDG_DESKTOP_DIR=Desktop2\n"
         "XDG_DOCUMENTS_DIR=\"Documents2\"\n"
         "#XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
         "XDG_PICTURES=\"$HOME/Bilder\"\n"
         "XDG_VIDEOS_DIR=\"$HOME\"\n",
         defaults},
        {"the last line wins; two keys on one folder count once",
         "XDG_MUSIC_DIR=\"$HOME/Audio\"\nXDG_MUSIC_DIR=\"$HOME/Media\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Media\"\n",
         {"Desktop", "Documents", "Downloads", "Media", "Pictures"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::personalFoldersFrom(c.text, home), c.folders) << c.what;
    // A home path with a trailing slash must give the same relative names; index 3 is Music.
    EXPECT_EQ(Platform::personalFoldersFrom("XDG_MUSIC_DIR=\"$HOME/Musik\"", home + "/").at(3),
              "Musik");
}

TEST(PersonalFolders, ReadFromTheHomesSettingsFile) {
    TestHome home;
    // No settings file has been written yet, so the defaults apply.
    EXPECT_EQ(Platform::personalFolders(home.path()), Platform::defaultPersonalFolders());
    home.writeText(".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(Platform::personalFolders(home.path()).at(4), "Bilder");
    // Far larger than any real one: not read.
    home.writeText(".config/user-dirs.dirs",
                   "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n" + QByteArray(1 << 20, '#'));
    // The first line alone would give Bilder, so getting the defaults shows that nothing in the
    // file was used.
    EXPECT_EQ(Platform::personalFolders(home.path()), Platform::defaultPersonalFolders());
}
