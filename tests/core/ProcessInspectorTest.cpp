/*
 * Checks the path from raw process readings to rows of applications, and the rules on which of
 * them may be ended. Readings become samples with names and nanoseconds, and samples are grouped
 * into rows with the help of an index of installed entries. Most of this runs on fixed tables, so
 * results can be compared exactly; two tests read the live system and check only relations that
 * hold on any machine. The last tests cover the policy that shields the desktop session and the
 * program itself.
 */
#include "core/ProcessInspector.h"

#include "platform/Applications.h"
#include "platform/ProcessSamples.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

#include <ctime>
#include <unistd.h>

// Lets a failed comparison show readable rows. gtest finds this overload through the namespace of
// AppUsage, so it has to stay outside the unnamed namespace below.
void PrintTo(const AppUsage& usage, std::ostream* out) {
    QStringList pids;
    for (const qint32 pid : usage.pids)
        pids << QString::number(pid);
    *out << QStringLiteral("{%1 \"%2\" bundle=%3 pids=[%4] footprint=%5 cpu=%6}")
                .arg(usage.id, usage.name, usage.bundlePath.value_or("none"), pids.join(','))
                .arg(usage.footprint)
                .arg(usage.cpu)
                .toStdString();
}

namespace {
// In nanoseconds, the unit of cpuTime.
constexpr quint64 second = 1'000'000'000;

// The lookup table for the grouping cases. Editor and its helper are separate entries and so give
// separate rows. Tool's program is a plain shell, so the path alone cannot identify it: the script
// at the end of its entry has to match too.
const Platform::ApplicationIndex installed({
    {"/usr/share/applications/org.example.Editor.desktop", "org.example.Editor", "Editor",
     "/opt/editor/editor", false},
    {"/usr/share/applications/org.example.Editor.helper.desktop", "org.example.Editor.helper",
     "Editor Helper", "/opt/editor/helper", true},
    {"/home/ann/.local/share/applications/chat.desktop", "chat", "Chat", "/opt/chat/chat", false},
    {"/usr/share/applications/org.example.Tool.desktop",
     "org.example.Tool",
     "Tool",
     "/usr/bin/dash",
     false,
     {},
     {},
     "exec sleep 600"},
});

// Takes the name from the path as the text after the last slash, so "/usr/bin/ssh-agent" gives
// "ssh-agent". Without a slash, lastIndexOf returns -1 and the whole string is kept.
ProcessSample process(qint32 pid, const QString& path, qint64 footprint, quint64 cpuTime = 0,
                      Platform::ProcessOrigin origin = {}) {
    return {pid, path.mid(path.lastIndexOf('/') + 1), path, footprint, cpuTime, std::move(origin)};
}

// An application's row uses its desktop file as both id and bundle path. A lone process has an id
// such as "pid:812" and no bundle.
AppUsage row(const QString& id, const QString& name, QList<qint32> pids, qint64 footprint,
             double cpu) {
    std::optional<QString> bundle;
    if (!id.startsWith("pid:")) bundle = id;
    return {id, name, bundle, std::move(pids), footprint, cpu};
}

// These must equal the desktop file paths in the index above, since rows are identified by them.
const QString editorApp = "/usr/share/applications/org.example.Editor.desktop";
const QString helperApp = "/usr/share/applications/org.example.Editor.helper.desktop";
const QString chatApp = "/home/ann/.local/share/applications/chat.desktop";
const QString toolApp = "/usr/share/applications/org.example.Tool.desktop";
} // namespace

