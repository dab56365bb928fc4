// The whole application as one program on this system: the real application object on the
// production environment (settings file, data folder, engine, safe walker, Trash, single
// instance), on a temporary home, driven through its offscreen window the way a user would.
#include "AlertDriver.h"
#include "TestHome.h"

#include "app/AppInfo.h"
#include "app/AppState.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/Home.h"
#include "shell/Scenes.h"
#include "ui/components/ActionBar.h"
#include "ui/components/SelectRow.h"
#include "ui/screens/BuildFolderList.h"
#include "ui/screens/CachesView.h"
#include "ui/screens/DeveloperView.h"
#include "ui/screens/HistoryView.h"
#include "ui/screens/LargeFileRow.h"
#include "ui/screens/LargeFilesView.h"
#include "ui/screens/OverviewView.h"
#include "ui/screens/ReportSheet.h"
#include "ui/screens/RootView.h"
#include "ui/screens/TrashView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// The application resolves its home once per process and Qt its settings paths at their first
// use, so the home and the folders Qt derives from it are set before main() makes anything.
struct Desk {
    TestHome home;
    // Outside home: what a link inside each cleaned place points to.
    TestHome outside;
    // The single instance's lock and socket, in a private folder of their own.
    QTemporaryDir runtime;

    Desk() {
        set("HOME", home.path());
        set("XDG_CONFIG_HOME", home(".config"));
        set("XDG_DATA_HOME", home(".local/share"));
        set("XDG_CACHE_HOME", home(".cache"));
        set("XDG_RUNTIME_DIR", runtime.path());
        // Notifications and the file manager stay off the desktop the tests run on.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static void set(const char* name, const QString& value) {
        ::setenv(name, QFile::encodeName(value).constData(), 1);
    }
};
const Desk desk;

const QString trash = QStringLiteral(".local/share/Trash");
const QString dataFolder = QStringLiteral(".local/share/Veltry");

// Every entry below `folder`, relative to it, with the size of each file; links as themselves.
QMap<QString, qint64> tree(const QString& folder) {
    QMap<QString, qint64> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.insert(QDir(folder).relativeFilePath(info.filePath()), info.isSymLink() ? -2
                                                                       : info.isDir()
                                                                           ? -1
                                                                           : info.size());
    }
    return entries;
}

bool isEmptyFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && tree(path).isEmpty();
}

bool waitFor(const std::function<bool()>& done, int milliseconds = 60'000) {
    return QTest::qWaitFor(done, milliseconds);
}

