// The cases that leave the work to the owning tool: every tool is scripted through the injected
// runner, and the engine only judges the result and the space it freed.
#include "cleanup/CleanupEngine.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

namespace {
using Outcome = CleanupItem::Outcome;

// Relative to the home folder, as the cases join it to names and hand the result to home.write.
const QString devices = CleanupEngine::simulatorData;
// A well-formed identifier is needed here because the engine is expected to refuse ids such as
// "all" before the tool is called, as the last test checks.
const QString udid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000AAAA");
const QString runtimeId = QStringLiteral("6F1E2D3C-0000-4000-8000-00000000BBBB");
// Handed to the engine as its toolEnvironment. The docker case expects it back unchanged, while
// the pnpm and Homebrew cases expect what their own environment functions make of it.
const Environment tools{{"PATH", "/tools/bin:/usr/bin"}, {"HOME", "/home/ana"}};

// Serves both as the record of what the engine ran and as the expectation, so the two are compared
// field by field. An empty environment means the runner was given none, which differs from being
// given an environment without entries.
struct Call {
    QString executable;
    QStringList arguments;
    double timeout = 0;
    std::optional<Environment> environment;
};

// One scripted command: what it answers and what it does to the disk while it "runs".
struct Tool {
    CommandResult result;
    std::function<void()> effect;
    // Shared by pointer because the runner is a closure that gets copied into the engine. Calls
    // recorded through that copy must show up in the Tool that the test still holds.
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();

