/*
 * Checks the cleanup history kept in history.json: its exact text, what is accepted on reading,
 * and when it is written. Without an executor the store loads and writes within the call; with a
 * writer the writes wait for its turns, and with a second executor the load is split as well,
 * reading on the writer and delivering on the other. ManualExecutor runs queued work only when
 * told to, so the tests can stop between those steps. What reached the disk is mostly checked by
 * opening a second store on the same folder. Records are held newest first, and whatever is still
 * unwritten when a store ends is written then.
 */
#include "core/HistoryStore.h"

#include "base/Executor.h"

#include "Isolation.h"
#include "OddEntries.h"
#include "RefusedWrites.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {
QUuid uuid(const char* text) {
    return QUuid::fromString(QString::fromLatin1(text));
}

QDateTime at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// `before` equals n, which lets a test recognise a record after reading it back. The id is new on
// each call, so two records made with the same n are not equal.
CleanupRecord numbered(int n) {
    return CleanupRecord{QUuid::createUuid(), at(1'700'000'000 + n), n, n + 1, {}, true};
}

// Records numbered 0 to count - 1.
QList<CleanupRecord> numberedList(int count) {
    QList<CleanupRecord> records;
    for (int i = 0; i < count; ++i)
        records.append(numbered(i));
    return records;
}

// A missing or unreadable file gives the same empty result as an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One record with one item, as the store writes it.
const char* const oneRecordFile = R"([
    {
        "after": 101000000000,
        "automatic": false,
        "before": 100000000000,
        "date": "2024-01-05T15:07:09Z",
        "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "items": [
            {
                "bytes": 5000000000,
                "id": "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9",
                "name": "Xcode DerivedData",
                "notes": [
                    "cache.db: Permission denied"
                ],
                "outcome": "partial"
            }
        ]
    }
]
)";

// The ids are in lower case here and in upper case in the file text; they compare equal because a
// QUuid holds the value, not its spelling.
CleanupRecord oneRecord() {
    return CleanupRecord{uuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                         QDateTime(QDate(2024, 1, 5), QTime(15, 7, 9), Qt::UTC),
                         100'000'000'000,
                         101'000'000'000,
                         {CleanupItem{uuid("0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"),
                                      "Xcode DerivedData",
                                      5'000'000'000,
                                      {"cache.db: Permission denied"},
                                      CleanupItem::Outcome::partial}},
                         false};
}
} // namespace

TEST(HistoryFile, WritesThePrettyPrintedSortedForm) {
    TestHome folder;
    HistoryStore store(folder.path());
    // No executor was given, so the file is written before add() returns.
    store.add(oneRecord());
    EXPECT_EQ(readFile(folder("history.json")).toStdString(), oneRecordFile);

    HistoryStore reread(folder.path());
    ASSERT_EQ(reread.records().size(), 1);
    EXPECT_EQ(reread.records().first(), oneRecord());
}

