#pragma once

#include "app/AppSection.h"
#include "app/WindowOpenerCapture.h"

#include <functional>

class AppState;
class UpdaterModel;

// What the application entry hands every window's content, and each content hands the views it
// builds: the one shared state, the one update model and the window system's actions.
struct ViewEnvironment {
    AppState* state = nullptr;
    UpdaterModel* updater = nullptr;
    WindowActions windows;
    // Shows a section of the main window (the Overview's tiles, the report's "Fix it"). The main
    // window's content sets it for the screens it hosts; elsewhere it may be empty.
    std::function<void(AppSection section)> showSection;
    // Ends the application (the tray panel's "Quit"); may be empty.
    std::function<void()> quit;
};
