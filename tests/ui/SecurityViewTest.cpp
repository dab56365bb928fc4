/*
 * Tests the security screen: its protection cards, its list of background items and the loads that
 * fill both. open() hands the view an inspection whose readers are served by the test, protections
 * from scripted command answers and items from `found`. A load waits in `loads` until the test
 * finishes it, and its readers run at that moment, so `found` and the answers count as they are
 * then, not as they were when the view opened. Results go back through `main` and show once it is
 * drained; finishLoads() does both steps. The section test instead goes through RootView and the
 * environment's own background queue.
 */
#include "ScreenFixture.h"

#include "base/Executor.h"
#include "ui/components/Brand.h"
#include "ui/components/DataText.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"
#include "ui/screens/BackgroundItemsCard.h"
#include "ui/screens/ProtectionCard.h"
#include "ui/screens/RootView.h"
#include "ui/screens/SecurityView.h"

#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <vector>

namespace {
using Scope = LaunchItem::Scope;
using State = ProtectionStatus::State;

// Loads held until the test lets them end, in whatever order it chooses.
class HeldLoads final : public Executor {
public:
    // Runs nothing: a posted load only waits, which lets a test look at the screen in its loading
    // state.
    void post(Job job) override { jobs.push_back(std::move(job)); }
    // Moves the job out and removes its entry before running it, so the job may post further work
    // without disturbing the vector it came from. Later jobs move down by one: after finish(0) the
    // former job 1 is job 0. An index out of range throws from at().
    void finish(std::size_t index) {
        Job job = std::move(jobs.at(index));
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(index));
        job();
    }
    std::vector<Job> jobs;
};

LaunchItem item(const QString& label, const QString& path, Scope scope,
                std::optional<QString> signer, bool valid, bool exists = true,
                bool checkable = true) {
    // The braces fill LaunchItem by position, so a change to the order of its fields has to be
    // repeated here. `runsAs`, `readable` and `verifiable` are not parameters; tests that need
    // them set them on the returned item.
    return {label, path,   QStringLiteral("/usr/bin/") + label,
            scope, signer, std::nullopt,
            valid, exists, checkable};
}

// These texts are the keys under which answers are scripted, so they must match the inspector's
// command lines exactly. A tool without an answer reads as unknown.
const QString fdesetup = "/usr/bin/fdesetup status";
const QString firewall = "/usr/libexec/ApplicationFirewall/socketfilterfw --getglobalstate";
const QString spctl = "/usr/sbin/spctl --status";
const QString csrutil = "/usr/bin/csrutil status";
} // namespace

// The inspection given to a view captures this fixture and points to its `loads` and `main`. Views
// must therefore not outlive it; the tests keep them in local variables, which end before the
// fixture does.
class SecurityViewTest : public ScreenFixture {
protected:
    HeldLoads loads;
    // Counts the calls of the launch item reader, which shows when loads really ran and how many
    // did.
    int itemReads = 0;
    // The background items a load finds when it runs.
    QList<LaunchItem> found;

    // The protections come from the inspector over the scripted tools.
    SecurityView::Inspection inspection() {
        SecurityView::Inspection inspection;
        // Evaluated each time a load runs, so an answer scripted after the view opened still
        // counts.
        inspection.protections = [this] {
            return SecurityInspector::protections(commands.runner());
        };
        inspection.launchItems = [this] {
            ++itemReads;
            return found;
        };
        inspection.background = &loads;
        inspection.main = &main;
        return inspection;
    }

    // Replaces an earlier answer to the same command and affects the loads that run from then on.
    void answer(const QString& command, const char* output) {
        commands.answers[command] = CommandResult{0, QString::fromLatin1(output), false};
    }

    // Returns with the first load still waiting in `loads`. The state is built once and then kept,
    // so a second view opened in the same test shares it, as a later visit to the section would.
    std::unique_ptr<SecurityView> open() {
        if (!state) build();
        auto view = std::make_unique<SecurityView>(screenEnvironment(), inspection());
        view->resize(screenPictureSize);
        view->show();
        return view;
    }

