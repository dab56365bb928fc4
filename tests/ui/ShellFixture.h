#pragma once

#include "AppFixture.h"
#include "Pictures.h"

#include "platform/ActivationPolicy.h"
#include "shell/AppDelegate.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/PageHeader.h"
#include "ui/settings/GeneralSettings.h"

#include <QApplication>
#include <QLabel>

#include <mutex>
#include <string>
#include <vector>

// A single instance that never touches a socket: the test decides whether this launch is the
// first and records whether it asked the running one to come forward.
class FakeInstance final : public Platform::SingleInstance {
public:
    explicit FakeInstance(bool first = true)
        : SingleInstance(QStringLiteral("unused")), first(first) {}
    bool claim() override { return first; }
    bool requestActivation(int) const override {
        ++requests;
        return true;
    }
    void askToActivate() { emit activationRequested(); }

    bool first;
    mutable int requests = 0;
};

// The application state on a temporary home, shared as the process's one instance, with a log
// of which kind of scan each call into the services belongs to.
class ShellFixture : public AppFixture {
protected:
    void SetUp() override {
        Platform::setActivationPolicy(Platform::ActivationPolicy::regular);
        // The Settings window's "Open at login" writes its autostart entry in this test's home.
        GeneralSettings::installLoginService(
            GeneralSettings::standardLoginService({home("config/autostart")}));
    }
    void TearDown() override { GeneralSettings::installLoginService({}); }

    AppState& build() {
        AppEnvironment env = environment();
        AppServices& s = env.services;
        const QString trash = env.trashFolder;
        auto record = [this](const char* kind) {
            std::lock_guard guard(logLock);
            if (log.empty() || log.back() != kind) log.emplace_back(kind);
        };
        s.measureParallel = [this, record, inner = s.measureParallel](const QString& h,
                                                                      const QString& relative) {
            record(relative == QLatin1String("Library/Messages/Attachments") ? "backups"
                                                                             : "caches");
            if (auto recorded = answer(relative)) return *recorded;
            return inner(h, relative);
        };
        s.measure = [this, record, trash, inner = s.measure](const QString& h,
                                                             const QString& relative) {
            record(relative == trash ? "trash" : "caches");
            if (auto recorded = answer(relative)) return *recorded;
            return inner(h, relative);
        };
        s.xcodeSnapshot = [record, inner = s.xcodeSnapshot](const QString& h) {
            record("xcode");
            return inner(h);
        };
        s.locatePnpm = [record, inner = s.locatePnpm] {
            record("pnpm");
            return inner();
        };
        s.locateHomebrew = [record, inner = s.locateHomebrew] {
            record("tools");
            return inner();
        };
        s.locateDocker = [record, inner = s.locateDocker] {
            record("tools");
            return inner();
        };
        s.snapshotSystem.run = [record, inner = s.snapshotSystem.run](
                                   const QString& exe, const QStringList& args, double timeout,
                                   const std::optional<Environment>& environment) {
            record("snapshots");
            return inner(exe, args, timeout, environment);
        };
        s.deviceBackups = [record, inner = s.deviceBackups](const QString& h) {
            record("backups");
            return inner(h);
        };
        s.swapUsed = [this] { return swapBytes; };
        state = std::make_unique<AppState>(env);
        AppState::installShared(state.get());
        return *state;
    }

    // Recorded measurements by home-relative folder; other folders are measured in the home.
    std::map<QString, Measurement> measured;
    std::optional<Measurement> answer(const QString& relative) {
        std::lock_guard guard(logLock);
        const auto it = measured.find(relative);
        if (it == measured.end()) return std::nullopt;
        return it->second;
    }

    std::vector<std::string> takeLog() {
        std::lock_guard guard(logLock);
        return std::exchange(log, {});
    }

    // Window actions that only record what was asked of them.
    WindowActions recordingActions() {
        return {[this](const QString& id) { opened.append(id); }, [this] { ++activations; }};
    }

    // The window's environment, recording the sections shown and the requests to quit.
    ViewEnvironment viewEnvironment() {
        ViewEnvironment environment{state.get(), nullptr, recordingActions()};
        environment.showSection = [this](AppSection section) { shownSections.append(section); };
        environment.quit = [this] { ++quits; };
        return environment;
    }

    static Platform::ActivationPolicy policy() { return Platform::activationPolicy(); }

    qint64 swapBytes = 0;
    std::mutex logLock;
    std::vector<std::string> log;
    QStringList opened;
    int activations = 0;
    QList<AppSection> shownSections;
    int quits = 0;
};

// The catalog row with this id; an empty one for an unknown id.
inline Target catalogTarget(const char* id) {
    for (const Target& t : Catalog::targets())
        if (t.id == QLatin1String(id)) return t;
    return {};
}

using ScanLog = std::vector<std::string>;

// The text of every label below `root`, in widget order.
inline QStringList labelTexts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.append(label->text());
    return texts;
}

// The title a screen shows in its page header; empty for none.
inline QString screenTitle(const QWidget* screen) {
    const auto* header = screen ? screen->findChild<const PageHeader*>() : nullptr;
    return header ? header->title() : QString();
}