// The records history.json holds now; nothing while it is missing or does not decode.
std::optional<QList<CleanupRecord>> historyFile() {
    QFile file(desk.home(dataFolder + QStringLiteral("/history.json")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return HistoryStore::decode(file.readAll());
}

// What a record keeps through the file (its dates keep whole seconds there).
QStringList kept(const QList<CleanupRecord>& records) {
    QStringList lines;
    for (const CleanupRecord& record : records) {
        QStringList items;
        for (const CleanupItem& item : record.items)
            items.append(QStringLiteral("%1 %2").arg(item.name).arg(item.bytes));
        lines.append(record.id.toString() + QLatin1Char(' ') + items.join(QLatin1Char(',')));
    }
    return lines;
}

} // namespace

class EndToEnd : public ::testing::Test, protected AlertDriver {
protected:
    void SetUp() override {
        ASSERT_EQ(Platform::homePath(), desk.home.path());
        // As the application's entry names itself, so the settings file is its own.
        QCoreApplication::setOrganizationName(AppInfo::name);
        QCoreApplication::setApplicationName(AppInfo::name);
        seed();
    }

    void TearDown() override {
        closeAlerts();
        if (app) quit();
    }

    // A home as a user has it: caches in this system's catalog folders, each with a link to the
    // folder outside; a project with its build folder; a large file among the documents; two
    // items in the Trash; and a settings file.
    void seed() {
        const TestHome& home = desk.home;
        for (const char* cache : {".cache/microsoft-edge", ".cache/BraveSoftware", ".cache/spotify",
                                  ".gradle/caches"}) {
            const QString folder = QString::fromLatin1(cache);
            home.write(folder + "/v6/npm-left-pad-1.3.0/package.tgz", 40'000);
            home.write(folder + "/v6/index/entries.bin", 9'000);
            home.write(folder + "/.tmp/partial", 3'000);
            home.symlink(desk.outside.path(), folder + "/outside");
        }
        home.writeText("Developer/shop/package.json", "{\"name\": \"shop\"}\n");
        home.write("Developer/shop/src/index.js", 2'000);
        home.write("Developer/shop/node_modules/react/index.js", 30'000);
        home.write("Developer/shop/node_modules/react/cjs/react.development.js", 120'000);
        home.symlink(desk.outside.path(), "Developer/shop/node_modules/outside");
        home.write("Documents/Holiday.mp4", 6'000'000);
        home.write("Documents/notes.txt", 1'000);
        home.write(trash + "/files/old-report.pdf", 250'000);
        home.writeText(trash + "/info/old-report.pdf.trashinfo",
                       "[Trash Info]\nPath=" + QFile::encodeName(home("Documents/old-report.pdf")) +
                           "\nDeletionDate=2024-03-01T10:00:00\n");
        home.symlink(desk.outside.path(), trash + "/files/outside");
        home.writeText(trash + "/info/outside.trashinfo",
                       "[Trash Info]\nPath=" + QFile::encodeName(home("outside")) +
                           "\nDeletionDate=2024-03-01T10:00:00\n");

        desk.outside.write("keep/photo.jpg", 5'000);
        desk.outside.write("keep/deep/thesis.pdf", 7'000);
        outsideBefore = tree(desk.outside.path());

        // The user's own choice, read from the settings file at start.
        QSettings settings(home(".config/Veltry/Veltry.conf"), QSettings::IniFormat);
        settings.setValue("lowSpaceAlerts", false);
    }

    // Starts the application as its entry does, on the production environment.
    void start() {
        AppState::installShared(std::make_unique<ProductionEnvironment>(
            QCoreApplication::instance(), QStringList{QStringLiteral("veltry")}));
        VeltryApp::Options options;
        options.arguments = QStringList{QStringLiteral("veltry")};
        options.quit = [this] { ++quits; };
        app = std::make_unique<VeltryApp>(std::move(options));
        ASSERT_EQ(app->launch(), std::nullopt);
        ASSERT_TRUE(app->mainWindow());
        ASSERT_TRUE(app->mainWindow()->isVisible());
    }

    // Ends the application as its entry does once its event loop has ended.
    void quit() {
        AppState::finishShared();
        app.reset();
        AppState::releaseShared();
    }

    AppState& state() { return app->state(); }
    RootView* root() { return app->rootView(); }

    // Clicks the section's row in the sidebar and returns its screen.
    template <typename Screen> Screen* open(AppSection section) {
        QListWidget* list = root()->sidebar();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (item->data(Qt::UserRole).toInt() != static_cast<int>(section)) continue;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(item).center());
            break;
        }
        settle();
        auto* screen = qobject_cast<Screen*>(root()->detail());
        EXPECT_TRUE(screen) << sectionTitle(section).toStdString();
        return screen;
    }

    // The launch's or a cleanup's scans have ended.
    bool scansDone() {
        const AppState& s = state();
        return s.cachesScanned() && !s.scanningCaches() && s.xcodeScanned() && !s.scanningXcode() &&
               s.toolsChecked() && !s.checkingPnpm() && !s.busy();
    }

    // Waits for the report of the cleanup that was just confirmed and closes it with "Done";
    // returns its record.
    CleanupRecord finishReport() {
        EXPECT_TRUE(waitFor([this] { return root()->reportSheet() && !state().cleaning(); }));
        auto* sheet = qobject_cast<ReportSheet*>(root()->reportSheet());
        if (!sheet) return {};
        const CleanupRecord record = sheet->record();
        EXPECT_EQ(state().lastRecord(), record);
        EXPECT_EQ(sheet->removedLabel()->text(), formatBytes(record.removed()));
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(root()->reportSheet());
        return record;
    }

    // The folder outside home that links led to is as it was.
    void expectOutsideIntact() { EXPECT_EQ(tree(desk.outside.path()), outsideBefore); }

    std::unique_ptr<VeltryApp> app;
    int quits = 0;
    QMap<QString, qint64> outsideBefore;
};

TEST_F(EndToEnd, AUserCleansThroughTheWindowAndTheHistoryOutlivesARestart) {
    const TestHome& home = desk.home;
    start();
    EXPECT_FALSE(state().environment().settings->boolValue("lowSpaceAlerts"));
    ASSERT_TRUE(waitFor([this] { return scansDone(); }));
    // The Trash is measured last of the launch's scans.
    EXPECT_TRUE(waitFor([this] { return state().trash().bytes > 250'000; }));

    // The engine rightly leaves a cache alone while its application runs; on a machine that runs
    // one of these there is nothing to see here.
    for (const CacheRow& row : state().caches())
        if (row.measurement.bytes > 0 && row.blocked) GTEST_SKIP() << row.blocked->toStdString();

    QStringList recordNames;
    {
        SCOPED_TRACE("Overview: Smart Clean");
        auto* overview = qobject_cast<OverviewView*>(root()->detail());
        ASSERT_TRUE(overview);
        const qint64 offered = state().smartBytes();
        EXPECT_GT(offered, 3 * 52'000);
        ASSERT_TRUE(overview->bar()->button()->isEnabled());
        QTest::mouseClick(overview->bar()->button(), Qt::LeftButton);
        press(shownAlert(), "Clean");
        const CleanupRecord record = finishReport();
        EXPECT_EQ(record.automatic, std::optional<bool>(false));
        EXPECT_EQ(record.removed(), offered);
        QStringList names;
        for (const CleanupItem& item : record.items) {
            names.append(item.name);
            EXPECT_EQ(item.outcome, CleanupItem::Outcome::cleaned) << item.name.toStdString();
        }
        EXPECT_EQ(names,
                  (QStringList{"Edge web cache", "Brave web cache", "Spotify streaming cache"}));
        for (const char* cache :
             {".cache/microsoft-edge", ".cache/BraveSoftware", ".cache/spotify"})
            EXPECT_TRUE(isEmptyFolder(home(cache))) << cache;
        EXPECT_TRUE(QFileInfo(home(".cache")).isDir());
        // The opt-in cache and everything else stays.
        EXPECT_TRUE(home.exists(".gradle/caches/v6/index/entries.bin"));
        EXPECT_TRUE(home.exists("Developer/shop/node_modules/react/index.js"));
        expectOutsideIntact();
        ASSERT_TRUE(waitFor([&] {
            const auto kept = historyFile();
            return kept && kept->size() == 1 && kept->first().id == record.id;
        }));
        recordNames.prepend(record.items.first().name);
    }

    {
        SCOPED_TRACE("Caches: an opt-in row");
        ASSERT_TRUE(waitFor([this] { return scansDone(); }));
        auto* caches = open<CachesView>(AppSection::caches);
        ASSERT_TRUE(caches);
        SelectRow* gradle = caches->row("gradle");
        ASSERT_TRUE(gradle);
        EXPECT_FALSE(gradle->isOn());
        QTest::mouseClick(gradle, Qt::LeftButton);
        EXPECT_TRUE(state().selectedCaches().contains("gradle"));
        const qint64 offered = state().selectedCacheBytes();
        ASSERT_TRUE(caches->bar()->button()->isEnabled());
        QTest::mouseClick(caches->bar()->button(), Qt::LeftButton);
        press(shownAlert(), "Clean");
        const CleanupRecord record = finishReport();
        EXPECT_EQ(record.removed(), offered);
        // The emptied caches measure nothing now, so they are not offered again.
        ASSERT_EQ(record.items.size(), 1);
        EXPECT_EQ(record.items.first().name, "Gradle caches");
        EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::cleaned);
        EXPECT_TRUE(isEmptyFolder(home(".gradle/caches")));
        EXPECT_TRUE(QFileInfo(home(".gradle")).isDir());
        expectOutsideIntact();
        recordNames.prepend(record.items.first().name);
    }

    {
        SCOPED_TRACE("Developer: a build folder");
        ASSERT_TRUE(waitFor([this] { return scansDone(); }));
        auto* developer = open<DeveloperView>(AppSection::developer);
        ASSERT_TRUE(developer);
        ASSERT_TRUE(developer->scanButton()->isEnabled());
        QTest::mouseClick(developer->scanButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([this] { return state().projectsScanned() && !state().busy(); }));
        const QString folder = home("Developer/shop/node_modules");
        const QModelIndex index = developer->folders()->indexOf(folder);
        ASSERT_TRUE(index.isValid());
        BuildFolderList* list = developer->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        EXPECT_EQ(state().selectedProjects(), QSet<QString>{folder});
        const qint64 offered = state().selectedProjectBytes();
        EXPECT_GT(offered, 150'000);
        ASSERT_TRUE(developer->bar()->button()->isEnabled());
        QTest::mouseClick(developer->bar()->button(), Qt::LeftButton);
        press(shownAlert(), "Delete");
        const CleanupRecord record = finishReport();
        ASSERT_EQ(record.items.size(), 1);
        EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::cleaned);
        EXPECT_EQ(record.items.first().bytes, offered);
        EXPECT_FALSE(home.exists("Developer/shop/node_modules"));
        // The marker that proved it build output, and the project itself, stay.
        EXPECT_TRUE(home.exists("Developer/shop/package.json"));
        EXPECT_TRUE(home.exists("Developer/shop/src/index.js"));
        EXPECT_TRUE(state().projects().isEmpty());
        expectOutsideIntact();
        recordNames.prepend(record.items.first().name);
    }

    {
        SCOPED_TRACE("Large Files: to the Trash");
        ASSERT_TRUE(waitFor([this] { return scansDone(); }));
        auto* large = open<LargeFilesView>(AppSection::largeFiles);
        ASSERT_TRUE(large);
        QTest::mouseClick(large->scanButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor(
            [&] { return root()->largeFiles().scanned() && !root()->largeFiles().busy(); }));
        ASSERT_FALSE(root()->largeFiles().files().isEmpty());
        EXPECT_EQ(root()->largeFiles().files().first().path, home("Documents/Holiday.mp4"));
        LargeFileRow* row = large->row(0);
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->trashButton()->isEnabled());
        QTest::mouseClick(row->trashButton(), Qt::LeftButton);
        press(shownAlert(), "Move to Trash");
        ASSERT_TRUE(waitFor([&] { return !home.exists("Documents/Holiday.mp4"); }));
        EXPECT_EQ(QFileInfo(home(trash + "/files/Holiday.mp4")).size(), 6'000'000);
        QFile info(home(trash + "/info/Holiday.mp4.trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            info.readAll().contains("Path=" + QFile::encodeName(home("Documents/Holiday.mp4"))));
        EXPECT_TRUE(home.exists("Documents/notes.txt"));
        // A move to the Trash is no cleanup: the history stays as it was.
        EXPECT_EQ(state().history().records().size(), recordNames.size());
    }

    {
        SCOPED_TRACE("Trash: emptied");
        auto* view = open<TrashView>(AppSection::trash);
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitFor([&] { return state().trash().bytes > 6'000'000; }));
        ASSERT_TRUE(view->emptyButton()->isEnabled());
        QTest::mouseClick(view->emptyButton(), Qt::LeftButton);
        press(shownAlert(), "Empty Trash");
        ASSERT_TRUE(waitFor([&] {
            return !state().emptyingTrash() &&
                   state().history().records().size() == recordNames.size() + 1;
        }));
        const CleanupRecord& record = state().history().records().first();
        ASSERT_EQ(record.items.size(), 1);
        EXPECT_EQ(record.items.first().name, "Emptied Trash");
        EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::cleaned);
        EXPECT_FALSE(root()->reportSheet());
        for (const char* part : {"files", "info"})
            EXPECT_TRUE(isEmptyFolder(home(trash + "/" + part))) << part;
        expectOutsideIntact();
        ASSERT_TRUE(waitFor([&] { return state().trash().bytes == 0; }));
        recordNames.prepend(record.items.first().name);
    }

    {
        SCOPED_TRACE("Cleanup History, and again after a restart");
        auto* history = open<HistoryView>(AppSection::history);
        ASSERT_TRUE(history);
        auto shownNames = [](const HistoryView* view) {
            QStringList names;
            const HistoryModel* model = view->model();
            for (int i = 0; i < model->rowCount(); ++i)
                names.append(model->data(model->index(i), HistoryModel::namesRole).toString());
            return names;
        };
        const QList<CleanupRecord> shown = history->model()->records();
        ASSERT_EQ(shown.size(), 4);
        ASSERT_EQ(shown.size(), recordNames.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].items.first().name, recordNames[i]);
        const QStringList lines = shownNames(history);

        // The Quit command, then the entry's own end and a new start.
        app->quitAction()->trigger();
        EXPECT_EQ(quits, 1);
        quit();
        ASSERT_TRUE(historyFile());
        EXPECT_EQ(kept(*historyFile()), kept(shown));
        start();
        history = open<HistoryView>(AppSection::history);
        ASSERT_TRUE(history);
        // The history is read in the background; the open screen follows when it arrives.
        ASSERT_TRUE(waitFor([&] { return history->model()->records().size() == shown.size(); }));
        EXPECT_EQ(kept(history->model()->records()), kept(shown));
        EXPECT_EQ(shownNames(history), lines);
    }
    expectOutsideIntact();
}
