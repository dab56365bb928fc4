/*
 * Checks the screen that lists running applications by memory use: its rows, its quit menu, its
 * memory figures and its place in the main window. A typical test scripts process samples, opens
 * the view on faked services and then moves time and work by hand: `timers.advance` makes a
 * refresh due, `sampling.drain` runs it and `main.drain` publishes it. The fixture's members are
 * the shared state. The services read them when called, so a test changes `script`, `figures` or
 * `gone` between steps to decide what the next refresh finds. Two tests also save pictures of the
 * screen.
 */
#include "ScreenFixture.h"
#include "TestTheme.h"
#include "Units.h"

#include "core/Format.h"
#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyRows.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Style.h"
#include "ui/screens/AppUsageRow.h"
#include "ui/screens/MemoryStatsCard.h"
#include "ui/screens/MemoryView.h"
#include "ui/screens/RootView.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

namespace {
using Platform::RunningApplication;

// Processor time in the samples counts nanoseconds. A process that gains one `second` over the 2
// seconds between two refreshes reads as 50.0%.
constexpr quint64 second = 1'000'000'000;

// Names the process after the last part of its path, so `/opt/chat/chat` gives `chat`. An empty
// path would give an empty name as well, which is why the tests that need a process without a path
// write the sample out by hand.
ProcessSample process(qint32 pid, const QString& path, qint64 footprint, quint64 cpuTime = 0) {
    return {pid, path.mid(path.lastIndexOf('/') + 1), path, footprint, cpuTime};
}

// What one row shows.
struct Row {
    QString name;
    QString detail;
    QString cpu;
    qint64 footprint = 0;
    bool quit = false;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this through the argument's type and uses it when a comparison of rows fails.
// Without it the failure would print a row as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.name.toStdString() << ", " << row.detail.toStdString() << ", "
         << row.cpu.toStdString() << ", " << row.footprint << ", " << (row.quit ? "quit" : "-")
         << "}";
}

// Reads the rows back from the widgets rather than from the model, so a comparison covers what is
// on screen. It stops at the first index without a row widget: the shorter list then fails the
// comparison, and no null pointer is followed.
QList<Row> rowsOf(const MemoryView& view) {
    QList<Row> rows;
    for (int i = 0; i < view.list()->count(); ++i) {
        const AppUsageRow* row = view.row(i);
        if (!row) break;
        rows.append({row->name(), row->detail(), row->cpu(), row->sizeLabel()->bytes(),
                     row->quitButton() != nullptr});
    }
    return rows;
}

// The id doubles as the name and one pid is filled in. That is enough for tests of order and text,
// which replace `pids` where the number of processes matters.
AppUsage usage(const QString& id, double cpu, qint64 footprint) {
    return {id, id, std::nullopt, {1}, footprint, cpu};
}

QStringList ids(const QList<AppUsage>& rows) {
    QStringList out;
    for (const AppUsage& row : rows)
        out.append(row.id);
    return out;
}
} // namespace

class MemoryViewTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        build();
    }

    // The lambdas hold `this` and the two executors are passed by address, so neither a view nor a
    // refresh still on its way may outlive the fixture.
    MemoryModel::Services services() {
        MemoryModel::Services s;
        s.sample = [this] {
            // The first sampling gets entry 0, and once the script is used up its last entry
            // repeats: with two entries the third call picks min(2, 1) = 1. An empty script gives
            // index -1, for which `value` returns an empty sample instead of asserting.
            ++sampled;
            return script.value(std::min<qsizetype>(sampled - 1, script.size() - 1));
        };
        s.memory = [this] { return figures; };
        // The index is built anew on each call, so an entry that a test appends to `installed`
        // before the refresh is found.
        s.applications = [this] { return Platform::ApplicationIndex(installed); };
        // As the platform does: what has gone is not signalled.
        s.quit = [this](const RunningApplication& app, bool force,
                        const Platform::ApplicationIndex&) {
            if (gone.contains(app.bundlePath)) return false;
            quits.append({app.bundlePath, force});
            return true;
        };
        // No script uses pid 999. The row for `/usr/bin/veltry`, which runs as pid 12, therefore
        // cannot lose its Quit button because of its pid.
        s.ownPid = 999;
        s.ownProgram = QStringLiteral("/usr/bin/veltry");
        // Two separate executors let a test stop between the work done off the main thread and its
        // publication on the main thread.
        s.queue = &sampling;
        s.main = &main;
        return s;
    }

    // Showing the view queues its first sampling but does not run it. Until the caller drains the
    // queue, the screen can be checked in the state it has before any refresh.
    std::unique_ptr<MemoryView> open() {
        auto view = std::make_unique<MemoryView>(screenEnvironment(), services());
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // Runs the queued samplings and publishes them.
    void refreshed() {
        // Draining one executor can put work on the other: a finished sampling posts its result to
        // `main`, and what runs there may ask for another sampling. The loop ends only when both
        // are empty.
        while (sampling.pending() || main.pending()) {
            sampling.drain();
            main.drain();
        }
    }

    QList<QList<ProcessSample>> script{{}};
    int sampled = 0;
    MemoryStatus figures;
    QList<Platform::InstalledApplication> installed{
        {"/usr/share/applications/org.example.Editor.desktop", "org.example.Editor", "Editor",
         "/opt/editor/editor", false, "accessories-text-editor"},
        {"/usr/share/applications/chat.desktop", "chat", "Chat", "/opt/chat/chat", false},
        {"/usr/share/applications/org.gnome.Shell.desktop", "org.gnome.Shell", "Shell",
         "/usr/bin/gnome-shell", false},
        {"/usr/share/applications/org.gnome.Nautilus.desktop", "org.gnome.Nautilus", "Files",
         "/usr/bin/nautilus", false},
        {"/usr/share/applications/app.veltry.Veltry.desktop", "app.veltry.Veltry", "Veltry",
         "/usr/bin/veltry", false},
    };
    QStringList gone; // entries whose application has quit since the last refresh
    // The requests that reached the quit service and were accepted, in order: the path of the
    // application's desktop entry, and whether the quit was forced.
    QList<std::pair<QString, bool>> quits;
    ManualExecutor sampling;
};

