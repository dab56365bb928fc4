/*
 * Checks how files are shown in a file manager and how addresses are opened, with callbacks in
 * place of the real desktop. reveal() sends one request for all files and waits for its answer;
 * the containing folders are opened only if that answer is no. HeldFileManager keeps the answers
 * back, so a test can look at the state in between, answer late, or answer after the workspace is
 * destroyed. The last test also goes through the installed workspace, a pointer shared by the
 * whole program.
 */
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <memory>

using Platform::DesktopWorkspace;

namespace {
// A file manager that holds each request until the test answers it.
struct HeldFileManager {
    // asked[i] and pending[i] belong to the same request.
    std::vector<QStringList> asked;
    std::vector<std::function<void(bool)>> pending;
    DesktopWorkspace::ShowItems showItems() {
        // The callback captures this, so the manager must stay where it is and outlive the
        // workspace. The tests declare it first for that reason.
        return [this](const QStringList& uris, std::function<void(bool)> answered) {
            asked.push_back(uris);
            pending.push_back(std::move(answered));
        };
    }
};
} // namespace

TEST(DesktopWorkspace, FilesAreAskedForAsEncodedFileUris) {
    // An unescaped # would start a fragment and cut the name short, hence %23. Ä is encoded as its
    // two UTF-8 bytes C3 84.
    EXPECT_EQ(
        DesktopWorkspace::fileUris({"/home/al/My File #1.mov", "/home/al/Fotos/Ä.jpg"}),
        (QStringList{"file:///home/al/My%20File%20%231.mov", "file:///home/al/Fotos/%C3%84.jpg"}));
    // Four paths give two folders: repeats are dropped and the order is that of first appearance.
    EXPECT_EQ(DesktopWorkspace::containingFolders(
                  {"/home/al/a.mov", "/home/al/b.mov", "/home/al/x/c.pdf", "/home/al/x/"}),
              (QList<QUrl>{QUrl::fromLocalFile("/home/al"), QUrl::fromLocalFile("/home/al/x")}));
}

TEST(DesktopWorkspace, TheFoldersOpenOnlyWhenTheFileManagerDidNotShowTheFiles) {
    struct Case {
        const char* what;
        bool shown;
        QList<QUrl> opened;
    };
    const Case cases[] = {
        {"the file manager showed them", true, {}},
        // A refusal, no file manager on the bus, or no answer within the time-out.
        {"the file manager did not answer",
         false,
         {QUrl::fromLocalFile("/home/al/Movies"), QUrl::fromLocalFile("/home/al")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldFileManager manager;
        QList<QUrl> opened;
        DesktopWorkspace desktop(
            [&](const QUrl& url) {
                opened.append(url);
                return true;
            },
            manager.showItems());
        // Two of the three files share a folder. One request carries all three, and the fallback
        // opens Movies once, before /home/al.
        desktop.reveal({"/home/al/Movies/a.mov", "/home/al/b.pdf", "/home/al/Movies/c.mov"});
        ASSERT_EQ(manager.asked.size(), 1u);
        EXPECT_EQ(manager.asked[0].size(), 3);
        // Opening anything before the answer could bring up the folders in addition to the file
        // manager's own window.
        EXPECT_TRUE(opened.isEmpty());
        manager.pending[0](c.shown);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(DesktopWorkspace, NothingIsAskedForNoFilesAndALateAnswerAfterTheWorkspaceIsGoneIsDropped) {
    HeldFileManager manager;
    int opened = 0;
    // Counts the calls and reports success, since the count is at least 1 after the increment.
    auto desktop = std::make_unique<DesktopWorkspace>([&](const QUrl&) { return bool(++opened); },
                                                      manager.showItems());
    desktop->reveal({});
    EXPECT_TRUE(manager.asked.empty());
    desktop->reveal({"/home/al/a.mov"});
    desktop.reset();
    // The answer no would normally open /home/al. It arrives after the destructor, so the callback
    // must notice that its workspace is gone.
    manager.pending.at(0)(false);
    EXPECT_EQ(opened, 0);
}

TEST(DesktopWorkspace, AddressesGoToTheOpenerAndAFailureChangesNothing) {
    QList<QUrl> opened;
    // The opener reports a failure each time; the second open() must still reach it.
    bool answer = false;
    DesktopWorkspace desktop([&](const QUrl& url) {
        opened.append(url);
        return answer;
    });
    const QUrl settings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    ASSERT_TRUE(settings.isValid());
    desktop.open(settings);
    desktop.open(settings);
    // An invalid address is dropped before the opener, so two calls are recorded and not three.
    desktop.open(QUrl());
    EXPECT_EQ(opened, (QList<QUrl>{settings, settings}));

    // Without an installed workspace, asking changes nothing either.
    Platform::installWorkspace(nullptr);
    // workspace() has to return something usable even when none is installed.
    Platform::workspace().open(settings);
    Platform::workspace().reveal({"/home/al/a.mov"});
    EXPECT_EQ(opened.size(), 2);
    Platform::installWorkspace(&desktop);
    Platform::workspace().open(settings);
    EXPECT_EQ(opened.size(), 3);
    // desktop is a local, so its pointer is taken out again before it goes out of scope.
    Platform::installWorkspace(nullptr);
}
