/*
 * Checks the command lines offered for a terminal, comparing them as text. The builders in
 * TerminalCommand turn a mount point and a snapshot stamp into a CommandText, which holds either
 * the command or the reason it was refused. CommandBox then takes such a value and shows the
 * command or the reason, checking the text again for itself. The tests follow that path: quoting
 * of the mount point, strictness of the stamp, and last the box.
 */
#include "ui/screens/TerminalCommand.h"

#include <QLabel>
#include <QPointer>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <optional>

namespace {
// The removal command ends in this same stamp. The first test builds with one and compares with
// the other, so the two must change together.
const QString stamp = QStringLiteral("2026-10-09-101500");
const QString removal = QStringLiteral("sudo tmutil deletelocalsnapshots 2026-10-09-101500");

// Inserts the character as a QChar instead of writing it in the literal. There a NUL would end the
// C string early, a lone 0x9b byte isn't valid UTF-8, and a hex escape such as \x7f would swallow
// a following B as another hex digit.
QString withChar(const char* before, char16_t c, const char* after) {
    return QString::fromUtf8(before) + QChar(c) + QString::fromUtf8(after);
}
} // namespace

TEST(TerminalCommandTest,
     TheUnmountCommandQuotesTheMountPointForTheShellAndRefusesControlCharacters) {
    struct Case {
        const char* what;
        QString mountPoint;
        // The first line's quoted mount point; nothing when the command is refused.
        std::optional<QString> quoted;
    };
    // Inside single quotes a POSIX shell takes everything literally up to the next single quote,
    // so only that character needs work: A'B becomes 'A', \' and 'B', which the shell joins again.
    // Quoting is no help with control characters, because a terminal can act on them before the
    // shell sees the text, so those rows expect a refusal.
    const Case cases[] = {
        {"plain", "/Volumes/Snap", "'/Volumes/Snap'"},
        {"spaces stay inside the quotes", "/Volumes/Macintosh HD/2026 10",
         "'/Volumes/Macintosh HD/2026 10'"},
        {"double quotes stay as they are", "/Volumes/A \"B\"", "'/Volumes/A \"B\"'"},
        {"a single quote ends, escapes and restarts", "/Volumes/A'B", "'/Volumes/A'\\''B'"},
        {"shell syntax is only text inside the quotes", "/Volumes/$(rm -rf ~)`x`;|&",
         "'/Volumes/$(rm -rf ~)`x`;|&'"},
        {"not ASCII", QString::fromUtf8("/Volumes/Sauvegarde été"),
         QString::fromUtf8("'/Volumes/Sauvegarde été'")},
        {"a line feed", withChar("/Volumes/A", u'\n', "sudo rm -rf /"), std::nullopt},
        {"a carriage return", withChar("/Volumes/A", u'\r', "B"), std::nullopt},
        {"a tab", withChar("/Volumes/A", u'\t', "B"), std::nullopt},
        {"an escape character", withChar("/Volumes/A", u'\x1b', "[2J"), std::nullopt},
        {"NUL", withChar("/Volumes/A", u'\0', "B"), std::nullopt},
        {"DEL", withChar("/Volumes/A", u'\x7f', "B"), std::nullopt},
        {"a C1 control", withChar("/Volumes/A", u'\x9b', "2J"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandText command = TerminalCommand::unmountAndRemove(c.mountPoint, stamp);
        // Must be an ASSERT: the lines below read either the value or the error, and reading the
        // one that isn't held is undefined.
        ASSERT_EQ(command.has_value(), c.quoted.has_value());
        if (!c.quoted) {
            EXPECT_TRUE(command.error().contains("can't be shown safely"));
            EXPECT_TRUE(command.error().contains("mount point"));
            continue;
        }
        // Exactly two lines: the unmount, then the removal of the same snapshot.
        const QStringList lines = command->split(QLatin1Char('\n'));
        // Guards the two index accesses below, and shows that the mount point added no line of its
        // own.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "sudo diskutil unmount force " + *c.quoted);
        EXPECT_EQ(lines[1], removal);
    }
}

TEST(TerminalCommandTest, OnlyAStrictSnapshotStampGoesIntoACommand) {
    struct Case {
        const char* what;
        QString stamp;
        bool accepted;
    };
    // The refused rows get past looser checks: February 30 and hour 24 have the right number of
    // digits, a regular expression's $ can match before a final line feed, and Unicode-aware digit
    // tests accept Arabic-Indic digits.
    const Case cases[] = {
        {"a real stamp", stamp, true},
        {"no such day", "2026-02-30-101500", false},
        {"hour 24", "2026-10-09-241500", false},
        {"one digit month", "2026-1-09-101500", false},
        {"a trailing line feed", stamp + "\n", false},
        {"a second command", stamp + "; rm -rf ~", false},
        {"arabic-indic digits", QString::fromUtf8("٢٠٢٦-10-09-101500"), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandText remove = TerminalCommand::removeSnapshot(c.stamp);
        // The mount point is an acceptable one, so a refusal here can only come from the stamp.
        const CommandText both = TerminalCommand::unmountAndRemove("/Volumes/Snap", c.stamp);
        EXPECT_EQ(remove.has_value(), c.accepted);
        EXPECT_EQ(both.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*remove, "sudo tmutil deletelocalsnapshots " + c.stamp);
        } else {
            EXPECT_TRUE(remove.error().contains("can't be shown safely"));
            EXPECT_TRUE(both.error().contains("can't be shown safely"));
        }
    }
}

TEST(TerminalCommandTest, TheBoxShowsACheckedCommandOrSaysWhyNot) {
    struct Case {
        const char* what;
        CommandText command;
        bool shown;
    };
    // These texts reach the box without passing through the builders. A line feed between lines is
    // allowed, while a carriage return or an escape character makes the box refuse a value that
    // arrived as a command.
    const Case cases[] = {
        {"one line", removal, true},
        {"two lines", "sudo diskutil unmount force '/Volumes/A'\n" + removal, true},
        {"a control character inside a line", withChar("tmutil ", u'\x1b', "]0;x"), false},
        {"a carriage return between lines", "a\r\nb", false},
        {"refused before", std::unexpected(QStringLiteral("Not this one.")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* copy = new QToolButton;
        // Turns null when the button is deleted. For a refused command that has happened by the
        // time the constructor returns, so a caller must not go on using the button it handed
        // over.
        QPointer<QToolButton> watch(copy);
        CommandBox box(c.command, copy);
        EXPECT_EQ(box.command().has_value(), c.shown);
        EXPECT_EQ(box.commandView() != nullptr, c.shown);
        EXPECT_EQ(box.refusalLabel() != nullptr, !c.shown);
        // Nothing to copy beside a refused command.
        EXPECT_EQ(!watch.isNull(), c.shown);
        if (c.shown) {
            EXPECT_EQ(box.commandView()->toPlainText(), *c.command);
            EXPECT_TRUE(box.commandView()->isReadOnly());
            EXPECT_TRUE(box.commandView()->textInteractionFlags() & Qt::TextSelectableByMouse);
        } else {
            EXPECT_FALSE(box.refusalLabel()->text().isEmpty());
        }
    }
    // The reason given by whoever refused the command is shown word for word. The temporary box
    // lives until the full expression ends, so its label still exists when the text is read.
    EXPECT_EQ(CommandBox(std::unexpected(QStringLiteral("Not this one."))).refusalLabel()->text(),
              "Not this one.");
}
