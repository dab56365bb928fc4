// Times the main thread's part of the Large Files screen's list changes with NEIGHBOURS other
// files beside the listed ones in ~/Downloads (default 30000): each progress publish of a scan
// (the model taking the files and the status, the screen binding its rows, one paint) and each
// move to the Trash (the request, then the completion: the row dropped, the rows below bound
// again, one paint). The walk and the moves themselves run off the main thread and are timed
// apart. Arguments: NEIGHBOURS; anything else is ignored. The larger of the two medians in
// milliseconds is the last line.
#include "EveryReadingClock.h"
#include "Figures.h"
#include "app/AppState.h"
#include "core/SafeFS.h"
#include "scanners/LargeFiles.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/LazyRows.h"
#include "ui/screens/LargeFilesView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int listed = 100;
constexpr int moves = 20;

bool writeFiles(const QString& folder, int count, const char* pattern, qint64 bytes) {
    QDir().mkpath(folder);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const QByteArray data(bytes, 'x');
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QByteArray(pattern).replace("%1", QByteArray::number(i));
        const int file = ::openat(fd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0) return false;
        // Different sizes, so the list keeps the same files whatever the order they are met.
        const qint64 size = bytes > 0 ? bytes + 4096LL * i : 0;
        if (size > 0 && ::pwrite(file, data.constData(), 1, size - 1) != 1) return false;
        ::close(file);
    }
    ::close(fd);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int neighbours = 30000;
    if (argc > 1)
        if (const int asked = std::atoi(argv[1]); asked >= 0) neighbours = asked;

    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/veltry-bench-XXXXXX"));
    const QString home = QFileInfo(scratch.path()).canonicalFilePath();
    const QString downloads = home + QStringLiteral("/Downloads");
    if (!writeFiles(downloads, neighbours, "note%1.txt", 0) ||
        !writeFiles(downloads, listed, "film%1.mkv", 64 * 1024)) {
        std::fprintf(stderr, "could not write the files\n");
        return 1;
    }

    // The state the screen reads: only its cleaning flag matters here.
    ManualExecutor stateWork, stateMain, stateBackground;
    FakeClock stateClock;
    Settings settings(
        std::make_unique<QSettings>(home + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    AppEnvironment environment;
    environment.work = &stateWork;
    environment.main = &stateMain;
    environment.background = &stateBackground;
    environment.lowestPriority = &stateBackground;
    environment.clock = &stateClock;
    environment.settings = &settings;
    environment.home = home;
    environment.dataFolder = home + QStringLiteral("/data");
    environment.trashFolder = QStringLiteral(".local/share/Trash");
    environment.services.disk = [] { return DiskStatus{1, 1, 2}; };
    AppState state(std::move(environment));

    ManualExecutor background, main;
    EveryReadingClock walkClock;
    LargeFilesModel::Services services;
    services.home = home;
    services.clock = &walkClock;
    services.background = &background;
    services.main = &main;
    services.pool = nullptr; // one walker, so the reports come one by one
    LargeFilesModel model(services);
    ViewEnvironment view{&state};
    LargeFilesView screen(view, model);
    screen.resize(830, 740);
    screen.show();
    background.drain();
    main.drain();

    // A scan: every report it hands the main thread, timed one by one.
    model.scan();
    QElapsedTimer walk;
    walk.start();
    background.drain();
    const double walked = milliseconds(walk);
    std::vector<double> publishes;
    while (main.pending() > 0) {
        QElapsedTimer timer;
        timer.start();
        main.runOne();
        (void)screen.grab();
        publishes.push_back(milliseconds(timer));
    }
    if (model.files().size() != listed) {
        std::fprintf(stderr, "listed %lld files, not %d\n",
                     static_cast<long long>(model.files().size()), listed);
        return 1;
    }
    // Every row has been in view once, so each change binds what is shown.
    for (int i = 0; i < screen.list()->count(); ++i)
        screen.list()->scrollToRow(i);
    screen.list()->scrollToRow(0);

    std::vector<double> requests, completions, offMain;
    for (int i = 0; i < moves; ++i) {
        const LargeFile file = model.files().at(i % 3);
        QElapsedTimer timer;
        timer.start();
        model.trash(file);
        requests.push_back(milliseconds(timer));
        timer.start();
        background.drain();
        offMain.push_back(milliseconds(timer));
        timer.start();
        main.drain();
        (void)screen.grab();
        completions.push_back(milliseconds(timer));
        if (model.trashError()) {
            std::fprintf(stderr, "move failed: %s\n", model.trashError()->toUtf8().constData());
            return 1;
        }
    }

    std::printf("neighbours in ~/Downloads: %d\n", neighbours);
    std::printf("walk (off the main thread) ms: %.3f\n", walked);
    std::printf("publishes: %lld\n", static_cast<long long>(publishes.size()));
    std::printf("main thread per publish ms (median, max): %.3f, %.3f\n", median(publishes),
                largest(publishes));
    std::printf("moves: %d\n", moves);
    std::printf("main thread per move request ms (median, max): %.3f, %.3f\n", median(requests),
                largest(requests));
    std::printf("main thread per move completion ms (median, max): %.3f, %.3f\n",
                median(completions), largest(completions));
    std::printf("move itself (off the main thread) ms (median, max): %.3f, %.3f\n", median(offMain),
                largest(offMain));
    std::printf("%.3f\n", std::max(median(publishes), median(requests) + median(completions)));
    return 0;
}
