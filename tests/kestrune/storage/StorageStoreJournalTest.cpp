/*
 * Checks the store's journal of file operations and its samples of volume usage against real
 * SQLite files. A Fixture gives a test its own folder, database file and open store, and a second
 * raw connection to the same file can hold the write lock, install refusing triggers or plant
 * rows. Records written through the store are read back through it and compared whole, so a field
 * lost on the way shows as a mismatch. A lock or trigger set up on the raw connection has to be
 * lifted before the store's next write is expected to succeed. The last test also runs a file
 * service over a store whose disk is full.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/storage/SQLiteDatabase.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using Clock = std::chrono::system_clock;
using std::chrono::seconds;

// Whole seconds since the Unix epoch. The raw INSERT statements below use the same 1750000000 for
// performed_at, so a planted row can be compared with this constant.
const Clock::time_point start = Clock::time_point(seconds(1'750'000'000));

// Members are initialised in this order and destroyed in reverse: the path needs the folder, the
// store needs the path, and the store closes its database before the folder goes. The database is
// a file, not ":memory:", because a second connection must see the same rows.
struct Fixture {
    TemporaryDirectory folder;
    std::string databasePath = folder / "Storage.sqlite";
    std::unique_ptr<StorageStore> store = std::move(*StorageStore::open(databasePath));

    // A second connection, for what the store itself would never write.
    SQLiteDatabase otherConnection() { return std::move(*SQLiteDatabase::open(databasePath)); }
};

// Path and name are fixed, so two volumes from here differ only in UUID and sizes. The available
// size fills two neighbouring fields, which keeps a test from depending on which of them the store
// reads.
VolumeInfo volume(std::optional<std::string> uuid, std::int64_t total, std::int64_t available) {
    return VolumeInfo{"/media/ana/Backup", "Backup", std::move(uuid), total, available, available,
                      false, true, true, false, "exFAT", false};
}

// Each call draws a new random id, so two records built here count as different operations even
// with equal status and date. To rewrite a stored row, a test must copy or change the record it
// already has.
FileOperationRecord operationRecord(FileOperationStatus status, Clock::time_point date) {
    FileOperationRecord record;
    record.id = Uuid::random();
    record.date = date;
    record.kind = FileOperationKind::trash;
    record.sourcePath = "/home/ana/Documents/report.pdf";
    record.status = status;
    return record;
}

TEST(StorageStoreJournal, VolumeSamplesAreRateLimitedPerVolume) {
    Fixture f;
    const VolumeInfo backup = volume("UUID-B", 1'000, 400);
    const auto hour = std::chrono::seconds(3600);
    ASSERT_TRUE(f.store->recordVolumeUsage(backup, start, hour));
    // Only 60 of the 3600 seconds have passed, so no sample is stored. The call still returns
    // success: being rate limited is not an error.
    ASSERT_TRUE(f.store->recordVolumeUsage(volume("UUID-B", 1'000, 300), start + seconds(60), hour));
    ASSERT_TRUE(f.store->recordVolumeUsage(volume("UUID-B", 1'000, 200), start - seconds(7200), hour));  // clock set back
    // Exactly one interval after the stored sample counts as due. The available size exceeds the
    // total here, to check that the used size stops at zero instead of becoming 1000 - 1500 =
    // -500.
    ASSERT_TRUE(f.store->recordVolumeUsage(volume("UUID-B", 1'000, 1'500), start + hour, hour));

    const auto points = f.store->volumeUsage("UUID-B");
    ASSERT_TRUE(points);
    // The fields after the date are total, used and available: 1000 - 400 gives 600 used in the
    // first point. The samples with 300 and 200 available left no trace, and the points come
    // oldest first.
    EXPECT_EQ(*points, (std::vector<VolumeUsagePoint>{{"UUID-B", "Backup", start, 1'000, 600, 400},
                                                      {"UUID-B", "Backup", start + hour, 1'000, 0, 1'500}}));
    // The optional second argument is a lower bound on the date. One second past the first sample
    // is enough to leave that sample out.
    const auto later = f.store->volumeUsage("UUID-B", start + seconds(1));
    ASSERT_TRUE(later);
    ASSERT_EQ(later->size(), 1u);
    EXPECT_EQ(later->front().date, start + hour);
}

TEST(StorageStoreJournal, VolumeWithoutUuidIsSampledUnderItsPathUntilItGainsOne) {
    Fixture f;
    const auto hour = std::chrono::seconds(3600);
    // With no UUID, the mount path serves as the volume's id, as the lookup by "/media/ana/Backup"
    // below shows.
    ASSERT_TRUE(f.store->recordVolumeUsage(volume(std::nullopt, 1'000, 400), start, hour));
    // The same path with a UUID is a new id with its own rate limit, so this sample is stored
    // although the path was sampled 60 seconds earlier.
    ASSERT_TRUE(f.store->recordVolumeUsage(volume("UUID-NEW", 1'000, 300), start + seconds(60), hour));
    // Back under the path, only 30 seconds after its sample, so this one is held back. The
    // different total of 2000 makes no difference to the limit.
    ASSERT_TRUE(f.store->recordVolumeUsage(volume(std::nullopt, 2'000, 100), start + seconds(30), hour));
    // The first sample of an id is stored even when it is older than those of other volumes.
    ASSERT_TRUE(f.store->recordVolumeUsage(volume("UUID-OTHER", 5, 1), start - hour, hour));

    EXPECT_EQ(f.store->volumeUsage("/media/ana/Backup")->size(), 1u);
    EXPECT_EQ(f.store->volumeUsage("UUID-NEW")->size(), 1u);
    const auto known = f.store->knownVolumes();
    ASSERT_TRUE(known);
    // The most recently sampled volume comes first: start + 60 s, then start, then start - 1 h.
    // That is neither the order of insertion nor that of the ids.
    EXPECT_EQ(*known, (std::vector<std::pair<std::string, std::string>>{
                          {"UUID-NEW", "Backup"}, {"/media/ana/Backup", "Backup"}, {"UUID-OTHER", "Backup"}}));
}

TEST(StorageStoreJournal, RecordRoundTripsEveryFieldAcrossReopening) {
    Fixture f;
    // The later record is written first, so the expected order of full before bare can only come
    // from the dates, not from the order of writing.
    FileOperationRecord full = operationRecord(FileOperationStatus::succeeded, start + seconds(5));
    full.kind = FileOperationKind::createFolder;
    full.destinationPath = "/home/ana/Nouveau dossier ’2’";
    full.isReversible = true;
    full.message = "Finished just before the app stopped.";
    full.batchID = Uuid::random();
    full.destinationDevice = -2'000'000'000;
    // SQLite integers are signed 64-bit, so this value compares equal afterwards only if its top
    // bit survives the trip into the column and back.
    full.destinationInode = 0xF000'0000'0000'0001ull;  // above the signed 64-bit range
    const FileOperationRecord bare = operationRecord(FileOperationStatus::failed, start);
    f.store->record(full);
    f.store->record(bare);

    // Closing the first store before opening the next makes the records come from the file, not
    // from anything the old object held.
    f.store.reset();
    f.store = std::move(*StorageStore::open(f.databasePath));
    const auto records = f.store->recentOperations(10);
    ASSERT_TRUE(records);
    EXPECT_EQ(*records, (std::vector<FileOperationRecord>{full, bare}));
    // The fallback is a default record, so a lookup that finds nothing fails as a mismatch with
    // bare instead of reading an empty optional.
    EXPECT_EQ(f.store->operation(bare.id)->value_or(FileOperationRecord{}), bare);
    // An unknown id is a successful lookup with an empty result. An error is kept for a query that
    // fails, as the dropped table further down shows.
    EXPECT_EQ(*f.store->operation(Uuid::random()), std::nullopt);
    EXPECT_EQ(f.store->recentOperations(1)->size(), 1u);
}

TEST(StorageStoreJournal, RecordReplacesTheRowOfTheSameIdAndMarkUndoneClosesIt) {
    Fixture f;
    FileOperationRecord record = operationRecord(FileOperationStatus::pending, start);
    f.store->record(record);
    EXPECT_EQ(f.store->pendingOperations(), std::vector<FileOperationRecord>{record});
    // The id stays the same while status, reversibility and date change, so the next write must
    // replace the pending row. A second row would show up in recentOperations.
    record.status = FileOperationStatus::succeeded;
    record.isReversible = true;
    record.date = start + seconds(1);
    f.store->record(record);
    EXPECT_EQ(*f.store->recentOperations(10), std::vector<FileOperationRecord>{record});
    EXPECT_TRUE(f.store->pendingOperations().empty());

    LogCapture capture;
    f.store->markUndone(Uuid::random());  // unknown: nothing changes, nothing is reported
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(*f.store->recentOperations(10), std::vector<FileOperationRecord>{record});
    f.store->markUndone(record.id);
    const auto undone = f.store->recentOperations(10);
    ASSERT_EQ(undone->size(), 1u);
    EXPECT_EQ(undone->front().status, FileOperationStatus::undone);
    // Undoing also clears the reversible flag, so an operation that was undone is no longer
    // offered as one that can be.
    EXPECT_FALSE(undone->front().isReversible);
}

// The changes that took an item out of or into a folder, at any depth:
// moves, renames, copies and restores that were done or undone; never a
// neighbour whose name only begins like the folder's.
TEST(StorageStoreJournal, ChangesWithinAFolderAreThoseThatTookItemsOutOrIn) {
    // Rows are written at rising dates and carry a label outside the record, so a failed
    // comparison names the case and not a random id.
    Fixture f;
    struct Row {
        const char* name;
        FileOperationKind kind;
        FileOperationStatus status;
        const char* source;
        const char* destination;
    };
    using enum FileOperationKind;
    using enum FileOperationStatus;
    // The first four rows are expected for the folder, with the fourth matching by its destination
    // alone. The other five are each ruled out by one thing: status for two, then the trash kind,
    // a name that merely shares the prefix, and the path of the folder itself, which does not lie
    // within it.
    const Row rows[] = {
        {"out", move, succeeded, "/home/ana/In/a.pdf", "/home/ana/Out/a.pdf"},
        {"deeper, undone", rename, undone, "/home/ana/In/sub/b.pdf", "/home/ana/In/sub/b2.pdf"},
        {"copied", copy, succeeded, "/home/ana/In/c.pdf", "/home/ana/Out/c.pdf"},
        {"put back under a new name", restore, succeeded, "/home/ana/Out/d.pdf", "/home/ana/In/d 2.pdf"},
        {"failed", move, failed, "/home/ana/In/e.pdf", "/home/ana/Out/e.pdf"},
        {"pending", move, pending, "/home/ana/In/f.pdf", "/home/ana/Out/f.pdf"},
        {"trashed", trash, succeeded, "/home/ana/In/g.pdf", "/home/ana/.local/share/Trash/files/g.pdf"},
        {"a neighbour", move, succeeded, "/home/ana/Inbox/h.pdf", "/home/ana/Out/h.pdf"},
        {"the folder's own name", move, succeeded, "/home/ana/In", "/home/ana/Out/In"},
    };
    std::map<Uuid, std::string> names;
    int second = 0;
    for (const Row& row : rows) {
        // The counter goes up before use, giving start + 1 s to start + 9 s. Distinct dates make
        // the newest-first result predictable.
        FileOperationRecord record = operationRecord(row.status, start + seconds(++second));
        record.kind = row.kind;
        record.sourcePath = row.source;
        record.destinationPath = row.destination;
        names[record.id] = row.name;
        f.store->record(record);
    }
    // The two folders overlap: the renamed sub/b.pdf lies in both, yet it must be returned once.
    const auto found = f.store->changesWithin({"/home/ana/In", "/home/ana/In/sub"});
    ASSERT_TRUE(found.has_value());
    std::vector<std::string> got;
    for (const auto& record : *found) got.push_back(names[record.id]);
    EXPECT_EQ(got, (std::vector<std::string>{"put back under a new name", "copied", "deeper, undone", "out"}));
    // The root already ends in a slash, so adding another to form a prefix would match nothing. Of
    // the nine rows, the failed, pending and trashed ones drop out and six remain, now including
    // the neighbour and the folder itself.
    EXPECT_EQ(f.store->changesWithin({"/"})->size(), 6U);
    // No folders means no changes, not an unrestricted search.
    EXPECT_TRUE(f.store->changesWithin({})->empty());
}

TEST(StorageStoreJournal, DamagedRowsReadWithSubstitutes) {
    Fixture f;
    SQLiteDatabase other = f.otherConnection();
    ASSERT_TRUE(other.execute(
        "INSERT INTO operations (id, batch_id, performed_at, kind, source_path, destination_path, status, "
        "reversible, message) VALUES ('not-a-uuid', 'nor-this', 1750000000, 'Copy', '/a', NULL, 'weird', 7, NULL)"));
    // The same row is read twice because its stored id is not a UUID, and the comparison at the
    // end needs two separate readings.
    const auto first = f.store->recentOperations(10);
    const auto second = f.store->recentOperations(10);
    ASSERT_EQ(first->size(), 1u);
    const FileOperationRecord& record = first->front();
    // The planted kind is 'Copy' with a capital, which is not recognised as copy. Unknown kinds
    // read as move and unknown statuses as failed.
    EXPECT_EQ(record.kind, FileOperationKind::move);
    EXPECT_EQ(record.status, FileOperationStatus::failed);
    EXPECT_EQ(record.batchID, std::nullopt);
    // The column holds 7: a nonzero value counts as true, not just 1.
    EXPECT_TRUE(record.isReversible);
    EXPECT_EQ(record.destinationInode, std::nullopt);
    EXPECT_EQ(record.date, start);
    EXPECT_NE(record.id, second->front().id);  // a fresh id at each reading
}

TEST(StorageStoreJournal, PendingAndLookupSeeOnlyTheNewestTenThousand) {
    Fixture f;
    // Dated before the 10,000 bulk rows, which makes it the oldest of 10,002 once the newest is
    // added.
    FileOperationRecord oldest = operationRecord(FileOperationStatus::pending, start - seconds(100'000));
    f.store->record(oldest);
    SQLiteDatabase other = f.otherConnection();
    // The recursive query counts i from 1 to 10000 and pads it to 12 digits, which gives each row
    // a distinct, well-formed UUID. Its date is i seconds after start, so the rows lie between the
    // two pending ones.
    ASSERT_TRUE(other.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO operations (id, batch_id, performed_at, kind, source_path, status, reversible) "
        "SELECT printf('00000000-0000-4000-8000-%012d', i), NULL, 1750000000 + i, 'copy', '/x', 'succeeded', 1 "
        "FROM n"));
    const FileOperationRecord newest = operationRecord(FileOperationStatus::pending, start + seconds(20'000));
    f.store->record(newest);

    // The window holds the newest record and the bulk rows from i = 2 to 10000. The oldest pending
    // record falls outside it, so it is neither listed as pending nor found by its id.
    EXPECT_EQ(f.store->pendingOperations(), std::vector<FileOperationRecord>{newest});
    EXPECT_EQ(*f.store->operation(oldest.id), std::nullopt);
    // This call follows its own limit instead of the window, which proves that the old row is
    // still stored.
    EXPECT_EQ(f.store->recentOperations(20'000)->size(), 10'002u);
}

TEST(StorageStoreJournal, DeleteOperationsIsAllOrNoneAndAnEmptyListTakesNoLock) {
    Fixture f;
    const FileOperationRecord a = operationRecord(FileOperationStatus::succeeded, start);
    const FileOperationRecord b = operationRecord(FileOperationStatus::succeeded, start + seconds(1));
    f.store->record(a);
    f.store->record(b);

    SQLiteDatabase other = f.otherConnection();
    ASSERT_TRUE(other.execute("BEGIN IMMEDIATE"));  // another writer holds the lock
    // Succeeds while the lock is held, so an empty list must return before any write transaction
    // begins.
    EXPECT_TRUE(f.store->deleteOperations({}));
    const auto blocked = f.store->deleteOperations({a.id});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, SQLiteError::Kind::step);
    ASSERT_TRUE(other.execute("ROLLBACK"));
    EXPECT_EQ(f.store->recentOperations(10)->size(), 2u);

    // A refusal partway through keeps every row, also those deleted before it.
    ASSERT_TRUE(other.execute("CREATE TRIGGER refuse BEFORE DELETE ON operations WHEN old.id = '" + b.id.string() +
                              "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // RAISE(ABORT) undoes only the statement that hit it. If a went in an earlier statement, it
    // comes back only because the whole transaction is rolled back.
    EXPECT_FALSE(f.store->deleteOperations({a.id, b.id}));
    EXPECT_EQ(f.store->recentOperations(10)->size(), 2u);
    ASSERT_TRUE(other.execute("DROP TRIGGER refuse"));

    // An id without a row does not turn the deletion into a failure: a is still removed.
    EXPECT_TRUE(f.store->deleteOperations({a.id, Uuid::random()}));
    EXPECT_EQ(*f.store->recentOperations(10), std::vector<FileOperationRecord>{b});
    EXPECT_TRUE(f.store->clearOperations());
    EXPECT_TRUE(f.store->recentOperations(10)->empty());
}

// A group's records are written whole or not at all; withdrawing takes only
// records still pending, never one that says what happened.
TEST(StorageStoreJournal, RecordAllIsWholeAndWithdrawPendingTakesOnlyPendingRecords) {
    Fixture f;
    const FileOperationRecord a = operationRecord(FileOperationStatus::pending, start);
    const FileOperationRecord b = operationRecord(FileOperationStatus::pending, start + seconds(1));
    FileOperationRecord done = operationRecord(FileOperationStatus::pending, start + seconds(2));
    f.store->recordAll({a, b, done});
    EXPECT_EQ(f.store->pendingOperations().size(), 3u);

    SQLiteDatabase other = f.otherConnection();
    // Fires for the status being written, so a record set to failed is refused even though its id
    // already has a row.
    ASSERT_TRUE(other.execute("CREATE TRIGGER refuse BEFORE INSERT ON operations WHEN new.status = 'failed' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    FileOperationRecord failed = a;
    failed.status = FileOperationStatus::failed;
    done.status = FileOperationStatus::succeeded;
    f.store->recordAll({done, failed});  // refused at the second: the first is not kept either
    // Had the first write been kept, done would now be stored as succeeded and only two records
    // would be pending.
    EXPECT_EQ(f.store->pendingOperations().size(), 3u);
    ASSERT_TRUE(other.execute("DROP TRIGGER refuse"));

    f.store->recordAll({done});
    // The stored status decides, not the caller's list: a and b are pending and go, done has
    // succeeded and stays, and the unknown id is ignored.
    f.store->withdrawPending({a.id, b.id, done.id, Uuid::random()});
    EXPECT_EQ(*f.store->recentOperations(10), std::vector<FileOperationRecord>{done});
}

// A group's records go many to a statement: each still reads back as it was
// written, whichever fields it has, and the final ones update their pending
// rows where they stand.
TEST(StorageStoreJournal, AGroupOfRecordsReadsBackRecordByRecord) {
    Fixture f;
    std::vector<FileOperationRecord> group;
    // 130 is 2 * 64 + 2, so the group covers full statements as well as a shorter last one.
    for (int i = 0; i < 130; ++i) {  // two whole shares and two left over
        FileOperationRecord record = operationRecord(FileOperationStatus::pending, start + seconds(i));
        record.sourcePath = "/home/ana/Downloads/file" + std::to_string(i) + ".pdf";
        // The divisors 2, 3 and 5 mix the optional fields within one statement: record 0 has them
        // all, record 1 has none, record 6 has a destination and a device but no message. A value
        // bound to the wrong row or column would break the comparison.
        if (i % 2 == 0) {
            record.destinationPath = "/home/ana/Sorted/file" + std::to_string(i) + ".pdf";
            record.batchID = Uuid::random();
        }
        if (i % 3 == 0) {
            record.destinationDevice = i;
            record.destinationInode = 1000u + static_cast<std::uint64_t>(i);
        }
        if (i % 5 == 0) record.message = "note " + std::to_string(i);
        group.push_back(record);
    }
    f.store->recordAll(group);
    EXPECT_EQ(f.store->pendingOperations().size(), group.size());
    // The ids are kept, so the second recordAll must update 130 rows. Resetting the message checks
    // that an update also clears a column that held text.
    for (FileOperationRecord& record : group) {
        record.status = FileOperationStatus::succeeded;
        record.date += seconds(1000);
        record.message.reset();
        record.isReversible = record.destinationPath.has_value();
    }
    f.store->recordAll(group);
    EXPECT_TRUE(f.store->pendingOperations().empty());
    const auto written = f.store->recentOperations(1000);
    ASSERT_TRUE(written);
    // Dates rise with i, and adding 1000 seconds to each keeps their order, so newest first is the
    // group reversed.
    std::vector<FileOperationRecord> expected(group.rbegin(), group.rend());  // newest first
    EXPECT_EQ(*written, expected);
}

TEST(StorageStoreJournal, JournalFailuresAreDroppedAndLoggedWithoutPaths) {
    Fixture f;
    SQLiteDatabase other = f.otherConnection();
    ASSERT_TRUE(other.execute("BEGIN IMMEDIATE"));
    LogCapture capture;
    const FileOperationRecord record = operationRecord(FileOperationStatus::pending, start);
    f.store->record(record);  // the write lock is taken: dropped, not thrown
    // This needs the write lock too, so it fails as well, although no row with this id was stored.
    f.store->markUndone(record.id);
    ASSERT_TRUE(other.execute("ROLLBACK"));
    EXPECT_TRUE(f.store->recentOperations(10)->empty());
    // One line for each of the two failed calls. The record's source path starts with /home, which
    // is what the loop looks for in the messages.
    ASSERT_EQ(capture.lines().size(), 2u);
    for (const Log::Line& line : capture.lines()) {
        EXPECT_EQ(line.category, "storage");
        EXPECT_EQ(line.message.find("/home"), std::string::npos) << line.message;
    }

    ASSERT_TRUE(other.execute("DROP TABLE operations"));
    // pendingOperations has no way to return an error and answers with an empty list, while the
    // two reads after it do report the failure.
    EXPECT_TRUE(f.store->pendingOperations().empty());
    EXPECT_FALSE(f.store->recentOperations(10));
    EXPECT_FALSE(f.store->operation(record.id));
}

// A record the store cannot keep answers why, for the service to tell: a lock
// held by another writer is no reason the user can act on; a full disk is.
// Through the service, the change is still made and counted as unrecorded.
TEST(StorageStoreJournal, AWriteThatCannotBeKeptSaysWhy) {
    {
        SCOPED_TRACE("another writer holds the lock");
        Fixture f;
        SQLiteDatabase other = f.otherConnection();
        ASSERT_TRUE(other.execute("BEGIN IMMEDIATE"));
        const auto written = f.store->record(operationRecord(FileOperationStatus::succeeded, start));
        ASSERT_TRUE(other.execute("ROLLBACK"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), JournalWriteFailure::unavailable);
    }
    // Skipping leaves the test here, after the lock case has already run, so that part is checked
    // for any user.
    if (::geteuid() != 0) GTEST_SKIP() << "a full disk is a small tmpfs, which needs root; CI runs the tests as root";
    // Locals are destroyed in reverse order, so the service and the store go before the mount
    // their database lies on, and the mount before its folder. Keep the declarations in this
    // order.
    TemporaryDirectory folder;
    testing::MountedFileSystem disk(folder / "disk", "tmpfs", "size=256k");
    ASSERT_TRUE(disk.isMounted());
    // The store is opened while there is still room, so the later failures come from writing
    // records and not from creating the database.
    auto opened = StorageStore::open(disk / "Storage.sqlite");
    ASSERT_TRUE(opened);
    StorageStore& store = **opened;
    // The work folder lies outside the small disk, so the rename itself has room and only its
    // journal entry cannot be written.
    const std::string work = testing::makeFolders(folder / "work");
    const std::string file = testing::writeFile(work + "/a.txt", "a");
    FileOperationService service(ProtectedPathPolicy(work), nullptr, &store, CloudLocationDetector(work));
    // Fill the disk to its last byte.
    {
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // Whole blocks are written until one is refused. A short write still counts as progress,
        // and the single-byte loop then uses up what is left of the last block.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    const FileOperationRecord record = operationRecord(FileOperationStatus::succeeded, start);
    const auto single = store.record(record);
    const auto group = store.recordAll({operationRecord(FileOperationStatus::succeeded, start),
                                        operationRecord(FileOperationStatus::succeeded, start)});
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), JournalWriteFailure::diskFull);
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error(), JournalWriteFailure::diskFull);

    // The watch must exist before the rename it is to count. The two writes above went straight to
    // the store, so they are not part of its shortfall of one.
    const FileOperationService::JournalWatch watch(service);
    const auto renamed = service.rename(file, "b.txt");
    ASSERT_TRUE(renamed) << renamed.error().errorDescription();
    EXPECT_TRUE(testing::exists(work + "/b.txt"));
    EXPECT_EQ(watch.shortfall(), (JournalShortfall{1, JournalWriteFailure::diskFull}));
}

}  // namespace
}  // namespace kestrune
