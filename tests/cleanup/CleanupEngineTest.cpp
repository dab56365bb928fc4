// The engine's own removals: cache folders, device-support folders, build folders and device
// backups, with the allowlists and the process re-check in front of every entry.
#include "cleanup/CleanupEngine.h"

#include <QDir>
#include <QFile>

#include "Isolation.h"
#include "SteppingClock.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using Outcome = CleanupItem::Outcome;

// Must match the path of the npm row in the catalog, as the engine compares both id and path
// before it touches a folder.
const QString cachePath = QStringLiteral(".npm/_cacache");
// This and the next path are roots whose direct subfolders the engine may remove. Both are
// relative to the home.
const QString iosRoot = QStringLiteral("Library/Developer/Xcode/iOS DeviceSupport");
const QString watchRoot = QStringLiteral("Library/Developer/Xcode/watchOS DeviceSupport");

// Returns a copy, so a test can alter its id or path without touching the catalog. If the row were
// gone, the empty target would make the cache tests fail rather than crash.
Target npmTarget() {
    for (const Target& target : Catalog::targets())
        if (target.id == QStringLiteral("npm")) return target;
    return {};
}

// Answers the process list from a script, one answer per call; the last answer repeats.
struct ProcessScript {
    // By default one readable list without processes. That is not the same as an empty optional,
    // which stands for a list that could not be read and stops a cleanup.
    QList<std::optional<QStringList>> answers{QStringList{}};
    // Shared with the lister's copies, so a test can read afterwards how often the engine asked.
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    ProcessLister lister() const {
        return [answers = answers, calls = calls]() {
            // The counter goes on past the end while the index stays at the last answer: with two
            // answers the calls use 0, 1, 1 and so on. The script must hold at least one answer,
            // or the index would be -1.
            const int at = std::min<int>((*calls)++, answers.size() - 1);
            return answers.at(at);
        };
    }
};

// A clock on which every process check comes a moment after the last, so each one reads the
// process list again.
const Clock* everyCheckLate() {
    // Static because services keeps just the pointer, which has to outlive every engine made with
    // it. The step of 0.1 matches the interval after which the engine reads the list again.
    static SteppingClock clock(0.1);
    return &clock;
}

// The defaults suit a plain removal: nothing is running, every check reads the list again, and
// there is no trash mover. Tests replace just the part they are about.
CleanupEngine::Services services(const ProcessLister& processes = ProcessScript{}.lister(),
                                 TrashMover trash = {}, const Clock* clock = everyCheckLate()) {
    CleanupEngine::Services s;
    s.processes = processes;
    s.clock = clock;
    s.run = [](const QString& executable, const QStringList&, double,
               const std::optional<Environment>&) {
        // These actions are the engine's own work, so any command it tries to run fails the test,
        // even if the resulting item looks right.
        ADD_FAILURE() << "no command expected, got " << executable.toStdString();
        return CommandResult{-1, QStringLiteral("unexpected"), false};
    };
    // The default status gives no useful free-space figure, so the expected bytes have to come
    // from measuring or from a recorded size.
    s.disk = [] { return DiskStatus{}; };
    s.toolEnvironment = [] { return Environment{}; };
    s.trash = std::move(trash);
    return s;
}

// Also checks that the measurement was complete. A partial figure used as the expected value could
// agree with a wrong result.
qint64 bytesOf(const TestHome& home, const QString& relative) {
    const Measurement m = SafeFS::measure(home.path(), relative);
    EXPECT_FALSE(m.issue.has_value()) << relative.toStdString();
    return m.bytes;
}

// Counts direct children only. Hidden and System are included so that dot files, broken links and
// special files left behind are counted too.
int entryCount(const TestHome& home, const QString& relative) {
    return QDir(home(relative))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .size();
}

// A file whose name is not valid UTF-8: it must still be removed by its exact bytes.
void writeRawName(const TestHome& home, const QString& folder, const QByteArray& name) {
    // The name is joined as bytes after the folder has been encoded. Passing it through QString
    // would replace the invalid byte, and the file would get another name.
    const QByteArray path = QFile::encodeName(home(folder)) + '/' + name;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    // A fatal assertion leaves just this helper; the calling test goes on, although it is marked
    // as failed.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    ::close(fd);
}
} // namespace

