#pragma once

#include "app/AppInfo.h"
#include "app/UpdaterModel.h"

#include <QCoreApplication>

#include <memory>

// An updater the test drives: whether a check can start now, and the checks asked of it.
class FakeUpdateController final : public UpdateController {
public:
    void startUpdater() override {}
    bool canCheckForUpdates() const override { return canCheck; }
    QDateTime lastUpdateCheckDate() const override { return {}; }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return true; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void checkForUpdates() override { ++checks; }

    // The updater changes its mind; the model hears of it through the event queue.
    void report(bool now) {
        canCheck = now;
        emit canCheckForUpdatesChanged(now);
        QCoreApplication::processEvents();
    }

    bool canCheck = true;
    int checks = 0;
};

// An update model of a configured build over one fake updater, and how often the model
// brought the application forward.
struct FakeUpdates {
    FakeUpdates() {
        model = std::make_unique<UpdaterModel>(
            QVariantMap{{AppInfo::feedURLKey, QStringLiteral("https://updates.invalid/feed.xml")},
                        {AppInfo::publicKeyKey, QStringLiteral("key")}},
            [this](UpdateUserDriverDelegate*) {
                auto c = std::make_unique<FakeUpdateController>();
                controller = c.get();
                return c;
            },
            [this] { ++activations; });
        // The model takes the updater's first values through the event queue.
        QCoreApplication::processEvents();
    }

    FakeUpdateController* controller = nullptr; // owned by the model
    std::unique_ptr<UpdaterModel> model;
    int activations = 0;
};