    // Lets every held load end, oldest first, and brings the results back.
    void finishLoads() {
        // Index 0 each time, because finish() moves the remaining jobs down. Testing for empty on
        // each round also ends loads that are posted meanwhile.
        while (!loads.jobs.empty())
            loads.finish(0);
        // The loads leave their results queued on `main`; without this the view would go on
        // showing its loading state.
        main.drain();
        shown();
    }

    // Parts put in a screen on view are shown once the events queued for them are handled; the
    // page's scroll bar, when it comes, lays the page out once more.
    static void shown() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        settle();
    }

    std::unique_ptr<SecurityView> openLoaded() {
        auto view = open();
        finishLoads();
        return view;
    }

    // A failed ASSERT leaves this function and not the calling test: a missing or hidden button is
    // reported and gets no click, and the test goes on.
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    // Takes the labels from the card's items in row order, not from the drawn titles, which may be
    // shortened.
    static QStringList rowLabels(const SecurityView& view) {
        QStringList labels;
        for (int row = 0; row < view.itemsCard()->count(); ++row)
            labels.append(view.itemsCard()->item(row).label);
        return labels;
    }
};

TEST_F(SecurityViewTest, AFreshVisitReadsItsSettingsOffTheMainThread) {
    found = {item("agent", home("a.desktop"), Scope::user, "pkg", true)};
    auto view = open();
    EXPECT_EQ(view->header()->title(), "Security Guide");
    EXPECT_EQ(view->header()->subtitle(),
              "What each macOS protection does, so you can decide. Veltry only reads these "
              "settings.");
    EXPECT_EQ(view->refreshButton()->text(), "Refresh");

    // Until the first load ends: the scanning line above an empty background-items card.
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(view->showsScanning());
    EXPECT_TRUE(labelTexts(view.get()).contains("Reading your settings…"));
    EXPECT_TRUE(view->protectionCards().isEmpty());
    ASSERT_NE(view->itemsCard(), nullptr);
    // The card exists before there is anything to list, so the way to the login items settings is
    // there from the start.
    EXPECT_EQ(view->itemsCard()->count(), 0);
    EXPECT_EQ(labelTexts(view->itemsCard()).first(), "Background items");
    EXPECT_TRUE(view->itemsCard()->loginItemsButton()->isVisible());
    // Nothing was read on the main thread; one load waits.
    EXPECT_EQ(loads.jobs.size(), 1u);
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(itemReads, 0);
    // Showing it again starts no second load.
    view->hide();
    view->show();
    EXPECT_EQ(loads.jobs.size(), 1u);

    finishLoads();
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->showsScanning());
    QStringList ids;
    for (const ProtectionCard* card : view->protectionCards())
        ids.append(card->status().id);
    // No command is scripted in this test, yet all four protections have a card: a tool that gives
    // no answer still gets one. The order is fixed, and the tables of states below rely on it.
    EXPECT_EQ(ids, (QStringList{"filevault", "firewall", "gatekeeper", "sip"}));
    EXPECT_EQ(rowLabels(*view), QStringList{"agent"});
}

