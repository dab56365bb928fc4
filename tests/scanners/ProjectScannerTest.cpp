/*
 * Checks the search for build folders such as node_modules, which count only when a marker file
 * lies beside them. Most tests build a small tree with project, run scan and compare the set of
 * strings that found returns, leaving order and duplicates to tests of their own. The number of
 * visited folders shows where the walk went even when nothing was found there. Tests of progress,
 * cancellation and threads call ProjectScanner::scan directly to pass a callback, a stepping clock
 * or a worker pool; a null pool keeps the walk on one thread, which makes its steps predictable.
 */
#include "scanners/ProjectScanner.h"

#include "Isolation.h"
#include "SteppingClock.h"
#include "TestHome.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
qint64 allocated(const QString& path) {
    // Zeroed first, so a path that cannot be read counts as 0 bytes.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // st_blocks counts units of 512 bytes whatever the file system's block size, so this is space
    // taken on disk and not file length.
    return static_cast<qint64>(info.st_blocks) * 512;
}

void setModified(const QString& path, qint64 seconds, long nanoseconds = 0) {
    // Sets access and modification time alike, and for a link its own time, not its target's. Call
    // it after the last write into a folder, since adding an entry renews the folder's time.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A project folder holding a confirmed node_modules with one file in it.
void project(const TestHome& home, const QString& at, qint64 bytes = 8192) {
    // The marker belongs beside node_modules, not in it. The blob gives the folder a size above
    // zero, without which it would not be listed.
    home.write(at + "/package.json", 10);
    home.write(at + "/node_modules/blob", bytes);
}

ProjectScanResult scan(const TestHome& home, const QStringList& roots,
                       const ScanCancellation& cancellation = ScanCancellation()) {
    // The empty last argument means no progress callback; clock and pool keep their defaults.
    return ProjectScanner::scan(roots, home.path(), cancellation, {});
}

// Findings as "relative path=kind id", for set comparisons.
QSet<QString> found(const TestHome& home, const ProjectScanResult& result) {
    QSet<QString> out;
    // Cuts off home and the slash after it, so "/h/Code/p/node_modules" under "/h" becomes
    // "Code/p/node_modules=node_modules". A set hides duplicates, so tests about those must count
    // the items.
    for (const ProjectJunk& junk : result.items)
        out.insert(junk.path.mid(home.path().size() + 1) + "=" + junk.kind.id);
    return out;
}

} // namespace

TEST(ProjectScannerKinds, FolderIsConfirmedOnlyByARegularMarkerFileBesideIt) {
    TestHome home;
    home.write("elsewhere/marker", 10);
    // The forms in which a marker can be present or absent; only `file` is expected to confirm the
    // folder.
    enum class Marker { file, missing, link, folder, wrongKind };
    struct Case {
        QString folder;
        QString marker;
        Marker form;
        QString kind; // empty: not listed
    };
    QList<Case> cases;
    // Cases come from the kind table, so a kind added there is covered without a change here.
    for (const JunkKind& kind : JunkKind::all()) {
        // Every marker of a kind confirms it on its own.
        for (const QString& marker : kind.markers)
            cases.append({kind.folderName, marker, Marker::file, kind.id});
        cases.append({kind.folderName, kind.markers.first(), Marker::missing, {}});
        cases.append({kind.folderName, kind.markers.first(), Marker::link, {}});
        cases.append({kind.folderName, kind.markers.first(), Marker::folder, {}});
    }
    // The marker is real but belongs to another kind. The last case differs from node_modules just
    // in its capital letter and is an ordinary folder.
    cases.append({"target", "package.json", Marker::wrongKind, {}});
    cases.append({"build", "package.json", Marker::wrongKind, {}});
    cases.append({"Node_modules", "package.json", Marker::wrongKind, {}});

    QSet<QString> expected;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A numbered folder per case keeps one case's marker from confirming another case's
        // folder.
        const QString dir = QStringLiteral("Code/case%1").arg(i);
        const QString folder = dir + "/" + c.folder;
        home.write(folder + "/blob", 8192);
        switch (c.form) {
        case Marker::file:
        case Marker::wrongKind:
            home.write(dir + "/" + c.marker, 10);
            break;
        case Marker::missing:
            break;
        case Marker::link:
            home.symlink(home("elsewhere/marker"), dir + "/" + c.marker);
            break;
        case Marker::folder:
            home.mkdir(dir + "/" + c.marker);
            break;
        }
        // Inside every case a project of its own: found only when the folder is entered, which
        // is never for a junk-named folder.
        project(home, folder + "/inner");
        if (!c.kind.isEmpty()) expected.insert(folder + "=" + c.kind);
        // A junk-named folder stays closed even when no marker confirms it. Of the cases here
        // "Node_modules" matches no kind, so it is entered and the project inside it is found.
        if (JunkKind::match(c.folder).isEmpty())
            expected.insert(folder + "/inner/node_modules=node_modules");
    }
    // A link named like a junk folder beside its marker is not a folder.
    home.write("Code/linked/package.json", 10);
    home.write("Code/real/blob", 8192);
    home.symlink(home("Code/real"), "Code/linked/node_modules");

    const ProjectScanResult result = scan(home, {home("Code")});
    EXPECT_EQ(found(home, result), expected);
    EXPECT_FALSE(result.cancelled);
    for (const ProjectJunk& junk : result.items) {
        // An outer folder also contains the inner project, so its expected total has three files;
        // an inner node_modules has just its blob. The folders' own blocks are not part of the
        // sum.
        qint64 bytes = allocated(junk.path + "/blob");
        if (!junk.path.endsWith("/inner/node_modules"))
            bytes += allocated(junk.path + "/inner/package.json") +
                     allocated(junk.path + "/inner/node_modules/blob");
        EXPECT_EQ(junk.bytes, bytes) << junk.path.toStdString();
    }
}