TEST(CleanupEngineCache, EmptiesTheFolderKeepsItAndLeavesLinkedFilesAlone) {
    TestHome home;
    home.write(cachePath + "/index-v5/aa/bb", 4096);
    home.write(cachePath + "/content-v2/sha512/deep/er/file", 20000);
    home.write(cachePath + "/top", 1000);
    home.mkdir(cachePath + "/empty");
    // The byte 0xff cannot occur in UTF-8, so an engine that turned names into text and back would
    // not find this file again.
    writeRawName(home, cachePath, QByteArray("odd-\xff-name"));
    home.write("canary/file", 4096);
    home.write("canary-folder/inside", 4096);
    // One link points to a file and one to a folder. Both links must go, but following the second
    // would delete content outside the cache.
    home.symlink(home("canary/file"), cachePath + "/link-to-file");
    home.symlink(home("canary-folder"), cachePath + "/link-to-folder");
    const qint64 before = bytesOf(home, cachePath);
    // Without this, a measurement of 0 on both sides would satisfy the comparison of bytes further
    // down.
    ASSERT_GT(before, 0);

    const CleanupItem item =
        CleanupEngine(services()).run(CleanAction::cache(npmTarget()), home.path());

    EXPECT_EQ(item.name, QStringLiteral("npm download cache"));
    EXPECT_EQ(item.outcome, Outcome::cleaned);
    EXPECT_TRUE(item.notes.isEmpty()) << item.notes.join('|').toStdString();
    EXPECT_EQ(item.bytes, before);
    EXPECT_TRUE(QFileInfo(home(cachePath)).isDir());
    EXPECT_EQ(entryCount(home, cachePath), 0);
    EXPECT_TRUE(home.exists("canary/file"));
    EXPECT_TRUE(home.exists("canary-folder/inside"));
    // Existence alone would not show a target that had been emptied through its link, so the size
    // is checked as well.
    EXPECT_EQ(QFileInfo(home("canary/file")).size(), 4096);
}