TEST_F(SecurityViewTest, EachProtectionShowsItsState) {
    // `states` follows the order of the cards: filevault, firewall, gatekeeper, sip. The second
    // case therefore expects On, Off, On, Off.
    const struct {
        const char* what;
        QList<std::pair<QString, const char*>> answers;
        QList<State> states;
    } cases[] = {
        // None of the tools exists here.
        {"this system", {}, {State::unknown, State::unknown, State::unknown, State::unknown}},
        {"on and off",
         {{fdesetup, "FileVault is On.\n"},
          {firewall, "Firewall is disabled. (State = 0)\n"},
          {spctl, "assessments enabled\n"},
          {csrutil, "System Integrity Protection status: disabled.\n"}},
         {State::on, State::off, State::on, State::off}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the answers of the case before would otherwise still be
        // there.
        commands.answers.clear();
        for (const auto& [command, output] : c.answers)
            answer(command, output);
        auto view = openLoaded();
        const QList<ProtectionCard*> cards = view->protectionCards();
        ASSERT_EQ(cards.size(), c.states.size());
        for (qsizetype i = 0; i < cards.size(); ++i) {
            const ProtectionCard* card = cards.at(i);
            SCOPED_TRACE(card->status().id.toStdString());
            const State state = c.states.at(i);
            EXPECT_EQ(card->status().state, state);
            const char* text = state == State::on ? "On" : state == State::off ? "Off" : "Unknown";
            EXPECT_EQ(card->badge()->text(), text);
            // The brand colour is kept for On. Off and Unknown share the secondary colour, so the
            // badge's text alone tells those two apart.
            EXPECT_EQ(card->badge()->colour(),
                      state == State::on ? Brand::brand() : Style::secondary(card->palette()));
            // Its name and what it does, whatever its state; the rest waits behind "Explain".
            const QStringList texts = labelTexts(card);
            EXPECT_TRUE(texts.contains(card->status().name));
            EXPECT_TRUE(texts.contains(card->status().whatItDoes));
            EXPECT_EQ(card->toggleButton()->text(), "Explain");
            EXPECT_FALSE(card->explanation()->isVisible());
        }
    }
}

TEST_F(SecurityViewTest, ExplainOpensOneCardAndRefreshKeepsItOpen) {
    auto view = openLoaded();
    // Besides collecting the open cards, this checks on each call that every card's explanation
    // and button text agree with its expanded state. It uses EXPECT because ASSERT does not
    // compile in a function that returns a value.
    const auto openIds = [&] {
        QStringList ids;
        for (const ProtectionCard* card : view->protectionCards()) {
            EXPECT_EQ(card->explanation()->isVisible(), card->isExpanded());
            EXPECT_EQ(card->toggleButton()->text(), card->isExpanded() ? "Less" : "Explain");
            if (card->isExpanded()) ids.append(card->status().id);
        }
        return ids;
    };
    click(view->protectionCard("firewall")->toggleButton());
    EXPECT_EQ(openIds(), QStringList{"firewall"});
    // Hides the command constant of the same name for the rest of this test. The pointer is used
    // before the refresh, which replaces the cards.
    const ProtectionCard* firewall = view->protectionCard("firewall");
    const QStringList texts = labelTexts(firewall);
    for (const QString& text : {QString("Why it matters"), firewall->status().whyItMatters,
                                QString("If you turn it on"), firewall->status().ifYouTurnItOn,
                                QString("If you leave it off"), firewall->status().ifYouLeaveItOff})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    EXPECT_EQ(firewall->settingsButton()->text(), "Open in System Settings");

    click(view->protectionCard("sip")->toggleButton());
    // Opening a second card leaves the first one open; cards close only by their own button here.
    EXPECT_EQ(openIds(), (QStringList{"firewall", "sip"}));
    click(view->protectionCard("firewall")->toggleButton());
    EXPECT_EQ(openIds(), QStringList{"sip"});

    // "Refresh" shows the scanning line above the last load's cards, then new cards, still open.
    click(view->refreshButton());
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(view->showsScanning());
    EXPECT_EQ(view->protectionCards().size(), 4);
    // The button stays enabled during a load, so a second load can start while one runs. The tests
    // on overlapping loads depend on that.
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    // Kept only for comparing addresses. The load replaces the cards, so this pointer must not be
    // followed afterwards.
    const ProtectionCard* before = view->protectionCard("sip");
    finishLoads();
    EXPECT_NE(view->protectionCard("sip"), before);
    EXPECT_EQ(openIds(), QStringList{"sip"});
    // The view remembers the open cards by id, which is how the choice survives although the cards
    // themselves are new.
    EXPECT_EQ(view->expanded(), QSet<QString>{"sip"});
}

TEST_F(SecurityViewTest, OpenInSystemSettingsOpensTheProtectionsAddress) {
    auto view = openLoaded();
    // The card is opened first because its settings button is behind "Explain" and click()
    // requires a visible button.
    click(view->protectionCard("firewall")->toggleButton());
    click(view->protectionCard("firewall")->settingsButton());
    click(view->protectionCard("sip")->toggleButton());
    click(view->protectionCard("sip")->settingsButton());
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened.at(0),
              QUrl("x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall"));
    // The address for sip is a web page and not a settings pane, so the scheme and the end of the
    // path are what is checked.
    EXPECT_EQ(desktop.opened.at(1).scheme(), "https");
    EXPECT_TRUE(desktop.opened.at(1).path().endsWith("/102149"));

    // A text that is no address opens nothing.
    for (const QString& text : {QString(), QString("not an address"), QString("http://[::1")})
        ProtectionCard::openSettings(text);
    // Still the two from the clicks above. The three texts are an empty one, one without a scheme
    // and one with an unclosed bracket in its host.
    EXPECT_EQ(desktop.opened.size(), 2);
}