TEST(ProcessUsage, GroupsNamesAndMeasuresRows) {
    // Each case gives the current samples, the earlier CPU time by pid, the seconds between the
    // two, and the rows in their expected order, largest footprint first. CPU is a percentage of
    // one core: two processes that each grew by 1 s within 2 s make 100. Where only pid 12 has a
    // usable earlier value, its 1 s in 2 s gives 50. In the launched case pid 62 carries the same
    // entry as 60 and 61, but is neither the launched process 61 nor its child, so it stays alone.
    const struct {
        const char* what;
        QList<ProcessSample> current;
        QHash<qint32, quint64> previous;
        double interval;
        QList<AppUsage> rows;
    } cases[] = {
        {"an application's processes share one row, pids ascending",
         {process(31, "/opt/editor/editor", 300), process(12, "/opt/editor/editor", 200),
          process(40, "/opt/chat/chat", 100)},
         {},
         2,
         {row(editorApp, "Editor", {12, 31}, 500, 0), row(chatApp, "Chat", {40}, 100, 0)}},
        {"a process outside any application keeps its own row",
         {process(812, "/usr/bin/ssh-agent", 50), process(813, "/usr/bin/ssh-agent", 60)},
         {},
         2,
         {row("pid:813", "ssh-agent", {813}, 60, 0), row("pid:812", "ssh-agent", {812}, 50, 0)}},
        {"a hidden entry is still an application",
         {process(7, "/opt/editor/helper", 10)},
         {},
         2,
         {row(helperApp, "Editor Helper", {7}, 10, 0)}},
        {"a process without a path is a lone process under its kernel name",
         {{9, "kworker-ish", "", 10, 0}},
         {},
         2,
         {row("pid:9", "kworker-ish", {9}, 10, 0)}},
        {"CPU growth over the interval, summed over the row",
         {process(12, "/opt/editor/editor", 200, 5 * second),
          process(31, "/opt/editor/editor", 300, 3 * second)},
         {{12, 4 * second}, {31, 2 * second}},
         2,
         {row(editorApp, "Editor", {12, 31}, 500, 100)}},
        {"a new process and a reused pid whose time went down add nothing",
         {process(12, "/opt/editor/editor", 200, 5 * second), process(31, "/opt/chat/chat", 400, 1),
          process(44, "/opt/editor/editor", 100, 9 * second)},
         {{12, 4 * second}, {31, 7 * second}},
         2,
         {row(chatApp, "Chat", {31}, 400, 0), row(editorApp, "Editor", {12, 44}, 300, 50)}},
        {"no interval, no CPU share",
         {process(12, "/opt/editor/editor", 200, 5 * second)},
         {{12, 4 * second}},
         0,
         {row(editorApp, "Editor", {12}, 200, 0)}},
        {"rows of equal footprint keep the order they were found in",
         {process(1, "/usr/bin/a", 5), process(2, "/usr/bin/b", 9), process(3, "/usr/bin/c", 5)},
         {},
         1,
         {row("pid:2", "b", {2}, 9, 0), row("pid:1", "a", {1}, 5, 0),
          row("pid:3", "c", {3}, 5, 0)}},
        {"what the desktop started in the application's unit, and the shell it started, join it; "
         "an unrelated shell does not",
         {process(50, "/usr/bin/sleep", 30, 0,
                  {1, {"sleep", "600"}, "app-gnome-org.example.Tool-50.scope"}),
          process(51, "/usr/bin/dash", 20, 0, {1, {"sh", "-c", "exec sleep 600"}}),
          process(52, "/usr/bin/dash", 10, 0, {1, {"sh", "-c", "while :; do sleep 1; done"}})},
         {},
         2,
         {row(toolApp, "Tool", {50, 51}, 50, 0), row("pid:52", "dash", {52}, 10, 0)}},
        {"launched from an entry: the launched process and its children",
         {process(60, "/usr/bin/sleep", 5, 0, {61, {"sleep"}, {}, chatApp, 61}),
          process(61, "/usr/bin/dash", 5, 0, {1, {"sh"}, {}, chatApp, 61}),
          process(62, "/usr/bin/sleep", 4, 0, {1, {"sleep"}, {}, chatApp, 61})},
         {},
         2,
         {row(chatApp, "Chat", {60, 61}, 10, 0), row("pid:62", "sleep", {62}, 4, 0)}},
        {"nothing sampled", {}, {}, 2, {}},
    };
    // The text of the case is printed on failure, and the remaining cases still run.
    for (const auto& c : cases)
        EXPECT_EQ(ProcessInspector::usage(c.current, c.previous, c.interval, installed), c.rows)
            << c.what;
}

