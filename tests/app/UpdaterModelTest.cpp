/*
 * Checks when UpdaterModel creates an update controller and how values pass between the two. The
 * harness builds a model from an information map and exposes the fake controller, the number of
 * factory calls and a journal of activations and checks. Whether checking is possible and when the
 * last check was reported reach the model through the event queue, so tests call deliver() between
 * a report and the expected result. The two automatic switches go the other way, from the model's
 * setters straight to the controller. Two tests do without the harness: one uses the default
 * factory, the other the shared model.
 */
#include "app/UpdaterModel.h"
#include "app/AppInfo.h"

#include "FakeUpdateController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {
// Runs what is queued for the calling thread. Skipping it between a report and an expectation
// would test the model's old value.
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
    // Each row is judged by type as well as content: a number, a boolean or bytes fail even where
    // QVariant could turn them into text.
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
        UpdaterHarness h(c.info);
        // Counting the calls tells "the factory was never asked" apart from "the factory ran and
        // gave nothing"; both would leave the controller null.
        EXPECT_EQ(h.factoryCalls, c.configured ? 1 : 0);
        EXPECT_EQ(h.model->controller() != nullptr, c.configured);
        EXPECT_EQ(h.model->configured(), c.configured);
    }
    // QVariant would convert 42 to the text "42", so an empty result shows that the type is
    // checked before the value is used. Text comes back with its blanks intact.
    EXPECT_EQ(UpdaterModel::feedURL({{AppInfo::feedURLKey, 42}}), QString());
    EXPECT_EQ(UpdaterModel::feedURL({{AppInfo::feedURLKey, QStringLiteral(" x ")}}),
              QStringLiteral(" x "));
}

TEST(UpdaterModelWithoutController, KeepsStartingValuesAndOnlyActivates) {
    // A feed without a key is not configured, so the model is left without a controller.
    UpdaterHarness h(
        {{AppInfo::feedURLKey, QStringLiteral("https://updates.example.org/veltry.xml")}});
    deliver();
    UpdaterModel& m = *h.model;
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_FALSE(m.canCheck());
    EXPECT_TRUE(m.automaticallyChecks());
    EXPECT_TRUE(m.automaticallyDownloads());
    EXPECT_FALSE(m.lastChecked().isValid());

    // The switches still work as plain values without a controller, and going from true to false
    // is announced once.
    QSignalSpy checks(&m, &UpdaterModel::automaticallyChecksChanged);
    m.setAutomaticallyChecks(false);
    m.setAutomaticallyDownloads(false);
    EXPECT_FALSE(m.automaticallyChecks());
    EXPECT_FALSE(m.automaticallyDownloads());
    EXPECT_EQ(checks.count(), 1);

    m.checkForUpdates();
    // Comparing the whole journal also proves that no "check" entry followed the activation.
    EXPECT_EQ(h.journal, QStringList{QStringLiteral("activate")});
}

TEST(UpdaterModelWithoutController, ThisSystemHasNoUpdateComponent) {
    // Even a configured build gets no controller here: there is nothing to make one from.
    UpdaterModel m(configuredUpdateInformation(), UpdaterModel::defaultControllerFactory());
    deliver();
    EXPECT_EQ(m.controller(), nullptr);
    // Being configured depends on the information alone, so it stays true although the factory
    // yields no controller.
    EXPECT_TRUE(m.configured());
    EXPECT_FALSE(m.canCheck());
    m.checkForUpdates(); // without an activator nothing happens, and nothing crashes
}

TEST(UpdaterModelWithController, MirrorsTheUpdaterWithoutWritingBack) {
    const QDateTime checked = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // The switches are set to false because a model without a controller starts with both at true;
    // reading false below therefore proves that the values were copied from the updater.
    UpdaterHarness h(configuredUpdateInformation(), [&](FakeUpdateController& c) {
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
    // Taking over the starting values must not pass through the writing path, or merely creating
    // the model would store settings in the updater.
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
    UpdaterHarness h(configuredUpdateInformation());
    UpdaterModel& m = *h.model;
    QSignalSpy spy(&m, &UpdaterModel::canCheckChanged);
    deliver();
    EXPECT_FALSE(m.canCheck());
    // The model already says false, so a starting value of false changes nothing and sends no
    // signal.
    EXPECT_EQ(spy.count(), 0);

    h.fake->report(true);
    EXPECT_FALSE(m.canCheck());
    deliver();
    EXPECT_TRUE(m.canCheck());
    h.fake->report(false);
    deliver();
    EXPECT_FALSE(m.canCheck());
    // One signal for false to true and one for true to false; the deliveries that changed nothing
    // add none.
    EXPECT_EQ(spy.count(), 2);
}

TEST(UpdaterModelWithController, AChangeRightAfterCreationIsNotOverwrittenByTheStartingValue) {
    // The starting value is true and the report that follows is false. Both precede the first
    // delivery, so the model must end with the newer one.
    UpdaterHarness h(configuredUpdateInformation(),
                     [](FakeUpdateController& c) { c.canCheck = true; });
    h.fake->report(false); // before the queue has run
    deliver();
    EXPECT_FALSE(h.model->canCheck());
}

TEST(UpdaterModelWithController, ValuesReportedFromAnotherThreadLandOnTheModelsThread) {
    UpdaterHarness h(configuredUpdateInformation());
    deliver();
    QThread* seenOn = nullptr;
    // A direct connection runs the lambda on whichever thread emits the signal. An automatic or
    // queued one would move the call to the model's thread and hide an emission from the wrong
    // thread.
    QObject::connect(
        h.model.get(), &UpdaterModel::canCheckChanged, h.model.get(),
        [&](bool) { seenOn = QThread::currentThread(); }, Qt::DirectConnection);
    // Joining first means the report has been made before the next line, so the value is still
    // false because it is queued and not because the thread is late.
    std::thread([&] { h.fake->report(true); }).join();
    EXPECT_FALSE(h.model->canCheck());
    deliver();
    EXPECT_TRUE(h.model->canCheck());
    EXPECT_EQ(seenOn, QThread::currentThread());
}

TEST(UpdaterModelWithController, SwitchesWriteThroughOnlyWhenTheyDiffer) {
    UpdaterHarness h(configuredUpdateInformation());
    UpdaterModel& m = *h.model;
    FakeUpdateController& c = *h.fake;

    m.setAutomaticallyChecks(false);
    EXPECT_FALSE(c.autoChecks);
    EXPECT_EQ(c.autoCheckWrites, 1);
    m.setAutomaticallyChecks(false);
    EXPECT_EQ(c.autoCheckWrites, 1);

    // The updater changed on its own; setting the model to that value writes nothing.
    c.autoDownloads = false;
    // The updater's current value decides whether to write, but the model's own value must follow
    // the request either way.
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
    UpdaterHarness h(configuredUpdateInformation());
    h.model->checkForUpdates();
    // Both steps go into one list, so this compares their order as well as their presence.
    EXPECT_EQ(h.journal, (QStringList{QStringLiteral("activate"), QStringLiteral("check")}));
}

TEST(UpdaterModelShared, OneInstanceFromTheBuildsInformation) {
    UpdaterModel& a = UpdaterModel::shared();
    // Addresses are compared, since two separate models could hold equal values.
    EXPECT_EQ(&a, &UpdaterModel::shared());
    EXPECT_EQ(a.controller(), nullptr);
    EXPECT_EQ(AppInfo::information().value(AppInfo::identifierKey).toString(), AppInfo::identifier);
}