TEST_F(SecurityViewTest, EachBackgroundItemSaysWhatItsPackageSays) {
    // Names read from the system go through DataText::isolated before they are put into a
    // sentence, so the expected texts are built with the same call.
    const auto package = [](const char* name) { return DataText::isolated(name); };
    LaunchItem damaged = item("damaged.desktop", home("damaged.desktop"), Scope::user, std::nullopt,
                              false, false, false);
    // This item is also marked as missing its program and as not checkable. The expected text
    // speaks of the unreadable file, so that reason has to be tried before the other two.
    damaged.readable = false;
    LaunchItem runsAsUser = item("timesyncd.service", "/etc/systemd/system/x/timesyncd.service",
                                 Scope::system, "systemd-timesyncd", true);
    // Takes the place of "root" in the system-wide text; the root-only case below has no such name
    // and says root.
    runsAsUser.runsAs = "systemd-timesync";
    LaunchItem unsummed =
        item("unsummed", home("unsummed.desktop"), Scope::user, "old-tool", false);
    // Not valid, just like the altered item below. This flag alone turns "Changed since the
    // package installed it" into a package that keeps no checksum.
    unsummed.verifiable = false;
    // The cases also fix which fact wins. "gone" has a package and is valid, but its missing
    // program is what is reported. "valid-nameless" is valid but names no package, and reads the
    // same as the unpackaged item.
    const struct {
        LaunchItem item;
        const char* symbol;
        QColor colour; // invalid: the secondary colour
        QString detail;
    } cases[] = {
        {item("gone", home("gone.desktop"), Scope::user, "pkg", true, false),
         "questionmark.circle",
         {},
         "Your account • Its program is missing, so it does nothing. Usually left behind by an "
         "uninstalled app."},
        {item("root-only", "/etc/systemd/system/multi-user.target.wants/root-only.service",
              Scope::system, std::nullopt, false, true, false),
         "questionmark.circle",
         {},
         "System-wide (runs as root) • Only readable by the system, so its package can't be "
         "checked from your account"},
        {damaged,
         "questionmark.circle",
         {},
         "Your account • Its file can't be read or understood, so what it starts can't be "
         "checked"},
        {item("packaged", "/etc/xdg/autostart/packaged.desktop", Scope::allUsers, "xdg-user-dirs",
              true),
         "checkmark.seal", Brand::brand(),
         "All users • From the " + package("xdg-user-dirs") + " package"},
        {runsAsUser, "checkmark.seal", Brand::brand(),
         "System-wide (runs as " + package("systemd-timesync") + ") • From the " +
             package("systemd-timesyncd") + " package"},
        {item("altered", home("altered.desktop"), Scope::user, "changed-tool", false),
         "exclamationmark.triangle.fill", Brand::orange(),
         "Your account • Changed since the " + package("changed-tool") + " package installed it"},
        {unsummed, "exclamationmark.triangle.fill", Brand::orange(),
         "Your account • From the " + package("old-tool") +
             " package, which keeps no checksum to compare it with"},
        {item("valid-nameless", home("valid-nameless.desktop"), Scope::user, std::nullopt, true),
         "exclamationmark.triangle.fill", Brand::orange(), "Your account • Not from a package"},
        {item("unpackaged", home("unpackaged.desktop"), Scope::user, std::nullopt, false),
         "exclamationmark.triangle.fill", Brand::orange(), "Your account • Not from a package"},
    };
    QList<LaunchItem> items;
    for (const auto& c : cases)
        items.append(c.item);
    found = items;
    auto view = openLoaded();
    const BackgroundItemsCard* card = view->itemsCard();
    // Must hold before the loop, which uses the row number as an index into `cases`.
    ASSERT_EQ(card->count(), std::size(cases));
    const QPalette palette = card->list()->palette();
    for (int row = 0; row < card->count(); ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(c.item.label.toStdString());
        EXPECT_EQ(card->item(row), c.item);
        const QModelIndex index = card->model()->index(row);
        EXPECT_EQ(index.data().toString(), c.item.label);
        EXPECT_EQ(index.data(BackgroundItemsModel::symbolRole).toString(), c.symbol);
        // The table leaves the colour invalid where the secondary one is meant, because that one
        // depends on the palette, known only once the card exists.
        EXPECT_EQ(BackgroundItemsModel::statusColour(c.item, palette),
                  c.colour.isValid() ? c.colour : Style::secondary(palette));
        EXPECT_EQ(index.data(BackgroundItemsModel::detailRole).toString(), c.detail);
        // The rows are drawn from the model and have no labels of their own, so a screen reader
        // gets the sentence through this role.
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), c.detail);
    }
    // The way to turn one off names what this system has.
    EXPECT_TRUE(labelTexts(card).contains(
        "Programs that start automatically. Most are legitimate helpers for apps you installed. "
        "Unwanted software usually hides here, so anything unsigned or from a developer you "
        "don't recognize is worth a look. To remove one, uninstall its app or turn it off in "
        "your desktop's startup applications settings, or with systemctl disable for a "
        "service."));
}

