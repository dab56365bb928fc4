// The real program, told to quit by the end of the session (SIGTERM) while it scans and while
// it cleans: it ends within seconds with status 0, and its cleanup history keeps every record,
// whole.
#include "core/HistoryStore.h"

#include "ChildProgram.h"
#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {
const QString cache = QStringLiteral(".cache/spotify");
const QString dataFolder = QStringLiteral(".local/share/Veltry");
constexpr int cacheEntries = 300;

struct QuitRun {
    bool signalled = false; // the moment came and the signal went
    Ending end;
};

class QuitDuringWork : public ::testing::Test {
protected:
    void SetUp() override {
        // What an earlier run recorded.
        HistoryStore earlier(home(dataFolder));
        for (int n = 1; n <= 2; ++n)
            earlier.add(CleanupRecord{QUuid::createUuid(),
                                      QDateTime::fromSecsSinceEpoch(1'700'000'000 + n, Qt::UTC),
                                      10'000'000'000,
                                      10'000'000'000 + n,
                                      {CleanupItem{QUuid::createUuid(),
                                                   QStringLiteral("Earlier cleanup %1").arg(n),
                                                   n,
                                                   {},
                                                   CleanupItem::Outcome::cleaned}},
                                      false});
        seeded = earlier.records();
        setting("lowSpaceAlerts", false);
    }

    // Stores a setting in the program's own settings file in the home it is given.
    void setting(const QString& key, const QVariant& value) const {
        QSettings(home(".config/Veltry/Veltry.conf"), QSettings::IniFormat).setValue(key, value);
    }

    // Starts the program on the home, sends SIGTERM once `moment` holds and waits for its end.
    QuitRun quitWhen(const std::function<bool()>& moment) {
        QProcessEnvironment environment = environmentIn(home);
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VELTRY_PROGRAM), {});
        QuitRun run;
        if (!process.waitForStarted()) return run;
        // Looks at the program between short waits for its end.
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && waited.elapsed() < 60'000) {
            if (moment()) {
                run.signalled = ::kill(static_cast<pid_t>(process.processId()), SIGTERM) == 0;
                break;
            }
            process.waitForFinished(1);
        }
        // A few seconds to end; then it has hung.
        run.end = awaitEnd(process, 15'000);
        return run;
    }

    // A recommended cache with many entries, so that removing it takes a while.
    void seedCache() const {
        for (int i = 0; i < cacheEntries; ++i)
            for (int j = 0; j < 30; ++j)
                home.write(QStringLiteral("%1/v6/entry%2/part%3").arg(cache).arg(i).arg(j), 100);
    }

    qsizetype cacheEntriesLeft() const {
        return QDir(home(cache + QStringLiteral("/v6")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            .size();
    }

    // The history as the program left it: the file must decode, and nothing half-written or
    // kept aside lies beside it.
    QList<CleanupRecord> history() const {
        QFile file(home(dataFolder + QStringLiteral("/history.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto records = HistoryStore::decode(file.readAll());
        EXPECT_TRUE(records.has_value());
        for (const QString& name : QDir(home(dataFolder)).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name == "history.json" || name == "free-space.json" ||
                        name == "folder-snapshots.json")
                << name.toStdString();
        return records.value_or(QList<CleanupRecord>{});
    }

    static QList<QUuid> ids(const QList<CleanupRecord>& records) {
        QList<QUuid> list;
        for (const CleanupRecord& record : records)
            list.append(record.id);
        return list;
    }

    TestHome home;
    QTemporaryDir runtime;
    QList<CleanupRecord> seeded;
};

void expectOrderlyEnd(const QuitRun& run) {
    EXPECT_TRUE(run.signalled);
    const Ending& end = run.end;
    ASSERT_TRUE(end.finished) << end.errors.constData();
    EXPECT_EQ(end.exit, QProcess::NormalExit) << end.errors.constData();
    EXPECT_EQ(end.code, 0) << end.errors.constData();
}
} // namespace

TEST_F(QuitDuringWork, InTheMiddleOfTheLaunchScans) {
    // The launch's pnpm check finds this pnpm first and waits for it; it never answers.
    for (const char* earlier : {"/opt/homebrew/bin/pnpm", "/usr/local/bin/pnpm"})
        if (QFileInfo::exists(QString::fromLatin1(earlier)))
            GTEST_SKIP() << earlier << " would be found first";
    const QString running = home("pnpm-running");
    const QString pnpm =
        home.writeText("Library/pnpm/pnpm", "#!/bin/sh\necho $$ > \"" + QFile::encodeName(running) +
                                                "\"\nexec sleep 600\n");
    ASSERT_TRUE(
        QFile::setPermissions(pnpm, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QuitRun run = quitWhen([&] { return QFileInfo(running).size() > 0; });
    expectOrderlyEnd(run);
    EXPECT_EQ(ids(history()), ids(seeded));
    // The tool went with the program.
    QFile file(running);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pid = file.readAll().trimmed();
    ASSERT_FALSE(pid.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
}

TEST_F(QuitDuringWork, InTheMiddleOfACleanup) {
    seedCache();
    // Below any threshold, so the first disk reading cleans the recommended caches by itself.
    setting("autoCleanBelowThreshold", true);
    setting("lowSpaceThresholdGB", 1'000'000'000);
    const QuitRun run = quitWhen([&] {
        const qsizetype left = cacheEntriesLeft();
        return left > 0 && left < cacheEntries;
    });
    expectOrderlyEnd(run);
    // The cleanup under way ends and is recorded before the program does.
    const QList<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), seeded.size() + 1);
    EXPECT_EQ(ids(records.mid(1)), ids(seeded));
    const CleanupRecord& last = records.first();
    EXPECT_EQ(last.automatic, std::optional<bool>(true));
    ASSERT_EQ(last.items.size(), 1);
    EXPECT_EQ(last.items.first().name, "Spotify streaming cache");
    EXPECT_EQ(last.items.first().outcome, CleanupItem::Outcome::cleaned);
    EXPECT_GT(last.items.first().bytes, 0);
    EXPECT_EQ(cacheEntriesLeft(), 0);
}
