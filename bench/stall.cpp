// Starts the real application on the folder given as home, with its production environment and
// its main window offscreen, and measures how long the main thread goes without turning its event
// loop while the launch scans, a project scan and a cleanup run: from the window's first paint on,
// a 5 ms timer on the main thread records how late each of its ticks comes. The cleanup is what
// Smart Clean offers plus every build folder the project scan found, so the home's recommended
// caches and build folders are removed: give it a tree made for it (bench/make-tree), never a real
// home. The settings, data and single-instance files go inside that home too. Prints the first
// paint of the main window after the start of main(), the time and longest stall of each phase, and
// the longest stall in milliseconds on its last line.
#include "Figures.h"
#include "FolderArgument.h"
#include "StallMeter.h"

#include "app/AppInfo.h"
#include "app/AppState.h"
#include "core/Format.h"
#include "platform/Descriptors.h"
#include "platform/SingleInstance.h"
#include "shell/Scenes.h"
#include "ui/screens/RootView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {
// Notes when anything of the main window is first painted, and starts the meter once that
// paint is over: until then there is no window to stay responsive.
class FirstPaint : public QObject {
public:
    FirstPaint(const QElapsedTimer& clock, const VeltryApp& app, StallMeter& meter)
        : clock_(clock), app_(app), meter_(meter) {}
    qint64 at = -1;
    bool over = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (at < 0 && event->type() == QEvent::Paint) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && app_.mainWindow() && widget->window() == app_.mainWindow()) {
                at = clock_.nsecsElapsed();
                QTimer::singleShot(0, this, [this] {
                    meter_.start();
                    over = true;
                });
            }
        }
        return false;
    }

private:
    const QElapsedTimer& clock_;
    const VeltryApp& app_;
    StallMeter& meter_;
};

// Runs the event loop until every job queued on the work queue so far has ended and what it
// handed back to the main thread has been delivered.
void waitForQueuedWork(AppState& state) {
    QEventLoop loop;
    Executor* main = state.environment().main;
    state.environment().work->post([main, &loop] { main->post([&loop] { loop.quit(); }); });
    loop.exec();
}

// Runs the event loop until `done` holds, testing it on each change of the state.
void waitUntil(AppState& state, const std::function<bool()>& done) {
    if (done()) return;
    QEventLoop loop;
    const QMetaObject::Connection watch = QObject::connect(&state, &AppState::changed, &loop, [&] {
        if (done()) loop.quit();
    });
    loop.exec();
    QObject::disconnect(watch);
}

bool isUsersHome(const QString& path) {
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_dir) return false;
    const QString real = QFileInfo(QString::fromLocal8Bit(entry->pw_dir)).canonicalFilePath();
    return !real.isEmpty() && real == path;
}

void setVariable(const char* name, const QString& value) {
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    const auto folder = folderArgument(argc, argv, "HOME");
    if (!folder) return 2;
    const QString home = *folder;
    if (isUsersHome(home)) {
        std::fprintf(stderr, "refusing to clean the user's own home: %s\n", argv[1]);
        return 2;
    }
    // Everything the application keeps goes inside the given home; nothing reaches the desktop.
    setVariable("HOME", home);
    setVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setVariable("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setVariable("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // As the application's entry does.
    Platform::raiseDescriptorLimit();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(AppInfo::name);
    QCoreApplication::setApplicationName(AppInfo::name);
    QCoreApplication::setApplicationVersion(AppInfo::version);

    StallMeter meter(5);

    // The single instance where the application keeps it (the session's runtime folder, a memory
    // file system, where there is one), in a folder of the benchmark's own.
    const QTemporaryDir runtime(Platform::SingleInstance::defaultFolder() +
                                QStringLiteral("/veltry-bench-XXXXXX"));
    VeltryApp::Options options;
    options.arguments = QStringList{QStringLiteral("veltry")};
    options.instance =
        std::make_unique<Platform::SingleInstance>(AppInfo::identifier, runtime.path());
    options.quit = [] {};
    options.systemTray = [] { return false; };
    int status = 0;
    {
        VeltryApp app(std::move(options));
        FirstPaint paint(clock, app, meter);
        application.installEventFilter(&paint);

        // Launch: the window comes on screen and its first appearance runs the full scan set.
        const qint64 launchStart = clock.nsecsElapsed();
        if (app.launch()) {
            std::fprintf(stderr, "another instance holds %s\n", qPrintable(runtime.path()));
            return 1;
        }
        AppState& state = app.state();
        waitForQueuedWork(state);
        while (!paint.over)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 launchTime = clock.nsecsElapsed() - launchStart;
        const qint64 launchStall = meter.takeLongest();

        // The project scan, with the Developer section on screen.
        if (RootView* root = app.rootView()) root->setSection(AppSection::developer);
        const qint64 projectsStart = clock.nsecsElapsed();
        state.scanProjects();
        waitUntil(state, [&] { return state.projectsScanned() && !state.scanningProjects(); });
        const qint64 projectsTime = clock.nsecsElapsed() - projectsStart;
        const qint64 projectsStall = meter.takeLongest();
        const qsizetype buildFolders = state.projects().size();

        // The cleanup from the Overview, until its report is up and its rescans have ended.
        if (RootView* root = app.rootView()) root->setSection(AppSection::overview);
        QList<CleanAction> actions = state.smartActions();
        for (const ProjectJunk& junk : state.projects())
            actions.append(CleanAction::project(junk));
        const qint64 cleanupStart = clock.nsecsElapsed();
        qint64 removed = 0;
        if (!actions.isEmpty()) {
            state.clean(actions);
            waitUntil(state, [&] { return !state.cleaning(); });
            waitForQueuedWork(state);
            if (state.lastRecord())
                for (const CleanupItem& item : state.lastRecord()->items)
                    removed += item.bytes;
        }
        const qint64 cleanupTime = clock.nsecsElapsed() - cleanupStart;
        const qint64 cleanupStall = meter.takeLongest();

        std::printf("first paint ms after start: %.1f\n", milliseconds(paint.at));
        std::printf("launch scans ms: %.1f, longest stall ms: %.1f\n", milliseconds(launchTime),
                    milliseconds(launchStall));
        std::printf("project scan ms: %.1f (%lld build folders), longest stall ms: %.1f\n",
                    milliseconds(projectsTime), static_cast<long long>(buildFolders),
                    milliseconds(projectsStall));
        std::printf("cleanup ms: %.1f (%lld actions, %s removed), longest stall ms: %.1f\n",
                    milliseconds(cleanupTime), static_cast<long long>(actions.size()),
                    qPrintable(formatBytes(removed)), milliseconds(cleanupStall));
        std::printf("%.1f\n", milliseconds(std::max({launchStall, projectsStall, cleanupStall})));
        std::fflush(stdout);

        // As the application's entry ends.
        AppState::finishShared();
    }
    AppState::releaseShared();
    return status;
}
