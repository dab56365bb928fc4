#include "app/UpdaterModel.h"
#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {
// An updater whose state the test sets and whose writes it counts.
class FakeController final : public UpdateController {
public:
    bool started = false;
    bool canCheck = false;
    QDateTime lastCheck;
    bool autoChecks = true;
    bool autoDownloads = true;
    int autoCheckWrites = 0;
    int autoDownloadWrites = 0;
    QStringList* journal = nullptr;

    void startUpdater() override { started = true; }
    bool canCheckForUpdates() const override { return canCheck; }
    QDateTime lastUpdateCheckDate() const override { return lastCheck; }
    bool automaticallyChecksForUpdates() const override { return autoChecks; }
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
        if (journal) journal->append(QStringLiteral("check"));
    }

    void report(bool now) {
        canCheck = now;
        emit canCheckForUpdatesChanged(now);
    }
    void reportChecked(const QDateTime& at) {
        lastCheck = at;
        emit lastUpdateCheckDateChanged(at);
    }
};

QVariantMap configured() {
    return {{AppInfo::feedURLKey, QStringLiteral("https://updates.example.org/veltry.xml")},
            {AppInfo::publicKeyKey, QStringLiteral("c2lnbmluZy1rZXk=")}};
}

// Builds the model with a factory that hands out one prepared fake and remembers the delegate.
struct Harness {
    FakeController* fake = nullptr; // owned by the model once made
    UpdateUserDriverDelegate* delegate = nullptr;
    int factoryCalls = 0;
    QStringList journal;
    std::unique_ptr<UpdaterModel> model;

    explicit Harness(const QVariantMap& info, std::function<void(FakeController&)> prepare = {}) {
        model = std::make_unique<UpdaterModel>(
            info,
            [this, prepare](UpdateUserDriverDelegate* d) -> std::unique_ptr<UpdateController> {
                ++factoryCalls;
                delegate = d;
                auto c = std::make_unique<FakeController>();
                c->journal = &journal;
                if (prepare) prepare(*c);
                fake = c.get();
                return c;
            },
            [this] { journal.append(QStringLiteral("activate")); });
    }
};

void deliver() {
    QCoreApplication::processEvents();
}
} // namespace

