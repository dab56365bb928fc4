/*
 * Drives the Trash screen through its buttons and alerts and checks what it then shows. A test
 * sets the measurement, and where needed the result of an emptying, before the state is built, and
 * then opens the screen. Measuring and emptying wait in a queue until drain() runs them, which
 * lets a test look at the moment between start and end. The running emptying belongs to the shared
 * state and not to the screen, so later tests can swap screens in the middle of one.
 */
#include "ScreenFixture.h"
#include "Units.h"

#include "EnvGuard.h"

#include "core/Format.h"
#include "ui/components/PageHeader.h"
#include "ui/screens/RootView.h"
#include "ui/screens/TrashView.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>

namespace {
const QString trashFolder = QStringLiteral(".local/share/Trash");
const QString emptyTitle = QStringLiteral("Empty Trash…");
} // namespace

class TrashViewTest : public ScreenFixture {
protected:
    std::unique_ptr<TrashView> open() { return openScreen<TrashView>(); }

    // A fresh state whose Trash measures as this, and the screen over it once its appearance's
    // measurement is in.
    std::unique_ptr<TrashView> openMeasured(Measurement trash) {
        // The value has to be in place before build() and open(), and drain() has to follow,
        // because opening the screen only queues the measurement.
        measured[trashFolder] = std::move(trash);
        build();
        auto view = open();
        drain();
        return view;
    }

    // Presses "Empty Trash…"; the alert it opened.
    QMessageBox* askToEmpty(TrashView& view) {
        // A disabled button ignores the click, so no alert opens; callers that go on to use the
        // alert need the button enabled.
        QTest::mouseClick(view.emptyButton(), Qt::LeftButton);
        return shownAlert();
    }

    // Chooses the section in the window and lets its screen come on screen and the old one go.
    static void showSection(RootView& window, AppSection section) {
        window.setSection(section);
        QCoreApplication::processEvents();
        settle();
    }

    // Emptyings that reached the Trash, answered with `answer`.
    int emptyings = 0;
    // Read when the emptying runs, not when countEmptyings() is called, so a test may set it
    // afterwards. The second value is the number of items left behind, which the alert's message
    // repeats.
    SafeFS::TrashEmptying answer;
    void countEmptyings() {
        // Stands in for the real emptying, so no file is touched. The tests that use it install it
        // before the state is built.
        emptyTrash = [this](const QString&, const QString&) {
            ++emptyings;
            return answer;
        };
    }
};