TEST(ProcessSamples, TakeNamesPathsAndNanosecondsFromReadings) {
    // The last number of each reading is CPU time in clock units, not yet nanoseconds. The escape
    // \xe9 ends at the slash, which is no hex digit, so the path holds one stray byte.
    const QList<Platform::ProcessReading> readings{
        {10, "/usr/bin/ssh-agent", "ssh-agent", 4096, 3},
        {11, QByteArray(), "a-very-long-name", 1, 0},
        {12, "/opt/caf\xe9/tool", "tool", 2, 6}, // not UTF-8
    };
    // The pair is a fraction: one unit lasts 125/3 ns, so 3 units give 125 and 6 give 250.
    const auto samples = ProcessInspector::samplesFrom(readings, {125, 3});
    ASSERT_EQ(samples.size(), 3);
    EXPECT_EQ(samples.at(0), (ProcessSample{10, "ssh-agent", "/usr/bin/ssh-agent", 4096, 125}));
    // With no path to take a name from, the name in the reading is used and the path stays empty.
    EXPECT_EQ(samples.at(1), (ProcessSample{11, "a-very-long-name", "", 1, 0}));
    // The invalid byte becomes the replacement character, while the name after the slash is
    // unaffected.
    EXPECT_EQ(samples.at(2).path, QString::fromUtf8("/opt/caf\uFFFD/tool"));
    EXPECT_EQ(samples.at(2).name, "tool");
    EXPECT_EQ(samples.at(2).cpuTime, 250u);

    // Dividing first would lose the remainder: 125 / 3 is 41 in integers, and three times that is
    // 123.
    EXPECT_EQ(ProcessInspector::nanoseconds(3, {125, 3}), 125u);
    EXPECT_EQ(ProcessInspector::nanoseconds(7, {5, 0}), 35u); // no denominator counts as 1
    // Ten years of CPU in clock ticks does not wrap on the way to nanoseconds.
    const quint64 ticks = 100ull * 3600 * 24 * 3650;
    // The ticks number 31,536,000,000. Multiplied by 1,000,000,000 they would exceed 64 bits,
    // although the result, about 3.2e17, fits easily.
    EXPECT_EQ(ProcessInspector::nanoseconds(ticks, {1'000'000'000, 100}), ticks * 10'000'000);
}

TEST(ProcessSamples, IncludeThisProcessWithItsCpuTime) {
    // std::clock counts CPU time used by the process, so the loop lasts until 0.05 s has really
    // been spent, even on a busy machine. The volatile counter keeps the work from being optimised
    // away.
    const double start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    volatile quint64 spin = 0;
    while (static_cast<double>(std::clock()) / CLOCKS_PER_SEC - start < 0.05)
        spin = spin + 1;
    char target[4096];
    // readlink writes no terminating zero, so the returned length must be passed on when the
    // string is built.
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    ASSERT_GT(length, 0);
    const QString self = QString::fromUtf8(target, length);
    for (const ProcessSample& sample : ProcessInspector::sample()) {
        if (sample.pid != ::getpid()) continue;
        EXPECT_EQ(sample.path, self);
        // The name of the test executable itself, so renaming the build target breaks this line.
        EXPECT_EQ(sample.name, "ProcessInspectorTest");
        // The bound of 20 ms lies well under the 50 ms spent, leaving room for a coarse system
        // clock.
        EXPECT_GE(sample.cpuTime, 20'000'000u); // at least part of the spin, in nanoseconds
        return;
    }
    FAIL() << "this process was not sampled";
}

TEST(MemoryStatistics, AddUpOnThisSystem) {
    const MemoryStatus status = ProcessInspector::memory();
    EXPECT_GT(status.total, 0);
    // The three parts have to come from the same reading, or this exact sum would drift while the
    // system runs.
    EXPECT_EQ(status.used, status.appMemory + status.wired + status.compressed);
    EXPECT_GT(status.used, 0);
    EXPECT_LT(status.used, status.total);
    // Equality is allowed, because a system without swap reports 0 for both.
    EXPECT_LE(status.swapUsed, status.swapTotal);
    EXPECT_TRUE(status.pressureLevel == 1 || status.pressureLevel == 2 ||
                status.pressureLevel == 4);
}

TEST(QuitPolicy, ProtectsTheSessionsIdentifiersExactly) {
    const auto& ids = QuitPolicy::protectedBundleIDs();
    EXPECT_TRUE(ids.contains("org.gnome.Nautilus"));
    EXPECT_TRUE(ids.contains("app.veltry.Veltry"));
    // Differs from the protected identifier only in the case of one letter, so a comparison that
    // ignores case would fail here.
    EXPECT_FALSE(ids.contains("org.gnome.nautilus"));
    EXPECT_FALSE(ids.contains("com.apple.finder")); // the other system's ids mean nothing here
}

// Either the identifier or the file name of the program is enough for a refusal.
// "org.example.Files" is refused for starting nautilus, while "app.veltry.Veltry" is refused even
// when it starts "/opt/veltry/run". Only when neither matches may the application be quit.
TEST(QuitPolicy, NeverOffersTheDesktopSessionNorThisProgram) {
    const QString self = "/usr/bin/veltry";
    const struct {
        const char* identifier;
        const char* program;
        bool allowed;
    } cases[] = {
        {"org.example.Editor", "/opt/editor/editor", true},
        {"org.gnome.Nautilus", "/usr/bin/nautilus", false},
        {"org.example.Files", "/usr/bin/nautilus", false},
        {"tint2", "/usr/bin/tint2", false},
        // An entry named after a program of the session, whatever it starts.
        {"nemo", "/usr/bin/nemo-launcher", false},
        {"app.veltry.Veltry", "/opt/veltry/run", false},
        {"org.example.Dock", "/usr/bin/plank", false},
        {"org.gnome.Shell", "/usr/bin/gnome-shell", false},
        // Whatever entry starts them, by the program's own name.
        {"org.example.Settings", "/usr/bin/gnome-shell", false},
        {"org.kde.plasmashell", "/usr/bin/plasmashell", false},
        {"org.kde.kwin", "/usr/bin/kwin_wayland", false},
        {"panel-preferences", "/usr/bin/xfce4-panel", false},
        {"xfce-wm", "/usr/bin/xfwm4", false},
        {"xorg", "/usr/lib/xorg/Xorg", false},
        {"org.freedesktop.Xwayland", "/usr/bin/Xwayland", false},
        {"session", "/usr/libexec/gnome-session-binary", false},
        // This program, also a copy installed elsewhere.
        {"app.veltry.Veltry", "/usr/bin/veltry", false},
        {"veltry-dev", "/home/ann/src/build/veltry", false},
        // Names are compared exactly, and as whole file names.
        {"xorg-like", "/usr/bin/xorg", true},
        {"shell-tools", "/usr/bin/gnome-shell-extension-prefs", true},
        {"veltry-docs", "/usr/bin/veltry-docs", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuitPolicy::allows(c.identifier, c.program, self), c.allowed) << c.program;
    // Without a known program of its own, only the rest applies.
    EXPECT_TRUE(QuitPolicy::allows("org.example.Editor", "/opt/editor/editor", QString()));
    EXPECT_FALSE(QuitPolicy::allows("org.gnome.Shell", "/usr/bin/gnome-shell", QString()));

    // Whichever application a process is given to, the session's programs and this program
    // are never signalled.
    EXPECT_TRUE(QuitPolicy::mayEnd("/usr/bin/sleep", self));
    EXPECT_FALSE(QuitPolicy::mayEnd("/usr/bin/openbox", self));
    EXPECT_FALSE(QuitPolicy::mayEnd("/usr/bin/tint2", self));
    EXPECT_FALSE(QuitPolicy::mayEnd("/opt/other/veltry", self));
}