TEST(HistoryFile, RoundTripKeepsEveryFieldAndTheAutomaticFlagsThreeStates) {
    TestHome folder;
    QList<CleanupRecord> written;
    // Absent, true and false have to stay distinct: an absent flag must not come back as false.
    for (std::optional<bool> automatic :
         {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        written.append(CleanupRecord{
            QUuid::createUuid(),
            at(1'700'000'000 + written.size()),
            -5,
            (qint64(1) << 53) + 1, // beyond what a double holds exactly
            {CleanupItem{
                 QUuid::createUuid(), "Caches “Safari” ✓", 0, {}, CleanupItem::Outcome::cleaned},
             CleanupItem{QUuid::createUuid(),
                         "b",
                         7,
                         {"x: y", "Plus 3 more."},
                         CleanupItem::Outcome::partial},
             CleanupItem{QUuid::createUuid(), "", 0, {"Blocked."}, CleanupItem::Outcome::skipped}},
            automatic});
    }
    {
        HistoryStore store(folder.path());
        // setRecords() takes the list as it is, without the trimming that add() does; save() then
        // has it written.
        store.setRecords(written);
        store.save();
    }
    const QByteArray file = readFile(folder("history.json"));
    EXPECT_EQ(file.count("\"automatic\""), 2); // the absent flag leaves the key out
    EXPECT_TRUE(file.contains("\"automatic\": true"));
    EXPECT_TRUE(file.contains("\"automatic\": false"));

    HistoryStore reread(folder.path());
    EXPECT_EQ(reread.records(), written);
}

// Each case changes one spot in a valid file. A single value that does not decode gives an empty
// history, not a history with that record or item left out.
TEST(HistoryFile, DecodingIsAllOrNothing) {
    const QByteArray valid = oneRecordFile;
    struct Case {
        const char* label;
        // Text to look for in the valid file, and what to put in its place. Both empty means the
        // file is used unchanged.
        QByteArray from;
        QByteArray to;
        bool loads;
    };
    const Case cases[] = {
        {"as written", "", "", true},
        {"unknown key ignored", "\"before\"", "\"extra\": 1, \"before\"", true},
        {"null flag is absent", "\"automatic\": false", "\"automatic\": null", true},
        {"lower-case id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
         "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"offset date", "2024-01-05T15:07:09Z", "2024-01-05T16:07:09+01:00", true},
        {"unknown outcome", "\"partial\"", "\"done\"", false},
        {"fractional seconds", "15:07:09Z", "15:07:09.250Z", false},
        {"date without zone", "15:07:09Z", "15:07:09", false},
        {"missing date", "\"date\": \"2024-01-05T15:07:09Z\",", "", false},
        {"missing notes",
         "\"notes\": [\n                    \"cache.db: Permission denied\"\n"
         "                ],",
         "", false},
        {"fractional bytes", "5000000000", "5000000000.5", false},
        {"bytes as text", "5000000000", "\"5000000000\"", false},
        {"note not text", "\"cache.db: Permission denied\"", "12", false},
        {"flag as text", "\"automatic\": false", "\"automatic\": \"no\"", false},
        {"braced id", "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"",
         "\"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}\"", false},
        {"top-level object", "", "{\"records\": []}", false},
        {"truncated", "    }\n]\n", "    }\n", false},
    };
    for (const Case& c : cases) {
        // An empty `from` with a `to` replaces the whole file.
        QByteArray data = c.from.isEmpty() && !c.to.isEmpty() ? c.to : valid;
        if (!c.from.isEmpty()) {
            // Without this check a change to the sample text could leave a case with nothing to
            // replace, and it would then test the valid file. Only the first occurrence is
            // replaced.
            ASSERT_TRUE(data.contains(c.from)) << c.label;
            data.replace(data.indexOf(c.from), c.from.size(), c.to);
        }
        TestHome folder;
        folder.writeText("history.json", data);
        HistoryStore store(folder.path());
        EXPECT_EQ(store.records().size(), c.loads ? 1 : 0) << c.label;
        if (c.loads) {
            // Dates compare as moments, so 16:07:09+01:00 equals 15:07:09Z.
            EXPECT_EQ(store.records().first().date, oneRecord().date) << c.label;
        }
    }
}

TEST(HistoryStore, AddKeepsTheNewest200AndALongerFileLoadsWhole) {
    TestHome folder;
    // The lowest number comes first although it has the earliest date, so sorting by date on load
    // would reverse the list and be noticed.
    const QList<CleanupRecord> many = numberedList(205);
    folder.writeText("history.json", *HistoryStore::encode(many));

    HistoryStore store(folder.path());
    EXPECT_EQ(store.records(), many); // file order, nothing sorted or trimmed

    const CleanupRecord fresh = numbered(1000);
    store.add(fresh);
    ASSERT_EQ(store.records().size(), HistoryStore::limit);
    EXPECT_EQ(store.records().first(), fresh);
    // The new record goes in front of the 205, and the 200 kept are that one and numbers 0 to 198.
    // Trimming goes by position, not by date.
    EXPECT_EQ(store.records().last(), many.at(198));

    HistoryStore reread(folder.path());
    EXPECT_EQ(reread.records(), store.records());

    // At exactly 200 the previously oldest goes.
    reread.add(numbered(1001));
    EXPECT_EQ(reread.records().size(), HistoryStore::limit);
    // The list was full, so one more in front pushes out number 198 and leaves 197 last.
    EXPECT_EQ(reread.records().last(), many.at(197));
}

TEST(HistoryStore, UnreadableFileIsKeptAsideOnceBeforeTheFirstWrite) {
    TestHome folder;
    // An unknown outcome is enough to make the whole file unreadable, while the rest of it is
    // still worth keeping.
    const QByteArray damaged = QByteArray(oneRecordFile).replace("\"partial\"", "\"done\"");
    folder.writeText("history.json", damaged);
    folder.writeText("history.json.unreadable", "an older damaged file");

    HistoryStore store(folder.path());
    EXPECT_TRUE(store.records().isEmpty());
    EXPECT_EQ(readFile(folder("history.json")), damaged); // loading writes nothing

    // An older kept copy stays; this one takes the next free name.
    store.add(numbered(1));
    EXPECT_EQ(readFile(folder("history.json.unreadable")), "an older damaged file");
    EXPECT_EQ(readFile(folder("history.json.unreadable.1")), damaged);
    // By now history.json is the store's own good file, so a second write must not put it aside as
    // well.
    store.add(numbered(2));
    EXPECT_EQ(readFile(folder("history.json.unreadable.1")), damaged);
    EXPECT_FALSE(folder.exists("history.json.unreadable.2"));
    EXPECT_EQ(HistoryStore(folder.path()).records().size(), 2);

    // A history that loads, or no file at all, leaves nothing aside.
    TestHome clean;
    // Each line opens a new store: the first finds no file, the second a file that loads.
    HistoryStore(clean.path()).add(numbered(1));
    HistoryStore(clean.path()).add(numbered(2));
    EXPECT_FALSE(clean.exists("history.json.unreadable"));
}

TEST(HistoryStore, AFolderInTheWayOfTheKeptCopyDoesNotStopTheWrites) {
    TestHome folder;
    folder.writeText("history.json", "[ not json");
    // Makes the first name for the kept copy a folder with something in it, which a rename of the
    // file cannot replace. The store has to move on to the next name instead of giving up.
    folder.writeText("history.json.unreadable/occupied", "x");
    HistoryStore store(folder.path());
    store.add(numbered(1));
    EXPECT_EQ(readFile(folder("history.json.unreadable/occupied")), "x");
    EXPECT_EQ(readFile(folder("history.json.unreadable.1")), "[ not json");
    EXPECT_EQ(HistoryStore(folder.path()).records().size(), 1);
}

TEST(HistoryStore, AnythingButARegularFileLoadsEmptyAndIsKeptAsideUnread) {
    TestHome elsewhere;
    // A valid history outside the store's folder. If the store followed a link to it, one record
    // would load and the child would return 1.
    const QString outside = elsewhere.writeText("history.json", oneRecordFile);
    for (const OddEntry& entry : oddEntries()) {
        SCOPED_TRACE(entry.name);
        TestHome folder;
        entry.make(folder, "history.json", outside);
        // Taken before the store touches the entry and compared with the kept copy at the end: a
        // link has to be moved as a link, with its target unchanged.
        const QString target = linkTarget(folder("history.json"));
        // In a child, so a start that hangs or aborts fails this case alone.
        const int status = inChild([&] {
            ::alarm(20);
            // The alarm set above ends the child if opening the entry blocks, since the default
            // action of its signal is to terminate the process.
            HistoryStore store(folder.path());
            if (!store.records().isEmpty()) return 1;
            store.add(numbered(1));
            return 0;
        });
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(isRegularFile(folder("history.json")));
        EXPECT_EQ(HistoryStore(folder.path()).records().size(), 1);
        EXPECT_TRUE(folder.exists("history.json.unreadable"));
        EXPECT_EQ(linkTarget(folder("history.json.unreadable")), target);
    }
    // Neither reading nor writing may have gone through a link to the file outside.
    EXPECT_EQ(readFile(outside), oneRecordFile);
}

TEST(HistoryStore, ClearingWritesAnEmptyHistoryAndEveryChangeIsSignalled) {
    TestHome folder;
    HistoryStore store(folder("Veltry")); // the folder is created with the store
    QSignalSpy changed(&store, &HistoryStore::changed);
    store.add(numbered(1));
    store.add(numbered(2));
    EXPECT_EQ(HistoryStore(folder("Veltry")).records().size(), 2);
    store.setRecords({});
    store.save();
    // One for each add, and one for setRecords() and save() together.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(folder.exists("Veltry/history.json"));
    EXPECT_TRUE(HistoryStore(folder("Veltry")).records().isEmpty());
}

TEST(HistoryStore, AWriterReplacesTheFileWithTheNewestListAndNothingIsLostAtTheEnd) {
    TestHome folder;
    // Declared outside the block, so it outlives the store and still holds the turn that the store
    // leaves behind.
    ManualExecutor writer;
    {
        HistoryStore store(folder.path(), &writer);
        store.add(numbered(1));
        store.add(numbered(2));
        // Nothing on the caller's thread; the writer's first turn writes the newest list, and
        // the turns after it find nothing left.
        EXPECT_FALSE(folder.exists("history.json"));
        // Both adds were made before this turn, so a single write carries both records.
        ASSERT_TRUE(writer.runOne());
        EXPECT_EQ(HistoryStore(folder.path()).records(), store.records());
        const QByteArray written = readFile(folder("history.json"));
        store.flush(); // nothing is pending
        // Runs what the second add queued. The file must stay as it is, byte for byte.
        writer.drain();
        EXPECT_EQ(readFile(folder("history.json")), written);

        // A writer that never gets to it (closed at the quit) leaves the write to the end.
        store.add(numbered(3));
    }
    EXPECT_EQ(HistoryStore(folder.path()).records().size(), 3);
    // The newest record is first, so this is the one that was added last and that the writer never
    // got to.
    EXPECT_EQ(HistoryStore(folder.path()).records().first().before, 3);
    // This turn runs after the store is gone, so queued work must not depend on the store object
    // still existing.
    EXPECT_EQ(writer.drain(), 1); // its late turn finds the file written
    EXPECT_EQ(HistoryStore(folder.path()).records().size(), 3);

    // A damaged file is still kept aside before the writer replaces it.
    TestHome damaged;
    damaged.writeText("history.json", "[ not json");
    {
        HistoryStore store(damaged.path(), &writer);
        store.add(numbered(1));
        writer.drain();
    }
    EXPECT_EQ(readFile(damaged("history.json.unreadable")), "[ not json");
    EXPECT_EQ(HistoryStore(damaged.path()).records().size(), 1);
}

TEST(HistoryStore, AFailedEncodingLeavesTheOldFile) {
    TestHome folder;
    HistoryStore store(folder.path());
    store.add(oneRecord());
    // An invalid date cannot be encoded, and the list is encoded as a whole, so one such record
    // keeps the entire new text from being written.
    CleanupRecord undated = numbered(3);
    undated.date = QDateTime();
    store.add(undated);
    EXPECT_EQ(readFile(folder("history.json")).toStdString(), oneRecordFile);
    EXPECT_EQ(store.records().size(), 2); // memory keeps it
}

TEST(HistoryStore, LifetimeReclaimedCountsEveryOutcome) {
    TestHome folder;
    HistoryStore store(folder.path());
    EXPECT_EQ(store.lifetimeReclaimed(), 0);
    CleanupRecord first = numbered(1);
    first.items = {CleanupItem{QUuid::createUuid(), "a", 100, {}, CleanupItem::Outcome::cleaned},
                   CleanupItem{QUuid::createUuid(), "b", 20, {}, CleanupItem::Outcome::skipped}};
    CleanupRecord second = numbered(2);
    second.items = {CleanupItem{QUuid::createUuid(), "c", 3, {"n"}, CleanupItem::Outcome::partial}};
    store.add(first);
    store.add(second);
    // 100 + 20 + 3: the bytes of skipped and partly cleaned items count as well. The total comes
    // from the items, not from the difference between `before` and `after`.
    EXPECT_EQ(store.lifetimeReclaimed(), 123);
}

TEST(HistoryStore, ARefusedWriteReachesTheFileAtTheNextTryOrAtTheEnd) {
    TestHome folder;
    // The history lies in a subfolder, so that writes can be refused there while the test's own
    // folder stays usable.
    folder.writeText("data/history.json", *HistoryStore::encode({numbered(1)}));
    // Run without privileges because root can write to a folder whatever its permission bits say,
    // and the refusal would have no effect. The status 99 tested below means that they could not
    // be dropped.
    const int status = checkedWithoutPrivileges(folder.path(), [&] {
        {
            ManualExecutor writer;
            HistoryStore store(folder("data"), &writer);
            ASSERT_TRUE(refuseWrites(folder("data")));
            store.add(numbered(2));
            writer.drain();
            // The writer has had its turn and failed, so the list has to stay marked as unwritten.
            EXPECT_TRUE(store.writesPending());
            // The next try is refused as well; the newest list waits.
            store.add(numbered(3));
            store.retryWrites();
            writer.drain();
            EXPECT_TRUE(store.writesPending());
            // The file still has its first record: a refused write must not leave it empty or cut
            // short.
            EXPECT_EQ(HistoryStore(folder("data")).records().size(), 1);

            ASSERT_TRUE(refuseWrites(folder("data"), false));
            // Nothing new is added here. The retry alone has to bring the list of three to the
            // file.
            store.retryWrites();
            writer.drain();
            EXPECT_FALSE(store.writesPending());
            EXPECT_EQ(HistoryStore(folder("data")).records(), store.records());

            // Refused again; the folder accepts before the end, whose try writes it.
            ASSERT_TRUE(refuseWrites(folder("data")));
            store.add(numbered(4));
            writer.drain();
            // No retry follows, so the fourth record can reach the file only through the store's
            // end.
            ASSERT_TRUE(refuseWrites(folder("data"), false));
        }
        const QList<CleanupRecord> kept = HistoryStore(folder("data")).records();
        ASSERT_EQ(kept.size(), 4);
        // Records 4, 3, 2, 1 in that order: two refusals in a row lost nothing and wrote nothing
        // twice.
        EXPECT_EQ(kept.first().before, 4);
        EXPECT_EQ(kept.last().before, 1);
    });
    if (status == 99) GTEST_SKIP() << "privileges could not be dropped";
    EXPECT_EQ(status, 0);
}

TEST(HistoryStore, LoadedInTheBackgroundTheRecordsArriveBehindThoseAddedMeanwhile) {
    TestHome folder;
    const QList<CleanupRecord> old = numberedList(3);
    folder.writeText("history.json", *HistoryStore::encode(old));
    const QByteArray file = readFile(folder("history.json"));

    ManualExecutor writer;
    ManualExecutor main;
    // The second executor stands for the main thread. Until it runs, the store is not loaded, even
    // when the file has been read.
    HistoryStore store(folder.path(), &writer, &main);
    QSignalSpy changed(&store, &HistoryStore::changed);
    EXPECT_FALSE(store.loaded());
    EXPECT_TRUE(store.records().isEmpty());

    // A cleanup that ends first: shown at once, written only with the rest.
    const CleanupRecord fresh = numbered(100);
    store.add(fresh);
    EXPECT_EQ(store.records(), QList<CleanupRecord>{fresh});
    // Writing now would replace three old records, which are not in memory yet, with the one new
    // record.
    EXPECT_TRUE(store.writesPending());
    writer.drain(); // reads the file
    EXPECT_EQ(readFile(folder("history.json")), file);
    EXPECT_EQ(store.records().size(), 1); // nothing arrives off the main thread

    main.drain();
    EXPECT_TRUE(store.loaded());
    // The new record goes in front of the old ones, as if they had been loaded before it was
    // added.
    EXPECT_EQ(store.records(), QList<CleanupRecord>{fresh} + old);
    // One signal for the add and one for the arrival of the old records.
    EXPECT_EQ(changed.count(), 2);
    writer.drain();
    EXPECT_FALSE(store.writesPending());
    EXPECT_EQ(HistoryStore(folder.path()).records(), store.records());
}

TEST(HistoryStore, WhatWaitsForTheLoadIsMergedTrimmedOrReplacedAsItWouldHaveBeen) {
    // 205 records, more than the limit, so that a trimmed list can be told from one left whole.
    const QList<CleanupRecord> old = numberedList(HistoryStore::limit + 5);
    struct Case {
        const char* label;
        std::function<void(HistoryStore&)> before; // what happens before the records arrive
        qsizetype size;                              // what the file holds afterwards
        // False means that neither executor runs at all, so the store's end has to read the old
        // file, merge and write by itself.
        bool drained;                                // the executors run; else the store ends
    };
    // Only an add trims: 205 records stay 205 if nothing happens, and 1 + 205 become 200 after an
    // add. setRecords() drops what was waiting and also the old records still to come, so the file
    // ends up empty.
    const Case cases[] = {
        {"nothing: the long file stays whole", [](HistoryStore&) {}, old.size(), true},
        {"an add trims", [](HistoryStore& s) { s.add(numbered(1000)); }, HistoryStore::limit,
         true},
        {"a clear replaces",
         [](HistoryStore& s) {
             s.add(numbered(1000));
             s.setRecords({});
             s.save();
         },
         0, true},
        {"an add before the end is merged there",
         [](HistoryStore& s) { s.add(numbered(1000)); }, HistoryStore::limit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestHome folder;
        folder.writeText("history.json", *HistoryStore::encode(old));
        {
            // Both executors are declared before the store and so are destroyed after it.
            ManualExecutor writer;
            ManualExecutor main;
            HistoryStore store(folder.path(), &writer, &main);
            c.before(store);
            if (c.drained) {
                // Work on one executor can queue work on the other, first the delivery of the
                // records and then the write of the merged list, so they take turns until both are
                // empty.
                while (writer.pending() || main.pending()) {
                    writer.drain();
                    main.drain();
                }
                EXPECT_EQ(store.records().size(), c.size);
            }
        }
        const QList<CleanupRecord> kept = HistoryStore(folder.path()).records();
        EXPECT_EQ(kept.size(), c.size);
        // True for the two cases that add one record and keep it. The new record has to be in
        // front, directly followed by the first of the old ones.
        if (c.size == HistoryStore::limit) {
            EXPECT_EQ(kept.first().before, 1000);
            EXPECT_EQ(kept.at(1), old.first());
        }
    }

    // A damaged file read in the background is still kept aside before it is replaced.
    TestHome damaged;
    damaged.writeText("history.json", "[ not json");
    {
        ManualExecutor writer;
        ManualExecutor main;
        HistoryStore store(damaged.path(), &writer, &main);
        // Neither executor runs before the store ends, so the reading, the keeping aside and the
        // write all fall to its end.
        store.add(numbered(1));
    }
    EXPECT_EQ(readFile(damaged("history.json.unreadable")), "[ not json");
    EXPECT_EQ(HistoryStore(damaged.path()).records().size(), 1);
}