TEST(CleanupEngineCache, RefusesFoldersItMustNotTouch) {
    struct Case {
        const char* label;
        std::function<void(const TestHome&)> setup;
        std::function<Target()> target;
        QString note; // exact note, or the beginning of it when `prefix`
        bool prefix = false;
        QString survivor; // must still exist afterwards, when set
    };
    // Makes a setup step that puts one file into the given folder. The path is captured by value
    // because the step runs later, inside the loop.
    const auto withContent = [](const QString& relative) {
        return [relative](const TestHome& home) { home.write(relative + "/keep", 4096); };
    };
    // Each altered target breaks the match with the catalog in its own way: a known id with the
    // parent folder as path, a known path under a foreign id, and a row that is foreign in both.
    // Checking just one of the two fields would let one of them through.
    Target movedPath = npmTarget();
    movedPath.path = QStringLiteral(".npm");
    Target unknownId = npmTarget();
    unknownId.id = QStringLiteral("npm-everything");
    Target outsideCatalog = npmTarget();
    outsideCatalog.id = QStringLiteral("documents");
    outsideCatalog.path = QStringLiteral("Documents");

    // The first three rows pass the allowlist and fail on what is found on disk; the last three
    // have a real folder with content and must be refused by the allowlist. The survivor shows
    // that the refusal came before any removal.
    const QList<Case> cases{
        {"missing folder", [](const TestHome&) {}, npmTarget, posixErrorFor(ENOENT).description},
        {"a file in its place", [](const TestHome& home) { home.write(cachePath, 10); }, npmTarget,
         "Cannot inspect: ", true, cachePath},
        {"a link in its place",
         [](const TestHome& home) {
             // The link leads to a folder inside the home, so its target being within bounds is
             // not enough: the cache folder itself may not be a link.
             home.write("elsewhere/keep", 4096);
             home.symlink(home("elsewhere"), cachePath);
         },
         npmTarget, "Cannot inspect: ", true, "elsewhere/keep"},
        {"known id, other path", withContent(".npm"), [=] { return movedPath; },
         "Folder is not on the cleanup allowlist.", false, ".npm/keep"},
        {"catalog path, unknown id", withContent(cachePath), [=] { return unknownId; },
         "Folder is not on the cleanup allowlist.", false, cachePath + "/keep"},
        {"not a catalog row", withContent("Documents"), [=] { return outsideCatalog; },
         "Folder is not on the cleanup allowlist.", false, "Documents/keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        c.setup(home);
        const CleanupItem item =
            CleanupEngine(services()).run(CleanAction::cache(c.target()), home.path());
        EXPECT_EQ(item.outcome, Outcome::skipped);
        EXPECT_EQ(item.bytes, 0);
        // Fatal because the checks below read the first note.
        ASSERT_EQ(item.notes.size(), 1);
        if (c.prefix) {
            EXPECT_TRUE(item.notes[0].startsWith(c.note)) << item.notes[0].toStdString();
        } else {
            EXPECT_EQ(item.notes[0], c.note);
        }
        if (!c.survivor.isEmpty()) {
            EXPECT_TRUE(home.exists(c.survivor));
        }
    }
}

TEST(CleanupEngineCache, AnEmptyFolderIsCleanedWithNothingFreed) {
    TestHome home;
    // The folder exists but holds nothing, which counts as cleaned. A missing folder, in the test
    // above, is skipped with the system's message.
    home.mkdir(cachePath);
    const CleanupItem item =
        CleanupEngine(services()).run(CleanAction::cache(npmTarget()), home.path());
    EXPECT_EQ(item.outcome, Outcome::cleaned);
    EXPECT_EQ(item.bytes, 0);
    EXPECT_TRUE(item.notes.isEmpty());
}

// The process list is asked again before every entry; the third ask finds trouble.
TEST(CleanupEngineCache, StopsWhenAnAssociatedProcessAppearsOrTheListFails) {
    // The three ways the third check can go wrong. A list that cannot be read is treated like a
    // running npm: the engine has to stop when it cannot tell.
    const QList<std::pair<const char*, std::optional<QStringList>>> third{
        {"npm started", QStringList{"/usr/bin/bash", "/usr/local/bin/npm"}},
        {"npx started", QStringList{"/usr/local/lib/node_modules/npm/bin/npx"}},
        {"list unreadable", std::nullopt},
    };
    for (const auto& [label, answer] : third) {
        SCOPED_TRACE(label);
        TestHome home;
        for (int i = 0; i < 5; ++i)
            home.write(cachePath + QStringLiteral("/entry%1/file").arg(i), 4096);
        // All five entries have the same shape, so the size of one can stand for each of those
        // removed.
        const qint64 one = bytesOf(home, cachePath + "/entry0");
        ProcessScript script;
        // Processes of other applications do not matter to this folder.
        script.answers = {QStringList{"/usr/bin/yarn"}, QStringList{"/usr/bin/npmx"}, answer};

        const CleanupItem item = CleanupEngine(services(script.lister()))
                                     .run(CleanAction::cache(npmTarget()), home.path());

        EXPECT_EQ(item.outcome, Outcome::partial);
        EXPECT_EQ(item.notes, QStringList{CleanupEngine::stoppedNote});
        EXPECT_EQ(entryCount(home, cachePath), 3);
        EXPECT_EQ(item.bytes, 2 * one);
        // The reading that finds trouble is the last one; the engine does not ask again in the
        // hope of a better answer.
        EXPECT_EQ(*script.calls, 3);
    }
}

// The process list is read before the first entry and then again only once a moment has
// passed, so a large folder is not held up by a list read for every entry. Here time passes
// only while the list is read.
TEST(CleanupEngineCache, ReadsTheProcessListBeforeTheFirstEntryAndThenAtMostEveryMoment) {
    struct Case {
        const char* label;
        double readSeconds; // how far the clock moves while the list is read
        int reads;
    };
    // Forty entries mean forty checks. At 0.099 the clock stays just short of the interval after
    // the first read and stands still from then on, so one read is enough. At 0.1 the limit is
    // reached, so every check reads. A clock that goes backwards must also lead to a new read, or
    // the old list could stay in use for long.
    const Case cases[] = {
        {"no time passes", 0, 1},
        {"less than a moment", 0.099, 1},
        {"a moment per read", 0.1, 40},
        {"the clock is set back", -1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        for (int i = 0; i < 40; ++i)
            home.write(cachePath + QStringLiteral("/entry%1").arg(i), 10);
        FakeClock clock;
        int reads = 0;
        const ProcessLister lister = [&]() -> std::optional<QStringList> {
            ++reads;
            // Moving the clock inside the read means that the time spent reading counts towards
            // the age of the list, so the engine has to note the time before it calls the lister.
            clock.advance(c.readSeconds);
            return QStringList{};
        };

        const CleanupItem item = CleanupEngine(services(lister, {}, &clock))
                                     .run(CleanAction::cache(npmTarget()), home.path());

        EXPECT_EQ(item.outcome, Outcome::cleaned);
        EXPECT_EQ(entryCount(home, cachePath), 0);
        EXPECT_EQ(reads, c.reads);
    }
}

// A list that turns up an associated app ends the cleanup at the next read, however many
// entries lie between reads.
TEST(CleanupEngineCache, AnAppThatStartsBetweenReadsStopsTheCleanupAtTheNextRead) {
    TestHome home;
    for (int i = 0; i < 30; ++i)
        home.write(cachePath + QStringLiteral("/entry%1").arg(i, 2, 10, QLatin1Char('0')), 10);
    FakeClock clock;
    int reads = 0;
    // npm starts right after the first read.
    const ProcessLister lister = [&]() -> std::optional<QStringList> {
        // The count is raised before the comparison, so the first read finds nothing and the
        // second and any later one finds npm.
        return ++reads == 1 ? QStringList{} : QStringList{"/usr/local/bin/npm"};
    };
    // Each check comes 10 ms after the one before, so ten entries go by in a moment.
    struct TenEntriesPerMoment final : Clock {
        // Held by reference so that now(), which is const, can still move the clock. Each look at
        // the time costs 10 ms.
        FakeClock& clock;
        explicit TenEntriesPerMoment(FakeClock& clock) : clock(clock) {}
        QDateTime now() const override {
            clock.advance(0.01);
            return clock.now();
        }
    } perEntry(clock);

    const CleanupItem item = CleanupEngine(services(lister, {}, &perEntry))
                                 .run(CleanAction::cache(npmTarget()), home.path());

    EXPECT_EQ(item.outcome, Outcome::partial);
    EXPECT_EQ(item.notes, QStringList{CleanupEngine::stoppedNote});
    // The first check reads the list and ten entries go on the strength of it. The check for the
    // eleventh comes 0.1 later, reads again and finds npm, so 30 minus 10 leaves the 20 entries
    // expected below.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(entryCount(home, cachePath), 20);
}

// Entries that cannot be removed each leave a note; past twenty the rest are counted.
TEST(CleanupEngineCache, KeepsTwentyNotesAndCountsTheRest) {
    TestHome home;
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    // The one entry that can go, so the item ends as partial with some bytes and not as skipped.
    home.write(cachePath + "/removable", 8192);
    for (int i = 1; i <= 25; ++i) {
        const QString folder =
            cachePath + QStringLiteral("/locked%1").arg(i, 2, 10, QLatin1Char('0'));
        // The file has to be written before the folder loses its write permission on the next
        // line. After that an unprivileged process cannot delete the file, and so cannot remove
        // the folder either.
        home.write(folder + "/file", 10);
        ::chmod(QFile::encodeName(home(folder)).constData(), 0555);
    }
    ::chmod(QFile::encodeName(home(cachePath)).constData(), 0777);
    // Summed while the test still has its own rights. The difference between the whole cache and
    // the locked folders is what the cleanup should report as freed.
    qint64 locked = 0;
    for (int i = 1; i <= 25; ++i)
        locked +=
            bytesOf(home, cachePath + QStringLiteral("/locked%1").arg(i, 2, 10, QLatin1Char('0')));
    const qint64 removable = bytesOf(home, cachePath) - locked;
    ASSERT_GT(removable, 0);

    // Permission bits do not hold back root, so the cleanup has to run without privileges or the
    // locked folders would be removed as well. The body reports its verdict as a number, 0 for
    // good, and prints the details itself.
    const int status = withoutPrivileges(home.path(), [&] {
        const CleanupItem item =
            CleanupEngine(services()).run(CleanAction::cache(npmTarget()), home.path());
        // 25 entries fail: twenty get a note of their own and the other five share the last one,
        // "Plus 5 more.", which makes 21.
        bool good = item.outcome == Outcome::partial && item.notes.size() == 21 &&
                    item.notes.last() == QStringLiteral("Plus 5 more.") &&
                    item.bytes == removable && !QFileInfo::exists(home(cachePath + "/removable"));
        // The test of good in the condition keeps the loop from reading notes that are not there
        // when the count above was already wrong. Each note has the form "locked07: " followed by
        // the system's message.
        for (qsizetype i = 0; i < 20 && good; ++i)
            good = item.notes[i].startsWith(QStringLiteral("locked")) &&
                   item.notes[i].endsWith(QStringLiteral(": ") + posixErrorFor(EACCES).description);
        if (!good)
            fprintf(stderr, "outcome %d bytes %lld (want %lld) notes:\n%s\n", int(item.outcome),
                    static_cast<long long>(item.bytes), static_cast<long long>(removable),
                    qPrintable(item.notes.join('\n')));
        return good ? 0 : 1;
    });
    for (int i = 1; i <= 25; ++i)
        ::chmod(QFile::encodeName(
                    home(cachePath + QStringLiteral("/locked%1").arg(i, 2, 10, QLatin1Char('0'))))
                    .constData(),
                0755);
    EXPECT_EQ(status, 0) << "99: could not drop privileges";
    // None of the locked folders may have gone, and the removable entry must not be among what is
    // left.
    EXPECT_EQ(entryCount(home, cachePath), 25);
}

// Something that appears during the cleanup and cannot be examined leaves the after-measurement
// with an issue: what was removed still counts, and the issue becomes a note.
TEST(CleanupEngineCache, AnIssueOfTheAfterMeasurementMakesTheItemPartial) {
    TestHome home;
    for (int i = 0; i < 3; ++i)
        home.write(cachePath + QStringLiteral("/entry%1").arg(i), 8192);
    const qint64 before = bytesOf(home, cachePath);

    // The case depends on a folder with no permissions being unreadable, which is not so for root.
    const int status = withoutPrivileges(home.path(), [&] {
        // The first check comes after the folder was listed, so the new folder stays.
        bool created = false;
        const ProcessLister lister = [&]() -> std::optional<QStringList> {
            // Created once, at the first check, with mode 0. The folder is then in the cache but
            // not in the listing the engine already holds, so the engine does not try to remove it
            // and meets it only when it measures again.
            if (!created)
                created = ::mkdir(QFile::encodeName(home(cachePath + "/late")).constData(), 0) == 0;
            return QStringList{};
        };
        const CleanupItem item =
            CleanupEngine(services(lister)).run(CleanAction::cache(npmTarget()), home.path());
        const Measurement after = SafeFS::measure(home.path(), cachePath);
        // The test measures the folder once more to learn the exact issue text, then expects it as
        // the single note. The bytes are the difference between the two measurements, although the
        // second one is incomplete.
        const bool good = created && after.issue && item.outcome == Outcome::partial &&
                          item.notes == QStringList{*after.issue} &&
                          item.bytes == before - after.bytes && item.bytes > 0 &&
                          entryCount(home, cachePath) == 1;
        if (!good)
            fprintf(stderr, "created %d outcome %d bytes %lld notes: %s\n", created,
                    int(item.outcome), static_cast<long long>(item.bytes),
                    qPrintable(item.notes.join(" | ")));
        return good ? 0 : 1;
    });
    ::rmdir(QFile::encodeName(home(cachePath + "/late")).constData());
    EXPECT_EQ(status, 0) << "99: could not drop privileges";
}

// A root that cannot be opened gives its group the system's message; the other roots are
// still cleaned.
TEST(CleanupEngineDeviceSupport, ARootThatCannotBeOpenedNotesTheSystemError) {
    struct Case {
        const char* label;
        std::function<void(const TestHome&)> setup;
        int error;
    };
    // Three different system errors for the same root: nothing there, a folder with mode 0, and a
    // plain file where a folder is expected. Each must reach the note in the system's own words.
    const Case cases[] = {
        {"missing", [](const TestHome&) {}, ENOENT},
        {"unreadable",
         [](const TestHome& home) {
             home.write(iosRoot + "/17.0/a", 4096);
             ::chmod(QFile::encodeName(home(iosRoot)).constData(), 0);
         },
         EACCES},
        {"a file in its place", [](const TestHome& home) { home.write(iosRoot, 10); }, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        // The second root is sound in every case, so there is something to clean after the first
        // one has failed.
        home.write(watchRoot + "/10.0/a", 4096);
        c.setup(home);

        const int status = withoutPrivileges(home.path(), [&] {
            const CleanupItem item =
                CleanupEngine(services())
                    .run(CleanAction::deviceSupport({{iosRoot, "17.0", {17, 0}, 1, false},
                                                     {watchRoot, "10.0", {10, 0}, 1, false}}),
                         home.path());
            // One note for the root that failed, and bytes above zero for the one that was
            // cleaned. The iOS root comes first in the list, so this also shows that its error
            // does not end the run.
            const bool good = item.outcome == Outcome::partial &&
                              item.notes == QStringList{posixErrorFor(c.error).description} &&
                              item.bytes > 0 && !QFileInfo::exists(home(watchRoot + "/10.0"));
            if (!good)
                fprintf(stderr, "outcome %d bytes %lld notes: %s\n", int(item.outcome),
                        static_cast<long long>(item.bytes), qPrintable(item.notes.join(" | ")));
            return good ? 0 : 1;
        });
        ::chmod(QFile::encodeName(home(iosRoot)).constData(), 0755);
        EXPECT_EQ(status, 0) << "99: could not drop privileges";
    }
}

TEST(CleanupEngineDeviceSupport, CleansTheRootsAndRefusesAnyOtherFolder) {
    TestHome home;
    home.write(iosRoot + "/17.4 (21E213)/Symbols/a", 8192);
    home.write(iosRoot + "/17.5 (21F79)/Symbols/a", 4096);
    home.write(iosRoot + "/16.0 (20A362)/Symbols/a", 4096);
    home.write(watchRoot + "/10.2 (21S364)/Symbols/a", 4096);
    home.write("Documents/notes/keep", 4096);
    // Measured before the cleanup, because these three folders are gone afterwards. The kept and
    // the refused entries add nothing.
    const qint64 expected = bytesOf(home, iosRoot + "/17.4 (21E213)") +
                            bytesOf(home, iosRoot + "/16.0 (20A362)") +
                            bytesOf(home, watchRoot + "/10.2 (21S364)");
    // Good and bad entries are mixed, so one refusal must not stop those after it. The iOS root
    // lies four levels below the home, so four steps up, whether in the root or in the name, lead
    // to the home's own Documents folder. The flag at the end marks an entry to keep.
    const QList<DeviceSupportEntry> entries{
        {iosRoot, "17.5 (21F79)", {17, 5}, 4096, true},
        {"Documents", "notes", {1, 0}, 4096, false},
        {iosRoot, "17.4 (21E213)", {17, 4}, 8192, false},
        {iosRoot + "/../../../..", "Documents", {1, 0}, 4096, false},
        {watchRoot, "10.2 (21S364)", {10, 2}, 4096, false},
        {iosRoot, "../../../../Documents", {1, 0}, 4096, false},
        {iosRoot, "16.0 (20A362)", {16, 0}, 4096, false},
    };

    const CleanupItem item =
        CleanupEngine(services()).run(CleanAction::deviceSupport(entries), home.path());

    EXPECT_EQ(item.outcome, Outcome::partial);
    EXPECT_EQ(item.bytes, expected);
    EXPECT_EQ(item.notes.count(CleanupEngine::allowlistNote), 2)
        << item.notes.join('|').toStdString();
    // Three entries are refused, and each leaves one note. The entry marked as kept is passed over
    // without one.
    EXPECT_EQ(item.notes.size(), 3);
    EXPECT_TRUE(home.exists("Documents/notes/keep"));
    EXPECT_TRUE(home.exists(iosRoot + "/17.5 (21F79)/Symbols/a"));
    EXPECT_FALSE(home.exists(iosRoot + "/17.4 (21E213)"));
    EXPECT_FALSE(home.exists(iosRoot + "/16.0 (20A362)"));
    EXPECT_FALSE(home.exists(watchRoot + "/10.2 (21S364)"));
}

TEST(CleanupEngineDeviceSupport, AStopEndsOnlyTheCurrentRoot) {
    TestHome home;
    home.write(iosRoot + "/17.0/a", 4096);
    home.write(iosRoot + "/17.1/a", 4096);
    home.write(watchRoot + "/10.0/a", 4096);
    const qint64 one = bytesOf(home, iosRoot + "/17.0");
    ProcessScript script;
    // One answer per check: nothing before 17.0, a running Xcode before 17.1, nothing again before
    // the watchOS root. So 17.0 and 10.0 go and 17.1 stays.
    script.answers = {QStringList{}, QStringList{"/applications/xcode.app/contents/macos/xcode"},
                      QStringList{}};

    const CleanupItem item =
        CleanupEngine(services(script.lister()))
            .run(CleanAction::deviceSupport({{iosRoot, "17.0", {17, 0}, 1, false},
                                             {iosRoot, "17.1", {17, 1}, 1, false},
                                             {watchRoot, "10.0", {10, 0}, 1, false}}),
                 home.path());

    EXPECT_EQ(item.outcome, Outcome::partial);
    EXPECT_EQ(item.notes, QStringList{CleanupEngine::stoppedNote});
    EXPECT_FALSE(home.exists(iosRoot + "/17.0"));
    EXPECT_TRUE(home.exists(iosRoot + "/17.1/a"));
    EXPECT_FALSE(home.exists(watchRoot + "/10.0"));
    // The removed 10.0 can no longer be measured, so 17.1, which has the same content and is still
    // there, supplies its size.
    EXPECT_EQ(item.bytes, one + bytesOf(home, iosRoot + "/17.1"));
}

// Within a root the list is not read again before a moment has passed; the next root reads it
// afresh.
TEST(CleanupEngineDeviceSupport, EachRootStartsWithAFreshReading) {
    TestHome home;
    home.write(iosRoot + "/17.0/a", 4096);
    home.write(iosRoot + "/17.1/a", 4096);
    home.write(watchRoot + "/10.0/a", 4096);
    ProcessScript script;
    script.answers = {QStringList{}, QStringList{"/applications/xcode.app/contents/macos/xcode"}};
    // This clock does not move, so within one root the first reading stays valid for every entry.
    FakeClock clock;

    const CleanupItem item =
        CleanupEngine(services(script.lister(), {}, &clock))
            .run(CleanAction::deviceSupport({{iosRoot, "17.0", {17, 0}, 1, false},
                                             {iosRoot, "17.1", {17, 1}, 1, false},
                                             {watchRoot, "10.0", {10, 0}, 1, false}}),
                 home.path());

    EXPECT_EQ(item.notes, QStringList{CleanupEngine::stoppedNote});
    // One reading for each root. The first covers both 17.0 and 17.1, so both go, unlike in the
    // test above. The second finds Xcode and leaves the watchOS root alone, which a reading
    // carried over from the first root would not have done.
    EXPECT_EQ(*script.calls, 2);
    EXPECT_FALSE(home.exists(iosRoot + "/17.0"));
    EXPECT_FALSE(home.exists(iosRoot + "/17.1"));
    EXPECT_TRUE(home.exists(watchRoot + "/10.0/a"));
}

TEST(CleanupEngineDeviceSupport, OnlyKeptEntriesMeansNothingToDo) {
    TestHome home;
    home.write(iosRoot + "/17.5/a", 4096);
    ProcessScript script;
    // The single entry is marked as kept, so nothing is left to do. That counts as cleaned with 0
    // bytes and no note, not as skipped.
    const CleanupItem item =
        CleanupEngine(services(script.lister()))
            .run(CleanAction::deviceSupport({{iosRoot, "17.5", {17, 5}, 4096, true}}), home.path());
    EXPECT_EQ(item.outcome, Outcome::cleaned);
    EXPECT_EQ(item.bytes, 0);
    EXPECT_TRUE(item.notes.isEmpty());
    EXPECT_TRUE(home.exists(iosRoot + "/17.5/a"));
}

// Quitting stops a removal between two entries, also deep inside one: the item is partial with
// the bytes that went so far and ends with the quit's note, and what was not reached stays.
TEST(CleanupEngine, AQuitStopsTheRemovalBetweenEntriesAndKeepsWhatWentSoFar) {
    struct Case {
        const char* label;
        QString folder; // what the action empties or removes, home-relative
        std::function<CleanAction(const TestHome&)> action;
    };
    const Case cases[] = {
        {"cache", cachePath, [](const TestHome&) { return CleanAction::cache(npmTarget()); }},
        {"device support", iosRoot,
         [](const TestHome&) {
             QList<DeviceSupportEntry> entries;
             // The recorded size is 0 for each entry, so the bytes of a stopped run have to come
             // from what really went.
             for (int i = 0; i < 4; ++i)
                 entries.append({iosRoot, QStringLiteral("entry%1").arg(i), {16, i}, 0, false});
             return CleanAction::deviceSupport(entries);
         }},
        {"build folder", QStringLiteral("Code/shop/node_modules"),
         [](const TestHome& home) {
             // The marker file has to stand beside node_modules, or the engine would refuse the
             // folder as unconfirmed and the quit would not come into play.
             home.write("Code/shop/package.json", 2);
             return CleanAction::project(ProjectJunk{home("Code/shop/node_modules"),
                                                     *JunkKind::byId(QStringLiteral("node_modules")),
                                                     0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        // Four entries with five files each, so that a stop after a few steps lands inside an
        // entry and leaves others untouched.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j)
                home.write(c.folder + QStringLiteral("/entry%1/part%2").arg(i).arg(j), 4096);
        const CleanAction action = c.action(home);
        const qint64 before = SafeFS::measure(home.path(), c.folder).bytes;
        // The quit comes once the walk has asked a few times: inside the first entry.
        int asked = 0;
        CleanupEngine::Services s = services();
        // Answers no four times and yes from the fifth question on. It stays at yes, as a real
        // quit would, so the engine cannot carry on with the next entry.
        s.quitting = [&] { return ++asked > 4; };

        const CleanupItem item = CleanupEngine(s).run(action, home.path());

        EXPECT_EQ(item.outcome, Outcome::partial);
        ASSERT_FALSE(item.notes.isEmpty());
        // Only the last note is fixed, because an entry left half removed may add a note of its
        // own before it.
        EXPECT_EQ(item.notes.last(), QStringLiteral("Stopped when Veltry quit."));
        const qint64 after = SafeFS::measure(home.path(), c.folder).bytes;
        EXPECT_GT(item.bytes, 0);
        // With bytes above zero and something left, the stop is known to have come in the middle.
        // The equation below would also hold if nothing or everything had gone.
        EXPECT_GT(after, 0);
        EXPECT_EQ(item.bytes, before - after);
        // Once stopped, nothing more went.
        EXPECT_GE(entryCount(home, c.folder), 3);
    }
}

TEST(CleanupEngineProject, RemovesOnlyConfirmedBuildFoldersInsideHome) {
    const JunkKind nodeModules = *JunkKind::byId(QStringLiteral("node_modules"));
    struct Case {
        const char* label;
        QString path; // relative to the home, or absolute when it starts with '/'
        Outcome outcome;
        QString note;
        QString survivor;
    };
    // A complete project with its marker, placed in another folder, so that its location is the
    // one reason to refuse it.
    TestHome outside;
    outside.write("shop/package.json", 2);
    outside.write("shop/node_modules/x/index.js", 100);
    // The home itself has a package.json, so the folder directly in it is not refused for want of
    // a marker. The path with ".." ends at that same folder inside the home, but is turned down
    // for the way it is written.
    const QList<Case> cases{
        {"confirmed", "Code/shop/node_modules", Outcome::cleaned, {}, "Code/shop/package.json"},
        {"directly in home", "node_modules", Outcome::skipped,
         "Folder no longer matches " + nodeModules.label + ".", "node_modules/x/index.js"},
        {"no marker", "Code/bare/node_modules", Outcome::skipped,
         "Project marker is missing, so this is not treated as a build folder.",
         "Code/bare/node_modules/x/index.js"},
        {"climbs out of its project", "Code/shop/../../node_modules", Outcome::skipped,
         CleanupEngine::outsideHomeNote, "node_modules/x/index.js"},
        {"outside home",
         outside("shop/node_modules"),
         Outcome::skipped,
         CleanupEngine::outsideHomeNote,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        home.write("package.json", 2);
        home.write("node_modules/x/index.js", 100);
        home.write("Code/shop/package.json", 2);
        home.write("Code/shop/node_modules/x/index.js", 100);
        home.write("Code/bare/node_modules/x/index.js", 100);
        // The outside case is already absolute and must be passed on as it is; the others are
        // placed under the home of this run.
        const QString path = c.path.startsWith('/') ? c.path : home(c.path);

        const CleanupItem item =
            CleanupEngine(services())
                .run(CleanAction::project({path, nodeModules, 777, std::nullopt}), home.path());

        EXPECT_EQ(item.outcome, c.outcome);
        if (c.outcome == Outcome::cleaned) {
            // The recorded 777 is reported although the folder holds a 100-byte file, so a
            // complete removal takes over the figure given with the action. The quit test above
            // expects measured bytes for a partial one.
            EXPECT_EQ(item.bytes, 777);
            EXPECT_TRUE(item.notes.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(path));
        } else {
            EXPECT_EQ(item.bytes, 0);
            EXPECT_EQ(item.notes, QStringList{c.note});
        }
        if (!c.survivor.isEmpty()) {
            EXPECT_TRUE(home.exists(c.survivor));
        }
    }
    EXPECT_TRUE(outside.exists("shop/node_modules/x/index.js"));
}

TEST(CleanupEngineBackup, MovesTheBackupToTheTrashOrReportsWhyNot) {
    struct Case {
        const char* label;
        QString folder; // relative to the home
        std::optional<Error> moverError;
        Outcome outcome;
        bool moverCalled;
    };
    const QString root = PersonalData::backupRoot;
    // The last row names an existing folder in the home that is not under the backup root. It must
    // be refused before the mover is called, so the mover would have succeeded.
    const QList<Case> cases{
        {"moved", root + "/00008110-001", std::nullopt, Outcome::cleaned, true},
        {"mover fails", root + "/00008110-001", Error{"QFileDevice", 5, "The Trash is full."},
         Outcome::skipped, true},
        {"not a backup folder", "Documents", std::nullopt, Outcome::skipped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome home;
        home.write(root + "/00008110-001/Info.plist", 100);
        home.write("Documents/keep", 100);
        QStringList moved;
        // Records the path and then answers from the case without moving anything on disk. The
        // list of paths is therefore the evidence of what the engine asked for.
        TrashMover mover = [&](const QString& path) -> Result<void> {
            moved.append(path);
            if (c.moverError) return std::unexpected(*c.moverError);
            return {};
        };
        DeviceBackup backup;
        backup.folder = home(c.folder);
        backup.deviceName = QStringLiteral("Ana's iPhone");
        // Far more than the 100-byte file laid out above, so the bytes of a cleaned item must be
        // the recorded size.
        backup.bytes = 5'000'000'000;

        const CleanupItem item = CleanupEngine(services(ProcessScript{}.lister(), mover))
                                     .run(CleanAction::deviceBackup(backup), home.path());

        EXPECT_EQ(item.name, QStringLiteral("Ana's iPhone backup (moved to Trash)"));
        EXPECT_EQ(item.outcome, c.outcome);
        // Checks the exact path as well as the number of calls: one when the mover should be used,
        // none when the folder is refused.
        EXPECT_EQ(moved, c.moverCalled ? QStringList{home(c.folder)} : QStringList{});
        if (c.outcome == Outcome::cleaned) {
            EXPECT_EQ(item.bytes, 5'000'000'000);
            // A cleaned item carries a note here, unlike those of the other removals, since the
            // backup has gone to the Trash and was not deleted.
            EXPECT_EQ(item.notes, QStringList{CleanupEngine::trashedNote});
        } else {
            EXPECT_EQ(item.bytes, 0);
            ASSERT_EQ(item.notes.size(), 1);
            // When the mover fails, its description has to arrive unchanged. For the refused
            // folder the test asks only that there is one note and leaves the wording open.
            if (c.moverError) {
                EXPECT_EQ(item.notes[0], c.moverError->description);
            }
        }
        EXPECT_TRUE(home.exists("Documents/keep"));
    }
}