TEST(ProjectScannerWalk, FoldersThatAreNeverEntered) {
    TestHome home;
    // Each holds a confirmed project one level down, so entering any of them would show up as an
    // extra finding.
    const QStringList closed = {
        ".cache", "Library", "Applications", ".git",     ".Trash",
        "Music",  "Movies",  "Pictures",     "Tool.app", "Photos.photoslibrary"};
    for (const QString& name : closed)
        project(home, "Code/" + name + "/p");
    // Only the exact names are closed: similar names are ordinary folders.
    const QStringList open = {"library", "Tool.app.backup", "app", "Movies2"};
    QSet<QString> expected;
    for (const QString& name : open) {
        project(home, "Code/" + name + "/p");
        expected.insert("Code/" + name + "/p/node_modules=node_modules");
    }
    EXPECT_EQ(found(home, scan(home, {home("Code")})), expected);
}

TEST(ProjectScannerWalk, DepthIsLimitedToTenLevelsBelowARoot) {
    TestHome home;
    // Two chains that differ by one level, with separate names so that they share no folder but
    // the root.
    QString nine = "Code", ten = "Code";
    for (int level = 1; level <= 9; ++level)
        nine += QStringLiteral("/n%1").arg(level);
    for (int level = 1; level <= 10; ++level)
        ten += QStringLiteral("/t%1").arg(level);
    project(home, nine);
    project(home, ten);
    const ProjectScanResult result = scan(home, {home("Code")});
    // n9 is listed, which is enough to find the node_modules in it. t10 is not listed, so its
    // project stays unseen.
    EXPECT_EQ(found(home, result), QSet<QString>{nine + "/node_modules=node_modules"});
    // Code, n1..n9 and t1..t9 are listed; t10 lies beyond the limit.
    EXPECT_EQ(result.foldersVisited, 1 + 9 + 9);
}

TEST(ProjectScannerRoots, RootsThatYieldNothing) {
    TestHome home, outside;
    project(home, "Code/p");
    project(outside, "Code/p");
    home.symlink(home("Code"), "Linked");
    struct Case {
        const char* what;
        QStringList roots;
    };
    // Several of these lead to the project in Code if resolved, such as the link and
    // "Code/../Code"; they are refused for how the path is given, not for lack of content.
    const Case cases[] = {
        {"no roots", {}},
        {"home itself", {home.path()}},
        {"home with a slash", {home.path() + "/"}},
        {"outside home", {outside("Code")}},
        {"through a link", {home("Linked")}},
        {"link below the root", {home("Linked/p")}},
        {"missing", {home("Gone")}},
        {"a file", {home("Code/p/package.json")}},
        {"dot dot", {home("Code/../Code")}},
        {"relative", {"Code"}},
    };
    for (const Case& c : cases) {
        ScanCancellation cancellation;
        int reports = 0;
        // The callback counts its calls because a refused root must not even produce an empty
        // report.
        const ProjectScanResult result =
            ProjectScanner::scan(c.roots, home.path(), cancellation,
                                 [&](qint64, const QList<ProjectJunk>&) { ++reports; });
        EXPECT_TRUE(result.items.isEmpty()) << c.what;
        EXPECT_EQ(result.foldersVisited, 0) << c.what;
        EXPECT_EQ(reports, 0) << c.what;
        EXPECT_FALSE(result.cancelled) << c.what;
    }
    // A home given with a trailing slash still admits the folders below it.
    EXPECT_EQ(ProjectScanner::scan({home("Code")}, home.path() + "/", ScanCancellation(), {})
                  .items.size(),
              1);
}

