/*
 * Drives the large-files screen over a real model and a test home on disk, and checks what its
 * widgets, the model and the Trash folder hold afterwards. A test writes files, scans, opens the
 * screen and then clicks through it as a user would. Scans and moves are queued on the fixture's
 * background and main queues and run when a test drains them, so a check placed before drain()
 * sees the state in between. The model outlives single screens, which is how results, refusals and
 * errors can be followed from one screen to the next.
 */
#include "ScreenFixture.h"
#include "SteppingClock.h"
#include "Units.h"

#include "core/FileTrashPolicy.h"
#include "core/Format.h"
#include "scanners/LargeFiles.h"
#include "ui/components/DataText.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyRows.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/screens/LargeFileRow.h"
#include "ui/screens/LargeFilesView.h"
#include "ui/screens/RootView.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

namespace {
// What the screen shows around its list, read from its widgets.
struct Shown {
    QString headerButton;
    bool scanEnabled = false;
    bool spinner = false;
    QString status;
    bool copyList = false;
    QString emptyTitle; // empty while the list shows
    // Stays 0 when the screen has no list, so an empty card and "no rows" are one expectation.
    int rows = 0;
};

// Takes a snapshot, so it must be called after the work under test has run. The empty card and the
// list may each be absent; their fields then keep the defaults of Shown.
Shown shown(const LargeFilesView& view) {
    Shown s;
    s.headerButton = view.headerButton()->text();
    s.scanEnabled = view.headerButton()->isEnabled();
    s.spinner = view.showsSpinner();
    s.status = view.statusText();
    s.copyList = view.copyListButton()->isEnabled();
    if (const EmptyStateView* empty = view.emptyState()) s.emptyTitle = empty->title();
    if (const LazyRows* list = view.list()) s.rows = list->count();
    return s;
}
} // namespace

// The fixture owns the model and a test body owns its views. Locals of the body die before the
// fixture does, so a view does not outlive the model it was built over.
class LargeFilesViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        build();
    }

    // The main window's model over the test home, moving files into its Trash.
    // A walk clock makes every report pass, on one thread so the reports come in walk order.
    LargeFilesModel& makeModel(const Clock* walkClock = nullptr) {
        LargeFilesModel::Services s;
        s.home = home.path();
        // Runs after a move has reached the Trash; the move test sees it as the "trash" entry in
        // the log.
        s.trashChanged = [this] { state->refreshTrash(); };
        s.clock = walkClock ? walkClock : &clock;
        s.background = &background;
        s.main = &main;
        if (walkClock) s.pool = nullptr;
        // Destroys the model made before. Views over that one must be gone and its queued work
        // drained by then, which the table tests ensure at the end of each round.
        model = std::make_unique<LargeFilesModel>(s);
        return *model;
    }

    std::unique_ptr<LargeFilesView> open() {
        // A model the test already made is kept, so opening a second screen shows the results of
        // the earlier scan instead of starting from nothing.
        if (!model) makeModel();
        auto view = std::make_unique<LargeFilesView>(screenEnvironment(), *model);
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // The list after one finished scan of the test home, and the screen over it.
    std::unique_ptr<LargeFilesView> openScanned() {
        // The scan is run to its end before the screen is built, so the list is there from the
        // screen's first drawing.
        makeModel().scan();
        drain();
        return open();
    }

    // Presses a row's trash button; the alert it opened.
    QMessageBox* askToTrash(LargeFilesView& view, int index) {
        // The index counts from 0 in rank order: index 1 is the row that shows rank 2. The null
        // case is returned by hand because ASSERT macros work only in functions that return void.
        LargeFileRow* row = view.row(index);
        EXPECT_TRUE(row);
        if (!row) return nullptr;
        QTest::mouseClick(row->trashButton(), Qt::LeftButton);
        return shownAlert();
    }

    // What the home's Trash holds.
    QStringList trashed() const {
        // Hidden files are included so that a moved dot file would count too. A folder that does
        // not exist gives an empty list, so "nothing was moved" can be checked before a Trash has
        // been created.
        return QDir(home(".local/share/Trash/files")).entryList(QDir::Files | QDir::Hidden);
    }

    SteppingClock everyEntry{1.0};
    std::unique_ptr<LargeFilesModel> model;
};

