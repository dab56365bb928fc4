#include "app/WindowOpenerCapture.h"

#include "app/AppState.h"
#include "platform/ActivationPolicy.h"

void WindowOpenerCapture::install(AppState& state) const {
    state.setOpenMainWindow([actions = actions_] {
        // The window that opens installs its own opener over this one, so work on a copy.
        const WindowActions current = actions;
        openMain(current);
    });
}

void WindowOpenerCapture::openMain(const WindowActions& actions) {
    Platform::setActivationPolicy(Platform::ActivationPolicy::regular);
    if (actions.openWindow) actions.openWindow(mainWindow);
    if (actions.activate) actions.activate();
}
