#pragma once

#include "app/WindowOpenerCapture.h"

class AppState;
class UpdaterModel;

// What the application entry hands every window's content: the one shared state, the one update
// model and the window system's actions.
struct ViewEnvironment {
    AppState* state = nullptr;
    UpdaterModel* updater = nullptr;
    WindowActions windows;
};
