#pragma once

// The fixture every screen test builds on. It gives
// - build(): the application state on the test environment (manual executors, fake clock and
//   timers, scripted services), shared as the process's one instance, with Full Disk Access
//   granted as on this system (withholdFullDiskAccess() before build() takes it away) and its
//   stores read;
// - recorded contents, put into the state through its own scans: script what the services
//   answer (measureCache(), `measured`, `running`, `xcodeResult`, `backupsResult`, ... of
//   ShellFixture and AppFixture), call the scan and drain();
// - screenEnvironment(): what the main window hands a screen, recording the sections it shows
//   (`shownSections`) and the requests to quit (`quits`);
// - the desktop seams recorded: `desktop.revealed` (files shown in the file manager),
//   `desktop.opened` (addresses opened) and `copied` (texts put on the clipboard);
// - alerts: shownAlert() finds the open window-modal message box; press() and pressEscape()
//   answer it the way a user would;
// - savePicture() (Pictures.h): one picture per screen in build/screens/<screen>.png.
#include "AlertDriver.h"
#include "ShellFixture.h"

#include "platform/Clipboard.h"
#include "platform/Workspace.h"

#include <QFile>

// What the screens asked of the desktop.
class RecordingWorkspace final : public Platform::Workspace {
public:
    void reveal(const QStringList& paths) override { revealed.append(paths); }
    void open(const QUrl& address) override { opened.append(address); }

    QList<QStringList> revealed;
    QList<QUrl> opened;
};

class ScreenFixture : public ShellFixture, protected AlertDriver {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        grantFullDiskAccess();
        Platform::installWorkspace(&desktop);
        Platform::installClipboard([this](const QString& text) { copied.append(text); });
    }

    void TearDown() override {
        closeAlerts();
        Platform::installClipboard({});
        Platform::installWorkspace(nullptr);
        ShellFixture::TearDown();
    }

    // A fresh state; what the previous one still had queued finishes first, so no job outlives
    // the state it belongs to.
    AppState& build() {
        if (state) drain();
        AppState& built = ShellFixture::build();
        // The stores' files are read, as the start reads them in the background.
        drain();
        return built;
    }

    void withholdFullDiskAccess() {
        QFile::remove(home("Library/Application Support/com.apple.TCC/TCC.db"));
    }

    // The next cache scans measure the catalog row `id` as this.
    void measureCache(const char* id, qint64 bytes, std::optional<QString> issue = std::nullopt) {
        const Target target = catalogTarget(id);
        ASSERT_FALSE(target.id.isEmpty()) << id;
        measured[target.path] = Measurement{bytes, std::move(issue)};
    }

    ViewEnvironment screenEnvironment() { return viewEnvironment(); }

    // Both Time Machine listings name snapshots taken these many seconds before now; the state
    // reads them with its own refresh.
    void listSnapshots(std::initializer_list<double> ages) {
        QString dates = QStringLiteral("Snapshot dates for all disks:\n");
        QString names = QStringLiteral("Snapshots for disk /:\n");
        for (double age : ages) {
            const QString stamp = clock.now()
                                      .addSecs(-static_cast<qint64>(age))
                                      .toLocalTime()
                                      .toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
            dates += stamp + QLatin1Char('\n');
            names += QStringLiteral("com.apple.TimeMachine.%1.local\n").arg(stamp);
        }
        commands.answers["/usr/bin/tmutil listlocalsnapshotdates"] = CommandResult{0, dates, false};
        commands.answers["/usr/bin/tmutil listlocalsnapshots"] = CommandResult{0, names, false};
        state->refreshSnapshots();
        drain();
    }

    // A screen built as the main window builds it, shown at its picture size.
    template <typename Screen> std::unique_ptr<Screen> openScreen() {
        auto screen = std::make_unique<Screen>(screenEnvironment());
        screen->resize(screenPictureSize);
        screen->show();
        return screen;
    }

    RecordingWorkspace desktop;
    QStringList copied;
};
