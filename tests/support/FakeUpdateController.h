/*
 * Stands in for the real updater in tests: queries return fields the test sets, while writes are
 * stored and counted. The harness builds a model around one such fake through a factory. Update
 * checks and the activation callback append to one shared journal, so a test can compare their
 * order.
 */
#pragma once

#include "app/AppInfo.h"
#include "app/UpdaterModel.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// An updater whose state the test sets and whose writes it counts.
class FakeUpdateController final : public UpdateController {
public:
    bool started = false;
    bool canCheck = false;
    QDateTime lastCheck;
    bool autoChecks = true;
    bool autoDownloads = true;
    int autoCheckWrites = 0;
    int autoDownloadWrites = 0;
    int checks = 0;
    QStringList* journal = nullptr;

    void startUpdater() override { started = true; }
    bool canCheckForUpdates() const override { return canCheck; }
    QDateTime lastUpdateCheckDate() const override { return lastCheck; }
    bool automaticallyChecksForUpdates() const override { return autoChecks; }
    // Counts a write even when the value stays the same, so a redundant write shows up.
    void setAutomaticallyChecksForUpdates(bool on) override {
        autoChecks = on;
        ++autoCheckWrites;
    }
    bool automaticallyDownloadsUpdates() const override { return autoDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override {
        autoDownloads = on;
        ++autoDownloadWrites;
    }
    void checkForUpdates() override {
        ++checks;
        if (journal) journal->append(QStringLiteral("check"));
    }

    // Stores the value before emitting, so a slot that asks the controller again gets the new
    // answer.
    void report(bool now) {
        canCheck = now;
        emit canCheckForUpdatesChanged(now);
    }
    void reportChecked(const QDateTime& at) {
        lastCheck = at;
        emit lastUpdateCheckDateChanged(at);
    }
};

// An information dictionary with a feed address and a public key.
inline QVariantMap configuredUpdateInformation() {
    return {{AppInfo::feedURLKey, QStringLiteral("https://updates.example.org/veltry.xml")},
            {AppInfo::publicKeyKey, QStringLiteral("c2lnbmluZy1rZXk=")}};
}

// Builds the model with a factory that hands out one prepared fake and remembers the delegate.
struct UpdaterHarness {
    FakeUpdateController* fake = nullptr; // owned by the model once made
    UpdateUserDriverDelegate* delegate = nullptr;
    int factoryCalls = 0;
    // Declared before the model, so it is destroyed after the model and the fake that writes to
    // it.
    QStringList journal;
    std::unique_ptr<UpdaterModel> model;

    explicit UpdaterHarness(const QVariantMap& info,
                            std::function<void(FakeUpdateController&)> prepare = {}) {
        // The callbacks capture `this`, so the harness must stay where it was built.
        model = std::make_unique<UpdaterModel>(
            info,
            [this, prepare](UpdateUserDriverDelegate* d) -> std::unique_ptr<UpdateController> {
                ++factoryCalls;
                delegate = d;
                auto c = std::make_unique<FakeUpdateController>();
                c->journal = &journal;
                // Runs before the model receives the controller, so the model finds the prepared
                // state from the start.
                if (prepare) prepare(*c);
                // Taken while `c` still owns the fake; returning `c` passes the ownership on.
                fake = c.get();
                return c;
            },
            [this] { journal.append(QStringLiteral("activate")); });
    }
};
