#include "scanners/ToolProbes.h"

#include "core/SafeFS.h"

#include "TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr qint64 maxBytes = std::numeric_limits<qint64>::max();

// What `docker system df --format '{{.Type}}\t{{.Reclaimable}}'` prints.
const QString dockerDf = QStringLiteral("Images\t1.2GB (45%)\n"
                                        "Containers\t0B (0%)\n"
                                        "Local Volumes\t3.1GB (80%)\n"
                                        "Build Cache\t512MB\n");

// What `brew cleanup --dry-run` prints when there is something to clean.
const QString brewDryRun = QStringLiteral(
    "Would remove: /Users/a/Library/Caches/Homebrew/wget--1.21.4.bottle.tar.gz (1.5MB)\n"
    "Would remove: /Users/a/Library/Caches/Homebrew/node--21.1.0.bottle.tar.gz (22.9MB)\n"
    "  Would remove: an indented detail line\n"
    "Warning: would remove: lower-case, not a removal line\n"
    "\n"
    "==> This operation would free approximately 1.2GB of disk space.\n");

struct Call {
    QString executable;
    QStringList arguments;
    double timeout = 0;
    std::optional<Environment> environment;
};

// A command runner that answers every call with one recorded result and remembers the calls.
struct RecordedRunner {
    CommandResult answer;
    QList<Call> calls;

    // The returned function holds a pointer to this object, so the object must outlive it and stay
    // in place. In return, an `answer` changed after the runner was handed out applies to the next
    // call.
    CommandRunner runner() {
        return [this](const QString& executable, const QStringList& arguments, double timeout,
                      const std::optional<Environment>& environment) {
            calls.append(Call{executable, arguments, timeout, environment});
            return answer;
        };
    }
};

// The ways a command can end that every probe must treat as failed.
struct Failure {
    const char* what;
    CommandResult result;
};
// Each entry fails for one reason. The timed-out one has status 0, so a probe that looked at the
// status alone would take its partial output as a good answer.
const Failure failures[] = {
    {"non-zero status", CommandResult{1, QStringLiteral("error during connect"), false}},
    {"timed out", CommandResult{0, QStringLiteral("partial"), true}},
    {"could not launch", CommandResult{-1, QStringLiteral("Could not launch x."), false}},
};

// A temporary home with a private search path, so only the tools a test creates can be found.
class ProbeFlow : public ::testing::Test {
protected:
    TestHome home;
    RecordedRunner recorded;