TEST_F(SecurityViewTest, TheMagnifyingGlassShowsTheItemsFileAndLoginItemsOpenTheirSettings) {
    const QString daemon = "/etc/systemd/system/multi-user.target.wants/daemon.service";
    const QString agent = home(".config/autostart/agent.desktop");
    found = {item("agent", agent, Scope::user, "pkg", true),
             item("daemon.service", daemon, Scope::system, "daemon-pkg", true)};
    auto view = openLoaded();
    BackgroundItemsCard* card = view->itemsCard();
    QWidget* rows = card->list()->viewport();
    // The magnifying glass is drawn and is not a widget, so the test takes its rectangle in row 1
    // and sends the mouse events to the list's viewport at that point.
    const QPoint button = card->revealRect(1).center();
    EXPECT_EQ(card->toolTipAt(button), "Show in Folder");
    // A click beside the button shows nothing.
    QTest::mouseClick(rows, Qt::LeftButton, {}, card->rowRect(1).topLeft() + QPoint(30, 20));
    EXPECT_TRUE(desktop.revealed.isEmpty());
    QTest::mouseMove(rows, button);
    EXPECT_EQ(card->hoveredReveal(), 1);
    QTest::mouseClick(rows, Qt::LeftButton, {}, button);
    // Each request is recorded as a list of paths, hence the nested braces: one request, with one
    // file in it.
    EXPECT_EQ(desktop.revealed, QList<QStringList>{{daemon}});
    // From the keyboard: the row that has the focus.
    card->list()->setFocus();
    // Return acts on the current row, here row 0, although the mouse was last over row 1. The
    // agent's file is therefore added second.
    card->list()->setCurrentIndex(card->model()->index(0));
    QTest::keyClick(card->list(), Qt::Key_Return);
    EXPECT_EQ(desktop.revealed, (QList<QStringList>{{daemon}, {agent}}));

    click(card->loginItemsButton());
    EXPECT_EQ(
        desktop.opened,
        QList<QUrl>{QUrl("x-apple.systempreferences:com.apple.LoginItems-Settings.extension")});
}