TEST_F(MemoryViewTest, RowsForRecordedSamples) {
    const QString editor = "/opt/editor/editor";
    struct Case {
        const char* what;
        QList<QList<ProcessSample>> samples; // first and second refresh
        QList<Row> first;
        QList<Row> second;
    };
    // The samples are 2 seconds apart, so a share is the gain in processor time divided by 2.
    // Editor's three processes gain 1 + 0 + 0.5 seconds, which is 75.0%, and their footprints add
    // up to 300 + 200 + 100 = 600 MB. Chat gains 10 seconds and reads 500.0%: shares are not
    // capped at 100. Rows run from the largest footprint down, and a process with no installed
    // entry, such as ssh-agent, gets no Quit button.
    const Case cases[] = {
        {"no applications", {{}, {}}, {}, {}},
        {"several, one with three processes",
         {{process(40, editor, 300 * MB, 0), process(41, editor, 200 * MB, 0),
           process(42, editor, 100 * MB, 0), process(812, "/usr/bin/ssh-agent", 5 * MB, 0),
           process(90, "/opt/chat/chat", 250 * MB, 0)},
          {process(40, editor, 300 * MB, 1 * second), process(41, editor, 200 * MB, 0),
           process(42, editor, 100 * MB, second / 2), process(812, "/usr/bin/ssh-agent", 5 * MB, 0),
           process(90, "/opt/chat/chat", 250 * MB, 10 * second)}},
         {{"Editor", "3 processes", "0.0%", 600 * MB, true},
          {"Chat", "PID 90", "0.0%", 250 * MB, true},
          {"ssh-agent", "PID 812", "0.0%", 5 * MB, false}},
         {{"Editor", "3 processes", "75.0%", 600 * MB, true},
          {"Chat", "PID 90", "500.0%", 250 * MB, true},
          {"ssh-agent", "PID 812", "0.0%", 5 * MB, false}}},
        {"the desktop session, a protected identifier and this program are never offered",
         {{process(10, "/usr/bin/gnome-shell", 400 * MB, 0),
           process(11, "/usr/bin/nautilus", 300 * MB, 0),
           process(12, "/usr/bin/veltry", 200 * MB, 0), process(13, editor, 100 * MB, 0)},
          {process(10, "/usr/bin/gnome-shell", 400 * MB, second / 4),
           process(11, "/usr/bin/nautilus", 300 * MB, 0),
           process(12, "/usr/bin/veltry", 200 * MB, 0),
           process(13, editor, 100 * MB, second / 10)}},
         {{"Shell", "PID 10", "0.0%", 400 * MB, false},
          {"Files", "PID 11", "0.0%", 300 * MB, false},
          {"Veltry", "PID 12", "0.0%", 200 * MB, false},
          {"Editor", "PID 13", "0.0%", 100 * MB, true}},
         {{"Shell", "PID 10", "12.5%", 400 * MB, false},
          {"Files", "PID 11", "0.0%", 300 * MB, false},
          {"Veltry", "PID 12", "0.0%", 200 * MB, false},
          {"Editor", "PID 13", "5.0%", 100 * MB, true}}},
        {"a process without a path",
         {{{7, "kthreadd-ish", "", 1 * MB, 0}}, {{7, "kthreadd-ish", "", 1 * MB, 0}}},
         {{"kthreadd-ish", "PID 7", "0.0%", 1 * MB, false}},
         {{"kthreadd-ish", "PID 7", "0.0%", 1 * MB, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = c.samples;
        // The fixture is shared by all cases of the test. Without the reset, the next case would
        // start at the last entry of its script and skip the first refresh.
        sampled = 0;
        auto view = open();
        EXPECT_TRUE(rowsOf(*view).isEmpty()); // nothing until the first refresh publishes
        refreshed();
        EXPECT_EQ(rowsOf(*view), c.first);
        // This does two things: it makes the periodic refresh due, and it sets the 2 seconds over
        // which the processor shares are worked out.
        timers.advance(2);
        refreshed();
        EXPECT_EQ(rowsOf(*view), c.second);
        // One sampling came from showing the view and one from the timer. A higher count would
        // mean that something else had triggered a refresh and used up script entries.
        EXPECT_EQ(sampled, 2);
    }
}

TEST_F(MemoryViewTest, RefreshesEveryTwoSecondsOnlyWhileShown) {
    script = {{process(13, "/opt/editor/editor", 100 * MB)}};
    auto view = open();
    EXPECT_EQ(sampling.pending(), 1u); // shown: sampled at once
    refreshed();
    // Stopping just short of 2 seconds and then adding the last tenth pins the interval from both
    // sides.
    timers.advance(1.9);
    EXPECT_EQ(sampling.pending(), 0u);
    timers.advance(0.1);
    EXPECT_EQ(sampling.pending(), 1u);
    refreshed();
    timers.advance(4);
    refreshed();
    // One sampling on show, one at 2 seconds and two for the 4 seconds just advanced: 1 + 1 + 2 =
    // 4. The two later ones both run although nothing was drained between their ticks.
    EXPECT_EQ(sampled, 4);

    view->hide();
    timers.advance(10);
    EXPECT_EQ(sampling.pending(), 0u);
    // Showing the view again samples at once instead of waiting for the next tick, which brings
    // the count from 4 to 5. The 10 hidden seconds added nothing.
    view->show();
    refreshed();
    EXPECT_EQ(sampled, 5);

    // The screen goes while a refresh is on its way: the refresh finishes, publishing nowhere.
    timers.advance(2);
    ASSERT_EQ(sampling.pending(), 1u);
    // `release` gives up the `unique_ptr`'s ownership, so the view is not deleted a second time
    // when the test ends. `view` is null from here on.
    ScreenPage::retire(view.release());
    settle();
    EXPECT_EQ(timers.activeCount(), 0);
    refreshed();
    // The sampling that was already queued still runs, so the count rises to 6. Its services and
    // executors belong to the fixture and are still there, while the screen that asked for it is
    // not.
    EXPECT_EQ(sampled, 6);
    timers.advance(10);
    EXPECT_EQ(sampling.pending(), 0u);
}

TEST_F(MemoryViewTest, QuitAndForceQuitConfirmThenGoThroughTheSeam) {
    script = {{process(13, "/opt/editor/editor", 100 * MB), process(90, "/opt/chat/chat", 50 * MB),
               process(10, "/usr/bin/gnome-shell", 40 * MB)}};
    struct Case {
        bool force;
        QString title, message, confirm;
    };
    const Case cases[] = {
        {false, "Quit " + DataText::isolated("Editor") + "?",
         "The app is asked to close. Not every app asks to save first, so save anything unsaved "
         "before you quit it.",
         "Quit"},
        {true, "Force quit " + DataText::isolated("Editor") + "?",
         "Force quitting closes the app immediately. Unsaved changes are lost.", "Force Quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Requests pile up across the cases of one test, and the checks below compare the whole
        // list.
        quits.clear();
        auto view = open();
        refreshed();
        AppUsageRow* editor = view->row(0);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->quitButton());
        // Comparing the pointers pins both the order of the menu and that it holds nothing else.
        // The same actions are triggered directly below, without opening the menu.
        EXPECT_EQ(editor->quitButton()->menu()->actions(),
                  (QList<QAction*>{editor->quitAction(), editor->forceQuitAction()}));
        EXPECT_EQ(editor->quitAction()->text(), "Quit");
        EXPECT_EQ(editor->forceQuitAction()->text(), "Force Quit");
        EXPECT_FALSE(view->row(2)->quitButton()); // the shell
        QAction* choice = c.force ? editor->forceQuitAction() : editor->quitAction();

        choice->trigger();
        QMessageBox* alert = shownAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(view->pendingQuit());
        // An application's usage is identified by the path of its desktop entry, not by its name
        // or pid. The quit service is handed the same path.
        EXPECT_EQ(view->pendingQuit()->usage.id, installed[0].path);
        EXPECT_EQ(view->pendingQuit()->force, c.force);
        EXPECT_EQ(alert->text(), c.title);
        EXPECT_EQ(alert->informativeText(), c.message);
        ASSERT_EQ(alert->buttons().size(), 2);
        EXPECT_EQ(Alerts::button(alert, QMessageBox::RejectRole)->text(), "Cancel");
        EXPECT_EQ(Alerts::button(alert, QMessageBox::DestructiveRole)->text(), c.confirm);
        // Cancel comes first, so that the empty `quits` shows that choosing the menu item alone
        // signals nothing. The same action is then triggered again and confirmed.
        press(alert, QMessageBox::RejectRole);
        EXPECT_FALSE(view->pendingQuit());
        EXPECT_TRUE(quits.isEmpty());

        choice->trigger();
        press(shownAlert(), c.confirm);
        EXPECT_FALSE(view->pendingQuit());
        EXPECT_TRUE(quits.isEmpty()); // the processes are read and signalled off the main thread
        // Only the first half of the work is drained here: the request must already be recorded
        // before anything is published on the main thread.
        sampling.drain();
        EXPECT_EQ(quits, (QList<std::pair<QString, bool>>{{installed[0].path, c.force}}));
        main.drain();
        // One second later the list is sampled again.
        timers.advance(0.9);
        EXPECT_EQ(sampling.pending(), 0u);
        // Just one second has passed since the view was shown, so this sampling cannot be the
        // periodic one, which is due at 2 seconds. It is the extra refresh that follows a quit.
        timers.advance(0.1);
        EXPECT_EQ(sampling.pending(), 1u);
        refreshed();
    }
}

TEST_F(MemoryViewTest, AnApplicationGoneBeforeTheConfirmationIsLeftAlone) {
    script = {{process(13, "/opt/editor/editor", 100 * MB)}};
    auto view = open();
    refreshed();
    view->row(0)->quitAction()->trigger();
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    // The application goes while the question is on screen. From here the quit service returns
    // false for it and records nothing.
    gone.append(installed[0].path);
    press(alert, "Quit");
    EXPECT_FALSE(view->pendingQuit());
    refreshed();
    EXPECT_TRUE(quits.isEmpty());
    timers.advance(1.5);
    EXPECT_EQ(sampling.pending(), 0u); // no refresh either

    // The next refresh finds it gone.
    script = {{}};
    // 1.5 + 0.5 seconds reach the periodic tick. The replaced script has no second entry, so the
    // second sampling falls back to its last one, in which no process is left.
    timers.advance(0.5);
    refreshed();
    EXPECT_EQ(view->list()->count(), 0);
}

TEST_F(MemoryViewTest, TheMenuActsOnTheApplicationItWasOpenedOn) {
    const QList<ProcessSample> editorFirst{process(13, "/opt/editor/editor", 300 * MB),
                                           process(90, "/opt/chat/chat", 200 * MB)};
    const QList<ProcessSample> chatFirst{process(13, "/opt/editor/editor", 100 * MB),
                                         process(90, "/opt/chat/chat", 200 * MB)};
    const QList<ProcessSample> chatOnly{process(90, "/opt/chat/chat", 200 * MB)};
    struct Case {
        const char* what;
        QList<ProcessSample> whileOpen; // what the refresh during the open menu finds
        bool force;
        QString alert; // empty: none
    };
    // The case in which the application has gone must stay last, because the check after the loop
    // looks at what `quits` holds from the final case.
    const Case cases[] = {
        {"reordered: the row now shows Chat", chatFirst, true,
         "Force quit " + DataText::isolated("Editor") + "?"},
        {"reordered, plain quit", chatFirst, false, "Quit " + DataText::isolated("Editor") + "?"},
        {"the application has gone", chatOnly, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quits.clear();
        script = {editorFirst, c.whileOpen};
        sampled = 0;
        auto view = open();
        refreshed();
        // The pointer is kept across the refresh on purpose. The list reuses its row widgets, so
        // the same row and its actions stand for another application afterwards.
        AppUsageRow* row = view->row(0);
        ASSERT_EQ(row->name(), "Editor");
        QMenu* menu = row->quitButton()->menu();
        menu->popup(row->quitButton()->mapToGlobal(QPoint()));
        ASSERT_TRUE(menu->isVisible());
        // The 2-second refresh comes while the menu is open and rebinds the row.
        timers.advance(2);
        refreshed();
        // Without this check the case could pass without testing anything: it proves that the row
        // changed hands while its menu was open. Editor fell from 300 to 100 MB or vanished, which
        // leaves Chat first with 200 MB.
        EXPECT_EQ(view->row(0)->name(), "Chat");
        (c.force ? row->forceQuitAction() : row->quitAction())->trigger();
        // Triggering an action from code does not close the popup as a click on the item would, so
        // it is hidden by hand.
        menu->hide();
        QMessageBox* alert = shownAlert();
        if (c.alert.isEmpty()) {
            EXPECT_FALSE(alert);
            EXPECT_FALSE(view->pendingQuit());
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), c.alert);
        ASSERT_TRUE(view->pendingQuit());
        // The pending quit still names Editor's entry, although the row that the action belongs to
        // now shows Chat.
        EXPECT_EQ(view->pendingQuit()->usage.id, installed[0].path);
        press(alert, c.force ? "Force Quit" : "Quit");
        refreshed();
        EXPECT_EQ(quits, (QList<std::pair<QString, bool>>{{installed[0].path, c.force}}));
    }
    EXPECT_TRUE(quits.isEmpty()); // the last one: nothing was signalled
}

TEST_F(MemoryViewTest, NamesShowAsPlainTextOnOneLine) {
    const QString markup = "<b>Q3</b> <font size=30>plan</font> <img src=/tmp/x.png>";
    // U+202E is the right-to-left override: the text after it is displayed backwards, and unless
    // the name is isolated it also turns around whatever follows the name.
    const QString reversed = QString::fromUtf8("invoice \u202Egpj.exe");
    const QString twoLines = "two\nlines";
    // More than a million characters (2^20 = 1,048,576), to check that the text handed to the
    // label is cut to `DataText::maxShown` and not just clipped when painted.
    const QString huge = QString(1 << 20, 'w');
    installed.append({"/usr/share/applications/odd.desktop", "odd", markup, "/opt/odd/odd", false});
    // The footprints fix the order the checks rely on: markup in row 0, the reversed name in row
    // 1, the line break in row 2 and the huge name in row 3.
    script = {{process(13, "/opt/odd/odd", 400 * MB),
               {20, reversed, "", 300 * MB, 0},
               {21, twoLines, "", 200 * MB, 0},
               {22, huge, "", 100 * MB, 0}}};
    auto view = open();
    refreshed();
    ASSERT_EQ(view->list()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const ElidedLabel* label = view->row(i)->nameLabel();
        const QString shown = label->shownText();
        EXPECT_FALSE(shown.contains('\n'));
        EXPECT_LE(shown.size(), DataText::maxShown);
        // Shown whole, a name is its own text: no markup taken out, no break kept.
        if (!label->isElided()) {
            EXPECT_EQ(shown, DataText::line(label->text()));
        }
    }
    // The row keeps the name exactly as the entry gives it; only the label's shown text is adapted
    // for display.
    EXPECT_EQ(view->row(0)->name(), markup);
    EXPECT_EQ(view->row(2)->nameLabel()->shownText(), "two lines");

    // An elided name's tip shows it literally.
    AppUsageRow* hugeRow = view->row(3);
    ASSERT_TRUE(hugeRow->nameLabel()->isElided());
    // The help event is sent straight to the label, so the test needs neither a real pointer nor
    // the hover delay.
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), hugeRow->nameLabel()->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(hugeRow->nameLabel(), &tip);
    EXPECT_EQ(QToolTip::text(), DataText::toolTip(huge));
    QToolTip::hideText();

    // Inside the alert's question, each name is isolated, so its marks end with it.
    const struct {
        int row;
        QString name;
    } asked[] = {{0, markup}};
    // Only the markup name can be asked about. The other three processes have no path and so match
    // no installed application, which leaves their rows without a Quit button.
    for (const auto& a : asked) {
        view->row(a.row)->forceQuitAction()->trigger();
        QMessageBox* alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), "Force quit " + DataText::isolated(a.name) + "?");
        // A message box's default format guesses from the text whether it is markup, and could
        // then render the tags in a name instead of showing them.
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        // Closes the question without confirming it, so no alert is left open when the test ends.
        pressEscape(alert);
    }
}

