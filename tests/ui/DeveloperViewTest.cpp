/*
 * Drives the developer screen through its widgets and checks what they show and which clean
 * actions reach the engine. A test scripts what the project scan and the tool probes will answer,
 * calls build() for the application state, asks the state or a button for work, and runs the
 * queued work with drain(). Nothing arrives until the queues are run, so a test can look at the
 * screen between a request and its result. Time comes from a clock and timers the test moves
 * itself, which makes ages and limits exact to the second. The table tests fold a whole card into
 * one comparable value, so a wrong field fails together with the rest of the card printed beside
 * it.
 */
#include "HostileNames.h"
#include "ScreenFixture.h"
#include "Units.h"

#include "core/Format.h"
#include "core/RelativeDate.h"
#include "ui/components/ActionBar.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/screens/BuildFolderList.h"
#include "ui/screens/DeveloperView.h"
#include "ui/screens/ToolCard.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {
// What the projects card shows, read from its widgets.
struct Shown {
    bool scan = false; // the scan button is there
    // Read even while the button is hidden, so the expected value during a first scan is still
    // "Scan projects".
    QString scanTitle;
    bool scanEnabled = false;
    bool stop = false;
    // The button that selects untouched folders is there; it says nothing about the badges on the
    // rows.
    bool untouched = false;
    std::optional<QString> progress; // the progress line, when it shows
    bool spins = false;
    bool empty = false;
    // Counts as 0 while the list is hidden, whatever its model holds.
    int rows = 0;
    QString summary;
    bool deleteEnabled = false;

    // Compares member by member, so a field added to the struct takes part in the table's checks
    // at once. The expected values are written by position, so the order of the fields matters
    // too.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{scan " << s.scan << " \"" << s.scanTitle.toStdString() << "\" " << s.scanEnabled
        << ", stop " << s.stop << ", untouched " << s.untouched << ", progress \""
        << s.progress.value_or("(none)").toStdString() << "\" spins " << s.spins << ", empty "
        << s.empty << ", rows " << s.rows << ", \"" << s.summary.toStdString() << "\" "
        << s.deleteEnabled << "}";
}

Shown shown(const DeveloperView& view) {
    Shown s;
    // isHidden() asks for the widget's own state, so the answer doesn't depend on whether its
    // parents are on screen, as isVisible() would.
    s.scan = !view.scanButton()->isHidden();
    s.scanTitle = view.scanButton()->text();
    s.scanEnabled = view.scanButton()->isEnabled();
    s.stop = !view.stopButton()->isHidden();
    s.untouched = !view.selectUntouchedButton()->isHidden();
    // Left unset when the line is hidden, which keeps "no line" apart from a line with empty text.
    if (view.showsProgress()) s.progress = view.progressText();
    s.spins = view.progressSpins();
    s.empty = view.showsEmptyState();
    s.rows = view.list()->isHidden() ? 0 : view.folders()->rowCount();
    s.summary = view.bar()->shownText();
    s.deleteEnabled = view.bar()->button()->isEnabled();
    return s;
}

// What one tool card shows.
struct CardShows {
    QString detail;
    // Unset when the card has no size, which is not the same as 0: a tool that was measured and
    // has nothing to free gives 0.
    std::optional<qint64> bytes;
    // Means that a user could press the button now: the card has a size and the button is both
    // shown and enabled.
    bool enabled = false;
    QString note;
    bool spins = false;

    bool operator==(const CardShows&) const = default;
};

// Prints "no size" for an unset value, so that a failure tells it apart from 0 bytes.
void PrintTo(const CardShows& c, std::ostream* os) {
    *os << "{\"" << c.detail.toStdString() << "\", "
        << (c.bytes ? std::to_string(*c.bytes) : std::string("no size")) << ", enabled "
        << c.enabled << ", note \"" << c.note.toStdString() << "\", spins " << c.spins << "}";
}

CardShows cardShows(const ToolCard* card) {
    return {card->detail(), card->bytes(),
            card->bytes() && !card->button()->isHidden() && card->button()->isEnabled(),
            card->note(), card->isSpinning()};
}

// A painter of rows that counts what it was asked to draw.
class CountingDelegate final : public BuildFolderDelegate {
public:
    using BuildFolderDelegate::BuildFolderDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Noted before the base class draws, so a row counts as soon as the view asks for it.
        painted.insert(index.row());
        BuildFolderDelegate::paint(painter, option, index);
    }
    // Mutable because paint() is const in the base class. A set counts a row once however often it
    // is painted. It grows over repaints, so clear it before the one to be measured.
    mutable QSet<int> painted;
};

using Hostile::isolated;

} // namespace

// Adds scan results, a scripted scan and helpers for rows to the screen fixture. Call build()
// before anything that uses the state or opens a view. Scripted answers may be set before or after
// build(), but before the queued work that reads them is run.
class DeveloperViewTest : public ScreenFixture {
protected:
    // A build folder below ~/Developer, of the kind with this id.
    ProjectJunk folder(const QString& relative, const char* kind, qint64 bytes,
                       std::optional<qint64> idleSeconds) {
        // The id comes from the test's own text, so it may match no kind; the next line turns that
        // into a failure.
        const std::optional<JunkKind> junk = JunkKind::byId(QLatin1String(kind));
        // A function that returns a value can't use ASSERT, so a wrong id is reported by name and
        // the test goes on with a default kind.
        EXPECT_TRUE(junk) << kind;
        std::optional<QDateTime> last;
        // The age becomes a fixed moment measured from the test clock as it stands now, so moving
        // the clock later makes the folder older. No age leaves the moment unset, which the rows
        // show as "never"; an age of 0 means changed just now.
        if (idleSeconds) last = clock.now().addSecs(-*idleSeconds);
        return {home("Developer/" + relative), junk.value_or(JunkKind{}), bytes, last};
    }