// Each case gets a cleaned home, a new model and a new screen, then runs its own steps and
// compares one snapshot. The lambdas capture the fixture and not the model, because the model they
// act on is made after the table.
TEST_F(LargeFilesViewTest, WhatTheScreenShowsBeforeDuringAndAfterAScan) {
    const QString initial = LargeFilesModel::initialStatus;
    const QString looking = "Looking for large files…";
    const QString seeWhat = "See what's taking up space";
    struct Case {
        const char* what;
        std::function<void()> arrange; // files in the home, before the scan starts
        std::function<void()> run;     // after the screen is built
        Shown expected;
        // Set where the number of files done by the first useful report is not fixed; status and
        // rows are then compared with the model instead of with literals.
        bool everyEntryReports = false;
    };
    const Case cases[] = {
        {"before a scan", [] {}, [] {}, {"Scan top 100", true, false, initial, false, seeWhat, 0}},
        {"scanning, nothing found yet",
         [] {},
         [this] { model->scan(); },
         {"Stop", true, true, "Scanning…", false, looking, 0}},
        // The walk reports at folders and every so many entries: the first report with files
        // comes after some of them, its figures checked against the model below.
        {"scanning, the first results in",
         [this] {
             // The sizes are equal because only the arrival of results matters here, not their
             // order.
             for (int i = 0; i < 150; ++i)
                 home.write(QStringLiteral("Documents/film%1.mov").arg(i), 90 * KB);
         },
         [this] {
             // Publishes the reports up to the first one with a file.
             model->scan();
             // Runs the whole walk while its reports pile up on the main queue. They are then
             // published one at a time until a file appears. The condition of more than one
             // pending task keeps the last one back, so the model is still busy when the snapshot
             // is taken.
             background.drain();
             while (model->files().isEmpty() && main.pending() > 1)
                 main.runOne();
         },
         {"Stop", true, true, "1 files checked • 0 inaccessible", false, QString(), 1},
         true},
        {"stopped",
         [this] { home.write("Documents/film.mov", 90 * KB); },
         [this] {
             // The cancel comes before the queued walk has run, so the walk stops with 0 files
             // checked although a film is there to be found.
             model->scan();
             model->cancellation()->cancel();
             drain();
         },
         {"Scan again", true, false, "Stopped, partial results • 0 files checked • top 0", false,
          seeWhat, 0}},
        {"finished with none",
         [this] { home.write("Documents/notes.sh", 10 * KB); },
         [this] {
             // The script is counted as checked but is not of a listed kind, which gives "1 files
             // checked" next to "top 0" and leaves the empty card up.
             model->scan();
             drain();
         },
         {"Scan again", true, false, "Scan complete • 1 files checked • top 0", false, seeWhat, 0}},
        {"finished with 100",
         [this] {
             for (int i = 0; i < 105; ++i)
                 home.write(QStringLiteral("Pictures/p%1.jpg").arg(i), (i + 1) * KB);
         },
         [this] {
             // All 105 pictures are checked and the list is cut at 100, so the two figures in the
             // status differ. A list with rows also turns the copy button on.
             model->scan();
             drain();
         },
         {"Scan again", true, false, "Scan complete • 105 files checked • top 100", true, QString(),
          100}},
        {"could not scan",
         [] {},
         [this] {
             model->scan();
             // The home goes after the scan was queued and before it runs, so the walk itself
             // meets the missing folder and reports the system's text for it.
             QDir(home.path()).removeRecursively();
             drain();
         },
         {"Scan again", true, false, "Could not scan: No such file or directory", false, seeWhat,
          0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the case before would change the counts in the status, such as "1 files
        // checked".
        QDir(home("Documents")).removeRecursively();
        QDir(home("Pictures")).removeRecursively();
        // Puts the home back in case a round has removed it as a whole.
        QDir().mkpath(home.path());
        c.arrange();
        makeModel(c.everyEntryReports ? &everyEntry : nullptr);
        auto view = std::make_unique<LargeFilesView>(screenEnvironment(), *model);
        view->show();
        c.run();
        const Shown s = shown(*view);
        EXPECT_EQ(s.headerButton, c.expected.headerButton);
        EXPECT_EQ(s.scanEnabled, c.expected.scanEnabled);
        EXPECT_EQ(s.spinner, c.expected.spinner);
        EXPECT_EQ(s.copyList, c.expected.copyList);
        // The first report with files may come after any number of entries, so the text is checked
        // by its ending and against the model. The model must still be busy, or this would be the
        // finished state.
        if (c.everyEntryReports) {
            EXPECT_EQ(s.status, model->status());
            EXPECT_TRUE(s.status.endsWith(" files checked • 0 inaccessible"))
                << s.status.toStdString();
            EXPECT_TRUE(model->busy());
            EXPECT_GT(s.rows, 0);
            EXPECT_EQ(s.rows, model->files().size());
            EXPECT_TRUE(s.emptyTitle.isEmpty());
        } else {
            EXPECT_EQ(s.status, c.expected.status);
            EXPECT_EQ(s.emptyTitle, c.expected.emptyTitle);
            EXPECT_EQ(s.rows, c.expected.rows);
        }
        EXPECT_FALSE(view->movedLine());
        // Only one of the two header buttons shows.
        EXPECT_NE(view->scanButton()->isHidden(), view->stopButton()->isHidden());
        // Some cases stop with work still queued. It has to run while this round's model and view
        // exist, because the next round replaces both.
        drain();
    }
}

TEST_F(LargeFilesViewTest, TheListRanksFilesAndBuildsRowsAsTheyComeIntoView) {
    // Sizes grow with the number, from 4 KB for t000 to 420 KB for t104. Ranked by size, t104
    // comes first and t005 is number 100; t000 to t004 fall off the list.
    for (int i = 0; i < 105; ++i)
        home.write(QStringLiteral("Music/Album/t%1.flac").arg(i, 3, 10, QLatin1Char('0')),
                   (i + 1) * 4 * KB);
    auto view = openScanned();
    ASSERT_TRUE(view->list());
    // The list counts 100 rows, but only those near the visible part have been made into widgets.
    EXPECT_LT(view->list()->madeRows(), 30);

    LargeFileRow* first = view->row(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rankText(), "1");
    EXPECT_EQ(first->name(), "t104.flac");
    EXPECT_EQ(first->folder(), "~/Music/Album");
    // The folder is shortened with "~" on the row, while the tool tip carries the full path.
    EXPECT_EQ(first->nameHelp(), DataText::toolTip(home("Music/Album/t104.flac")));
    // The size shown is the space the file takes on disk, not its length.
    EXPECT_EQ(first->sizeLabel()->bytes(), model->files().first().allocated);
    EXPECT_FALSE(first->sizeLabel()->isDimmed());
    EXPECT_EQ(first->revealButton()->toolTip(), "Show in Folder");
    EXPECT_EQ(first->trashButton()->toolTip(), "Move to Trash");
    EXPECT_TRUE(first->trashButton()->isEnabled());

    // This row lies far below the visible part, so asking for it must make it on demand.
    LargeFileRow* last = view->row(99);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->rankText(), "100");
    EXPECT_EQ(last->name(), "t005.flac");
}

TEST_F(LargeFilesViewTest, MovingAFileToTheTrashConfirmsThenGoesThroughTheModel) {
    home.write("Documents/a.pdf", 300 * KB);
    home.write("Documents/b.zip", 200 * KB);
    home.write("Downloads/c.iso", 100 * KB);
    auto view = openScanned();
    // By size the order is a.pdf, b.zip, c.iso, so b.zip is at index 1.
    ASSERT_EQ(model->files().size(), 3);
    const LargeFile b = model->files().at(1);

    // Cancel and Escape move nothing.
    QMessageBox* alert = askToTrash(*view, 1);
    ASSERT_TRUE(alert);
    // The file is remembered from the press of the button until the alert is answered, and
    // forgotten whichever answer is given.
    EXPECT_EQ(view->pendingTrash(), b);
    EXPECT_EQ(alert->text(), "Move this file to the Trash?");
    EXPECT_EQ(alert->informativeText(),
              DataText::isolated(home("Documents/b.zip")) +
                  "\n\nRestore it any time from the Trash with the file manager's Restore.");
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(Alerts::button(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(Alerts::button(alert, QMessageBox::DestructiveRole)->text(), "Move to Trash");
    press(alert, QMessageBox::RejectRole);
    EXPECT_FALSE(view->pendingTrash());
    alert = askToTrash(*view, 1);
    ASSERT_TRUE(alert);
    pressEscape(alert);
    EXPECT_FALSE(view->pendingTrash());
    // A move queued by mistake would run here, so the empty Trash below proves that neither answer
    // started one.
    drain();
    EXPECT_TRUE(trashed().isEmpty());

    // Throws away the entries logged so far; the check after the move then sees only what the move
    // caused.
    takeLog();
    alert = askToTrash(*view, 1);
    ASSERT_TRUE(alert);
    press(alert, "Move to Trash");
    EXPECT_FALSE(view->pendingTrash());
    // The move runs off this thread: until it is back, no other move or scan starts.
    EXPECT_TRUE(model->moving());
    // This is the button of another file: one move under way holds back all the others.
    EXPECT_FALSE(view->row(0)->trashButton()->isEnabled());
    EXPECT_FALSE(view->scanButton()->isEnabled());
    // The move is only queued at this point, so the disk is still unchanged.
    EXPECT_TRUE(trashed().isEmpty());
    drain();
    EXPECT_EQ(trashed(), QStringList{"b.zip"});
    EXPECT_TRUE(view->row(0)->trashButton()->isEnabled());
    EXPECT_TRUE(view->scanButton()->isEnabled());
    EXPECT_EQ(takeLog(), ScanLog{"trash"}); // the Trash is measured again
    // The rows below move up.
    ASSERT_EQ(model->files().size(), 2);
    EXPECT_EQ(view->list()->count(), 2);
    // c.iso was the third row; with b.zip gone it moves to index 1 and its rank is renumbered from
    // 3 to 2.
    EXPECT_EQ(view->row(1)->name(), "c.iso");
    EXPECT_EQ(view->row(1)->rankText(), "2");
    ASSERT_TRUE(view->movedLine());
    // Uses the copy of b taken before the move, since the model no longer lists that file.
    EXPECT_EQ(view->movedLine()->text(),
              formatBytes(b.allocated) +
                  " moved to the Trash. It frees space once the Trash is emptied.");
    // A move to the Trash is not a cleanup: it leaves no history record and opens no report.
    EXPECT_TRUE(state->history().records().isEmpty());
    EXPECT_FALSE(state->showReport());

    // A second move adds to the line; a new scan takes it away.
    const LargeFile a = model->files().at(0);
    // Row 0 is a.pdf, so the line must now show the sizes of a.pdf and b.zip added together.
    press(askToTrash(*view, 0), "Move to Trash");
    drain();
    ASSERT_TRUE(view->movedLine());
    EXPECT_EQ(view->movedLine()->text(),
              formatBytes(a.allocated + b.allocated) +
                  " moved to the Trash. It frees space once the Trash is emptied.");
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    // Checked without draining: the line goes when the scan is started, not when it ends.
    EXPECT_FALSE(view->movedLine());
}

TEST_F(LargeFilesViewTest, AFileTheTrashRulesRefuseSaysWhy) {
    home.write("Documents/site/a.zip", 300 * KB);
    home.write("Documents/b.pdf", 100 * KB);
    auto view = openScanned();
    ASSERT_EQ(model->files().size(), 2);

    // The folder became a project after the row was drawn: the move is refused with the rules'
    // text, nothing moves and the row stays.
    home.writeText("Documents/site/package.json", "{}");
    // The scan listed a.zip while its folder was still an ordinary one. The refusal shows that the
    // rules are applied again at the time of the move, not taken from the scan.
    press(askToTrash(*view, 0), "Move to Trash");
    drain();
    QMessageBox* failure = shownAlert();
    ASSERT_TRUE(failure);
    EXPECT_EQ(view->failureAlert(), failure);
    EXPECT_EQ(failure->text(), "Could not move file");
    EXPECT_EQ(failure->informativeText(), FileTrashPolicy::protectedFolderReason);
    ASSERT_EQ(failure->buttons().size(), 1);
    EXPECT_TRUE(trashed().isEmpty());
    EXPECT_EQ(model->files().size(), 2);
    press(failure, "OK");
    // Closing the alert clears the error in the model; otherwise the same failure could be shown
    // again.
    EXPECT_FALSE(model->trashError());
    EXPECT_FALSE(shownAlert());

    // The row keeps its place but its button is off and tells why, here and drawn again.
    for (int drawn = 0; drawn < 2; ++drawn) {
        // The second round replaces the screen but keeps the model, so a button that is still off
        // shows that the refusal is not stored in the row alone.
        if (drawn) view = open();
        LargeFileRow* row = view->row(0);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name(), "a.zip");
        EXPECT_FALSE(row->trashButton()->isEnabled());
        EXPECT_EQ(row->trashButton()->toolTip(), FileTrashPolicy::protectedFolderReason);
        // The refusal belongs to one file; its neighbour can still be moved.
        EXPECT_TRUE(view->row(1)->trashButton()->isEnabled());
    }

    // The Trash cannot be reached: its reason, verbatim.
    home.write(".local", 1);
    // The one-byte file .local now stands where a parent folder of the Trash belongs, so opening
    // the Trash fails with ENOTDIR.
    press(askToTrash(*view, 1), "Move to Trash");
    drain();
    failure = shownAlert();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->informativeText(),
              "The Trash folder could not be opened: " + QString::fromLocal8Bit(strerror(ENOTDIR)));
    pressEscape(failure);
    EXPECT_FALSE(model->trashError());
    EXPECT_EQ(model->files().size(), 2);
    // Unlike a refusal by the rules, this failure says nothing about the file, so its button stays
    // on and the move can be tried again.
    EXPECT_TRUE(view->row(1)->trashButton()->isEnabled());
}

// Names and folders come from the disk: tool tips show them literally and sentences isolate them.
TEST_F(LargeFilesViewTest, NamesAndFoldersAreShownAsPlainTextAndIsolated) {
    // Combines open tags, an image tag, an entity and a right-to-left override. The entity must
    // come back as the five characters "&amp;" and not as a single "&". There is no slash, since a
    // file name cannot hold one.
    const QString hostile =
        QStringLiteral("<b>Q3 <font size=30>plan <img src=x> &amp; \u202Egpj.exe.pdf");
    home.write("Documents/" + hostile, 300 * KB);
    auto view = openScanned();
    LargeFileRow* row = view->row(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name(), hostile);
    // As Qt shows it: a tip that might be rich text is rendered as such.
    QTextDocument tip;
    if (Qt::mightBeRichText(row->nameHelp()))
        tip.setHtml(row->nameHelp());
    else
        tip.setPlainText(row->nameHelp());
    // Whichever way the tip is rendered, the reader must end up with the exact path, character for
    // character.
    EXPECT_EQ(tip.toPlainText(), home("Documents/" + hostile));
    EXPECT_EQ(row->nameHelp(), DataText::toolTip(home("Documents/" + hostile)));

    QMessageBox* alert = askToTrash(*view, 0);
    ASSERT_TRUE(alert);
    // The closing isolate comes directly after the path and before the blank line, so the override
    // inside the name cannot turn the sentence that follows.
    EXPECT_TRUE(alert->informativeText().startsWith(QChar(0x2068) + home("Documents/" + hostile) +
                                                    QChar(0x2069) + "\n\n"));
    press(alert, QMessageBox::RejectRole);
}

// The empty card names the folders the scan looks in: the user's own, from their folder
// settings, each isolated in the sentence.
TEST_F(LargeFilesViewTest, TheEmptyCardNamesThePersonalFoldersThatAreScanned) {
    struct Case {
        const char* what;
        QByteArray settings; // empty: no settings file
        QString message;
    };
    const auto iso = [](const char* name) {
        return QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069);
    };
    const QString tail = ". Only documents, media, archives and disk images are listed.";
    // A folder set to the home itself or to a place outside it is left out, a nested one is named
    // by its path below the home, and one without a setting keeps its default name. In the second
    // case Desktop and Music are the home and Downloads lies in /srv, which leaves Dokumente,
    // Bilder and the folder in Medien. In the third only Videos has no entry, so it stands alone,
    // without comma or "and".
    const Case cases[] = {
        {"the default names", "",
         "Scans " + iso("Desktop") + ", " + iso("Documents") + ", " + iso("Downloads") + ", " +
             iso("Music") + ", " + iso("Pictures") + " and " + iso("Videos") + tail},
        {"the user's folders",
         "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
         "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\nXDG_MUSIC_DIR=\"$HOME/\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Medien/"
         "\u05e1\u05e8\u05d8\u05d9\u05dd\"\n",
         "Scans " + iso("Dokumente") + ", " + iso("Bilder") + " and " +
             iso("Medien/\u05e1\u05e8\u05d8\u05d9\u05dd") + tail},
        {"one folder",
         "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n"
         "XDG_MUSIC_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=\"$HOME/\"\n",
         "Scans " + iso("Videos") + tail},
        {"none inside home",
         "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n"
         "XDG_MUSIC_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"/media\"\n",
         "No personal folder lies inside your home folder, so there is nothing to scan."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before left its own settings behind, and the first case needs the file to be
        // absent.
        QFile::remove(home(".config/user-dirs.dirs"));
        if (!c.settings.isEmpty()) home.writeText(".config/user-dirs.dirs", c.settings);
        makeModel();
        auto view = open();
        drain(); // the folders are read off this thread
        ASSERT_TRUE(view->emptyState());
        EXPECT_EQ(view->emptyState()->message(), c.message);
        // A scan reads them again, and the card follows.
        home.writeText(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
        // The model and the screen stay the same here, so a changed card can only come from the
        // scan reading the settings again.
        model->scan();
        drain();
        // The home holds no files to list, so the card is still up after the scan.
        ASSERT_TRUE(view->emptyState());
        // Only the desktop folder is set now and the other five fall back to their defaults, hence
        // the comma after the first name, even in the case that began with no folder at all.
        EXPECT_TRUE(view->emptyState()->message().startsWith("Scans " + iso("Bureau") + ", "));
    }
}

TEST_F(LargeFilesViewTest, ShowCopyPathAndCopyList) {
    home.write("Documents/a.pdf", 300 * KB);
    home.write("Videos/b.mp4", 200 * KB);
    auto view = openScanned();
    LargeFileRow* row = view->row(1);
    ASSERT_TRUE(row);

    QTest::mouseClick(row->revealButton(), Qt::LeftButton);
    row->revealAction()->trigger();
    // The button and the action each ask for the same single path, so two equal entries are
    // expected.
    EXPECT_EQ(desktop.revealed,
              (QList<QStringList>{{home("Videos/b.mp4")}, {home("Videos/b.mp4")}}));
    row->copyPathAction()->trigger();
    EXPECT_EQ(copied, QStringList{home("Videos/b.mp4")});
    // The row offers exactly these two actions, in this order.
    EXPECT_EQ(row->actions(), (QList<QAction*>{row->revealAction(), row->copyPathAction()}));
    EXPECT_EQ(row->revealAction()->text(), "Show in Folder");
    EXPECT_EQ(row->copyPathAction()->text(), "Copy path");

    // Drops the path copied above, so that the next entry can only be the list.
    copied.clear();
    QTest::mouseClick(view->copyListButton(), Qt::LeftButton);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first(), largeFileList(model->files()));
    // Two line feeds and none at the end make three lines for two files.
    EXPECT_EQ(copied.first().count('\n'), 2);
    EXPECT_FALSE(copied.first().endsWith('\n'));
}

TEST_F(LargeFilesViewTest, StopEndsTheScanAndACleanupHoldsBackScanAndTrash) {
    home.write("Documents/a.pdf", 300 * KB);
    auto view = openScanned();
    ASSERT_TRUE(view->row(0));

    // A user cleanup runs: no scan and no move, but showing and copying stay.
    state->clean({CleanAction::thinSnapshots(1)});
    // The cleanup is queued and stays under way until the drain below, which leaves room to check
    // the buttons.
    ASSERT_TRUE(state->cleaning());
    EXPECT_FALSE(view->scanButton()->isEnabled());
    EXPECT_FALSE(view->row(0)->trashButton()->isEnabled());
    EXPECT_TRUE(view->row(0)->revealButton()->isEnabled());
    EXPECT_TRUE(view->copyListButton()->isEnabled());
    drain();
    EXPECT_TRUE(view->scanButton()->isEnabled());
    EXPECT_TRUE(view->row(0)->trashButton()->isEnabled());
    // Takes down the cleanup's report before the second half starts.
    state->setShowReport(false);

    // During a scan: "Stop", never disabled, and the moves wait.
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    // The header button is whichever of the two is showing, so this compares widgets and not only
    // their texts.
    EXPECT_EQ(view->headerButton(), view->stopButton());
    state->clean({CleanAction::thinSnapshots(1)});
    // A cleanup disables the scan button, but a running scan must remain stoppable, so the stop
    // button does not follow that rule.
    EXPECT_TRUE(view->stopButton()->isEnabled());
    QTest::mouseClick(view->stopButton(), Qt::LeftButton);
    // The click marks the scan as cancelled at once; the status changes only after the drain has
    // let the walk end.
    EXPECT_TRUE(model->cancellation()->isCancelled());
    drain();
    EXPECT_EQ(view->headerButton()->text(), "Scan again");
    EXPECT_TRUE(view->statusText().startsWith("Stopped, partial results"));
}

TEST_F(LargeFilesViewTest, AScreenClosedMidScanIsLeftAloneAndTheModelKeepsTheResults) {
    home.write("Documents/a.pdf", 300 * KB);
    makeModel();
    auto view = open();
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    // The walk is done but its results still wait on the main queue, which is the moment the
    // screen is taken away.
    background.drain();
    // The unique_ptr gives up the screen, so retire() has to take charge of it. Settling before
    // the drain puts the screen away first; the results then arrive with only the model to receive
    // them.
    ScreenPage::retire(view.release());
    settle();
    drain();
    EXPECT_TRUE(model->scanned());
    EXPECT_EQ(model->files().size(), 1);

    // Shown again, the screen picks the results up.
    view = open();
    ASSERT_TRUE(view->list());
    EXPECT_EQ(view->list()->count(), 1);
    EXPECT_EQ(view->headerButton()->text(), "Scan again");
}

TEST_F(LargeFilesViewTest, TheMainWindowHandsItsOneModelToTheSection) {
    home.write("Documents/a.pdf", 300 * KB);
    // The window brings its own model, read through largeFiles(); the fixture's model is not made
    // in this test.
    RootView window(screenEnvironment());
    window.setSection(AppSection::largeFiles);
    auto* screen = qobject_cast<LargeFilesView*>(window.detail());
    ASSERT_TRUE(screen);
    QTest::mouseClick(screen->scanButton(), Qt::LeftButton);
    drain();
    ASSERT_EQ(window.largeFiles().files().size(), 1);

    // Another section and back: a new screen over the same list.
    window.setSection(AppSection::trash);
    window.setSection(AppSection::largeFiles);
    settle();
    // Changing the section replaces the screen, so the earlier pointer must not be used again and
    // the new one is fetched.
    screen = qobject_cast<LargeFilesView*>(window.detail());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->list());
    EXPECT_EQ(screen->list()->count(), 1);
    // "Scan again" in place of the first label shows that the new screen knows of the scan made on
    // the old one.
    EXPECT_EQ(screen->headerButton()->text(), "Scan again");
}

