/*
 * Runs the shutdown helper as a separate process, once for each scenario, and judges the quit by
 * its exit status, its error output and the cleanup history it leaves. Each run has a fresh home,
 * so the history holds only what that run recorded.
 */
#include "core/HistoryStore.h"

#include "ChildProgram.h"
#include "TestHome.h"

#include <gtest/gtest.h>

namespace {
// Runs the helper on a home of its own: every folder it may write to is inside `home`.
Ending quitDuring(const QString& scenario, const TestHome& home) {
    QProcess process;
    process.setProcessEnvironment(environmentIn(home));
    process.start(QStringLiteral(VELTRY_SHUTDOWN_HELPER), {scenario});
    return awaitEnd(process, 60'000);
}
} // namespace

TEST(Shutdown, QuittingWithWorkUnderWayEndsCleanly) {
    for (const char* scenario : {"pending-scans", "running-cleanup", "running-project-scan"}) {
        SCOPED_TRACE(scenario);
        TestHome home;
        const Ending run = quitDuring(QString::fromLatin1(scenario), home);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit, QProcess::NormalExit) << run.errors.constData();
        EXPECT_EQ(run.code, 0) << run.errors.constData();
        // The C++ runtime prints these texts when a virtual call reaches an object already partly
        // destroyed, or when an exception or a joinable thread is left behind.
        EXPECT_FALSE(run.errors.contains("pure virtual")) << run.errors.constData();
        EXPECT_FALSE(run.errors.contains("terminate called")) << run.errors.constData();
    }
}

TEST(Shutdown, ACleanupThatFinishesDuringTheQuitIsRecorded) {
    TestHome home;
    const Ending run = quitDuring(QStringLiteral("running-cleanup"), home);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.code, 0) << run.errors.constData();
    const HistoryStore history(home(QStringLiteral(".local/share/Veltry")));
    ASSERT_EQ(history.records().size(), 1);
    const CleanupRecord& record = history.records().first();
    EXPECT_EQ(record.automatic, std::optional<bool>(false));
    ASSERT_EQ(record.items.size(), 1);
    // The helper's cleanup returns these 1234 bytes only after the quit has dropped the queued
    // work, so finding them here shows that the end waited for it and saved its record.
    EXPECT_EQ(record.items.first().bytes, 1234);
    EXPECT_EQ(record.items.first().outcome, CleanupItem::Outcome::cleaned);
}