TEST(ProjectScannerRoots, NestedRootsListAFindingOnce) {
    TestHome home;
    project(home, "Code/inner/p");
    // The second root lies within the first, so its folders are walked twice while the finding
    // must appear once.
    const ProjectScanResult result = scan(home, {home("Code"), home("Code/inner")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].path, home("Code/inner/p/node_modules"));
    // Code, inner, p through the first root; inner, p again through the second.
    EXPECT_EQ(result.foldersVisited, 5);
}

TEST(ProjectScannerResult, LargestFirstThenInTheOrderFound) {
    TestHome home;
    // Equal sizes: found in ascending code-point order of the names, not by locale collation
    // ("Zeta" before "alpha", an accented letter after every ASCII one, either normal form).
    const QStringList equal = {"zeta", "Alpha", "\u00e9cole", "beta", "Zeta", "e\u0301t\u00e9"};
    for (const QString& name : equal)
        project(home, "Code/" + name, 8192);
    project(home, "Code/large", 65536);
    project(home, "Code/small", 4096);
    const ProjectScanResult result = scan(home, {home("Code")});
    QStringList order;
    // Takes the project's name out of the path: "Code/beta/node_modules" gives "beta".
    for (const ProjectJunk& junk : result.items)
        order.append(junk.path.mid(home("Code/").size()).section('/', 0, 0));
    // The decomposed name begins with a plain "e" but still follows "zeta", so names are compared
    // in composed form. It comes after the other accented name because both then start with U+00E9
    // and "t" follows "c".
    EXPECT_EQ(order, QStringList({"large", "Alpha", "Zeta", "beta", "zeta", "\u00e9cole",
                                  "e\u0301t\u00e9", "small"}));
}