TEST_F(TrashViewTest, TheCardFollowsTheMeasurement) {
    struct Case {
        const char* what;
        qint64 bytes;
        const char* issue;
        const char* symbol;
        QString size;
        const char* caption;
        bool canEmpty;
    };
    // Zero bytes appears twice with opposite results: without an issue the button is off, with one
    // it stays on because the Trash may still hold something. One byte is the smallest size that
    // switches to the filled symbol.
    const Case cases[] = {
        {"an empty Trash", 0, nullptr, "trash", formatBytes(0), "Your Trash is empty", false},
        {"one byte", 1, nullptr, "trash.fill", formatBytes(1), "in your Trash", true},
        {"a full Trash", 3 * GB, nullptr, "trash.fill", formatBytes(3 * GB), "in your Trash", true},
        // Such a measurement does not show the Trash to be empty.
        {"not readable", 0, "Cannot inspect: Permission denied", "trash", "Trash size unavailable",
         "Some items in the Trash can't be read or lie on another disk, so its size isn't known. "
         "Open it in the file manager to see them.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Measurement trash{c.bytes, std::nullopt};
        // Set only when there is an issue, since assigning even an empty string would make the
        // optional hold a value.
        if (c.issue) trash.issue = QString::fromUtf8(c.issue);
        auto view = openMeasured(trash);
        EXPECT_EQ(view->shownSymbol(), c.symbol);
        EXPECT_EQ(view->sizeText(), c.size);
        EXPECT_EQ(view->captionText(), c.caption);
        EXPECT_EQ(view->emptyButton()->text(), emptyTitle);
        EXPECT_EQ(view->emptyButton()->isEnabled(), c.canEmpty);
        EXPECT_TRUE(view->refreshButton()->isEnabled());
        EXPECT_TRUE(view->openButton()->isEnabled());
        EXPECT_EQ(view->header()->title(), "Trash");
        EXPECT_EQ(view->header()->subtitle(),
                  "Files in the Trash still take up space until it's emptied.");
        EXPECT_EQ(view->noteText(),
                  "Veltry empties the Trash itself, the same as choosing Empty Trash in the file "
                  "manager. Links are removed, never what they point to, and anything that can't "
                  "be removed stays in the Trash.");
    }
}

TEST_F(TrashViewTest, AppearingAndRefreshMeasureTheTrash) {
    measured[trashFolder] = {2 * GB, std::nullopt};
    build();
    // Drops whatever building the state logged, so the checks below see only the screen's own
    // measurements.
    takeLog();
    auto view = open();
    // Opening has queued the measurement but not run it, so the log stays empty until drain().
    EXPECT_EQ(takeLog(), ScanLog{});
    drain();
    EXPECT_EQ(takeLog(), ScanLog{"trash"});
    EXPECT_EQ(view->sizeText(), formatBytes(2 * GB));

    // The changed value shows that Refresh measures again instead of repeating the 2 GB already on
    // screen.
    measured[trashFolder] = {0, std::nullopt};
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(takeLog(), ScanLog{"trash"});
    EXPECT_EQ(view->captionText(), "Your Trash is empty");
}

TEST_F(TrashViewTest, AUserCleanupDisablesEmptyingAndAScanDoesNot) {
    measureCache("yarn", 5'000'000);
    auto view = openMeasured({2 * GB, std::nullopt});
    state->scanCaches();
    // A scan makes the state busy too, so the button can't simply follow busy(); only cleaning()
    // may turn it off.
    ASSERT_TRUE(state->busy());
    EXPECT_TRUE(view->emptyButton()->isEnabled());
    drain();

    state->clean({CleanAction::cache(catalogTarget("yarn"))});
    // Confirms that the cleanup is still under way, without which the disabled button below would
    // prove nothing.
    ASSERT_TRUE(state->cleaning());
    EXPECT_FALSE(view->emptyButton()->isEnabled());
    drain();
    EXPECT_TRUE(view->emptyButton()->isEnabled());
}

TEST_F(TrashViewTest, TheConfirmationAsksAndCancelDoesNothing) {
    countEmptyings();
    auto view = openMeasured({2 * GB, std::nullopt});
    QMessageBox* alert = askToEmpty(*view);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(view->confirmation().isSet());
    EXPECT_EQ(alert->text(), "Permanently erase the items in the Trash?");
    EXPECT_EQ(alert->informativeText(), "You can't undo this action.");
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alertButton(alert, QMessageBox::RejectRole)->text(), "Cancel");
    EXPECT_EQ(alertButton(alert, QMessageBox::DestructiveRole)->text(), "Empty Trash");

    press(alert, QMessageBox::RejectRole);
    EXPECT_FALSE(view->confirmation().isSet());
    EXPECT_FALSE(state->emptyingTrash());
    // Nothing is even queued after Cancel, so no emptying is waiting to start later.
    EXPECT_EQ(work.pending(), 0u);

    alert = askToEmpty(*view);
    ASSERT_TRUE(alert);
    // Escape has to count as Cancel. The drain() below would run an emptying queued by either way
    // out, and the counter must still be 0.
    pressEscape(alert);
    EXPECT_FALSE(view->confirmation().isSet());
    drain();
    EXPECT_EQ(emptyings, 0);
    EXPECT_EQ(view->emptyButton()->text(), emptyTitle);
    EXPECT_TRUE(state->history().records().isEmpty());
}