    // The next project scans find these (largest first) after listing `folders` folders; a scan
    // whose stop flag is raised before it starts finds only the first of them.
    void scriptScan(QList<ProjectJunk> found, qint64 folders = 40) {
        // The list is captured by value because the scan runs from the work queue, after this
        // function has returned.
        projectScan = [found, folders](const QStringList&, const ScanCancellationPtr& stop,
                                       const ProjectScanner::Progress& progress) {
            // The flag is read once, at the start. A cancelled scan gives 3 folders listed, the
            // first result and the mark that it was stopped, which the card words as "Stopped
            // early • 3 folders checked • 1 build folders found". For an empty list mid(0, 1) is
            // empty as well.
            if (stop->isCancelled()) return ProjectScanResult{found.mid(0, 1), 3, true};
            // A single report halfway: with the usual 40 folders it says 20 were listed and passes
            // on the first result, which is what the card shows in mid-scan.
            progress(folders / 2, found.mid(0, 1));
            return ProjectScanResult{found, folders, false};
        };
    }

    // A state whose project scan found these, and the screen over it.
    std::unique_ptr<DeveloperView> openScanned(QList<ProjectJunk> found) {
        scriptScan(std::move(found));
        build();
        // The scan is over before a view exists, so the view has to take the results from the
        // state and can't rely on having seen the signals.
        state->scanProjects();
        drain();
        return open();
    }

