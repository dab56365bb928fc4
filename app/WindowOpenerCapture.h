#pragma once

#include <QString>

#include <functional>

class AppState;

// What the window system offers the views: open a window of the application by its identifier
// (an open window is brought forward, a closed one is made), and bring the application to the
// front even while another application is active.
struct WindowActions {
    std::function<void(const QString& identifier)> openWindow;
    std::function<void()> activate;
};

// Carried by the main window's content and the tray item's label: each time one of them comes
// on screen it gives the application state a way to open the main window from places that have
// no window system at hand (notification clicks, a second launch, the tray panel). The last
// one to appear wins; every installed action opens the same window "main".
class WindowOpenerCapture {
public:
    static inline const QString mainWindow = QStringLiteral("main");

    explicit WindowOpenerCapture(WindowActions actions) : actions_(std::move(actions)) {}

    // The on-appear action.
    void install(AppState& state) const;

    // What the installed action does: the regular policy, then the window, then activation.
    static void openMain(const WindowActions& actions);

private:
    WindowActions actions_;
};