TEST_F(TrashViewTest, AFailureComesUpInAnAlertThatOkClears) {
    countEmptyings();
    answer = {0, 2, QStringLiteral("locked: Permission denied")};
    auto view = openMeasured({2 * GB, std::nullopt});
    press(askToEmpty(*view), "Empty Trash");
    // The emptying is queued but hasn't run: the button already shows it and is off, and the
    // confirmation has closed without another alert.
    EXPECT_EQ(view->emptyButton()->text(), "Emptying…");
    EXPECT_FALSE(view->emptyButton()->isEnabled());
    EXPECT_FALSE(shownAlert());
    drain();

    EXPECT_EQ(emptyings, 1);
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert, view->errorAlert());
    EXPECT_EQ(alert->text(), "Couldn't empty the Trash");
    // Made from the reason and the count in the answer. This reason has no full stop and gets one;
    // the reason in the next test ends with one, and it isn't doubled.
    const QString message = "locked: Permission denied. 2 items are still in the Trash.";
    EXPECT_EQ(alert->informativeText(), message);
    EXPECT_EQ(view->error(), message);
    ASSERT_EQ(alert->buttons().size(), 1);
    // The button is free again behind the alert; nothing was recorded.
    EXPECT_EQ(view->emptyButton()->text(), emptyTitle);
    EXPECT_TRUE(view->emptyButton()->isEnabled());
    EXPECT_TRUE(state->history().records().isEmpty());

    press(alert, "OK");
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(view->error(), std::nullopt);
}

TEST_F(TrashViewTest, TheEmptyingOutlivesTheScreenThatStartedIt) {
    countEmptyings();
    answer = {0, 1, QStringLiteral("mnt: Nested volume preserved.")};
    measured[trashFolder] = {2 * GB, std::nullopt};
    build();
    RootView window(viewEnvironment());
    window.resize(1060, 740);
    window.show();
    drain();
    showSection(window, AppSection::trash);
    // Changing the section deletes the screen, which a QPointer notices and a plain pointer
    // wouldn't.
    QPointer<TrashView> first = qobject_cast<TrashView*>(window.detail());
    ASSERT_TRUE(first);
    press(askToEmpty(*first), "Empty Trash");
    ASSERT_TRUE(state->emptyingTrash());

    // Away and back while it runs: the new screen shows it and cannot start a second one.
    window.setSection(AppSection::caches);
    // Coming back creates a new TrashView, which can know of the running emptying only from the
    // state.
    showSection(window, AppSection::trash);
    EXPECT_FALSE(first);
    auto* second = qobject_cast<TrashView*>(window.detail());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->emptyButton()->text(), "Emptying…");
    EXPECT_FALSE(second->emptyButton()->isEnabled());
    // The click must open no confirmation, and the count of 1 after drain() confirms that no
    // second emptying was queued.
    QTest::mouseClick(second->emptyButton(), Qt::LeftButton);
    EXPECT_FALSE(shownAlert());

    // Its end reaches the screen on show.
    drain();
    EXPECT_EQ(emptyings, 1);
    QMessageBox* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert, second->errorAlert());
    EXPECT_EQ(alert->informativeText(),
              "mnt: Nested volume preserved. 1 item is still in the Trash.");
    press(alert, "OK");
    EXPECT_EQ(second->emptyButton()->text(), emptyTitle);

    // One that ends while another section is shown comes up nowhere.
    press(askToEmpty(*second), "Empty Trash");
    // The screen that started this emptying goes away here, so second must not be used below and
    // the view is fetched from the window again.
    showSection(window, AppSection::caches);
    drain();
    // The emptying did run to its end, so the missing alert means that its failure was dropped;
    // returning to the Trash doesn't bring it up late either.
    EXPECT_EQ(emptyings, 2);
    EXPECT_FALSE(shownAlert());
    showSection(window, AppSection::trash);
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(qobject_cast<TrashView*>(window.detail())->emptyButton()->text(), emptyTitle);
}