    // Result and effect are copied into the closure, so changing the Tool after taking a runner
    // has no effect on that runner. The call list alone stays shared.
    CommandRunner runner() const {
        return [result = result, effect = effect,
                calls = calls](const QString& executable, const QStringList& arguments,
                               double timeout, const std::optional<Environment>& environment) {
            calls->append({executable, arguments, timeout, environment});
            // The disk changes before the answer is returned, so whatever the engine measures
            // afterwards sees the result. It also changes when the answer is a failure, which is
            // how a failed command can still have freed bytes.
            if (effect) effect();
            return result;
        };
    }
};

// The list of free-space figures must not be empty, since the disk service reads its first
// element. The default single 0 gives every reading the same value, so cases that do not compare
// free space can ignore it.
CleanupEngine engine(const Tool& tool, QList<qint64> freeFigures = {0}) {
    CleanupEngine::Services s;
    // These cases rely on the caller's check; they must not list processes themselves.
    s.processes = [] {
        ADD_FAILURE() << "command cases do not list processes";
        return std::optional<QStringList>{};
    };
    s.run = tool.runner();
    // The lambda below has a const call operator, so it can use up the list only through a
    // pointer. The pointer also makes copies of the service share one position in the script.
    auto figures = std::make_shared<QList<qint64>>(std::move(freeFigures));
    s.disk = [figures] {
        DiskStatus disk;
        // Figures are taken from the front until one is left, and that one then repeats. With
        // {100'000'000'000, 102'500'000'000} the first reading gives 100 billion and each later
        // one 102.5 billion.
        disk.free = figures->size() > 1 ? figures->takeFirst() : figures->first();
        return disk;
    };
    s.toolEnvironment = [] { return tools; };
    return CleanupEngine(s);
}

// Expected figures come from the same measuring function rather than from the lengths written, so
// they hold whatever the file system adds for blocks and folders.
qint64 bytesOf(const TestHome& home, const QString& relative) {
    return SafeFS::measure(home.path(), relative).bytes;
}

void removeFolder(const TestHome& home, const QString& relative) {
    QDir(home(relative)).removeRecursively();
}

// The numeric value appears in the trace text of the main test: 0 is success, 1 failure, 2 timeout
// and 3 launchFailure. Reordering changes how a failed run reads.
enum class Answer { success, failure, timeout, launchFailure };

// Builds the exit status, output and timed-out flag for each kind. Its texts must stay in step
// with expectedNote, which holds the note the engine should make of them.
CommandResult answer(Answer kind, const QString& successOutput) {
    switch (kind) {
    case Answer::success:
        return {0, successOutput, false};
    case Answer::failure:
        // The blank lines and the indentation are there to be trimmed: the expected note is just
        // the text between them.
        return {1, QStringLiteral("\n  error: something went wrong\n\n"), false};
    case Answer::timeout:
        // Both a status and some output are present, so the case shows that the timed-out flag
        // takes precedence over them.
        return {15, QStringLiteral("still working…"), true};
    case Answer::launchFailure:
        return {-1, QStringLiteral("Could not launch /opt/tool: No such file or directory."),
                false};
    }
    return {};
}

// Success falls through to an empty string that is not compared, because the test checks directly
// that a successful item has no notes.
QString expectedNote(Answer kind) {
    switch (kind) {
    case Answer::failure:
        return QStringLiteral("error: something went wrong");
    case Answer::timeout:
        return QStringLiteral("Timed out before finishing.");
    case Answer::launchFailure:
        return QStringLiteral("Could not launch /opt/tool: No such file or directory.");
    case Answer::success:
        break;
    }
    return {};
}

// One command-driven case: the action, the command it must run and how it counts bytes.
struct CommandCase {
    const char* label;
    // Takes the home as an argument because a new one is made for every run, and the pnpm case has
    // to build its store path from it.
    std::function<CleanAction(const TestHome&)> action;
    std::function<Call(const TestHome&)> command;
    bool checkTimeoutAndEnvironment; // false when another module owns those choices
    QString successOutput;
    QList<qint64> freeFigures;                    // before and after, for thinning
    std::function<void(const TestHome&)> setup;   // lays out the disk
    std::function<void(const TestHome&)> effect;  // what the tool changes
    std::function<qint64(const TestHome&)> freed; // bytes on success, taken before
    // Applies to all three unsuccessful answers: a plain failure, a time-out and a failed launch.
    Outcome failedOutcome;
    bool failureKeepsBytes; // partial cases still report what was freed
};

// The table is built on the first call and then reused. Its entries hold functions rather than
// finished values wherever something depends on the home of the current run.
const QList<CommandCase>& commandCases() {
    static const QList<CommandCase> cases{
        {"unavailable simulators",
         [](const TestHome&) { return CleanAction::unavailableSimulators(2); },
         [](const TestHome&) {
             return Call{"/usr/bin/xcrun", {"simctl", "delete", "unavailable"}, 300, std::nullopt};
         },
         true,
         {},
         {0},
         [](const TestHome& home) {
             // The effect deletes OLD-1 and leaves KEEP, so the expected bytes are those of OLD-1
             // alone. Counting the whole devices folder would give too much.
             home.write(devices + "/OLD-1/data/a", 40960);
             home.write(devices + "/KEEP/data/a", 4096);
         },
         [](const TestHome& home) { removeFolder(home, devices + "/OLD-1"); },
         [](const TestHome& home) { return bytesOf(home, devices + "/OLD-1"); },
         Outcome::partial,
         true},
        {"one simulator",
         [](const TestHome&) {
             SimDevice d;
             d.udid = udid;
             d.name = QStringLiteral("iPhone 15");
             return CleanAction::simulator(d);
         },
         [](const TestHome&) {
             // The 0 and the empty environment are fillers: the flag below is false, so the test
             // compares just the executable and the arguments.
             return Call{"/usr/bin/xcrun", {"simctl", "delete", udid}, 0, {}};
         },
         false,
         {},
         {0},
         [](const TestHome& home) {
             // The effect removes this folder even when the tool reports failure, yet the expected
             // result is then skipped with 0 bytes. The unavailable simulators above differ: there
             // a failure still reports what went.
             home.write(devices + "/" + udid + "/data/a", 40960);
             home.write(devices + "/KEEP/data/a", 4096);
         },
         [](const TestHome& home) { removeFolder(home, devices + "/" + udid); },
         [](const TestHome& home) { return bytesOf(home, devices + "/" + udid); },
         Outcome::skipped,
         false},
        {"runtime",
         [](const TestHome&) {
             SimRuntime r;
             r.identifier = runtimeId;
             r.platform = QStringLiteral("iOS");
             r.version = QStringLiteral("17.4");
             // Nothing is laid out on disk for this case and the tool changes nothing, so the 7
             // billion bytes expected on success can come from this recorded figure alone.
             r.bytes = 7'000'000'000;
             return CleanAction::runtime(r);
         },
         [](const TestHome&) {
             return Call{"/usr/bin/xcrun", {"simctl", "runtime", "delete", runtimeId}, 0, {}};
         },
         false,
         {},
         {0},
         {},
         {},
         [](const TestHome&) -> qint64 { return 7'000'000'000; },
         Outcome::skipped,
         false},
        {"pnpm store",
         [](const TestHome& home) {
             // The recorded 1'000'000 is deliberately unlike the 45'056 bytes written below.
             // Comparing the store before and after would give roughly the size of files/00, so
             // the case tells that method apart from recorded size minus remainder.
             return CleanAction::pnpmPrune(
                 {"/opt/pnpm/bin/pnpm", home("Library/pnpm/store/v3"), 1'000'000});
         },
         [](const TestHome&) {
             // The environment is computed by the same helper with the same inputs, so this checks
             // that the engine passes it on, not what the helper puts into it.
             return Call{"/opt/pnpm/bin/pnpm",
                         {"store", "prune"},
                         1800,
                         PnpmTool::environment("/opt/pnpm/bin/pnpm", tools)};
         },
         true,
         {},
         {0},
         [](const TestHome& home) {
             home.write("Library/pnpm/store/v3/files/00/a", 40960);
             home.write("Library/pnpm/store/v3/files/01/b", 4096);
         },
         [](const TestHome& home) { removeFolder(home, "Library/pnpm/store/v3/files/00"); },
         // Recorded size minus what the store holds after pruning.
         [](const TestHome& home) {
             return 1'000'000 - bytesOf(home, "Library/pnpm/store/v3/files/01");
         },
         Outcome::partial,
         true},
        {"homebrew",
         [](const TestHome&) {
             // The scripted output mentions 4MB but the expected result is the estimate of
             // 3'210'000, so the case fails if the engine starts to read sizes from this tool's
             // output.
             return CleanAction::homebrew({"/opt/homebrew/bin/brew", 3'210'000, 4});
         },
         [](const TestHome&) {
             return Call{
                 "/opt/homebrew/bin/brew", {"cleanup"}, 1800, HomebrewTool::environment(tools)};
         },
         true,
         QStringLiteral("Removing: /opt/homebrew/Cellar/wget/1.21 (120 files, 4MB)\n"),
         {0},
         {},
         {},
         [](const TestHome&) -> qint64 { return 3'210'000; },
         Outcome::skipped,
         false},
        {"docker",
         [](const TestHome&) {
             // The estimate of 99 is far from the 1.5GB in the scripted output. On success the
             // reported total must win, read in decimal units: 1.5GB is 1'500'000'000 bytes.
             return CleanAction::docker({"/usr/local/bin/docker", 99});
         },
         [](const TestHome&) {
             return Call{"/usr/local/bin/docker", {"system", "prune", "--force"}, 1800, tools};
         },
         true,
         QStringLiteral("Deleted Containers:\nf1e2d3c4b5a6\n\nDeleted build cache objects:\n"
                        "x9y8z7\n\nTotal reclaimed space: 1.5GB\n"),
         {0},
         {},
         {},
         [](const TestHome&) -> qint64 { return 1'500'000'000; },
         Outcome::skipped,
         false},
        {"snapshots",
         [](const TestHome&) { return CleanAction::thinSnapshots(5'000'000'000); },
         [](const TestHome&) {
             // The 5'000'000'000 given to the action must arrive as plain digits, without grouping
             // or an exponent. The expected bytes come from the free-space figures instead: 102.5
             // billion minus 100 billion is 2.5 billion.
             return Call{"/usr/bin/tmutil", {"thinlocalsnapshots", "/", "5000000000", "4"}, 0, {}};
         },
         false,
         QStringLiteral("Thinned local snapshots:\n2024-05-01-101010\n"),
         {100'000'000'000, 102'500'000'000},
         {},
         {},
         [](const TestHome&) -> qint64 { return 2'500'000'000; },
         Outcome::skipped,
         false},
    };
    return cases;
}
} // namespace

// Runs each of the seven cases with each of the four answers, 28 runs in all, every one with its
// own home, tool and engine so that no recorded call or deleted folder carries over.
TEST(CleanupEngineCommands, EveryCaseOnSuccessFailureTimeOutAndLaunchFailure) {
    for (const CommandCase& c : commandCases()) {
        for (const Answer kind :
             {Answer::success, Answer::failure, Answer::timeout, Answer::launchFailure}) {
            SCOPED_TRACE(std::string(c.label) + " / answer " + std::to_string(int(kind)));
            TestHome home;
            if (c.setup) c.setup(home);
            // Must be taken before the engine runs, because the effect deletes the very folder
            // that some cases measure here.
            const qint64 freed = c.freed(home);
            // The effect is wrapped only when the case has one. Wrapping an empty function would
            // make the runner's check pass and then throw on the call. The captured home and case
            // both outlive the run.
            Tool tool{answer(kind, c.successOutput),
                      c.effect ? [&] { c.effect(home); } : std::function<void()>{}};
            const CleanAction action = c.action(home);

            const CleanupItem item = engine(tool, c.freeFigures).run(action, home.path());

            EXPECT_EQ(item.name, action.name());
            // Fatal on purpose, since the next line reads the first call. It also catches a
            // command that is run twice.
            ASSERT_EQ(tool.calls->size(), 1);
            const Call& call = tool.calls->first();
            const Call want = c.command(home);
            EXPECT_EQ(call.executable, want.executable);
            EXPECT_EQ(call.arguments, want.arguments);
            if (c.checkTimeoutAndEnvironment) {
                EXPECT_EQ(call.timeout, want.timeout);
                EXPECT_EQ(call.environment, want.environment);
            }
            if (kind == Answer::success) {
                EXPECT_EQ(item.outcome, Outcome::cleaned);
                EXPECT_EQ(item.bytes, freed);
                EXPECT_TRUE(item.notes.isEmpty()) << item.notes.join('|').toStdString();
            } else {
                EXPECT_EQ(item.outcome, c.failedOutcome);
                // For the partial cases the tool has changed the disk despite its answer, so the
                // amount is the same as on success.
                EXPECT_EQ(item.bytes, c.failureKeepsBytes ? freed : 0);
                EXPECT_EQ(item.notes, QStringList{expectedNote(kind)});
            }
        }
    }
}

TEST(CleanupEngineCommands, SummaryOfAFailedCommand) {
    // The alphabet repeats every 26 letters, so text cut from the wrong end or shifted by a few
    // letters differs from the expected part.
    const QString thousand = [] {
        QString text;
        for (int i = 0; i < 1000; ++i)
            text.append(QChar('a' + i % 26));
        return text;
    }();
    // Flags are two code points each, and an accent joins the letter before it: a cut by code
    // units would split them.
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    // Two code units that read as one character. The case with 401 copies must lose exactly one
    // whole copy, leaving 400 accented letters and no accent without its letter.
    const QString accented = QStringLiteral("e\u0301");
    // The limit is 400 characters as a reader sees them, counted from the end. One flag takes four
    // UTF-16 units, so 400 flags are 1600 units and still fit, and the leading "x" goes along with
    // the 50 surplus flags.
    const struct {
        const char* label;
        CommandResult result;
        QString note;
    } cases[]{
        {"time-out wins over output", {15, "lots of output", true}, "Timed out before finishing."},
        {"only white space", {1, " \n\t \n", false}, "Exited with status 1."},
        {"nothing at all", {-9, "", false}, "Exited with status -9."},
        {"trimmed", {2, "\n  fatal: not a store  \n", false}, "fatal: not a store"},
        {"long output keeps its end", {1, "\n" + thousand + "\n", false}, thousand.right(400)},
        {"exactly the limit", {1, thousand.left(400), false}, thousand.left(400)},
        {"flags stay whole", {1, "x" + flag.repeated(450), false}, flag.repeated(400)},
        {"accents stay whole", {1, accented.repeated(401), false}, accented.repeated(400)},
        {"launch failure",
         {-1, "Could not launch /usr/bin/xcrun: No such file or directory.", false},
         "Could not launch /usr/bin/xcrun: No such file or directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CleanupEngine::summary(c.result), c.note);
    }
}

TEST(CleanupEngineCommands, DockerCountsWhatItReportsElseTheEstimate) {
    // The order of preference is the size after the last total, then the first size in the output
    // if there is no total line, then the estimate. A total line without a size goes straight to
    // the estimate, so the earlier 12MB is not picked up.
    const struct {
        const char* label;
        QString output;
        qint64 bytes;
    } cases[]{
        {"last total wins", "Total reclaimed space: 2GB\nmore\nTotal reclaimed space: 1.5GB\n",
         1'500'000'000},
        {"nothing after the last marker", "Deleted: 12MB\nTotal reclaimed space:\n", 4'000'000},
        {"no marker: the first size anywhere", "Deleted Images:\nuntagged: a\n700MB freed\n",
         700'000'000},
        {"no marker and no size", "Nothing to prune.\n", 4'000'000},
        {"zero reclaimed", "Total reclaimed space: 0B\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        Tool tool{{0, c.output, false}, {}};
        const CleanupItem item =
            engine(tool).run(CleanAction::docker({"/usr/bin/docker", 4'000'000}), home.path());
        EXPECT_EQ(item.outcome, Outcome::cleaned);
        // A reported 0B is expected as 0 and not as the 4'000'000 estimate: a figure of zero is an
        // answer, not a missing one.
        EXPECT_EQ(item.bytes, c.bytes);
        EXPECT_TRUE(item.notes.isEmpty());
    }
}

TEST(CleanupEngineCommands, ByteFiguresNeverGoBelowZero) {
    TestHome home;
    home.write(devices + "/A/data", 4096);
    // The tool adds a 40'960-byte file instead of removing anything, so before minus after is
    // negative and must be reported as 0.
    Tool grows{{0, {}, false}, [&] { home.write(devices + "/B/data", 40960); }};
    EXPECT_EQ(engine(grows).run(CleanAction::unavailableSimulators(1), home.path()).bytes, 0);

    Tool quiet{{0, {}, false}, {}};
    // Free space falls by one billion bytes during the command, as it can when something else
    // writes to the disk. The item still counts as cleaned, with 0 bytes.
    const CleanupItem fell = engine(quiet, {50'000'000'000, 49'000'000'000})
                                 .run(CleanAction::thinSnapshots(1), home.path());
    EXPECT_EQ(fell.outcome, Outcome::cleaned);
    EXPECT_EQ(fell.bytes, 0);

    SimRuntime negative;
    negative.identifier = runtimeId;
    // A recorded size can be negative too, so the floor has to apply to figures that are taken
    // over without measuring.
    negative.bytes = -5;
    EXPECT_EQ(engine(quiet).run(CleanAction::runtime(negative), home.path()).bytes, 0);
}

TEST(CleanupEngineCommands, APnpmStoreOutsideHomeIsNotMeasured) {
    TestHome home;
    TestHome elsewhere;
    // Larger than the recorded 123'456, so subtracting this store's contents would go below zero
    // and end as 0. Getting the full 123'456 shows that nothing was subtracted.
    elsewhere.write("store/v3/files/a", 409600);
    Tool tool{{0, {}, false}, {}};
    const CleanupItem item = engine(tool).run(
        CleanAction::pnpmPrune({"/usr/bin/pnpm", elsewhere("store/v3"), 123'456}), home.path());
    EXPECT_EQ(item.outcome, Outcome::cleaned);
    EXPECT_EQ(item.bytes, 123'456);
}

// Only a simulator's own identifier may reach the tool: "all" would delete every simulator.
TEST(CleanupEngineCommands, ASimulatorWithoutAValidIdentifierNeverReachesTheTool) {
    TestHome home;
    for (const QString& id : {QStringLiteral("all"), QStringLiteral("booted"), QString()}) {
        SCOPED_TRACE(id.toStdString());
        // Scripted to succeed, so a call that slipped through would not be hidden behind a failing
        // command.
        Tool tool{{0, {}, false}, {}};
        SimDevice device;
        device.udid = id;
        const CleanupItem item = engine(tool).run(CleanAction::simulator(device), home.path());
        // The essential check: the refusal has to come before the runner is called, not from
        // judging its answer.
        EXPECT_TRUE(tool.calls->isEmpty());
        EXPECT_EQ(item.outcome, Outcome::skipped);
        EXPECT_EQ(item.bytes, 0);
        EXPECT_EQ(item.notes.size(), 1);
    }
}
