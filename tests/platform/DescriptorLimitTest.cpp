/*
 * Checks that raising the descriptor limit lifts the soft limit to the hard one, and that a folder
 * tree 201 levels deep can then be measured. Limits change inside callbacks run through inChild,
 * whose result the tests compare: 0 for success, 1 for a wrong outcome, 2 when the limits could
 * not be set.
 */
#include "platform/Descriptors.h"

#include "core/SafeFS.h"

#include "Isolation.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

namespace {
bool setLimit(rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

rlimit currentLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit;
}
} // namespace

// Each case in a child, as the limits are the process's own.
TEST(DescriptorLimit, TheSoftLimitRisesToTheHardOne) {
    struct Case {
        rlim_t soft;
        rlim_t hard;
    };
    // Only lowering a hard limit needs no privilege.
    const rlim_t hard = std::min<rlim_t>(currentLimit().rlim_max, 1 << 20);
    if (hard < 1024) GTEST_SKIP() << "the hard limit is below what the cases need";
    // A soft limit below the hard one must rise, and one already equal to it must still be
    // reported.
    for (const Case& c : {Case{64, 1024}, Case{1024, hard}, Case{hard, hard}}) {
        SCOPED_TRACE(c.soft);
        const int status = inChild([&] {
            if (!setLimit(c.soft, c.hard)) return 2;
            const qint64 reported = Platform::raiseDescriptorLimit();
            // The returned number is not enough: the soft limit is read back from the kernel too.
            return currentLimit().rlim_cur == c.hard && reported == qint64(c.hard) ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

TEST(DescriptorLimit, ATreeDeeperThanTheStartingLimitAllowsIsMeasuredOnceItIsRaised) {
    TestHome home;
    QString deep = QStringLiteral("deep");
    for (int level = 0; level < 200; ++level)
        deep += QStringLiteral("/d");
    home.write(deep + QStringLiteral("/bottom"), 4096);

    const auto measureWithin = [&](bool raise) {
        return inChild([&] {
            // 128 is fewer than the 201 nested folders, while 1024 leaves room for them.
            if (!setLimit(128, 1024)) return 2;
            if (raise) Platform::raiseDescriptorLimit();
            const Measurement measured = SafeFS::measure(home.path(), QStringLiteral("deep"));
            return !measured.issue && measured.bytes >= 4096 ? 0 : 1;
        });
    };
    EXPECT_EQ(measureWithin(false), 1); // what the start-up raise is there for
    EXPECT_EQ(measureWithin(true), 0);
}