TEST_F(TrashViewTest, EmptyingATrashOnDiskRemovesItsEntriesButNothingTheyLinkTo) {
    // This test replaces neither the measurement nor the emptying, so both work on the files
    // written here. An emptying that followed the link below would delete this file.
    home.write("outside/precious", 4096);
    home.write(trashFolder + "/files/report.pdf", 50'000);
    home.write(trashFolder + "/files/album/inner/photo.jpg", 80'000);
    home.write(trashFolder + "/info/report.pdf.trashinfo", 60);
    home.write(trashFolder + "/info/album.trashinfo", 60);
    home.symlink(home("outside"), trashFolder + "/files/link-to-outside");
    home.write(trashFolder + "/info/link-to-outside.trashinfo", 60);
    build();
    auto view = open();
    drain();
    ASSERT_GT(state->trash().bytes, 0);
    EXPECT_EQ(view->shownSymbol(), "trash.fill");

    // Free space before and after the emptying. The record holds the difference, (10 GB + 130,000)
    // − 10 GB = 130,000 bytes.
    freeReadings = {10 * GB, 10 * GB + 130'000};
    press(askToEmpty(*view), "Empty Trash");
    drain();
    EXPECT_FALSE(shownAlert());
    // Hidden and System make leftover dot files and broken links count as entries, and without
    // NoDotAndDotDot no folder would ever be empty.
    for (const char* part : {"files", "info"})
        EXPECT_TRUE(
            QDir(home(trashFolder + "/" + part))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << part;
    EXPECT_TRUE(home.exists("outside/precious"));

    ASSERT_EQ(state->history().records().size(), 1);
    const CleanupRecord& record = state->history().records().first();
    ASSERT_EQ(record.items.size(), 1);
    EXPECT_EQ(record.items.first().name, "Emptied Trash");
    EXPECT_EQ(record.items.first().bytes, 130'000);
    // An emptying the user asked for is recorded without an automatic mark, and it doesn't bring
    // up the report.
    EXPECT_EQ(record.automatic, std::nullopt);
    EXPECT_FALSE(state->showReport());

    // The new measurement is in: only the empty folders are left.
    EXPECT_EQ(view->shownSymbol(), "trash");
    EXPECT_EQ(view->captionText(), "Your Trash is empty");
    EXPECT_FALSE(view->emptyButton()->isEnabled());
}

TEST_F(TrashViewTest, OpenTrashShowsTheFileManagersTrashWhereItCanElseTheFilesFolder) {
    EnvGuard dataHome("XDG_DATA_HOME"), dataDirs("XDG_DATA_DIRS");
    // Both data locations point into the test home, so applications installed on the machine can't
    // decide which way the Trash opens.
    qputenv("XDG_DATA_HOME", home("share").toUtf8());
    qputenv("XDG_DATA_DIRS", home("system").toUtf8());
    home.writeText("share/applications/editor.desktop",
                   "[Desktop Entry]\nType=Application\nMimeType=text/plain;\n");
    auto view = openMeasured({0, std::nullopt});
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    // Added while the screen is open: the second click finds it, so the handler must be looked up
    // on each click and not once at the start.
    home.writeText("system/applications/files.desktop",
                   "[Desktop Entry]\nType=Application\nMimeType=inode/directory;"
                   "x-scheme-handler/trash;\n");
    QTest::mouseClick(view->openButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.opened,
              (QList<QUrl>{QUrl::fromLocalFile(home(trashFolder + "/files")), QUrl("trash:///")}));
}

TEST_F(TrashViewTest, Picture) {
    auto view = openMeasured({2'430'000'000, std::nullopt});
    // Only a non-empty result is checked; how the picture looks is not compared.
    EXPECT_FALSE(savePicture(view.get(), "trash").isEmpty());
    // A Trash with an entry that can't be read: what that means here.
    auto unreadable = openMeasured({300'000'000, "Some folders could not be inspected."});
    EXPECT_FALSE(savePicture(unreadable.get(), "trash-unreadable").isEmpty());
}