TEST_F(LargeFilesViewTest, Picture) {
    // The sizes all differ, which fixes the order of the rows in the picture. One name carries
    // markup and an override, and one path is far longer than the others, so the picture shows how
    // the rows cope with both.
    const struct {
        const char* path;
        qint64 bytes;
    } files[] = {
        {"Videos/Holiday 2023/Drone footage, full length.mkv", 5'800 * KB},
        {"Downloads/ubuntu-24.04-desktop-amd64.iso", 4'600 * KB},
        {"Documents/Backups/Photos export 2019-2022.zip", 3'100 * KB},
        {"Music/Live/Concert recording.flac", 1'900 * KB},
        {"Pictures/Raw/IMG_4821.tiff", 1'200 * KB},
        {"Downloads/debian-12.5.0-amd64-netinst.img", 980 * KB},
        {"Documents/Taxes/2023 statement.pdf", 640 * KB},
        {"Desktop/Presentation final FINAL v3.pptx", 410 * KB},
        {"Documents/Books/Handbook.epub", 260 * KB},
        {"Music/Podcasts/Episode 112.mp3", 180 * KB},
        {"Pictures/Screenshots/Screenshot 2024-03-01.png", 90 * KB},
        {"Documents/Spreadsheets/Budget.ods", 40 * KB},
        {"Downloads/<b>Q3 <font size=30>plan \u202Egpj.exe.pdf", 2'400 * KB},
        {"Documents/Clients/Northwind Traders/2024/Quarterly reviews/Final versions/"
         "Quarterly review, fourth quarter, with appendices and the signed cover letter.pdf",
         1'500 * KB},
    };
    for (const auto& f : files)
        home.write(QString::fromUtf8(f.path), f.bytes);
    auto view = openScanned();
    // Row 1 is the second largest file, the 4,600 KB image in Downloads. Moving it brings the line
    // about moved files into the picture.
    press(askToTrash(*view, 1), "Move to Trash");
    drain();
    ASSERT_TRUE(view->movedLine());
    // Only the saving is checked, not how the picture looks.
    EXPECT_FALSE(savePicture(view.get(), "largefiles").isEmpty());
}