TEST(ProjectScannerWalk, NameThatTextCannotHoldIsNotEntered) {
    // "bad\xff" reads as "bad\ufffd", which is the name of another folder: a finding below it
    // would be measured and later removed there.
    TestHome home;
    const QByteArray code = QFile::encodeName(home("Code"));
    home.mkdir("Code");
    // Built with raw system calls, as a QString cannot hold the byte 0xff. The folder contains a
    // complete, confirmed project, so entering it would produce a finding.
    ASSERT_EQ(::mkdir((code + "/bad\xff").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((code + "/bad\xff/p").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((code + "/bad\xff/p/node_modules").constData(), 0755), 0);
    for (const char* file : {"/bad\xff/p/package.json", "/bad\xff/p/node_modules/blob"}) {
        const int fd = ::open((code + file).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, QByteArray(8192, 'x').constData(), 8192), 8192);
        ::close(fd);
    }
    // Its size differs from the raw folder's, and without a marker it is no finding itself, so the
    // result must be empty.
    home.write("Code/bad\ufffd/p/node_modules/blob", 65536); // no marker beside it
    EXPECT_TRUE(scan(home, {home("Code")}).items.isEmpty());
    // The temporary folder's own clean-up cannot name these entries.
    for (const char* file : {"/bad\xff/p/package.json", "/bad\xff/p/node_modules/blob"})
        ::unlink((code + file).constData());
    // Deepest first, after the files are gone, because rmdir removes only empty folders.
    for (const char* dir : {"/bad\xff/p/node_modules", "/bad\xff/p", "/bad\xff"})
        ::rmdir((code + dir).constData());
}

TEST(ProjectScannerResult, EmptyBuildFolderIsNotListed) {
    TestHome home;
    home.write("Code/p/package.json", 10);
    // The marker confirms the folder, but nested empty folders and a file of zero length add up to
    // 0 bytes, and that keeps it off the list.
    home.mkdir("Code/p/node_modules/empty/deeper");
    home.write("Code/p/node_modules/empty/zero", 0);
    EXPECT_TRUE(scan(home, {home("Code")}).items.isEmpty());
}

TEST(ProjectScannerResult, LastActivityComesFromTheProjectsOwnEntries) {
    TestHome home;
    project(home, "Code/p");
    home.write("Code/p/README", 5);
    home.mkdir("Code/p/.git");
    home.write("Code/p/target/out", 10); // a junk-named sibling, confirmed or not
    home.write("Code/p/.venv/bin", 10);
    home.write("Code/p/sub/file", 10);
    // Times are set once the tree is complete, as later writes would renew the folders' times. The
    // newest entry that counts is .git at 1,600,000,000, ahead of sub at 1,550,000,000.
    setModified(home("Code/p/package.json"), 1'000'000'000);
    setModified(home("Code/p/README"), 1'500'000'000, 700'000'000);
    setModified(home("Code/p/sub"), 1'550'000'000);
    setModified(home("Code/p/.git"), 1'600'000'000, 900'000'000); // hidden entries count
    // These three are newer than .git but are build folders, whose times say nothing about work on
    // the project; counting any of them would change the result.
    setModified(home("Code/p/target"), 1'900'000'000);
    setModified(home("Code/p/.venv"), 1'950'000'000);
    setModified(home("Code/p/node_modules"), 2'000'000'000);

    // Here the remaining entries have times of zero or below, which count as unknown, so no date
    // is expected rather than one in 1970. The link's target does not exist, so its own time is
    // what gets read.
    project(home, "Code/old");
    home.symlink("nowhere", "Code/old/link");
    setModified(home("Code/old/package.json"), 0);
    setModified(home("Code/old/link"), -100);
    setModified(home("Code/old/node_modules"), 2'000'000'000);

    const ProjectScanResult result = scan(home, {home("Code")});
    ASSERT_EQ(result.items.size(), 2);
    for (const ProjectJunk& junk : result.items) {
        if (junk.path == home("Code/p/node_modules")) {
            ASSERT_TRUE(junk.lastActivity.has_value());
            // The 900 million nanoseconds on .git are cut off, not rounded up to the next second.
            EXPECT_EQ(junk.lastActivity->toSecsSinceEpoch(), 1'600'000'000);
            EXPECT_EQ(junk.lastActivity->time().msec(), 0);
        } else {
            EXPECT_EQ(junk.path, home("Code/old/node_modules"));
            EXPECT_FALSE(junk.lastActivity.has_value());
        }
    }
}

TEST(ProjectScannerCancellation, StopBeforeAndDuringTheWalk) {
    TestHome home;
    for (const char* name : {"a", "b", "c"})
        project(home, QStringLiteral("Code/%1/p").arg(name));

    // Cancelled in advance, so on the default pool too nothing may be listed or reported.
    ScanCancellation before;
    before.cancel();
    int reports = 0;
    const ProjectScanResult stopped = ProjectScanner::scan(
        {home("Code")}, home.path(), before, [&](qint64, const QList<ProjectJunk>&) { ++reports; });
    EXPECT_TRUE(stopped.items.isEmpty());
    EXPECT_EQ(stopped.foldersVisited, 0);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(reports, 0);

    // On one thread, stop as soon as the first finding is reported: Code, a, a/p (finding),
    // b (report).
    ScanCancellation during;
    // A step of 1.0 is longer than the 0.4 seconds between reports, so every listed folder
    // triggers one.
    SteppingClock clock(1.0);
    qsizetype reported = -1;
    // The second root checks that a stop also keeps later roots from being walked.
    const ProjectScanResult partial = ProjectScanner::scan(
        {home("Code"), home("Code/c")}, home.path(), during,
        [&](qint64, const QList<ProjectJunk>& found) {
            // Acts on the first report that carries a finding. The one in a/p appears in the
            // report made at the next folder, b, which is why four folders are visited.
            if (!found.isEmpty() && reported < 0) {
                reported = found.size();
                during.cancel();
            }
        },
        clock, nullptr);
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(partial.cancelled);
    EXPECT_EQ(found(home, partial), QSet<QString>{"Code/a/p/node_modules=node_modules"});
    EXPECT_EQ(partial.foldersVisited, 4);
}

TEST(ProjectScannerProgress, ReportsAtMostEveryFourTenthsOfASecond) {
    TestHome home;
    for (int i = 0; i < 9; ++i)
        home.mkdir(QStringLiteral("Code/d%1").arg(i));
    SteppingClock clock(0.1); // one reading per listed folder
    QList<qint64> reports;
    const ProjectScanResult result = ProjectScanner::scan(
        {home("Code")}, home.path(), ScanCancellation(),
        [&](qint64 folders, const QList<ProjectJunk>&) { reports.append(folders); }, clock,
        nullptr);
    EXPECT_EQ(result.foldersVisited, 10);
    // The first folder reports at once, then four steps of 0.1 have to pass, giving 1, 5 and 9.
    // The tenth folder comes just 0.1 later and there is no closing report, so 10 is absent.
    EXPECT_EQ(reports, QList<qint64>({1, 5, 9}));
}

TEST(ProjectScannerParallel, SameFindingsInTheSameOrderAsOnOneThread) {
    TestHome home;
    // Projects at many depths and in wide folders, many of one size, some reached through two
    // roots, some inside folders that are never entered.
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 5; ++b) {
            const QString at = QStringLiteral("Code/a%1/b%2").arg(a).arg(b);
            // Produces many ties: with a = 0 all five are 8192, and b = 1 gives 4096 * 2 = 8192 as
            // well, while a = 1, b = 4 gives 20480. Ties are where threads could disturb the
            // order.
            project(home, at, (a * b) % 3 == 0 ? 8192 : 4096 * (b + 1));
            if (b % 2 == 0) project(home, at + "/sub/deeper", 8192);
            home.write(at + "/src/main.c", 100);
        }
        home.write(QStringLiteral("Code/a%1/Cargo.toml").arg(a), 10);
        home.write(QStringLiteral("Code/a%1/target/out").arg(a), 8192);
        // Hidden folders are not entered, with or without workers.
        project(home, QStringLiteral("Code/a%1/.hidden/p").arg(a));
    }
    QString chain = "Code/chain";
    for (int level = 0; level < 12; ++level) {
        chain += QStringLiteral("/c%1").arg(level);
        project(home, chain, 8192);
    }
    // The last root reaches deeper into the chain. From Code, c7 is at level 9 and c8 already at
    // the limit; counted from c1, c10 is at level 9. So c8 to c10 are found through the third root
    // alone, and c11 through none.
    const QStringList roots = {home("Code"), home("Code/a3"), home("Code/chain/c0/c1")};
    // The null pool gives the single-threaded result that the others are measured against.
    const ProjectScanResult serial = ProjectScanner::scan(roots, home.path(), ScanCancellation(),
                                                          {}, SystemClock::shared(), nullptr);
    // Makes sure the tree gives the workers enough to do, so that equal results mean something.
    ASSERT_GT(serial.items.size(), 40);
    WorkerPool one(1), few(3), many(16);
    for (WorkerPool* pool : {&one, &few, &many}) {
        // Repeated because the threads interleave differently from run to run.
        for (int round = 0; round < 5; ++round) {
            const ProjectScanResult parallel = ProjectScanner::scan(
                roots, home.path(), ScanCancellation(), {}, SystemClock::shared(), pool);
            // Compares the lists and not sets, so the order of equal sizes must match as well.
            EXPECT_EQ(parallel.items, serial.items) << pool->size();
            EXPECT_EQ(parallel.foldersVisited, serial.foldersVisited) << pool->size();
            EXPECT_FALSE(parallel.cancelled);
        }
    }
}

TEST(ProjectScannerParallel, ReportsFromOnePlaceAndStopsEveryWorker) {
    TestHome home;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b)
            project(home, QStringLiteral("Code/a%1/b%2").arg(a).arg(b), 4096);
    // Every listed folder reads the clock when no other report is under way.
    SteppingClock clock(0.2);
    // Counts callers currently inside the callback. A previous value other than 0 means that two
    // threads are in it together.
    std::atomic<int> inside{0};
    bool overlapped = false;
    // A plain list without a lock, which relies on the very rule under test: callbacks do not
    // overlap.
    QList<qint64> reports;
    const ProjectScanResult all = ProjectScanner::scan(
        {home("Code")}, home.path(), ScanCancellation(),
        [&](qint64 folders, const QList<ProjectJunk>&) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            reports.append(folders);
            inside.fetch_sub(1);
        },
        clock);
    EXPECT_FALSE(overlapped);
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports.first(), 1); // the root, reported at once
    // The folder count handed to successive reports must not go backwards, even though several
    // workers raise it.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.last(), all.foldersVisited);
    // The root, 20 folders and 400 projects; the node_modules folders are measured but not counted
    // as visited.
    EXPECT_EQ(all.foldersVisited, 1 + 20 + 400);

    for (int round = 0; round < 5; ++round) {
        ScanCancellation cancellation;
        SteppingClock everyTime(1.0);
        const ProjectScanResult partial = ProjectScanner::scan(
            {home("Code")}, home.path(), cancellation,
            [&](qint64 folders, const QList<ProjectJunk>&) {
                // 30 is well below the 421 folders of the full walk, so the stop is asked for
                // while work remains.
                if (folders >= 30) cancellation.cancel();
            },
            everyTime);
        EXPECT_TRUE(partial.cancelled);
        // How far the other workers get while the stop is on its way depends on the machine's
        // load; that they stop at all is what a flag set before the walk shows below.
        EXPECT_LE(partial.foldersVisited, all.foldersVisited) << round;
        // A stopped scan still returns what it found in order of size, so its list can be used
        // like a complete one.
        EXPECT_TRUE(std::is_sorted(
            partial.items.begin(), partial.items.end(),
            [](const ProjectJunk& a, const ProjectJunk& b) { return a.bytes > b.bytes; }));
    }

    // Stopped before it starts, no worker goes past the folder it is given.
    ScanCancellation stopped;
    stopped.cancel();
    WorkerPool many(16);
    // More workers than there are roots, so idle ones have to notice the stop as well.
    const ProjectScanResult none = ProjectScanner::scan({home("Code")}, home.path(), stopped, {},
                                                        SystemClock::shared(), &many);
    EXPECT_TRUE(none.cancelled);
    EXPECT_LE(none.foldersVisited, 1);
    EXPECT_TRUE(none.items.isEmpty());
}

TEST(ProjectScannerRoots, DefaultRootsAreRealFoldersInTableOrder) {
    TestHome home;
    // Created in another order than the one expected, which shows that the result follows the
    // table and not the disk. "code" and "Code" are two folders, so this needs a case-sensitive
    // file system.
    for (const char* name : {"Desktop", "code", "Code", "Documents", "Projects"})
        home.mkdir(QString::fromLatin1(name));
    // Links are left out even when they lead to a real folder, and so is "Sites", which is a plain
    // file.
    home.symlink(home("Code"), "src");
    home.symlink(home("Code"), "GitHub");
    home.write("Sites", 10);
    EXPECT_EQ(ProjectScanner::defaultRoots(home.path()),
              QStringList({home("Documents"), home("Projects"), home("Code"), home("code"),
                           home("Desktop")}));
}

// Mounted volumes inside a root, in a private mount namespace of a forked child; skipped where
// mounting is refused.
TEST(ProjectScannerVolumes, MountsInsideARootAreNotEntered) {
    TestHome home;
    project(home, "Code/plain");
    home.mkdir("Code/disk");
    home.mkdir("Code/bound");
    project(home, "source/p");
    // The body runs in the child, so its return value is the one thing that reaches the test;
    // mounts made there are not seen by the parent.
    const int status = inPrivateMountNamespace([&] {
        if (::mount("tmpfs", QFile::encodeName(home("Code/disk")).constData(), "tmpfs", 0,
                    "size=4m") != 0)
            return mountRefused;
        // A bind mount from the same file system keeps the device number, so comparing devices is
        // not enough to notice it. The tmpfs above covers the case where the number differs.
        if (::mount(QFile::encodeName(home("source")).constData(),
                    QFile::encodeName(home("Code/bound")).constData(), nullptr, MS_BIND,
                    nullptr) != 0)
            return mountRefused;
        // Written after the mount, so the project lies on the mounted volume and not in the folder
        // hidden beneath it.
        project(home, "Code/disk/p");
        WorkerPool pool(4); // the parent's workers do not exist in this child
        const ProjectScanResult result = ProjectScanner::scan(
            {home("Code")}, home.path(), ScanCancellation(), {}, SystemClock::shared(), &pool);
        // Two visits are Code and plain. A third would mean that a mount was entered, even if
        // nothing was found in it.
        const bool ok =
            found(home, result) == QSet<QString>{"Code/plain/node_modules=node_modules"} &&
            result.foldersVisited == 2;
        return ok ? 0 : 1;
    });
    // Keeps a system that forbids mounting apart from a wrong result, which ends with status 1.
    if (status == mountRefused) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_EQ(status, 0);
}