TEST_F(SecurityViewTest, TheLastLoadToFinishWins) {
    auto view = open();
    // "Refresh" while the first load runs starts a second one.
    click(view->refreshButton());
    // The indexes below need both loads: 0 is the one from opening the screen, 1 the one from
    // "Refresh".
    ASSERT_EQ(loads.jobs.size(), 2u);

    // The second ends first: its results show and the screen no longer reads as loading.
    found = {item("read by the second", home("second.desktop"), Scope::user, "pkg", true)};
    // `found` is read while the job runs, so the value set just before this call marks the rows as
    // the second load's.
    loads.finish(1);
    main.drain();
    EXPECT_EQ(rowLabels(*view), QStringList{"read by the second"});
    // The first load is still waiting at this point. Loading ends with the first result that
    // arrives, not when no load is left.
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->showsScanning());
    // Then the first one ends, and it is what stays.
    found = {item("read by the first", home("first.desktop"), Scope::user, "pkg", true)};
    // Scripted after the second load has ended, so a badge reading "On" proves that the
    // protections, too, come from the first load.
    answer(fdesetup, "FileVault is On.\n");
    loads.finish(0);
    main.drain();
    settle();
    EXPECT_EQ(rowLabels(*view), QStringList{"read by the first"});
    EXPECT_EQ(view->protectionCard("filevault")->badge()->text(), "On");
    EXPECT_FALSE(view->isLoading());
}

TEST_F(SecurityViewTest, ALoadEndingAfterTheScreenClosedChangesNoLaterVisit) {
    auto first = open();
    click(first->refreshButton());
    // Destroys the view but not its jobs, which stay in `loads` and run further down. They must
    // not touch the view that is gone.
    first.reset(); // the section is left while both of its loads run
    settle();
    auto second = open();
    // Two loads from the first visit and one from the second, so index 2 is the later visit's own.
    ASSERT_EQ(loads.jobs.size(), 3u);
    // The later visit's own load ends first; the earlier ones end after it.
    found = {item("new", home("new.desktop"), Scope::user, "pkg", true)};
    loads.finish(2);
    main.drain();
    found = {item("old", home("old.desktop"), Scope::user, "pkg", true)};
    finishLoads();
    // The old loads still read their items to the end; it is their results that are dropped.
    EXPECT_EQ(itemReads, 3);
    EXPECT_EQ(rowLabels(*second), QStringList{"new"});
    EXPECT_FALSE(second->isLoading());
}

