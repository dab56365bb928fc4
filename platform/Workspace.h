#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace Platform {
// What the screens ask of the desktop: show files in the file manager and open an address
// (a settings link, a web page). The screens reach these only through workspace(), so tests
// install a recorder in place of the desktop. Main thread only.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens a file-manager window with the files selected.
    virtual void reveal(const QStringList& paths) = 0;
    // Opens the address with the desktop's handler for it; where there is none, nothing happens.
    virtual void open(const QUrl& address) = 0;
};

// The installed workspace; one that does nothing until the application entry installs the
// desktop's own.
Workspace& workspace();
// nullptr puts the one that does nothing back.
void installWorkspace(Workspace* workspace);

// This desktop's workspace. Files are shown through the file manager's ShowItems call on the
// session bus; when that fails or nobody answers within a second, their folders are opened
// instead. Addresses go to the window system's opener (the screens layer has it).
class DesktopWorkspace final : public QObject, public Workspace {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl& address)>;
    // Asks the file manager to show file URIs, then calls `answered` with whether it did.
    using ShowItems =
        std::function<void(const QStringList& uris, std::function<void(bool shown)> answered)>;
    static constexpr int answerTimeoutMs = 1000;

    // Without `showItems`, the session bus's file manager is asked.
    explicit DesktopWorkspace(Opener opener, ShowItems showItems = {}, QObject* parent = nullptr);

    void reveal(const QStringList& paths) override;
    void open(const QUrl& address) override;

    // The file URIs of the paths, and the folders that hold them (each once, in order).
    static QStringList fileUris(const QStringList& paths);
    static QList<QUrl> containingFolders(const QStringList& paths);

private:
    Opener opener_;
    ShowItems showItems_;
};
} // namespace Platform