    // Returns the full path of a small script that is there to be found, not run, as the runner
    // answers in its place. What counts is whether the execute bits are set.
    QString tool(const QString& relative, bool executable = true) {
        const QString path = home.writeText(relative, "#!/bin/sh\n");
        QFile::setPermissions(path, executable
                                        ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ExeGroup | QFile::ExeOther
                                        : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // PATH holds just the home's bin folder, which is created here so that it exists even when a
    // test put no tool in it. The two brew paths are in order of preference. The runner refers to
    // the fixture's `recorded`, so results can still be changed afterwards.
    ProbeServices services() {
        home.mkdir(QStringLiteral("bin"));
        Environment environment{{QStringLiteral("PATH"), home(QStringLiteral("bin"))},
                                {QStringLiteral("HOME"), home.path()},
                                {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")}};
        return ProbeServices{recorded.runner(),
                             environment,
                             home.path(),
                             {home(QStringLiteral("opt/homebrew/bin/brew")),
                              home(QStringLiteral("usr/local/bin/brew"))}};
    }
};
} // namespace

// Units are powers of 1000 even when written with an i, so 512 MiB gives 512,000,000. Fractions of
// a byte are cut off: 1.9999 KB is 1999.9 bytes and gives 1999. A letter straight after the unit
// spoils the match, as in 10GBs.
TEST(ParseSize, ReadsTheFirstSizeWithDecimalUnits) {
    struct Case {
        std::string text;
        std::optional<qint64> bytes;
    };
    // A rejected number does not end the search: in `-5GB then 3GB` the signed one is passed over
    // and 3GB is read. Text without a size gives no value, while 0B gives a real zero. 9300000TB
    // is 9.3e18 bytes, above the 64-bit limit of about 9.22e18, so it stops at the limit.
    const Case cases[] = {
        {"1.5GB", 1'500'000'000},
        {"512 MiB", 512'000'000},
        {"3.4kB (12%)", 3'400},
        {"3.4KB", 3'400},
        {"3.4KiB", 3'400},
        {"0B", 0},
        {"7 iB", 7},
        {"2 TB", 2'000'000'000'000},
        {"1.9999 KB", 1'999},
        {"==> This operation would free approximately 1.2GB of disk space.", 1'200'000'000},
        {"first 2MB then 3GB", 2'000'000},
        {"12 bytes", std::nullopt},
        {"5 mb", std::nullopt},
        {"5 Mb", std::nullopt},
        {"10GBs", std::nullopt},
        {"GB", std::nullopt},
        // A number that only continues another one, or carries a sign, is no size.
        {".5GB", std::nullopt},
        {"-2.5e+08 B", std::nullopt},
        {"2.5e+08 B", std::nullopt},
        {"2.5E08B", std::nullopt},
        {"1e5GB", std::nullopt},
        {"1.5.3GB", std::nullopt},
        {"-5GB", std::nullopt},
        {"+5GB", std::nullopt},
        {"-5GB then 3GB", 3'000'000'000},
        {"x10GBs 2MB", 2'000'000},
        {"Build Cache 5GB", 5'000'000'000},
        {"", std::nullopt},
        {"no size here", std::nullopt},
        {"4\tGB", 4'000'000'000},
        {"9223372036854775807B", maxBytes},
        {"9300000TB", maxBytes},
        {"99999999999999999999999999999999TB", maxBytes},
        {"1" + std::string(400, '0') + "B", maxBytes}, // beyond the range of a double
        {"0." + std::string(400, '0') + "1KB", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSize(QString::fromStdString(c.text)), c.bytes) << c.text.substr(0, 60);
}

// A line counts when it has exactly two non-empty fields, its type does not mention volumes and
// its size can be read; other lines add nothing. The recorded output gives 1.2GB + 0B + 512MB =
// 1,712,000,000, without the 3.1GB of volumes. In the last case each 9e18 fits in 64 bits but
// their sum of 1.8e19 does not, so the total stays at the maximum.
TEST(DockerParse, SumsReclaimableSizesExceptVolumes) {
    struct Case {
        const char* what;
        QString output;
        qint64 total;
    };
    const Case cases[] = {
        {"recorded df", dockerDf, 1'712'000'000},
        {"empty", QString(), 0},
        {"three fields", QStringLiteral("Images\t1GB\t2GB\nBuild Cache\t5MB\n"), 5'000'000},
        {"no tab", QStringLiteral("Images 1GB\nBuild Cache\t5MB\n"), 5'000'000},
        {"empty fields dropped", QStringLiteral("Images\t\t2GB\n\n\n"), 2'000'000'000},
        {"unreadable size", QStringLiteral("Images\tN/A\nContainers\t1kB\n"), 1'000},
        {"volume in any case", QStringLiteral("VOLUMES\t1GB\nlocal volume\t2GB\n"), 0},
        {"saturates", QStringLiteral("Images\t9000000TB\nBuild Cache\t9000000TB\n"), maxBytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DockerTool::parseReclaimable(c.output), c.total) << c.what;
}

// The size comes from the summary line, not from adding up the removals: the recorded run gives
// 1.2GB although its two files come to 24.4MB. Items are lines that begin with `Would remove:`, so
// the indented one is ignored. A last summary without a readable size gives 0, with no return to
// an earlier one.
TEST(HomebrewParse, ReadsTheLastSummaryAndCountsRemovalLines) {
    struct Case {
        const char* what;
        QString output;
        qint64 reclaimable;
        qint64 items;
    };
    const Case cases[] = {
        {"recorded dry run", brewDryRun, 1'200'000'000, 2},
        {"empty", QString(), 0, 0},
        {"only the last summary counts",
         QStringLiteral("==> would free approximately 5GB\n==> would free approximately 3MB\n"),
         3'000'000, 0},
        {"last summary without a size wins",
         QStringLiteral("would free approximately 5GB\nwould free approximately some space\n"), 0,
         0},
        {"phrase is case-sensitive", QStringLiteral("Would Free Approximately 5GB\n"), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HomebrewTool::parseReclaimable(c.output), c.reclaimable) << c.what;
        EXPECT_EQ(HomebrewTool::parseItems(c.output), c.items) << c.what;
    }
}

// Lines are trimmed before the check for a leading slash. A final folder made of a lower-case v
// and digits is removed, so a path ending in store/v10 ends in store, while V3 stays. A trailing
// slash is kept, and /v3 becomes the root rather than an empty path.
TEST(PnpmParse, TakesTheLastAbsolutePathAndDropsTheVersionFolder) {
    struct Case {
        const char* output;
        std::optional<QString> store;
    };
    const Case cases[] = {
        {"WARN  Unsupported engine\n/Users/a/Library/pnpm/store/v3\n",
         QStringLiteral("/Users/a/Library/pnpm/store")},
        {" \t/home/a/.local/share/pnpm/store/v10 \t\n",
         QStringLiteral("/home/a/.local/share/pnpm/store")},
        {"/first/store/v3\nnote\n/second/store\n", QStringLiteral("/second/store")},
        {"/home/a/pnpm-store\n", QStringLiteral("/home/a/pnpm-store")},
        {"/home/a/store/\n", QStringLiteral("/home/a/store/")},
        {"/home/a/store/V3\n", QStringLiteral("/home/a/store/V3")},
        {"/v3\n", QStringLiteral("/")},
        {"store/v3\n", std::nullopt},
        {"ERR_PNPM_SOMETHING failed\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PnpmTool::parseStorePath(QString::fromLatin1(c.output)), c.store) << c.output;
}

TEST(ToolEnvironments, BrewAndPnpmSettings) {
    const Environment base{{QStringLiteral("PATH"), QStringLiteral("/opt/homebrew/bin:/usr/bin")},
                           {QStringLiteral("HOME"), QStringLiteral("/Users/a")},
                           {QStringLiteral("HOMEBREW_NO_ANALYTICS"), QStringLiteral("0")}};

    // The base already sets HOMEBREW_NO_ANALYTICS to 0; the probe's own value of 1 has to replace
    // it.
    Environment brew = base;
    for (const char* name : {"HOMEBREW_NO_AUTO_UPDATE", "HOMEBREW_NO_ENV_HINTS",
                             "HOMEBREW_NO_ANALYTICS", "HOMEBREW_NO_COLOR"})
        brew.insert(QString::fromLatin1(name), QStringLiteral("1"));
    EXPECT_EQ(HomebrewTool::environment(base), brew);

    Environment pnpm = base;
    pnpm.insert(QStringLiteral("PATH"),
                QStringLiteral("/Users/a/Library/pnpm:/opt/homebrew/bin:/usr/bin"));
    pnpm.insert(QStringLiteral("CI"), QStringLiteral("1"));
    EXPECT_EQ(PnpmTool::environment(QStringLiteral("/Users/a/Library/pnpm/pnpm"), base), pnpm);

    // With no PATH to extend, the separator is still written, which leaves a trailing colon after
    // the tool's folder.
    const Environment withoutPath{{QStringLiteral("HOME"), QStringLiteral("/Users/a")}};
    EXPECT_EQ(PnpmTool::environment(QStringLiteral("/opt/homebrew/bin/pnpm"), withoutPath)
                  .value(QStringLiteral("PATH")),
              QStringLiteral("/opt/homebrew/bin:"));
}

TEST_F(ProbeFlow, DockerRunsDfWithATabFormat) {
    const QString docker = tool(QStringLiteral("bin/docker"));
    const ProbeServices probe = services();
    recorded.answer = CommandResult{0, dockerDf, false};

    // The extra parentheses keep the commas inside the braces from being read by the preprocessor
    // as further macro arguments.
    EXPECT_EQ(DockerTool::locate(probe), (DockerUsage{docker, 1'712'000'000}));
    ASSERT_EQ(recorded.calls.size(), 1);
    // This reference points into the list, so it is used only before the loop below, whose calls
    // append to that list and may move its elements.
    const Call& call = recorded.calls.first();
    EXPECT_EQ(call.executable, docker);
    // The separator in the format is a real tab character, QChar(9), not a backslash followed by
    // t; parseReclaimable splits its lines on it.
    EXPECT_EQ(call.arguments, (QStringList{"system", "df", "--format",
                                           QStringLiteral("{{.Type}}") + QChar(9) +
                                               QStringLiteral("{{.Reclaimable}}")}));
    EXPECT_EQ(call.timeout, 30);
    EXPECT_EQ(call.environment, probe.toolEnvironment);

    for (const Failure& f : failures) {
        recorded.answer = f.result;
        EXPECT_EQ(DockerTool::locate(probe), std::nullopt) << f.what;
    }
}

TEST_F(ProbeFlow, DockerNotFoundRunsNothing) {
    // Not on the search path, and a file that cannot be executed does not count.
    tool(QStringLiteral("elsewhere/docker"));
    tool(QStringLiteral("bin/docker"), false);
    EXPECT_EQ(DockerTool::locate(services()), std::nullopt);
    EXPECT_TRUE(recorded.calls.isEmpty());
}

TEST_F(ProbeFlow, BrewComesOnlyFromItsFixedFolders) {
    // `firstExecutable` matters only when `first` is set. An empty `chosen` means that nothing may
    // be found or run.
    struct Case {
        const char* what;
        bool first;
        bool firstExecutable;
        bool second;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {"both", true, true, true, "opt/homebrew/bin/brew"},
        {"only second", false, false, true, "usr/local/bin/brew"},
        {"first not executable", true, false, true, "usr/local/bin/brew"},
        {"neither", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TestHome caseHome;
        RecordedRunner runner{CommandResult{0, brewDryRun, false}, {}};
        const auto make = [&](const char* relative, bool executable) {
            const QString path = caseHome.writeText(QString::fromLatin1(relative), "#!/bin/sh\n");
            QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::ExeOwner
                                                   : QFile::ReadOwner);
        };
        if (c.first) make("opt/homebrew/bin/brew", c.firstExecutable);
        if (c.second) make("usr/local/bin/brew", true);
        // A brew on the search path is never used.
        make("bin/brew", true);
        const ProbeServices probe{runner.runner(),
                                  {{QStringLiteral("PATH"), caseHome(QStringLiteral("bin"))}},
                                  caseHome.path(),
                                  {caseHome(QStringLiteral("opt/homebrew/bin/brew")),
                                   caseHome(QStringLiteral("usr/local/bin/brew"))}};

        const auto found = HomebrewTool::locate(probe);
        if (!c.chosen) {
            EXPECT_EQ(found, std::nullopt) << c.what;
            EXPECT_TRUE(runner.calls.isEmpty()) << c.what;
            continue;
        }
        const QString executable = caseHome(*c.chosen);
        EXPECT_EQ(found, (HomebrewCleanup{executable, 1'200'000'000, 2})) << c.what;
        ASSERT_EQ(runner.calls.size(), 1) << c.what;
        EXPECT_EQ(runner.calls.first().executable, executable);
        EXPECT_EQ(runner.calls.first().arguments, (QStringList{"cleanup", "--dry-run"}));
        EXPECT_EQ(runner.calls.first().timeout, 180);
        EXPECT_EQ(runner.calls.first().environment,
                  HomebrewTool::environment(probe.toolEnvironment));
    }
}

// Unlike the docker and pnpm probes, which return nothing when their command fails, brew still
// returns its path, with zero bytes and zero items.
TEST_F(ProbeFlow, BrewDryRunFailureStillGivesARecord) {
    const QString brew = tool(QStringLiteral("opt/homebrew/bin/brew"));
    const ProbeServices probe = services();
    for (const Failure& f : failures) {
        // The output would count if it were read.
        recorded.answer = f.result;
        recorded.answer.output = brewDryRun;
        EXPECT_EQ(HomebrewTool::locate(probe), (HomebrewCleanup{brew, 0, 0})) << f.what;
    }
}

// The printed path ends in v3, but the probe reports and measures its parent. The warning ahead of
// the path and the indent before it must not get in the way.
TEST_F(ProbeFlow, PnpmMeasuresAStoreInsideHome) {
    const QString pnpm = tool(QStringLiteral("bin/pnpm"));
    home.write(QStringLiteral("Library/pnpm/store/v3/files/00/a"), 40'000);
    home.write(QStringLiteral("Library/pnpm/store/v3/files/01/b"), 70'000);
    home.write(QStringLiteral("Library/pnpm/other"), 500'000); // beside the store: not counted
    ProbeServices probe = services();
    recorded.answer = CommandResult{0,
                                    QStringLiteral("WARN  deprecated option\n  ") +
                                        home(QStringLiteral("Library/pnpm/store/v3\n")),
                                    false};

    // The path given here is relative to the home. The bounds below check the measured figure on
    // its own: at least 40,000 + 70,000 bytes, and less than the 500,000 of the neighbouring file.
    const qint64 expected =
        SafeFS::measureParallel(home.path(), QStringLiteral("Library/pnpm/store")).bytes;
    ASSERT_GE(expected, 110'000);
    ASSERT_LT(expected, 500'000);
    const PnpmStore store{pnpm, home(QStringLiteral("Library/pnpm/store")), expected};
    EXPECT_EQ(PnpmTool::locate(probe), store);
    ASSERT_EQ(recorded.calls.size(), 1);
    EXPECT_EQ(recorded.calls.first().executable, pnpm);
    EXPECT_EQ(recorded.calls.first().arguments, (QStringList{"store", "path"}));
    EXPECT_EQ(recorded.calls.first().timeout, 30);
    EXPECT_EQ(recorded.calls.first().environment,
              PnpmTool::environment(pnpm, probe.toolEnvironment));

    // A home that ends in a slash must still be recognised as the parent of the store.
    probe.home = home.path() + QLatin1Char('/');
    EXPECT_EQ(PnpmTool::locate(probe), store) << "home with a trailing separator";
}

// The store is still reported in these cases, but with 0 bytes. The `-other` path starts with the
// same characters as the home without being inside it, so a plain prefix test would be wrong. The
// last case loses its v3 and becomes the home itself.
TEST_F(ProbeFlow, PnpmStoreOutsideHomeOrOddPathIsNotMeasured) {
    const QString pnpm = tool(QStringLiteral("bin/pnpm"));
    // Real data under store/v3 gives the zeros a meaning: a probe that did measure the paths with
    // a trailing slash or a `..` part would find these bytes.
    home.write(QStringLiteral("store/v3/x"), 40'000);
    const ProbeServices probe = services();
    struct Case {
        QString printed;
        QString store;
    };
    const Case cases[] = {
        {QStringLiteral("/Volumes/Data/pnpm-store/v3"), QStringLiteral("/Volumes/Data/pnpm-store")},
        {home.path() + QStringLiteral("-other/store/v3"),
         home.path() + QStringLiteral("-other/store")},
        {home(QStringLiteral("store/")), home(QStringLiteral("store/"))},
        {home(QStringLiteral("store/../store/v3")), home(QStringLiteral("store/../store"))},
        {home(QStringLiteral("v3")), home.path()},
    };
    for (const Case& c : cases) {
        recorded.answer = CommandResult{0, c.printed + QLatin1Char('\n'), false};
        EXPECT_EQ(PnpmTool::locate(probe), (PnpmStore{pnpm, c.store, 0}))
            << c.printed.toStdString();
    }
}

TEST_F(ProbeFlow, PnpmFailuresGiveNothing) {
    tool(QStringLiteral("bin/pnpm"));
    const ProbeServices probe = services();
    for (const Failure& f : failures) {
        recorded.answer = f.result;
        // A usable path replaces the failure text, so the empty result has to come from the check
        // for failure and not from the parser.
        recorded.answer.output = home(QStringLiteral("store/v3"));
        EXPECT_EQ(PnpmTool::locate(probe), std::nullopt) << f.what;
    }
    recorded.answer = CommandResult{0, QStringLiteral("ERR_PNPM_NO_STORE\n"), false};
    EXPECT_EQ(PnpmTool::locate(probe), std::nullopt) << "no absolute path";

    TestHome empty;
    const ProbeServices none{
        recorded.runner(), {{QStringLiteral("PATH"), empty.path()}}, empty.path(), {}};
    // Earlier lookups have already filled the list, so the count is compared with its value before
    // this one instead of with zero.
    const auto before = recorded.calls.size();
    EXPECT_EQ(PnpmTool::locate(none), std::nullopt);
    EXPECT_EQ(recorded.calls.size(), before);
}