TEST_F(SecurityViewTest, NamesArePlainAndLongTextsAreShortened) {
    const QString label = "org.example.a-very-long-background-agent-name-that-goes-on.service";
    // 1 << 20 is 1048576, so the name is over a million characters long. Its two ends differ from
    // the middle, which shows what part of it is kept.
    const QString huge = "begin" + QString(1 << 20, 'n') + "end";
    const QString markup = "<b>Bold</b>\nsecond line";
    found = {item(label, home("long.desktop"), Scope::system,
                  "a-package-with-a-remarkably-long-name-for-a-package-of-the-system", false),
             item(huge, home("huge.desktop"), Scope::user, "pkg", true),
             item(markup, home("markup.desktop"), Scope::user, "pkg", true)};
    auto view = openLoaded();
    BackgroundItemsCard* card = view->itemsCard();
    // Narrow enough that the first row's title and detail no longer fit. shown() then lets the new
    // layout take effect before the texts are read.
    view->resize(420, 700);
    shown();

    const QString title = card->shownTitle(0);
    // 0x2026 is the ellipsis. The title is cut in the middle, so both the start of the name and
    // its ".service" ending stay readable.
    EXPECT_TRUE(title.contains(QChar(0x2026)));
    EXPECT_TRUE(title.startsWith("org.example"));
    EXPECT_TRUE(title.endsWith(".service"));
    const QStringList detail = card->shownDetail(0);
    // The detail takes two lines at most widths this narrow allows here: the first is whole and
    // the last one carries the ellipsis.
    ASSERT_EQ(detail.size(), 2);
    EXPECT_TRUE(detail.first().startsWith("System-wide (runs as root)"));
    EXPECT_TRUE(detail.last().contains(QChar(0x2026)));
    // Cut short, the texts are whole in the tool tip, as plain text.
    const QPoint texts = card->rowRect(0).center() - QPoint(40, 0);
    EXPECT_EQ(card->toolTipAt(texts),
              label + "\n" + BackgroundItemsModel::detailText(card->item(0)));

    // A name of a megabyte is cut before anything measures it.
    EXPECT_LE(card->model()->index(1).data().toString().size(), DataText::maxShown);
    EXPECT_TRUE(card->shownTitle(1).startsWith("begin"));
    EXPECT_LT(card->shownTitle(1).size(), 200);

    // Markup is text, and a line break a blank; the tool tip has the name as it is, shown as
    // plain text.
    EXPECT_EQ(card->shownTitle(2), "<b>Bold</b> second line");
    EXPECT_EQ(card->shownDetail(2),
              QStringList{"Your account • From the " + DataText::isolated("pkg") + " package"});
    const QString tip = card->toolTipAt(card->rowRect(2).center() - QPoint(40, 0));
    EXPECT_TRUE(tip.startsWith(markup + "\n"));
    // Qt shows a tool tip that looks like markup as rich text. Escaping the name on the way keeps
    // the tags visible as characters.
    EXPECT_TRUE(DataText::toolTip(tip).contains("&lt;b&gt;Bold&lt;/b&gt;"));
    // A row shown whole has no tip; the button keeps its own.
    found = {item("agent", home("agent.desktop"), Scope::user, "pkg", true)};
    click(view->refreshButton());
    finishLoads();
    // Asked for again because the load may have replaced the card, and the earlier pointer belongs
    // to the time before it.
    card = view->itemsCard();
    EXPECT_EQ(card->toolTipAt(card->rowRect(0).center() - QPoint(40, 0)), QString());
    EXPECT_EQ(card->toolTipAt(card->revealRect(0).center()), "Show in Folder");
}

TEST_F(SecurityViewTest, AThousandsLongListMakesNoWidgetPerRow) {
    QList<LaunchItem> many;
    for (int i = 0; i < 10000; ++i)
        many.append(item(QString("agent-%1").arg(i), home(QString("a/%1.desktop").arg(i)),
                         Scope::user, "pkg", true));
    found = many;
    auto view = openLoaded();
    BackgroundItemsCard* card = view->itemsCard();
    ASSERT_EQ(card->count(), 10000);
    // Far fewer widgets than the 10000 rows, which is possible because the rows are painted from
    // the model. A widget per row would make a long list slow to open.
    EXPECT_LT(card->findChildren<QWidget*>().size(), 30);
    // The list is as tall as its rows, and the page scrolls to any of them.
    EXPECT_EQ(card->list()->height(), 10000 * card->rowRect(0).height());
    // The rows have one height, so row 9999 starts at 9999 times that height. The list is as tall
    // as its content and leaves the scrolling to the page.
    EXPECT_EQ(card->rowRect(9999).top(), 9999 * card->rowRect(0).height());
    QScrollBar* page = view->scrollArea()->verticalScrollBar();
    EXPECT_GT(page->maximum(), card->list()->height() / 2);
    // A row reached with the keyboard is brought into sight.
    card->list()->setFocus();
    card->list()->setCurrentIndex(card->model()->index(5000));
    // Mapped to the scroll area's content widget, whose coordinates match the scroll bar's value.
    // The row is in sight when its y lies between that value and the value plus the viewport's
    // height.
    const QPoint row =
        card->list()->viewport()->mapTo(view->scrollArea()->widget(), card->rowRect(5000).center());
    EXPECT_GE(row.y(), page->value());
    EXPECT_LE(row.y(), page->value() + view->scrollArea()->viewport()->height());
}

