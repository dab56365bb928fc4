#pragma once

#include "FakeUpdateController.h"

#include <QCoreApplication>

#include <memory>

// An update model of a configured build over one fake updater that can check, and how often the
// model brought the application forward.
struct FakeUpdates {
    FakeUpdates() {
        model = std::make_unique<UpdaterModel>(
            configuredUpdateInformation(),
            [this](UpdateUserDriverDelegate*) {
                auto c = std::make_unique<FakeUpdateController>();
                c->canCheck = true;
                controller = c.get();
                return c;
            },
            [this] { ++activations; });
        // The model takes the updater's first values through the event queue.
        QCoreApplication::processEvents();
    }

    // The updater changes its mind; the model hears of it through the event queue.
    void report(bool canCheck) {
        controller->report(canCheck);
        QCoreApplication::processEvents();
    }

    FakeUpdateController* controller = nullptr; // owned by the model
    std::unique_ptr<UpdaterModel> model;
    int activations = 0;
};
