// The real program, told to quit by the end of the session (SIGTERM) while it scans and while
// it cleans: it ends within seconds with status 0, and its cleanup history keeps every record,
// whole. A cleanup under way stops between two entries and is recorded as far as it went.
#include "core/HistoryStore.h"
#include "core/SafeFS.h"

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
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The first recommended cache, and one that comes after it.
const QString cache = QStringLiteral(".cache/yarn");
const QString laterCache = QStringLiteral(".cache/spotify");
const QString dataFolder = QStringLiteral(".local/share/Veltry");
// Folders of the cache, each holding `filesPerFolder` files.
constexpr int cacheEntries = 1000;
constexpr int filesPerFolder = 100;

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
    QuitRun quitWhen(const std::function<bool()>& moment, qint64* endedAfter = nullptr) {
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
        QElapsedTimer ending;
        ending.start();
        // A few seconds to end; then it has hung.
        run.end = awaitEnd(process, 15'000);
        if (endedAfter) *endedAfter = ending.elapsed();
        return run;
    }

    // A recommended cache of 100,000 files, so that removing it takes a while; one file in a
    // hundred holds data. A later cache that the cleanup would clean next.
    void seedCaches() const {
        home.mkdir(cache + QStringLiteral("/v6"));
        for (int i = 0; i < cacheEntries; ++i) {
            const QByteArray folder =
                QFile::encodeName(home(QStringLiteral("%1/v6/entry%2").arg(cache).arg(i)));
            ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
            for (int j = 0; j < filesPerFolder; ++j) {
                const QByteArray file = folder + "/part" + QByteArray::number(j);
                const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                if (j == 0) {
                    ASSERT_EQ(::write(fd, "data", 4), 4);
                }
                ::close(fd);
            }
        }
        home.write(laterCache + QStringLiteral("/Data/song"), 10'000);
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
    seedCaches();
    const qint64 seededBytes = SafeFS::measure(home.path(), cache).bytes;
    // Below any threshold, so the first disk reading cleans the recommended caches by itself.
    setting("autoCleanBelowThreshold", true);
    setting("lowSpaceThresholdGB", 1'000'000'000);
    qint64 endedAfter = 0;
    const QuitRun run = quitWhen(
        [&] {
            const qsizetype left = cacheEntriesLeft();
            return left > 0 && left < cacheEntries - 10;
        },
        &endedAfter);
    expectOrderlyEnd(run);
    RecordProperty("milliseconds from the signal to the end", static_cast<int>(endedAfter));
    std::cout << "ended " << endedAfter << " ms after the signal\n";

    // The cleanup under way stops between two entries and is recorded, as far as it went,
    // before the program ends; the cache it had not begun is not touched.
    const QList<CleanupRecord> records = history();
    ASSERT_EQ(records.size(), seeded.size() + 1);
    EXPECT_EQ(ids(records.mid(1)), ids(seeded));
    const CleanupRecord& last = records.first();
    EXPECT_EQ(last.automatic, std::optional<bool>(true));
    ASSERT_EQ(last.items.size(), 2);
    const CleanupItem& stopped = last.items.at(0);
    EXPECT_EQ(stopped.name, "Yarn download cache");
    EXPECT_EQ(stopped.outcome, CleanupItem::Outcome::partial);
    EXPECT_EQ(stopped.notes, QStringList{"Stopped when Veltry quit."});
    const qint64 leftBytes = SafeFS::measure(home.path(), cache).bytes;
    EXPECT_GT(stopped.bytes, 0);
    EXPECT_EQ(stopped.bytes, seededBytes - leftBytes);
    EXPECT_GT(cacheEntriesLeft(), 0);
    const CleanupItem& notBegun = last.items.at(1);
    EXPECT_EQ(notBegun.name, "Spotify streaming cache");
    EXPECT_EQ(notBegun.outcome, CleanupItem::Outcome::skipped);
    EXPECT_EQ(notBegun.notes, QStringList{"Stopped when Veltry quit."});
    EXPECT_TRUE(home.exists(laterCache + QStringLiteral("/Data/song")));
}