TEST_F(SecurityViewTest, TheSecuritySectionShowsTheGuideOverTheSystemsInspection) {
    build();
    RootView root(screenEnvironment());
    root.resize(1060, 740);
    root.show();
    root.setSection(AppSection::security);
    shown();
    // RootView makes the screen itself, with the environment's inspection, so `loads` and `found`
    // play no part in this test.
    auto* guide = root.findChild<SecurityView*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isLoading());
    // Its load waits on the environment's background queue; nothing ran on the main thread.
    EXPECT_EQ(background.pending(), 1u);
    EXPECT_TRUE(commands.calls.empty());

    // The system's inspection asks the environment's command runner.
    answer(fdesetup, "FileVault is Off.\n");
    // Calls the reader directly on this thread, without a queue, so its commands have run when it
    // returns.
    const auto statuses = SecurityView::systemInspection(state->environment()).protections();
    // No command had run before, so these are one call for each of the four tools. FileVault's is
    // the only one with an answer here.
    EXPECT_EQ(commands.calls.size(), 4u);
    ASSERT_EQ(statuses.size(), 4);
    EXPECT_EQ(statuses.first().state, State::off);
}

TEST_F(SecurityViewTest, Picture) {
    // Two of the four tools are answered, so the cards cover On, Off and Unknown.
    answer(fdesetup, "FileVault is On.\n");
    answer(firewall, "Firewall is disabled. (State = 0)\n");
    found = {
        item("Nextcloud", home(".config/autostart/com.nextcloud.desktopclient.nextcloud.desktop"),
             Scope::user, "nextcloud-desktop", true),
        item("Sync Helper", home(".config/autostart/sync-helper.desktop"), Scope::user,
             std::nullopt, false, false),
        item("Screen Recorder Tray", home(".config/autostart/recorder-tray.desktop"), Scope::user,
             std::nullopt, false),
        item("AT-SPI D-Bus Bus", "/etc/xdg/autostart/at-spi-dbus-bus.desktop", Scope::allUsers,
             "at-spi2-core", true),
        item("User folders update", "/etc/xdg/autostart/xdg-user-dirs.desktop", Scope::allUsers,
             "xdg-user-dirs", true),
        item("apt-daily.timer", "/etc/systemd/system/timers.target.wants/apt-daily.timer",
             Scope::system, "apt", true),
        item("backup-agent.service",
             "/etc/systemd/system/multi-user.target.wants/backup-agent.service", Scope::system,
             "backup-agent", false),
        item("vendor-monitor.service",
             "/etc/systemd/system/multi-user.target.wants/vendor-monitor.service", Scope::system,
             std::nullopt, false, true, false),
        item("systemd-timesyncd.service",
             "/etc/systemd/system/sysinit.target.wants/systemd-timesyncd.service", Scope::system,
             "systemd-timesyncd", true),
        item("updater.desktop", "/etc/xdg/autostart/updater.desktop", Scope::allUsers, std::nullopt,
             false, false, false),
    };
    // Both changes go by position: the last entry but one is the timesyncd service and the last is
    // the updater. A new entry has to go before these two, or the changes hit the wrong items.
    found[found.size() - 2].runsAs = "systemd-timesync";
    found.last().readable = false;
    // Every explanation closed, scrolled down to the background items.
    auto view = openLoaded();
    // Done after the load, because the page has its full height only once the cards and rows are
    // in it; a maximum read earlier would stop short of the list.
    QScrollBar* page = view->scrollArea()->verticalScrollBar();
    page->setValue(page->maximum());
    EXPECT_FALSE(savePicture(view.get(), "security").isEmpty());
}
