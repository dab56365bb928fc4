// Main-thread time of the application state's stores on this system, in a temporary home of its
// own: the start of the state (its production environment and the state itself) with a
// history.json of RECORDS records and a settings file of 58 MB, the longest main-thread stall while
// the history then loads in the background and how long that takes, the same with a 58 MB
// history.json, a setting written with a settings file just under its size limit, a cleanup
// record added to the long history, and the space history read by the main thread while its
// snapshots file is written beside a busy thread. Figures in milliseconds; the largest
// main-thread figure is the last line (at most 50 ms for any screen reaction).
#include "Figures.h"
#include "StallMeter.h"
#include "app/AppState.h"
#include "base/Executor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
CleanupRecord record(int n, int notes) {
    CleanupRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::fromSecsSinceEpoch(1'700'000'000 - qint64(n) * 3600, Qt::UTC);
    r.before = 40'000'000'000;
    r.after = 41'000'000'000;
    r.automatic = n % 2 == 0;
    QStringList lines;
    for (int i = 0; i < notes; ++i)
        lines.append(QStringLiteral("Library/Caches/com.example.app/fsCachedData/%1: Permission "
                                    "denied")
                         .arg(i));
    r.items = {CleanupItem{QUuid::createUuid(), QStringLiteral("Xcode DerivedData"), 5'000'000'000,
                           lines, CleanupItem::Outcome::partial}};
    return r;
}

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Writes a history.json of `count` records with `notes` notes each.
void writeHistory(const QString& path, int count, int notes) {
    QList<CleanupRecord> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(record(i, notes));
    writeFile(path, *HistoryStore::encode(list));
    std::printf("history.json: %d records, %.1f MB\n", count,
                static_cast<double>(QFileInfo(path).size()) / 1e6);
}

// A settings file of `size` bytes that holds the user's choices and a long padding value.
QByteArray settingsFile(qint64 size) {
    QByteArray content = "[General]\nlowSpaceAlerts=false\nstaleProjectDays=45\npadding=";
    content.append(QByteArray(size - content.size() - 1, 'x')).append('\n');
    return content;
}

void setVariable(const char* name, const QString& value) {
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}

// Runs the event loop until `done` holds.
void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double worst = 0;
void print(const char* what, double ms, bool mainThread = true) {
    std::printf("%-62s %9.1f ms%s\n", what, ms, mainThread ? "" : "  (background)");
    if (mainThread) worst = std::max(worst, ms);
}

struct Start {
    double construct = 0; // main thread: environment and state
    double stall = 0;     // longest main-thread stall until the history arrived
    double load = 0;      // until the history arrived
};

// Starts the state as the application does, waits for its stores, and ends it.
Start start(qsizetype expected, const std::function<void(AppState&)>& then = {}) {
    Start figures;
    StallMeter meter(1);
    QElapsedTimer clock;
    clock.start();
    auto environment = std::make_unique<ProductionEnvironment>(QCoreApplication::instance(),
                                                               QStringList{"veltry"});
    AppState::installShared(std::move(environment));
    AppState& state = AppState::shared();
    figures.construct = milliseconds(clock.nsecsElapsed());
    meter.start();
    waitUntil([&] { return state.history().loaded(); });
    figures.load = milliseconds(clock.nsecsElapsed());
    figures.stall = milliseconds(meter.stop());
    if (state.history().records().size() != expected) {
        std::fprintf(stderr, "the history holds %lld records, not %lld\n",
                     static_cast<long long>(state.history().records().size()),
                     static_cast<long long>(expected));
        std::exit(1);
    }
    if (then) then(state);
    AppState::finishShared();
    AppState::releaseShared();
    return figures;
}
} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/veltry-bench-stores-XXXXXX"));
    if (!home.isValid()) return 1;
    // Everything the application keeps goes into the temporary home; nothing reaches the desktop.
    setVariable("HOME", home.path());
    setVariable("XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config"));
    setVariable("XDG_DATA_HOME", home.path() + QStringLiteral("/.local/share"));
    setVariable("XDG_CACHE_HOME", home.path() + QStringLiteral("/.cache"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Veltry"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltry"));
    const QString data = home.path() + QStringLiteral("/.local/share/Veltry");
    const QString history = data + QStringLiteral("/history.json");
    const QString settings = Settings::userFile();

    // A long history and a settings file far over its limit.
    writeHistory(history, records, 1);
    writeFile(settings, settingsFile(58'000'000));
    std::printf("settings file: 58 MB\n");
    const Start longHistory = start(records);
    print("start of the state (environment and state)", longHistory.construct);
    print("longest main-thread stall while the history loads", longHistory.stall);
    print("the history arrives", longHistory.load, false);

    // A history of 58 MB in fewer, longer records.
    {
        const int notes = 20;
        const qint64 perRecord = HistoryStore::encode({record(0, notes)})->size();
        const int count = static_cast<int>(58'000'000 / perRecord);
        writeHistory(history, count, notes);
        const Start largeHistory = start(count);
        print("start of the state with the 58 MB history", largeHistory.construct);
        print("longest main-thread stall while it loads", largeHistory.stall);
        print("the 58 MB history arrives", largeHistory.load, false);
    }

    // A setting written, and a cleanup record added, beside a settings file just under its
    // limit and the long history.
    writeHistory(history, records, 1);
    writeFile(settings, settingsFile(Settings::fileLimit));
    start(records, [](AppState& state) {
        Settings& s = *state.environment().settings;
        if (s.integerValue(QStringLiteral("staleProjectDays")) != 45) {
            std::fprintf(stderr, "the settings file was not read\n");
            std::exit(1);
        }
        constexpr int writes = 20;
        qint64 longest = 0;
        QElapsedTimer clock;
        QElapsedTimer written;
        written.start();
        for (int i = 0; i < writes; ++i) {
            clock.start();
            s.setValue(QStringLiteral("lowSpaceThresholdGB"), 10 + i);
            longest = std::max(longest, clock.nsecsElapsed());
        }
        print("a setting written with a 1 MiB settings file (longest of 20)",
              milliseconds(longest));
        s.flush();
        print("the 20 settings reach the file", milliseconds(written.nsecsElapsed()), false);

        clock.start();
        state.history().add(record(-1, 1));
        print("a cleanup record added to the long history", milliseconds(clock.nsecsElapsed()));
    });

    // The space history read on the main thread while a write of 60 large snapshots runs, with
    // one busy thread competing for the processor.
    {
        BackgroundExecutor writer;
        SpaceHistoryStore store(data, SystemClock::shared(), &writer);
        SizeSnapshot snapshot;
        for (int i = 0; i < 5'000; ++i)
            snapshot.sizes.insert(QStringLiteral("Library/Caches/folder %1").arg(i), 1'000'000 + i);
        snapshot.fullAccess = true;
        for (int i = 0; i < SpaceHistoryStore::snapshotLimit - 1; ++i) {
            snapshot.date = QDateTime::currentDateTimeUtc().addDays(i - 60);
            store.add(snapshot);
        }
        writer.wait();
        std::atomic<bool> busy = true;
        std::thread competitor([&busy] {
            volatile quint64 spin = 0;
            while (busy.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
        snapshot.date = QDateTime::currentDateTimeUtc();
        QElapsedTimer whole;
        whole.start();
        store.add(snapshot);
        qint64 longest = 0;
        int reads = 0;
        while (store.writesPending()) {
            QElapsedTimer clock;
            clock.start();
            const auto samples = store.samples();
            const auto snapshots = store.snapshots();
            longest = std::max(longest, clock.nsecsElapsed());
            ++reads;
        }
        const qint64 writeTime = whole.nsecsElapsed();
        busy = false;
        competitor.join();
        writer.wait();
        std::printf("space history: %d reads during the write\n", reads);
        print("longest space-history read while its file is written", milliseconds(longest));
        print("the snapshots file is written", milliseconds(writeTime), false);
    }

    std::printf("longest main-thread figure: %.1f\n", worst);
    return 0;
}
