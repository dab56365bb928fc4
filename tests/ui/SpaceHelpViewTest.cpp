/*
 * Checks the collapsible help for space that didn't come back: the wording of its header and
 * steps, and that each copy button hands over its own command. SetUp() puts a new view on a page
 * of the screens' picture size, so a test starts with the group collapsed. It is then opened by a
 * click or by setExpanded(), and the labels, command boxes and copied texts are read back.
 */
#include "ScreenFixture.h"

#include "ui/components/Disclosure.h"
#include "ui/components/ScreenPage.h"
#include "ui/screens/SpaceHelpView.h"
#include "ui/screens/TerminalCommand.h"

#include <QTextEdit>
#include <QToolButton>

class SpaceHelpViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        // Overriding SetUp() replaces the base one, so it has to be called, and before the widgets
        // are made.
        ScreenFixture::SetUp();
        page = std::make_unique<ScreenPage>();
        help = new SpaceHelpView;
        page->addPart(help);
        page->resize(screenPictureSize);
        page->show();
    }

    // Measured against the page, so a widget inside a collapsed group counts as not shown.
    bool shows(const QWidget* widget) const { return widget->isVisibleTo(page.get()); }

    std::unique_ptr<ScreenPage> page;
    SpaceHelpView* help = nullptr;
};

TEST_F(SpaceHelpViewTest, CollapsedItShowsOnlyItsHeader) {
    Disclosure* group = help->disclosure();
    EXPECT_EQ(group->header()->text(), "Space didn't come back?");
    EXPECT_EQ(group->header()->font().bold(), true);
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(shows(group->content()));

    QTest::mouseClick(group->header(), Qt::LeftButton);
    EXPECT_TRUE(shows(group->content()));
    // labelTexts() keeps widget order and skips empty labels, so places are fixed: the
    // introduction at 0, the four steps at 1 to 4, the rest from 5.
    const QStringList texts = labelTexts(group->content());
    EXPECT_EQ(texts.first(), "Usually an old Time Machine snapshot is still holding deleted "
                             "files. None of these steps touch the backups on your external "
                             "drive.");
    EXPECT_EQ(texts.mid(1, 4),
              (QStringList{
                  "1. List the snapshots. Any date older than a day or two is suspect.",
                  "2. Plug in your backup drive and run a backup. When it finishes, Time Machine "
                  "stops needing the old snapshot.",
                  "3. Delete the old snapshot, using its date from step 1.",
                  "4. If that fails, restart your Mac and try step 3 again. Or close and delete "
                  "it with an administrator password:"}));
    EXPECT_EQ(
        texts.mid(5),
        (QStringList{"To find the mount point, run mount | grep localsnapshots.", "Prevent it",
                     "Plug in your backup drive every few days, and quit Time Machine "
                     "after browsing old backups."}));

    QTest::mouseClick(group->header(), Qt::LeftButton);
    EXPECT_FALSE(shows(group->content()));
}

TEST_F(SpaceHelpViewTest, EachCopyButtonPutsExactlyItsCommand) {
    const QStringList commands{
        "tmutil listlocalsnapshots /",
        "tmutil startbackup --auto",
        "tmutil deletelocalsnapshots 2026-10-09-101500",
        "sudo diskutil unmount force \"<mount point>\"\nsudo tmutil deletelocalsnapshots <date>",
    };
    help->disclosure()->setExpanded(true);
    // Button i belongs to box i and command i. The sizes are asserted first so that the loop can't
    // index past a list.
    ASSERT_EQ(help->copyButtons().size(), commands.size());
    ASSERT_EQ(help->commandBoxes().size(), commands.size());
    for (qsizetype i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const CommandBox* box = help->commandBoxes()[i];
        ASSERT_TRUE(box->commandView());
        EXPECT_EQ(box->commandView()->toPlainText(), commands[i]);
        QToolButton* copy = help->copyButtons()[i];
        EXPECT_EQ(copy->toolTip(), "Copy");
        EXPECT_TRUE(shows(copy));
        // Emptied for each button, so the comparison proves one copy of one text. The last command
        // spans two lines and must arrive as a single entry.
        copied.clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(copied, QStringList{commands[i]});
    }
}

TEST_F(SpaceHelpViewTest, Picture) {
    // Expanded first, or the picture would show the header alone.
    help->disclosure()->setExpanded(true);
    EXPECT_FALSE(savePicture(page.get(), "space-help").isEmpty());
}