TEST_F(MemoryViewTest, RowIconsComeFromTheRunningApplicationsEntry) {
    script = {{process(13, "/opt/editor/editor", 300 * MB), process(90, "/opt/chat/chat", 200 * MB),
               process(812, "/usr/bin/ssh-agent", 100 * MB)}};
    const struct {
        const char* what;
        QStringList theme;
        QStringList icons; // Editor (its entry names an icon), Chat (its entry names none), lone
    } cases[] = {
        {"a theme with the entry's icon",
         {"apps/accessories-text-editor"},
         {"accessories-text-editor", "macwindow", "gearshape"}},
        {"a theme with the icon of desktop entries",
         {"mimetypes/application-x-desktop"},
         {"application-x-desktop", "application-x-desktop", "gearshape"}},
        {"a theme without either", {}, {"macwindow", "macwindow", "gearshape"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The theme must be in place before the view is opened, and it lasts for one case only.
        // The icon is looked for in steps: the one the entry names, then the theme's icon for
        // desktop entries, then the built-in `macwindow`. A process without an entry gets
        // `gearshape` under each theme.
        TestTheme theme(c.theme);
        auto view = open();
        refreshed();
        QStringList icons;
        for (int i = 0; i < 3; ++i)
            icons.append(view->row(i)->icon().name());
        EXPECT_EQ(icons, c.icons);
    }
}

TEST_F(MemoryViewTest, TheListShowsSixtyRowsInEitherOrder) {
    QList<ProcessSample> many, later;
    for (int i = 0; i < 75; ++i) {
        // Footprints fall with the pid, processor use rises with it.
        many.append(process(100 + i, QStringLiteral("/usr/bin/tool%1").arg(i), (100 - i) * MB, 0));
        // Process i gains i hundredths of a second over 2 seconds, which is i / 2 percent: tool74
        // reads 37.0%. Multiplying before dividing keeps the integer arithmetic exact.
        later.append(process(100 + i, QStringLiteral("/usr/bin/tool%1").arg(i), (100 - i) * MB,
                             quint64(i) * second / 100));
    }
    script = {many, later};
    auto view = open();
    refreshed();
    timers.advance(2);
    refreshed();
    ASSERT_EQ(view->list()->count(), 60);
    EXPECT_EQ(view->row(0)->name(), "tool0");
    EXPECT_EQ(view->row(59)->name(), "tool59");

    QTest::mouseClick(view->sortByCpu(), Qt::LeftButton);
    ASSERT_EQ(view->list()->count(), 60);
    EXPECT_EQ(view->row(0)->name(), "tool74");
    EXPECT_EQ(view->row(0)->cpu(), "37.0%");
    // The 60 rows are picked from all 75 after sorting, so this order runs from tool74 down to
    // tool15. Sorting only the rows shown by memory would have left out tool60 to tool74.
    EXPECT_EQ(view->row(59)->name(), "tool15");
    QTest::mouseClick(view->sortByMemory(), Qt::LeftButton);
    EXPECT_EQ(view->row(0)->name(), "tool0");

    // Equal shares keep the model's order, largest footprint first.
    const QList<AppUsage> apps{usage("a", 5.0, 30), usage("b", 5.0, 20), usage("c", 7.5, 10)};
    // The flag chooses the order: true sorts by processor share, false keeps the order given. `a`
    // and `b` both have 5.0 and stay in their given order behind `c` with 7.5, so the sort must be
    // stable.
    EXPECT_EQ(ids(MemoryView::displayList(apps, true)), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(ids(MemoryView::displayList(apps, false)), (QStringList{"a", "b", "c"}));
}

TEST_F(MemoryViewTest, RowTexts) {
    AppUsage row = usage("pid:812", 12.36, 1);
    row.pids = {812};
    EXPECT_EQ(AppUsageRow::processText(row), "PID 812");
    // Without pids the text falls back to `PID 0` instead of reading a first element that is not
    // there.
    row.pids = {};
    EXPECT_EQ(AppUsageRow::processText(row), "PID 0");
    row.pids = {3, 4, 5};
    EXPECT_EQ(AppUsageRow::processText(row), "3 processes");
    EXPECT_EQ(AppUsageRow::cpuText(12.36), "12.4%");
    EXPECT_EQ(AppUsageRow::cpuText(0), "0.0%");
    EXPECT_EQ(AppUsageRow::cpuText(250), "250.0%");
}

TEST_F(MemoryViewTest, TheFiguresThePressureAndTheSwapSentence) {
    auto view = open();
    // The sampling queued by `open` is not drained before the loop over `swaps`, so the next
    // checks see the card as it is before any figures arrive.
    MemoryStatsCard* stats = view->stats();
    EXPECT_EQ(stats->titles(),
              (QStringList{"Memory pressure", "Used", "Compressed", "Swap on disk"}));
    // Before the first refresh: nothing measured, normal pressure.
    EXPECT_EQ(stats->value(0), "Normal");
    EXPECT_EQ(stats->colour(0), Brand::brand());
    EXPECT_EQ(stats->value(1), "Zero KB of Zero KB");

    const QColor primary = Style::primary(QApplication::palette());
    const struct {
        int level;
        const char* word;
        QColor colour;
    } pressures[] = {{0, "Normal", Brand::brand()},    {1, "Normal", Brand::brand()},
                     {2, "Elevated", Brand::orange()}, {3, "Normal", Brand::orange()},
                     {4, "Critical", Brand::red()},    {5, "Normal", Brand::red()}};
    // The word goes by the exact level, 2 or 4, while the colour goes by range: orange from 2 and
    // red from 4. Level 3 therefore reads `Normal` in orange and level 5 `Normal` in red.
    for (const auto& p : pressures) {
        EXPECT_EQ(MemoryStatsCard::pressureWord(p.level), p.word) << p.level;
        EXPECT_EQ(MemoryStatsCard::pressureColour(p.level), p.colour) << p.level;
    }

    const struct {
        qint64 swap;
        bool large;
    } swaps[] = {{2 * GB, false}, {2 * GB + 1, true}};
    // Swap counts as large only above 2 GB: exactly 2 GB keeps the primary colour and no sentence,
    // one byte more gives orange and the sentence. The large case must come last, because the
    // layout checks after the loop need the sentence on screen.
    for (const auto& s : swaps) {
        SCOPED_TRACE(s.swap);
        // By position: the first two figures give "9 GB of 16 GB", the fifth is the compressed
        // amount, the seventh the swap and the last the pressure level, where 2 reads `Elevated`.
        figures = {16 * GB, 9 * GB, 6 * GB, 2 * GB, 1 * GB, 3 * GB, s.swap, 4 * GB, 2};
        view->model().refresh();
        refreshed();
        EXPECT_EQ(stats->value(0), "Elevated");
        EXPECT_EQ(stats->colour(0), Brand::orange());
        EXPECT_EQ(stats->value(1), "9 GB of 16 GB");
        EXPECT_EQ(stats->value(2), "1 GB");
        EXPECT_EQ(stats->value(3), formatBytes(s.swap));
        EXPECT_EQ(stats->colour(3), s.large ? Brand::orange() : primary);
        EXPECT_EQ(stats->shownSentence(),
                  s.large ? "Swap is using " + formatBytes(s.swap) +
                                " of disk. Quitting the biggest apps below shrinks it over time; "
                                "a restart clears it completely."
                          : QString());
    }

    // At the window's narrowest the sentence is longer than the card is wide: it wraps, whole.
    view->resize(RootView::detailMinimumWidth, RootView::detailMinimumHeight);
    settle();
    QLabel* sentence = stats->sentence();
    ASSERT_TRUE(sentence->isVisible());
    // Makes sure that the sentence cannot fit on one line at this width. Otherwise the wrapping
    // checks below would prove nothing.
    EXPECT_GT(sentence->fontMetrics().horizontalAdvance(sentence->text()), sentence->width());
    EXPECT_TRUE(sentence->wordWrap());
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
    EXPECT_GE(sentence->height(), 2 * sentence->fontMetrics().lineSpacing());
    // The last line must end inside the card's content, so the wrapped text is not cut off at the
    // bottom.
    EXPECT_LE(sentence->geometry().bottom(), stats->content()->height());
}

TEST_F(MemoryViewTest, TheSectionShowsTheScreen) {
    RootView window(screenEnvironment());
    window.setSection(AppSection::memory);
    // The cast gives null if the section opens any other screen, so the assertion below checks the
    // link between section and view.
    auto* screen = qobject_cast<MemoryView*>(window.detail());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->header()->title(), "Memory & Apps");
    EXPECT_EQ(screen->header()->subtitle(), "When memory runs short, the system writes swap files "
                                            "to your disk. Here's what's using it.");
    EXPECT_FALSE(screen->header()->trailing());
}

TEST_F(MemoryViewTest, Picture) {
    const QString editor = "/opt/editor/editor";
    script = {
        {process(40, editor, 1'840 * MB, 0), process(41, editor, 620 * MB, 0),
         process(90, "/opt/chat/chat", 910 * MB, 0), process(10, "/usr/bin/gnome-shell", 480 * MB),
         process(11, "/usr/bin/nautilus", 230 * MB), process(12, "/usr/bin/veltry", 140 * MB),
         process(812, "/usr/bin/ssh-agent", 6 * MB), process(813, "/usr/bin/pipewire", 24 * MB),
         process(814, "/usr/libexec/tracker-miner-fs-3", 96 * MB)},
        {process(40, editor, 1'840 * MB, 2 * second / 10), process(41, editor, 620 * MB, second),
         process(90, "/opt/chat/chat", 910 * MB, second / 5),
         process(10, "/usr/bin/gnome-shell", 480 * MB, second / 3),
         process(11, "/usr/bin/nautilus", 230 * MB, 0), process(12, "/usr/bin/veltry", 140 * MB),
         process(812, "/usr/bin/ssh-agent", 6 * MB, 0),
         process(813, "/usr/bin/pipewire", 24 * MB, second / 50),
         process(814, "/usr/libexec/tracker-miner-fs-3", 96 * MB, second / 8)},
    };
    figures = {16 * GB, 11'400 * MB, 7'900 * MB, 2'100 * MB, 1'400 * MB,
               3 * GB,  2'600 * MB,  4 * GB,     2};
    auto view = open();
    refreshed();
    timers.advance(2);
    refreshed();
    // Nine processes make eight rows, because the two Editor processes share one.
    ASSERT_EQ(view->list()->count(), 8);
    EXPECT_FALSE(savePicture(view.get(), "memory").isEmpty());
}

TEST_F(MemoryViewTest, PictureAtTheNarrowestWidthWithHostileNames) {
    installed.append({"/usr/share/applications/odd.desktop", "odd",
                      "<b>Q3</b> <font size=30>plan</font>", "/opt/odd/odd", false});
    installed.append({"/usr/share/applications/long.desktop", "long",
                      "Project Sync for the Clients Folder on the Shared Drive of the Office "
                      "— nightly edition with the very long name",
                      "/opt/long/long", false});
    script = {{process(40, "/opt/editor/editor", 1'840 * MB),
               process(90, "/opt/chat/chat", 910 * MB),
               process(13, "/opt/odd/odd", 400 * MB),
               process(14, "/opt/long/long", 310 * MB),
               {20, QString::fromUtf8("invoice \u202Egpj.exe"), "", 120 * MB, 0},
               {21, "two\nlines", "", 80 * MB, 0},
               process(812, "/usr/bin/ssh-agent", 6 * MB)}};
    figures = {16 * GB, 11'400 * MB, 7'900 * MB, 2'100 * MB, 1'400 * MB,
               3 * GB,  2'600 * MB,  4 * GB,     2};
    auto view = open();
    // `open` sets the usual picture size, so the narrow size has to be applied after it.
    view->resize(RootView::detailMinimumWidth, RootView::detailMinimumHeight);
    refreshed();
    ASSERT_EQ(view->list()->count(), 7);
    EXPECT_TRUE(view->row(3)->nameLabel()->isElided());
    // The figures beside an elided name stay whole.
    EXPECT_EQ(view->row(3)->sizeLabel()->width(), 90);
    EXPECT_FALSE(savePicture(view.get(), "memory-narrow",
                             {RootView::detailMinimumWidth, RootView::detailMinimumHeight})
                     .isEmpty());
}