    // Shows a view at the size the pictures use and hands it to the caller. The pending events are
    // run so that the layout is done before a test asks for row positions or clicks. It may be
    // called more than once over the same state.
    std::unique_ptr<DeveloperView> open() {
        auto view = std::make_unique<DeveloperView>(screenEnvironment());
        view->resize(screenPictureSize);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    // Clicks the row of the folder at `path`, as a user would.
    static void clickRow(DeveloperView& view, const QString& path) {
        BuildFolderList* list = view.list();
        const QModelIndex index = view.folders()->indexOf(path);
        // An ASSERT leaves just this helper. The test is marked as failed, but its next lines
        // still run, without the click.
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        // visualRect() is in the coordinates of the viewport, so the click has to go there and not
        // to the list widget around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    // Reads the model's roles, not the painted row. Untouched comes before Review, and the
    // expected lists must keep that order. A path the model doesn't hold gives an invalid index,
    // whose data is empty, and so an empty list.
    static QStringList badges(const DeveloperView& view, const QString& path) {
        const QModelIndex index = view.folders()->indexOf(path);
        QStringList shown;
        if (index.data(BuildFolderModel::untouchedRole).toBool()) shown.append("Untouched");
        if (index.data(BuildFolderModel::reviewRole).toBool()) shown.append("Review");
        return shown;
    }

    // Whether the row's box shows a tick: it is selected and can be ticked now.
    static bool ticked(const DeveloperView& view, const QString& path) {
        const QModelIndex index = view.folders()->indexOf(path);
        // Being selected isn't enough: while the application is busy a row keeps its selection but
        // can't be ticked, and then this is false.
        return index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked &&
               index.data(BuildFolderModel::selectableRole).toBool();
    }

    // Every action the engine was handed, in order.
    QList<CleanAction> handedOver;
    // From here on the engine reports success for each action and appends it to handedOver. The
    // list isn't cleared here, so a test that records in several rounds must empty it itself.
    // Assigning another engine ends the recording.
    void recordActions() {
        engine = [this](const CleanAction& action) {
            handedOver.append(action);
            return CleanupItem{
                QUuid::createUuid(), action.name(), 1, {}, CleanupItem::Outcome::cleaned};
        };
    }
};

// Each case opens the view on a fresh state, brings the scan to one stage and compares the whole
// card. A second view opened at the same stage must agree, which shows that the stage lives in the
// state and not in the widgets.
TEST_F(DeveloperViewTest, TheProjectsCardThroughAScan) {
    const QList<ProjectJunk> found{folder("shop/node_modules", "node_modules", 2 * GB, 40 * day),
                                   folder("api/target", "cargo", 800 * MB, 2 * day)};
    // Formatted by the same functions the screen's texts follow, so the expected words hold
    // whatever the locale of the machine is.
    const QString zero = formatBytes(0);
    const QString folders40 = QLocale().toString(40);
    struct Case {
        const char* what;
        // Runs after the view has opened, so the card has to follow the changes while it is on
        // screen.
        std::function<void()> arrange;
        Shown expected;
    };
    const Case cases[] = {
        {"before any scan",
         [] {},
         {true, "Scan projects", true, false, false, std::nullopt, false, false, 0,
          "0 build folders selected • " + zero, false}},
        {"while scanning, with the first folder found",
         [&] {
             scriptScan(found);
             state->scanProjects();
             // Runs the scan to its end, but what it sent back still waits on the main queue, with
             // the progress report in front of the result. Handing over one item therefore shows
             // the card in mid-scan, with 20 of 40 folders listed.
             work.drain();
             // Only the progress report has reached the screen.
             main.runOne();
         },
         {false, "Scan projects", false, true, false, QLocale().toString(20) + " folders checked",
          true, false, 1, "0 build folders selected • " + zero, false}},
        {"just started",
         [&] {
             scriptScan(found);
             // Nothing is run after the request, so the scan is still queued and the card has no
             // count to show yet.
             state->scanProjects();
         },
         {false, "Scan projects", false, true, false, "Looking through your projects…", true, false,
          0, "0 build folders selected • " + zero, false}},
        {"finished with nothing found",
         [&] {
             // With no results the list gives way to the empty state, and the button for untouched
             // folders has nothing to select and stays hidden.
             scriptScan({});
             state->scanProjects();
             drain();
         },
         {true, "Scan again", true, false, false,
          "Done • " + folders40 + " folders checked • 0 build folders found", false, true, 0,
          "0 build folders selected • " + zero, false}},
        {"finished with results",
         [&] {
             scriptScan(found);
             state->scanProjects();
             drain();
         },
         {true, "Scan again", true, false, true,
          "Done • " + folders40 + " folders checked • 2 build folders found", false, false, 2,
          "0 build folders selected • " + zero, false}},
        {"stopped before it listed a folder",
         [&] {
             scriptScan(found);
             state->scanProjects();
             // Has to stand between the request and drain(): the flag belongs to the scan just
             // asked for, and the scripted scan looks at it when it starts.
             state->projectCancellation()->cancel();
             drain();
         },
         {true, "Scan again", true, false, true,
          "Stopped early • 3 folders checked • 1 build folders found", false, false, 1,
          "0 build folders selected • " + zero, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A state of its own for each case; otherwise the folders found by the case before would
        // still be listed.
        build();
        auto view = open();
        c.arrange();
        EXPECT_EQ(shown(*view), c.expected);
        // A screen built afresh over the same state shows the same.
        EXPECT_EQ(shown(*open()), c.expected);
        // Some cases leave a scan or its result in the queues. Finishing it here keeps it out of
        // the next case.
        drain();
    }
}

TEST_F(DeveloperViewTest, StopEndsTheRunningScanWithWhatItFound) {
    const QList<ProjectJunk> found{folder("shop/node_modules", "node_modules", 2 * GB, 40 * day),
                                   folder("api/target", "cargo", 800 * MB, 2 * day)};
    scriptScan(found);
    build();
    auto view = open();
    // The click asks for the scan but doesn't run it, which leaves time to press Stop before it
    // starts.
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(state->scanningProjects());
    ASSERT_FALSE(view->stopButton()->isHidden());
    QTest::mouseClick(view->stopButton(), Qt::LeftButton);
    // Stop only raises the flag. The scan ends when drain() runs it and it finds the flag set, so
    // the result is the first of the two folders.
    EXPECT_TRUE(state->projectCancellation()->isCancelled());
    drain();
    EXPECT_EQ(view->progressText(), "Stopped early • 3 folders checked • 1 build folders found");
    EXPECT_EQ(view->folders()->rowCount(), 1);
    EXPECT_TRUE(view->stopButton()->isHidden());

    // The next scan has a flag of its own and runs to its end.
    QTest::mouseClick(view->scanButton(), Qt::LeftButton);
    EXPECT_FALSE(state->projectCancellation()->isCancelled());
    drain();
    EXPECT_EQ(view->folders()->rowCount(), 2);
}

TEST_F(DeveloperViewTest, RowsTellWhatEachFolderIsAndHowIdleItIs) {
    // In seconds, as folder() takes its ages. It equals the limit in force before the settings are
    // changed, which the button names as "30+ days".
    const qint64 limit = 30 * day;
    // Sizes fall from 5 GB to 1 GB, so row i of the list is found[i]. The ages stand on both sides
    // of the limit: one second beyond it is untouched, exactly on it is not, and a folder with no
    // known change counts as untouched.
    const QList<ProjectJunk> found{
        folder("shop/node_modules", "node_modules", 5 * GB, std::nullopt),
        folder("ml/.venv", "venv", 4 * GB, 365 * day),
        folder("api/target", "cargo", 3 * GB, limit + 1),
        folder("app/Pods", "pods", 2 * GB, limit),
        folder("site/.next", "next", 1 * GB, 3600),
    };
    auto view = openScanned(found);
    // The expected ages are worked out for this moment, so the clock must not move before the rows
    // have been compared.
    const QDateTime now = clock.now();
    struct Row {
        // Refers into the list above, which has to outlive the table.
        const ProjectJunk& junk;
        QString title;
        QString detail;
        QStringList badges;
    };
    const Row rows[] = {
        {found[0],
         isolated("shop") + " › node_modules",
         isolated("~/Developer/shop") +
             " • last changed never. Run npm, pnpm or yarn install to restore.",
         {"Untouched"}},
        {found[1],
         isolated("ml") + " › .venv",
         isolated("~/Developer/ml") + " • last changed " +
             relativeDate(found[1].lastActivity, now) +
             ". Recreate it and reinstall packages. Anything installed by hand is lost.",
         {"Untouched", "Review"}},
        {found[2],
         isolated("api") + " › target",
         isolated("~/Developer/api") + " • last changed " +
             relativeDate(found[2].lastActivity, now) +
             ". Rebuilt by cargo build. The next build is slower.",
         {"Untouched"}},
        // Exactly the limit is not beyond it.
        {found[3],
         isolated("app") + " › Pods",
         isolated("~/Developer/app") + " • last changed " +
             relativeDate(found[3].lastActivity, now) + ". Run pod install to restore.",
         {}},
        {found[4],
         isolated("site") + " › .next",
         isolated("~/Developer/site") + " • last changed " +
             relativeDate(found[4].lastActivity, now) + ". Rebuilt by next dev or next build.",
         {}},
    };
    // An ASSERT, since the loop below relies on five rows being there.
    ASSERT_EQ(view->folders()->rowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.title.toStdString());
        const QModelIndex index = view->folders()->index(i);
        EXPECT_EQ(index.data(BuildFolderModel::pathRole).toString(), r.junk.path);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), r.title);
        EXPECT_EQ(index.data(BuildFolderModel::detailRole).toString(), r.detail);
        EXPECT_EQ(index.data(BuildFolderModel::bytesRole).toLongLong(), r.junk.bytes);
        EXPECT_EQ(badges(*view, r.junk.path), r.badges);
    }

    // "Select untouched" takes the idle folders of recommended kinds: the venv stays out.
    QPushButton* untouched = view->selectUntouchedButton();
    EXPECT_EQ(untouched->text(), "Select untouched for 30+ days");
    QTest::mouseClick(untouched, Qt::LeftButton);
    // The folder that never changed has 5 GB and the one a second past the limit 3 GB, which makes
    // the 8 GB in the bar below.
    EXPECT_EQ(state->selectedProjects(), (QSet<QString>{found[0].path, found[2].path}));
    EXPECT_TRUE(ticked(*view, found[2].path));
    EXPECT_FALSE(ticked(*view, found[1].path));
    EXPECT_EQ(view->bar()->shownText(), "2 build folders selected • " + formatBytes(8 * GB));
    // The venv can still be ticked by hand.
    clickRow(*view, found[1].path);
    EXPECT_TRUE(state->selectedProjects().contains(found[1].path));

    // Time passes: a second later the folder at the limit is beyond it.
    clock.advance(1);
    // One second is too short for the redraw that comes each minute, so the badge has to be worked
    // out from the clock when the model is asked for it.
    EXPECT_EQ(badges(*view, found[3].path), QStringList{"Untouched"});

    // A new limit from the settings: the button and the badges follow at once.
    settings.setValue("staleProjectDays", 90);
    EXPECT_EQ(untouched->text(), "Select untouched for 90+ days");
    EXPECT_TRUE(badges(*view, found[2].path).isEmpty());
    EXPECT_TRUE(badges(*view, found[3].path).isEmpty());
    EXPECT_EQ(badges(*view, found[1].path), (QStringList{"Untouched", "Review"}));
    // The button replaces the selection and doesn't add to it: the cargo folder, now under the
    // limit, and the venv ticked by hand both drop out. The folder with no known change stays, as
    // no limit is too long for it.
    QTest::mouseClick(untouched, Qt::LeftButton);
    EXPECT_EQ(state->selectedProjects(), QSet<QString>{found[0].path});
}

TEST_F(DeveloperViewTest, FoldersOfTheSameNameAreToldApartAndExactlyTheTickedOnesAreDeleted) {
    const QList<ProjectJunk> found{
        folder("client-a/web/node_modules", "node_modules", 3 * GB, 90 * day),
        folder("client-b/web/node_modules", "node_modules", 2 * GB, 90 * day),
        folder("tools/cli/target", "cargo", 1 * GB, 90 * day),
    };
    auto view = openScanned(found);
    BuildFolderModel* model = view->folders();
    // Both titles are made from "web" and "node_modules" alone. The path in the detail line is
    // what tells the client folders apart.
    EXPECT_EQ(model->index(0).data().toString(), model->index(1).data().toString());
    EXPECT_NE(model->index(0).data(BuildFolderModel::detailRole).toString(),
              model->index(1).data(BuildFolderModel::detailRole).toString());

    clickRow(*view, found[1].path);
    EXPECT_EQ(state->selectedProjects(), QSet<QString>{found[1].path});
    EXPECT_EQ(view->bar()->shownText(), "1 build folder selected • " + formatBytes(2 * GB));
    clickRow(*view, found[2].path);
    // Ticks add up in any order: 2 GB, then 1 GB, then 3 GB make 6 GB.
    clickRow(*view, found[0].path);
    EXPECT_EQ(view->bar()->shownText(), "3 build folders selected • " + formatBytes(6 * GB));
    // A second click on a row takes its tick away again: 6 GB less 3 GB leaves 3 GB.
    clickRow(*view, found[0].path);
    EXPECT_EQ(view->bar()->shownText(), "2 build folders selected • " + formatBytes(3 * GB));
    EXPECT_TRUE(view->bar()->button()->isEnabled());

    // This opens the question and deletes nothing yet; the cleanup begins with the alert's own
    // button.
    QTest::mouseClick(view->bar()->button(), Qt::LeftButton);
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(view->projectsConfirmation().isSet());
    EXPECT_EQ(alert->text(), "Delete 2 build folders (" + formatBytes(3 * GB) + ")?");
    EXPECT_EQ(alert->informativeText(),
              "These folders are deleted permanently, not moved to the Trash. Your source code "
              "stays. Reinstall or rebuild in each project when you next work on it. Stop any dev "
              "servers running in these projects first.");
    ASSERT_EQ(alert->buttons().size(), 2);
    // Looked up by role, so the check doesn't depend on the order in which a platform lays out its
    // buttons.
    EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(alertButton(alert, QMessageBox::DestructiveRole)->text(), "Delete");

    // The selection changes while the alert is up: its title follows and Delete takes what is
    // ticked at the click, largest first.
    state->setSelectedProjects({found[1].path, found[2].path, found[0].path});
    // The state is changed directly, since the rows lie behind the alert. The sum is 2 + 1 + 3 GB,
    // and after the next change 1 + 3 GB.
    EXPECT_EQ(alert->text(), "Delete 3 build folders (" + formatBytes(6 * GB) + ")?");
    state->setSelectedProjects({found[2].path, found[0].path});
    EXPECT_EQ(alert->text(), "Delete 2 build folders (" + formatBytes(4 * GB) + ")?");
    // Set before the click, so that the engine is recording when the queued actions reach it.
    recordActions();
    // The cleanup begins at this click, but its actions wait in the queue until drain(), so the
    // checks in between see the screen while it is cleaning.
    press(alert, "Delete");
    EXPECT_FALSE(view->projectsConfirmation().isSet());
    // While it runs no row can be ticked.
    ASSERT_TRUE(state->cleaning());
    clickRow(*view, found[1].path);
    EXPECT_FALSE(state->selectedProjects().contains(found[1].path));
    drain();
    // The selection is a set without an order, so the 3 GB folder coming before the 1 GB one shows
    // that the actions are put in order of size before they are handed over.
    EXPECT_EQ(handedOver,
              (QList<CleanAction>{CleanAction::project(found[0]), CleanAction::project(found[2])}));
    // The deleted folders leave the list and the selection is empty.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0).data(BuildFolderModel::pathRole).toString(), found[1].path);
    EXPECT_EQ(view->bar()->shownText(), "0 build folders selected • " + formatBytes(0));
    EXPECT_FALSE(view->bar()->button()->isEnabled());
}

TEST_F(DeveloperViewTest, ASkippedFolderStaysAndCancelDeletesNothing) {
    const QList<ProjectJunk> found{folder("shop/node_modules", "node_modules", 2 * GB, 90 * day),
                                   folder("api/target", "cargo", 1 * GB, 90 * day)};
    auto view = openScanned(found);
    state->setSelectedProjects({found[0].path});
    EXPECT_EQ(view->bar()->shownText(), "1 build folder selected • " + formatBytes(2 * GB));

    QTest::mouseClick(view->bar()->button(), Qt::LeftButton);
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Delete 1 build folders (" + formatBytes(2 * GB) + ")?");
    // Escape stands for Cancel. The queues are run afterwards, so an action queued by mistake
    // would have reached the engine before the check.
    pressEscape(alert);
    EXPECT_FALSE(view->projectsConfirmation().isSet());
    drain();
    EXPECT_TRUE(engineRan.empty());

    // The marker of the cargo project has gone by the time it is deleted.
    state->setSelectedProjects({found[0].path, found[1].path});
    engine = [](const CleanAction& action) {
        // as() gives the folder behind the action. It can be used without a check here because the
        // selection holds project folders and nothing else.
        const bool gone = action.as<ProjectJunk>()->kind.id == "cargo";
        return CleanupItem{QUuid::createUuid(),
                           action.name(),
                           gone ? 0 : 2 * GB,
                           {},
                           gone ? CleanupItem::Outcome::skipped : CleanupItem::Outcome::cleaned};
    };
    QTest::mouseClick(view->bar()->button(), Qt::LeftButton);
    ASSERT_TRUE(shownAlert());
    press(shownAlert(), "Delete");
    drain();
    // Just the folder reported as cleaned leaves the list. The skipped one is still on the disk,
    // so its row stays, but it loses its tick and has to be chosen again for another try.
    ASSERT_EQ(view->folders()->rowCount(), 1);
    EXPECT_EQ(view->folders()->index(0).data(BuildFolderModel::pathRole).toString(), found[1].path);
    EXPECT_TRUE(state->selectedProjects().isEmpty());
    EXPECT_FALSE(ticked(*view, found[1].path));
}

TEST_F(DeveloperViewTest, ARowShowsItsFolderInTheFileManagerAndTicksFromTheKeyboard) {
    const QList<ProjectJunk> found{folder("shop/node_modules", "node_modules", 2 * GB, 90 * day),
                                   folder("api/target", "cargo", 1 * GB, 90 * day)};
    auto view = openScanned(found);
    BuildFolderList* list = view->list();
    const QPoint at = list->visualRect(view->folders()->indexOf(found[1].path)).center();
    // Carries the same point twice: in the viewport's coordinates, by which the list finds the
    // row, and in those of the screen, where a menu opens.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // The menu is looked up after sendEvent() has returned, so the list must open it without
    // waiting for it to close; a menu run with exec() would hold the test at the line before.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Show in Folder");
    // Triggering an action from code doesn't close its menu, as a click would, so the menu is
    // closed by hand.
    menu->actions().first()->trigger();
    menu->close();
    settle();
    // One request to the desktop, holding one path.
    EXPECT_EQ(desktop.revealed, QList<QStringList>{{found[1].path}});
    // The menu ticks nothing.
    EXPECT_TRUE(state->selectedProjects().isEmpty());

    // From the keyboard: the arrows move between rows, Space ticks the current one.
    list->setFocus();
    // Making a row current doesn't tick it. Starting from row 0, the Down key goes to row 1, so
    // Space has to tick found[1].
    list->setCurrentIndex(view->folders()->index(0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(state->selectedProjects(), QSet<QString>{found[1].path});
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(state->selectedProjects().isEmpty());
}

TEST_F(DeveloperViewTest, ComingOnScreenScansNothingAndTheDescriptionNamesTheFoldersSearched) {
    build();
    // Clears whatever build() may have queued, so that work found pending below could come only
    // from opening the view.
    drain();
    auto view = open();
    // Coming on screen starts no probe and no scan.
    EXPECT_EQ(work.pending(), 0u);
    EXPECT_FALSE(state->scanningProjects());
    EXPECT_EQ(view->description(),
              "node_modules, .next, Rust target, Swift .build, Pods and more. A folder only counts "
              "when the file that proves it's a build folder, such as package.json or Cargo.toml, "
              "sits beside it. Searches: " +
                  isolated("~/Developer") + ". Change this in Settings.");
    // A folder below home is shortened to "~", one outside it is written in full. Each path is
    // isolated by itself, with the comma outside. The open view follows the setting without being
    // built again.
    settings.setValue("projectRoots", QStringList{home("Code"), "/srv/work"});
    EXPECT_TRUE(view->description().endsWith("Searches: " + isolated("~/Code") + ", " +
                                             isolated("/srv/work") + ". Change this in Settings."));

    // A path far longer than the page is wide, in the description and as the pnpm store, leaves
    // the page its width: the buttons on the right stay in view.
    const QString deep =
        home(QStringLiteral("averyverylongfoldernamewithoutanybreaks").repeated(12));
    // The path is 468 characters long below home and has no space at which a label could wrap.
    settings.setValue("projectRoots", QStringList{deep});
    pnpmResult = PnpmStore{"/usr/bin/pnpm", deep + "/store/v3", 10 * MB};
    state->checkPnpm();
    drain();
    // The layout has to be done again with the long texts before any width is read.
    QCoreApplication::processEvents();
    const QWidget* page = view->scrollArea()->viewport();
    // Content no wider than the viewport means that the page never needs to scroll sideways.
    EXPECT_LE(view->content()->width(), page->width());
    for (const QWidget* button : {static_cast<QWidget*>(view->scanButton()),
                                  static_cast<QWidget*>(view->pnpmCard()->button())}) {
        // The button's place in the coordinates of the visible page. The whole rectangle must lie
        // inside, so a button that is cut off at the edge fails too.
        const QRect shown(button->mapTo(page, QPoint(0, 0)), button->size());
        EXPECT_TRUE(page->rect().contains(shown)) << button->objectName().toStdString();
    }
    // The card still gives the whole path, so the page isn't kept narrow by dropping part of the
    // text.
    EXPECT_EQ(view->pnpmCard()->detail(), deep + "/store/v3");
}

TEST_F(DeveloperViewTest, ToolCardsOverWhatTheProbesFound) {
    struct Case {
        const char* what;
        // Runs before the view is opened, unlike in the test of the projects card: here the cards
        // have to take what the state already knows.
        std::function<void()> arrange;
        CardShows pnpm, homebrew, docker;
    };
    const QString pnpmNote =
        "Pruning removes packages no project references any more. Everything in use stays.";
    const QString dockerText =
        "Stopped containers, unused networks, dangling images and build cache. Runs docker "
        "system prune; your tagged images and volumes stay.";
    const QString nothingText = "Nothing to clean. Old versions are already gone.";
    const QString store = home(".local/share/pnpm/store/v3");
    // Empty braces for the size mean none at all. A size of 0 leaves pnpm enabled but disables
    // Homebrew and Docker. For Homebrew the bytes decide and not the entries: 3 entries with 0
    // bytes are named but can't be cleaned, while 5 MB with 0 entries can.
    const Case cases[] = {
        {"before the probes",
         [] {},
         {"pnpm isn't installed, or its store couldn't be found.", {}, false, "", false},
         {"Checking Homebrew…", {}, false, "", false},
         {"Checking Docker…", {}, false, "", false}},
        {"while pnpm is measured",
         [&] { state->checkPnpm(); },
         {"Measuring the pnpm store. Large stores take a minute…", {}, false, "", true},
         {"Checking Homebrew…", {}, false, "", false},
         {"Checking Docker…", {}, false, "", false}},
        {"no tool installed",
         [&] {
             state->checkPnpm();
             state->checkTools();
             drain();
         },
         {"pnpm isn't installed, or its store couldn't be found.", {}, false, "", false},
         {"Homebrew isn't installed.", {}, false, "", false},
         {"Docker isn't installed or isn't running. Start Docker to see what it can free.",
          {},
          false,
          "",
          false}},
        {"nothing to free",
         [&] {
             pnpmResult = PnpmStore{"/usr/bin/pnpm", "/opt/pnpm-store", 0};
             homebrewResult = HomebrewCleanup{"/usr/local/bin/brew", 0, 0};
             dockerResult = DockerUsage{"/usr/bin/docker", 0};
             state->checkPnpm();
             state->checkTools();
             drain();
         },
         // A store outside the home folder measures nothing and may still be pruned.
         {"/opt/pnpm-store", 0, true, pnpmNote, false},
         {nothingText, 0, false, "", false},
         {dockerText, 0, false, "", false}},
        {"entries without bytes",
         [&] {
             homebrewResult = HomebrewCleanup{"/usr/local/bin/brew", 0, 3};
             state->checkTools();
             drain();
         },
         {"pnpm isn't installed, or its store couldn't be found.", {}, false, "", false},
         {"3 old package versions and stale downloads. Runs brew cleanup; installed packages "
          "stay.",
          0, false, "", false},
         {"Docker isn't installed or isn't running. Start Docker to see what it can free.",
          {},
          false,
          "",
          false}},
        {"something to free, pnpm measured again",
         [&] {
             pnpmResult = PnpmStore{"/usr/bin/pnpm", store, 1'400 * MB};
             homebrewResult = HomebrewCleanup{"/usr/local/bin/brew", 5 * MB, 0};
             dockerResult = DockerUsage{"/usr/bin/docker", 2 * GB};
             state->checkPnpm();
             state->checkTools();
             drain();
             // Asked for again and not run, so the card spins while it keeps the size of the first
             // measurement and stays usable.
             state->checkPnpm();
         },
         {store, 1'400 * MB, true, pnpmNote, true},
         {nothingText, 5 * MB, true, "", false},
         {dockerText, 2 * GB, true, "", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scripted answers belong to the fixture and would carry over from the case before. An
        // unset answer stands for a tool that wasn't found.
        pnpmResult.reset();
        homebrewResult.reset();
        dockerResult.reset();
        build();
        c.arrange();
        auto view = open();
        EXPECT_EQ(cardShows(view->pnpmCard()), c.pnpm);
        EXPECT_EQ(cardShows(view->homebrewCard()), c.homebrew);
        EXPECT_EQ(cardShows(view->dockerCard()), c.docker);
        // Finishes the probes that the cases about measuring left waiting.
        drain();
    }
}

// Takes each tool through the same steps: ask and cancel, ask and confirm, then confirm after the
// tool's result has gone. The action handed over has to equal the one made from the scripted
// result, so paths and sizes are compared as well.
TEST_F(DeveloperViewTest, EachToolIsPrunedThroughTheCleanupWithItsOwnAction) {
    const PnpmStore store{"/usr/bin/pnpm", home(".local/share/pnpm/store/v3"), 1'400 * MB};
    const HomebrewCleanup brew{"/usr/local/bin/brew", 300 * MB, 12};
    const DockerUsage docker{"/usr/bin/docker", 2 * GB};
    struct Case {
        const char* tool;
        // Pointers to member functions let one loop work on the three cards and their flags.
        ToolCard* (DeveloperView::*card)() const;
        const ConfirmationFlag& (DeveloperView::*flag)() const;
        QString title, message, confirm;
        bool destructive;
        CleanAction action;
        // Takes the tool's result away.
        std::function<void()> lose;
    };
    const Case cases[] = {
        {"pnpm", &DeveloperView::pnpmCard, &DeveloperView::pnpmConfirmation,
         "Prune the pnpm store?",
         "Runs pnpm store prune, which removes only packages that no project on this computer "
         "references. Don't run it while an install is in progress.",
         "Prune", false, CleanAction::pnpmPrune(store),
         [&] {
             // Clearing the scripted answer changes nothing by itself. The state learns of it when
             // the new check has been run by drain().
             pnpmResult.reset();
             state->checkPnpm();
         }},
        {"Homebrew", &DeveloperView::homebrewCard, &DeveloperView::homebrewConfirmation,
         "Clean up Homebrew?",
         "Runs brew cleanup, which removes old versions of packages and downloads older than 120 "
         "days. Installed packages keep working.",
         "Clean up", false, CleanAction::homebrew(brew),
         [&] {
             homebrewResult.reset();
             state->checkTools();
         }},
        {"Docker", &DeveloperView::dockerCard, &DeveloperView::dockerConfirmation, "Prune Docker?",
         "Removes stopped containers, unused networks, dangling images and build cache. Images "
         "you've tagged and all volumes are kept.",
         "Prune", true, CleanAction::docker(docker),
         [&] {
             dockerResult.reset();
             state->checkTools();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Set again on each pass because the pass before took one of the results away.
        pnpmResult = store;
        homebrewResult = brew;
        dockerResult = docker;
        build();
        state->checkPnpm();
        state->checkTools();
        drain();
        auto view = open();
        ToolCard* card = (view.get()->*c.card)();
        QTest::mouseClick(card->button(), Qt::LeftButton);
        QMessageBox* alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(((view.get()->*c.flag)()).isSet());
        EXPECT_EQ(alert->text(), c.title);
        EXPECT_EQ(alert->informativeText(), c.message);
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
        // True when the confirming button is the one with the destructive role, which is expected
        // for Docker and not for the other two.
        EXPECT_EQ(alertButton(alert, c.confirm) == alertButton(alert, QMessageBox::DestructiveRole),
                  c.destructive);

        pressEscape(alert);
        EXPECT_FALSE(((view.get()->*c.flag)()).isSet());
        drain();
        EXPECT_TRUE(handedOver.isEmpty());

        recordActions();
        QTest::mouseClick(card->button(), Qt::LeftButton);
        press(shownAlert(), c.confirm);
        drain();
        EXPECT_EQ(handedOver, QList<CleanAction>{c.action});
        EXPECT_TRUE(state->showReport());

        // The result goes while the alert is up: confirming does nothing.
        handedOver.clear();
        QTest::mouseClick(card->button(), Qt::LeftButton);
        // Looked up again, since the earlier pointer belongs to an alert that has been answered.
        alert = shownAlert();
        ASSERT_TRUE(alert);
        // The alert was opened with a result that is gone after the next drain(), while the alert
        // itself stays up.
        c.lose();
        drain();
        // The engine is still recording, so an action started by this click would turn up in
        // handedOver once the queues have run.
        press(alert, c.confirm);
        drain();
        EXPECT_TRUE(handedOver.isEmpty());
        // Ends the recording, so that the next tool starts with an engine that leaves handedOver
        // alone.
        engine = [](const CleanAction& action) {
            return CleanupItem{
                QUuid::createUuid(), action.name(), 0, {}, CleanupItem::Outcome::cleaned};
        };
    }
}

TEST_F(DeveloperViewTest, AnythingThatMakesTheApplicationBusyDisablesEveryCleaningControl) {
    pnpmResult = PnpmStore{"/usr/bin/pnpm", home(".local/share/pnpm/store/v3"), 1'400 * MB};
    homebrewResult = HomebrewCleanup{"/usr/local/bin/brew", 300 * MB, 12};
    dockerResult = DockerUsage{"/usr/bin/docker", 2 * GB};
    const QList<ProjectJunk> found{folder("shop/node_modules", "node_modules", 2 * GB, 90 * day)};
    auto view = openScanned(found);
    state->checkPnpm();
    state->checkTools();
    drain();
    // Without a ticked folder the delete button would be disabled anyway and couldn't show the
    // effect of being busy.
    state->setSelectedProjects({found[0].path});
    // Reads the widgets and the model anew at each call, so the same list can be compared before,
    // during and after the scan. The last two values are about the row: whether it can be ticked
    // and whether it shows a tick.
    auto controls = [&] {
        return std::vector<bool>{
            view->pnpmCard()->button()->isEnabled(),
            view->homebrewCard()->button()->isEnabled(),
            view->dockerCard()->button()->isEnabled(),
            view->scanButton()->isEnabled(),
            view->bar()->button()->isEnabled(),
            view->folders()->index(0).data(BuildFolderModel::selectableRole).toBool(),
            ticked(*view, found[0].path)};
    };
    // All of them have to be on first; otherwise finding them off during the scan would prove
    // nothing.
    EXPECT_EQ(controls(), std::vector<bool>(7, true));
    // A cache scan runs: every control waits, the ticked row shows an empty box.
    state->scanCaches();
    ASSERT_TRUE(state->busy());
    EXPECT_EQ(controls(), std::vector<bool>(7, false));
    // The folder was ticked before, so a click that still worked would take it out of the
    // selection.
    clickRow(*view, found[0].path);
    EXPECT_TRUE(state->selectedProjects().contains(found[0].path));
    // "Select untouched" is a selection, not a cleanup; it stays usable.
    EXPECT_TRUE(view->selectUntouchedButton()->isEnabled());
    drain();
    // The tick comes back with the rest, because being busy hid it without touching the selection.
    EXPECT_EQ(controls(), std::vector<bool>(7, true));
}

TEST_F(DeveloperViewTest, NamesFromTheDiskShowPlainOnOneLineAndInsideTheirSentence) {
    const QString names[] = {Hostile::fileMarkup, Hostile::override, Hostile::twoLines};
    QList<ProjectJunk> found;
    for (const QString& name : names)
        found.append(folder(name + "/node_modules", "node_modules", 2 * GB, std::nullopt));
    // The three folders have the same size, so the rows can be compared by index only if folders
    // of equal size keep the order in which the scan gave them.
    auto view = openScanned(found);
    ASSERT_EQ(view->folders()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // A line break turning into a space is the one change expected in a name. Markup has to
        // stay as the characters it is made of.
        const QString shown = QString(names[i]).replace('\n', ' ');
        const QModelIndex index = view->folders()->index(i);
        EXPECT_EQ(index.data().toString(), isolated(shown) + " › node_modules");
        const QString detail = index.data(BuildFolderModel::detailRole).toString();
        EXPECT_TRUE(detail.startsWith(isolated("~/Developer/" + shown) + " • last changed never."))
            << detail.toStdString();
        // The whole detail is the row's tip, shown as the literal text.
        EXPECT_EQ(Hostile::rendered(index.data(Qt::ToolTipRole).toString()), detail);
    }

    // A searched folder and the pnpm store with markup in their names: plain, the store's whole
    // path in its tip.
    const QString odd = home("Developer/" + Hostile::fileMarkup);
    settings.setValue("projectRoots", QStringList{odd});
    EXPECT_TRUE(view->description().contains(
        "Searches: " + isolated("~/Developer/" + Hostile::fileMarkup) + "."));
    // The line break is inside the path. The card and its tip show a space in its place, so that
    // the text stays on one line.
    pnpmResult = PnpmStore{"/usr/bin/pnpm", odd + "/store\nv3", 10 * MB};
    state->checkPnpm();
    drain();
    EXPECT_EQ(view->pnpmCard()->detail(), odd + "/store v3");
    EXPECT_EQ(Hostile::rendered(view->pnpmCard()->detailLabel()->toolTip()), odd + "/store v3");
}

TEST_F(DeveloperViewTest, TheRowsAreDrawnAgainEachMinuteSoTheirAgesStayTrue) {
    // Changed at this very moment, so its age is exactly the time that the timers are moved on
    // below.
    const ProjectJunk fresh = folder("shop/node_modules", "node_modules", 2 * GB, 0);
    auto view = openScanned({fresh});
    const QModelIndex row = view->folders()->index(0);
    EXPECT_FALSE(row.data(BuildFolderModel::untouchedRole).toBool());
    QSignalSpy redrawn(view->folders(), &QAbstractItemModel::dataChanged);
    // Moves the clock along with the timers. After 59 seconds nothing is due; the sixtieth brings
    // one redraw, and the age then reads one minute.
    timers.advance(59);
    EXPECT_EQ(redrawn.size(), 0);
    timers.advance(1);
    ASSERT_EQ(redrawn.size(), 1);
    // The third argument of dataChanged lists the roles that changed. The age and the badge both
    // depend on the time, so both have to be named for a view that looks at the list.
    const QList<int> roles = redrawn.first().at(2).value<QList<int>>();
    EXPECT_TRUE(roles.contains(BuildFolderModel::detailRole));
    EXPECT_TRUE(roles.contains(BuildFolderModel::untouchedRole));
    EXPECT_TRUE(
        row.data(BuildFolderModel::detailRole).toString().contains("last changed 1 minute ago"))
        << row.data(BuildFolderModel::detailRole).toString().toStdString();
    // A month and a day on, the folder reads as untouched.
    timers.advance(31 * day);
    EXPECT_TRUE(row.data(BuildFolderModel::untouchedRole).toBool());
    // One redraw a minute without a gap: 31 days have 44,640 minutes, and the one from the first
    // minute makes 44,641.
    EXPECT_EQ(redrawn.size(), 1 + 31 * 24 * 60);
}

TEST_F(DeveloperViewTest, AThousandsLongListDrawsOnlyTheRowsInView) {
    QList<ProjectJunk> found;
    // Sizes fall by 1 MB from row to row, so the order by size is the order of the numbers in the
    // names. The last folder still has 5000 - 4999 = 1 MB.
    for (int i = 0; i < 5000; ++i)
        found.append(folder(QStringLiteral("p%1/node_modules").arg(i, 4, 10, QLatin1Char('0')),
                            "node_modules", 5000 * MB - i * MB, 90 * day));
    auto view = openScanned(found);
    BuildFolderList* list = view->list();
    ASSERT_EQ(view->folders()->rowCount(), 5000);
    // setItemDelegate() doesn't take ownership, so the list is made the parent and deletes the
    // delegate with itself.
    auto* counting = new CountingDelegate(list);
    list->setItemDelegate(counting);
    // repaint() draws at once, where update() would wait for the event loop, so the set is filled
    // by the next line.
    list->viewport()->repaint();
    // As many rows as fit in the height of the whole window, and one more for a row cut off at an
    // edge.
    const int rowsInView = screenPictureSize.height() / BuildFolderDelegate::rowHeight() + 1;
    // Needed beside the upper bound, which would also hold if nothing had been drawn at all.
    EXPECT_GT(counting->painted.size(), 0);
    EXPECT_LE(counting->painted.size(), rowsInView);

    // The wheel over the list is left to the page around it, which scrolls; the rows that come
    // into view are drawn, and only those.
    const QPoint at = list->visualRect(view->folders()->index(1)).center();
    // One notch of the wheel downwards, as an angle of -120 with no pixel distance. An event the
    // list doesn't accept is what lets the page around it scroll.
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    QScrollBar* page = view->scrollArea()->verticalScrollBar();
    // A range this long shows that the list is laid out at its full height and that the page does
    // the scrolling. Taking one pixel off each row leaves 5000 pixels for the height of the page
    // itself, which isn't part of the range.
    ASSERT_GT(page->maximum(), 5000 * (BuildFolderDelegate::rowHeight() - 1));
    // Halfway down the page is about halfway down the list, so row 2500 of 5000 has to be in view
    // and row 0 far out of it.
    page->setValue(page->maximum() / 2);
    // Forgets the rows drawn at the top, so that the count below is about the new place alone.
    counting->painted.clear();
    list->viewport()->repaint();
    EXPECT_FALSE(counting->painted.contains(0));
    EXPECT_TRUE(counting->painted.contains(2500));
    EXPECT_LE(counting->painted.size(), rowsInView);
}

// Fills the screen with varied sizes, ages and names and saves two pictures of it, the top and the
// end of the page. No pixels are compared: the test fails if saving gives nothing back or the
// total in the bar is wrong.
TEST_F(DeveloperViewTest, Picture) {
    pnpmResult = PnpmStore{"/usr/bin/pnpm", home(".local/share/pnpm/store/v3"), 3'870 * MB};
    homebrewResult = HomebrewCleanup{"/usr/local/bin/brew", 1'240 * MB, 37};
    dockerResult = DockerUsage{"/usr/bin/docker", 6'420 * MB};
    // Largest first, as a scan gives them, which puts the odd names at the end of the list for the
    // second picture.
    const QList<ProjectJunk> found{
        folder("storefront/node_modules", "node_modules", 2'310 * MB, 120 * day),
        folder("telemetry/target", "cargo", 1'850 * MB, 3 * day),
        folder("ml-experiments/.venv", "venv", 1'120 * MB, 400 * day),
        folder("storefront/.next", "next", 640 * MB, 120 * day),
        folder("ios-app/Pods", "pods", 410 * MB, 45 * day),
        folder("client-b/web/node_modules", "node_modules", 380 * MB, std::nullopt),
        // Names from the disk: plain, on one line, and the words after them read the right way.
        folder("invoice \u202Egpj.exe/node_modules", "node_modules", 260 * MB, 2 * day),
        folder("clients/" + QString("very-long-client-folder-name-").repeated(8) +
                   "\n<b>final/target",
               "cargo", 120 * MB, 50 * day),
    };
    auto view = openScanned(found);
    // The view is already open here, so the cards go from their first texts to the results while
    // on screen.
    state->checkPnpm();
    state->checkTools();
    drain();
    state->setSelectedProjects({found[0].path, found[3].path});
    // The two folders of the storefront project, one of 2,310 MB and one of 640 MB, make 2,950 MB.
    EXPECT_EQ(view->bar()->shownText(),
              "2 build folders selected • " + formatBytes(2'310 * MB + 640 * MB));
    EXPECT_FALSE(savePicture(view.get(), "developer").isEmpty());
    // The end of the list, where the odd names are.
    view->scrollArea()->verticalScrollBar()->setValue(
        view->scrollArea()->verticalScrollBar()->maximum());
    EXPECT_FALSE(savePicture(view.get(), "developer-names").isEmpty());
}