TEST(UpdaterModelConfiguration, FeedAndKeyMustBothBeNonEmptyText) {
    const QString feed = QStringLiteral("https://updates.example.org/veltry.xml");
    const QString key = QStringLiteral("c2lnbmluZy1rZXk=");
    struct Case {
        const char* what;
        QVariantMap info;
        bool configured;
    };
    const Case cases[] = {
        {"no keys at all", {}, false},
        {"no feed", {{AppInfo::publicKeyKey, key}}, false},
        {"empty feed", {{AppInfo::feedURLKey, QString()}, {AppInfo::publicKeyKey, key}}, false},
        {"feed not text", {{AppInfo::feedURLKey, 42}, {AppInfo::publicKeyKey, key}}, false},
        {"feed as bytes",
         {{AppInfo::feedURLKey, feed.toUtf8()}, {AppInfo::publicKeyKey, key}},
         false},
        {"no key", {{AppInfo::feedURLKey, feed}}, false},
        {"empty key", {{AppInfo::feedURLKey, feed}, {AppInfo::publicKeyKey, QString()}}, false},
        {"key not text", {{AppInfo::feedURLKey, feed}, {AppInfo::publicKeyKey, true}}, false},
        {"both present", {{AppInfo::feedURLKey, feed}, {AppInfo::publicKeyKey, key}}, true},
        // Not trimmed: blanks count as present.
        {"blanks only",
         {{AppInfo::feedURLKey, QStringLiteral("  ")},
          {AppInfo::publicKeyKey, QStringLiteral(" ")}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UpdaterModel::isConfigured(c.info), c.configured);
        Harness h(c.info);
        EXPECT_EQ(h.factoryCalls, c.configured ? 1 : 0);
        EXPECT_EQ(h.model->controller() != nullptr, c.configured);
    }
    EXPECT_EQ(UpdaterModel::feedURL({{AppInfo::feedURLKey, 42}}), QString());
    EXPECT_EQ(UpdaterModel::feedURL({{AppInfo::feedURLKey, QStringLiteral(" x ")}}),
              QStringLiteral(" x "));
}

TEST(UpdaterModelWithoutController, KeepsStartingValuesAndOnlyActivates) {
    Harness h({{AppInfo::feedURLKey, QStringLiteral("https://updates.example.org/veltry.xml")}});
    deliver();
    UpdaterModel& m = *h.model;
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_FALSE(m.canCheck());
    EXPECT_TRUE(m.automaticallyChecks());
    EXPECT_TRUE(m.automaticallyDownloads());
    EXPECT_FALSE(m.lastChecked().isValid());

    QSignalSpy checks(&m, &UpdaterModel::automaticallyChecksChanged);
    m.setAutomaticallyChecks(false);
    m.setAutomaticallyDownloads(false);
    EXPECT_FALSE(m.automaticallyChecks());
    EXPECT_FALSE(m.automaticallyDownloads());
    EXPECT_EQ(checks.count(), 1);

    m.checkForUpdates();
    EXPECT_EQ(h.journal, QStringList{QStringLiteral("activate")});
}

TEST(UpdaterModelWithoutController, ThisSystemHasNoUpdateComponent) {
    // Even a configured build gets no controller here: there is nothing to make one from.
    UpdaterModel m(configured(), UpdaterModel::defaultControllerFactory());
    deliver();
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_FALSE(m.canCheck());
    m.checkForUpdates(); // without an activator nothing happens, and nothing crashes
}

TEST(UpdaterModelWithController, MirrorsTheUpdaterWithoutWritingBack) {
    const QDateTime checked = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    Harness h(configured(), [&](FakeController& c) {
        c.canCheck = true;
        c.autoChecks = false;
        c.autoDownloads = false;
        c.lastCheck = checked;
    });
    UpdaterModel& m = *h.model;
    ASSERT_NE(h.fake, nullptr);
    EXPECT_TRUE(h.fake->started);
    EXPECT_EQ(h.delegate, &m);
    EXPECT_TRUE(h.delegate->supportsGentleScheduledUpdateReminders());
    EXPECT_FALSE(m.automaticallyChecks());
    EXPECT_FALSE(m.automaticallyDownloads());
    EXPECT_EQ(m.lastChecked(), checked);
    EXPECT_EQ(h.fake->autoCheckWrites, 0);
    EXPECT_EQ(h.fake->autoDownloadWrites, 0);

    // The updater's answer arrives through the event queue, not before.
    EXPECT_FALSE(m.canCheck());
    deliver();
    EXPECT_TRUE(m.canCheck());

    const QDateTime later = checked.addSecs(3600);
    h.fake->reportChecked(later);
    deliver();
    EXPECT_EQ(m.lastChecked(), later);
}

TEST(UpdaterModelWithController, CheckStaysDisabledUntilTheUpdaterReports) {
    Harness h(configured());
    UpdaterModel& m = *h.model;
    QSignalSpy spy(&m, &UpdaterModel::canCheckChanged);
    deliver();
    EXPECT_FALSE(m.canCheck());
    EXPECT_EQ(spy.count(), 0);

    h.fake->report(true);
    EXPECT_FALSE(m.canCheck());
    deliver();
    EXPECT_TRUE(m.canCheck());
    h.fake->report(false);
    deliver();
    EXPECT_FALSE(m.canCheck());
    EXPECT_EQ(spy.count(), 2);
}

TEST(UpdaterModelWithController, AChangeRightAfterCreationIsNotOverwrittenByTheStartingValue) {
    Harness h(configured(), [](FakeController& c) { c.canCheck = true; });
    h.fake->report(false); // before the queue has run
    deliver();
    EXPECT_FALSE(h.model->canCheck());
}

TEST(UpdaterModelWithController, ValuesReportedFromAnotherThreadLandOnTheModelsThread) {
    Harness h(configured());
    deliver();
    QThread* seenOn = nullptr;
    QObject::connect(
        h.model.get(), &UpdaterModel::canCheckChanged, h.model.get(),
        [&](bool) { seenOn = QThread::currentThread(); }, Qt::DirectConnection);
    std::thread([&] { h.fake->report(true); }).join();
    EXPECT_FALSE(h.model->canCheck());
    deliver();
    EXPECT_TRUE(h.model->canCheck());
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST(UpdaterModelWithController, SwitchesWriteThroughOnlyWhenTheyDiffer) {
    Harness h(configured());
    UpdaterModel& m = *h.model;
    FakeController& c = *h.fake;

    m.setAutomaticallyChecks(false);
    EXPECT_FALSE(c.autoChecks);
    EXPECT_EQ(c.autoCheckWrites, 1);
    m.setAutomaticallyChecks(false);
    EXPECT_EQ(c.autoCheckWrites, 1);

    // The updater changed on its own; setting the model to that value writes nothing.
    c.autoDownloads = false;
    m.setAutomaticallyDownloads(false);
    EXPECT_EQ(c.autoDownloadWrites, 0);
    EXPECT_FALSE(m.automaticallyDownloads());
    m.setAutomaticallyDownloads(true);
    EXPECT_TRUE(c.autoDownloads);
    EXPECT_EQ(c.autoDownloadWrites, 1);

    // The model already says true but the updater says false: setting true still writes.
    c.autoChecks = true;
    m.setAutomaticallyChecks(true);
    c.autoChecks = false;
    m.setAutomaticallyChecks(true);
    EXPECT_TRUE(c.autoChecks);
}

TEST(UpdaterModelWithController, UserCheckActivatesFirst) {
    Harness h(configured());
    h.model->checkForUpdates();
    EXPECT_EQ(h.journal, (QStringList{QStringLiteral("activate"), QStringLiteral("check")}));
}

TEST(UpdaterModelShared, OneInstanceFromTheBuildsInformation) {
    UpdaterModel& a = UpdaterModel::shared();
    EXPECT_EQ(&a, &UpdaterModel::shared());
    EXPECT_EQ(a.controller(), nullptr);
    EXPECT_EQ(AppInfo::information().value(AppInfo::identifierKey).toString(), AppInfo::identifier);
}
