/*
 * Runs whole batches of requests against real files in a temporary tree and compares three views
 * of each run: the outcomes returned, the items on disk, and the writes held by an in-memory
 * journal. Hooks called just before a change let a test request a stop or make the journal fail at
 * an exact moment, and a replaced system call makes a change fail after its checks passed. Later
 * tests cover counting of lost records per thread, refusals as an unprivileged user, and the
 * clean-up of a move that was interrupted. Journal writes pile up within a test, so cases that
 * count them start from an empty journal.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <stop_token>
#include <thread>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MemoryJournal;
using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::writeFile;
using Error = FileOperationError;
using Request = FileOperationRequest;
using PathResult = Expected<std::string, Error>;

// Sets APP_SANDBOX_CONTAINER_ID for its lifetime.
struct SandboxedRun {
    // The variable belongs to the whole process, so it must be gone again before a batch that is
    // meant to run unsandboxed.
    SandboxedRun() { ::setenv("APP_SANDBOX_CONTAINER_ID", "test", 1); }
    ~SandboxedRun() { ::unsetenv("APP_SANDBOX_CONTAINER_ID"); }
};

// These helpers spell out the request alternative, so the tests read as lists of actions. Copies
// and moves fail on a collision unless a test asks for another policy.
Request copyRequest(std::string source, std::string folder, CollisionPolicy collision = CollisionPolicy::fail) {
    return {Request::Copy{std::move(source), std::move(folder), collision}};
}
Request moveRequest(std::string source, std::string folder, CollisionPolicy collision = CollisionPolicy::fail) {
    return {Request::Move{std::move(source), std::move(folder), collision}};
}
Request renameRequest(std::string path, std::string name) { return {Request::Rename{std::move(path), std::move(name)}}; }
Request trashRequest(std::string path) { return {Request::Trash{std::move(path)}}; }
Request appDataRequest(std::string path) { return {Request::TrashAppData{std::move(path)}}; }
Request cloudDeleteRequest(std::string path) { return {Request::DeleteFromCloud{std::move(path)}}; }

// Adds a file maker and the folder where the desktop Trash keeps its items to the shared fixture,
// which supplies the service, the journal, the home folder and the temporary tree.
class FileOperationServiceBatch : public testing::ServiceWithDesktopTrash {
protected:
    // Returns the absolute path, which the tests use both for requests and for later checks on the
    // disk. Parent folders need not be made first.
    std::string make(const std::string& relative, std::string_view contents = "data") {
        return writeFile(temp / relative, contents);
    }

    std::string trashFiles = temp / "data/Trash/files";
};

// wasCancelled means that requests were left undone, not that a stop was asked for; with nothing
// to do it stays false. Every batch still gets an id of its own.
TEST_F(FileOperationServiceBatch, AnEmptyListGivesANewBatchAndNoOutcomesEvenWhenStopped) {
    std::stop_source stop;
    stop.request_stop();
    const BatchOperationResult first = service->performBatch({}, {}, stop.get_token());
    const BatchOperationResult second = service->performBatch({}, {});
    EXPECT_TRUE(first.outcomes.empty());
    EXPECT_FALSE(first.wasCancelled);
    EXPECT_FALSE(second.wasCancelled);
    EXPECT_NE(first.batchID, second.batchID);
    EXPECT_TRUE(journal.writes.empty());
}

TEST_F(FileOperationServiceBatch, AFailedRequestDoesNotStopTheOthersAndOutcomesKeepRequestOrder) {
    const std::string a = make("src/a.txt", "a");
    const std::string b = make("src/b.txt", "b");
    const std::string c = make("src/c.txt", "c");
    const std::string d = make("src/d.txt", "d");
    const std::string to = makeFolders(temp / "to");
    const std::vector<Request> requests = {
        copyRequest(a, to),
        moveRequest(b + "/", to + "/"),  // trailing "/" kept in the outcome only
        moveRequest(temp / "src/missing.txt", to),
        renameRequest(c, "c renamed.txt"),
        trashRequest(d),
    };
    LogCapture log;
    const BatchOperationResult result = service->performBatch(requests, {});

    ASSERT_EQ(result.outcomes.size(), 5u);
    EXPECT_FALSE(result.wasCancelled);
    // An outcome repeats the source exactly as the request gave it, trailing “/” included, so a
    // caller can match outcomes to its own list.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(result.outcomes[i].sourcePath, requests[i].sourcePath()) << i;
    }
    EXPECT_EQ(result.outcomes[0].result, PathResult(to + "/a.txt"));
    EXPECT_EQ(result.outcomes[1].result, PathResult(to + "/b.txt"));
    EXPECT_EQ(result.outcomes[2].error(), Error::sourceMissing(temp / "src/missing.txt"));
    // The refused request has a journal record but none in its outcome, which is why index 2 is
    // left out of the comparison of records below.
    EXPECT_FALSE(result.outcomes[2].record.has_value());
    EXPECT_EQ(result.outcomes[3].result, PathResult(temp / "src/c renamed.txt"));
    EXPECT_EQ(result.outcomes[4].result, PathResult(trashFiles + "/d.txt"));
    // A copy leaves its source in place; the move and the trash below must not.
    EXPECT_TRUE(exists(to + "/a.txt") && exists(a));
    EXPECT_TRUE(exists(to + "/b.txt") && !exists(b));
    EXPECT_TRUE(exists(trashFiles + "/d.txt") && !exists(d));

    // Five operations journaled, each ending as the record its outcome
    // carries, the refused one as a failed record, all under the batch's id.
    const auto records = journal.finalRecords();
    ASSERT_EQ(records.size(), 5u);
    for (const std::size_t k : {0u, 1u, 3u, 4u}) {
        EXPECT_EQ(records[k], result.outcomes[k].record);
    }
    // Looks at every write and not just the final ones, so pending records must carry the batch id
    // too.
    for (const auto& write : journal.writes) EXPECT_EQ(write.batchID, result.batchID);
    // The journal holds the path without the trailing “/”, unlike the outcome.
    EXPECT_EQ(records[1].sourcePath, b);
    EXPECT_EQ(records[0].kind, FileOperationKind::copy);
    EXPECT_EQ(records[1].kind, FileOperationKind::move);
    EXPECT_EQ(records[2].kind, FileOperationKind::move);
    EXPECT_EQ(records[2].status, FileOperationStatus::failed);
    EXPECT_EQ(records[2].sourcePath, temp / "src/missing.txt");
    // The intended destination is recorded although nothing was ever put there.
    EXPECT_EQ(records[2].destinationPath, to + "/missing.txt");
    EXPECT_EQ(records[2].message, result.outcomes[2].error()->errorDescription());
    EXPECT_EQ(records[3].kind, FileOperationKind::rename);
    EXPECT_EQ(records[4].kind, FileOperationKind::trash);
    EXPECT_TRUE(log.lines().empty()) << "a refused check logs nothing";
}

// A running request is finished, never broken off. With a stop during request 2, that request
// completes, the check before request 3 sees the stop, and two outcomes remain. A stop during
// request 4 finds no further request to hold back, so the batch counts as complete.
TEST_F(FileOperationServiceBatch, AStopIsSeenOnlyBeforeARequest) {
    std::vector<Request> requests;
    for (int i = 1; i <= 4; ++i) requests.push_back(trashRequest(make("item" + std::to_string(i))));

    struct Case {
        const char* name;
        int stopDuring;  // 0: before the batch
        std::size_t outcomes;
        bool cancelled;
    };
    const Case cases[] = {
        {"stopped before the batch", 0, 0, true},
        {"stopped while the second request runs", 2, 2, true},
        {"stopped while the last request runs", 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rounds moved some items to the Trash, so they are made again; each round needs
        // all four present.
        for (int i = 1; i <= 4; ++i) {
            if (!exists(temp / ("item" + std::to_string(i)))) make("item" + std::to_string(i));
        }
        // Drops the last round's writes, as the record count below is for this round alone.
        journal.writes.clear();
        std::stop_source stop;
        if (c.stopDuring == 0) stop.request_stop();
        int changes = 0;
        // The hook holds references to this round's counter and stop source, so each round has to
        // install its own before running the batch. A stopDuring of 0 never matches, since the
        // counter is raised before it is compared.
        service->setTestHookBeforeChange([&](const std::string&) {
            if (++changes == c.stopDuring) stop.request_stop();
        });
        const BatchOperationResult result = service->performBatch(requests, {}, stop.get_token());
        EXPECT_EQ(result.outcomes.size(), c.outcomes);
        EXPECT_EQ(result.wasCancelled, c.cancelled);
        for (const auto& outcome : result.outcomes) EXPECT_TRUE(outcome.succeeded()) << outcome.sourcePath;
        EXPECT_EQ(journal.finalRecords().size(), c.outcomes) << "requests not started leave no record";
        // Requests that were not reached must leave their items where they were.
        for (std::size_t i = c.outcomes; i < requests.size(); ++i) EXPECT_TRUE(exists(requests[i].sourcePath()));
    }
}

TEST_F(FileOperationServiceBatch, ExpectedStatesAreFoundUnderTheStandardizedPathOnly) {
    const std::string file = make("f/file.txt", "12345");
    const std::string other = make("f/other.txt", "12345");
    // Size 99 against a real size of 5: if this state is found at all, the item is refused as
    // changed.
    const auto wrong = [](const std::string& path) { return ExpectedItemState{path, 99, 0}; };
    // A stale state under the standardized key is found for a path with a
    // trailing "/" or a dot; under a key with a trailing "/" it is never found.
    const std::map<std::string, ExpectedItemState> expected = {
        {file, wrong(file)},
        {other + "/", wrong(other)},
    };
    // “f/./file.txt/” is looked up as “f/file.txt”, finds the stale state and is refused. The
    // second item is looked up without a slash, misses the key that has one, and goes to the Trash
    // unchecked.
    const BatchOperationResult result = service->performBatch(
        {trashRequest(temp / "f/./file.txt/"), trashRequest(other)}, expected);
    ASSERT_EQ(result.outcomes.size(), 2u);
    // The error names the standardized path, while the outcome keeps the spelling of the request.
    EXPECT_EQ(result.outcomes[0].error(), Error::changedSinceScan(file));
    EXPECT_EQ(result.outcomes[0].sourcePath, temp / "f/./file.txt/");
    EXPECT_TRUE(result.outcomes[1].succeeded());
    EXPECT_TRUE(exists(file));
}

// The same three requests run twice. Sandboxed, all are refused and the items stay, which lets the
// second run use them again. Unsandboxed, the cache folder goes by a plain trash request and the
// support item by an application data request, but a loose file directly in Caches is still
// protected.
TEST_F(FileOperationServiceBatch, LibraryCachesAndAppDataFollowTheirKindAndNeverPassSandboxed) {
    const std::string cacheFolder = makeFolders(home + "/Library/Caches/org.example.Tool");
    const std::string cacheFile = writeFile(home + "/Library/Caches/org.example.note", "x");
    const std::string support = writeFile(home + "/Library/Application Support/org.example.Data", "x");
    const std::string library = description(ProtectedPathPolicy::Reason::userLibrary);
    const std::vector<Request> requests = {trashRequest(cacheFolder), trashRequest(cacheFile),
                                           appDataRequest(support)};
    {
        // Lives only for this inner block; the batch after it must no longer see the variable.
        SandboxedRun sandbox;
        const BatchOperationResult refused = service->performBatch(requests, {});
        ASSERT_EQ(refused.outcomes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(refused.outcomes[i].error(), Error::protectedPath(requests[i].sourcePath(), library)) << i;
        }
        // Three writes for three requests: a refusal by the checks is written once, already
        // failed, with no pending record before it.
        ASSERT_EQ(journal.writes.size(), 3u);
        for (const auto& write : journal.writes) EXPECT_EQ(write.status, FileOperationStatus::failed);
    }
    const BatchOperationResult result = service->performBatch(requests, {});
    ASSERT_EQ(result.outcomes.size(), 3u);
    EXPECT_TRUE(result.outcomes[0].succeeded());
    EXPECT_EQ(result.outcomes[1].error(), Error::protectedPath(cacheFile, library));
    EXPECT_TRUE(result.outcomes[2].succeeded());
    EXPECT_FALSE(exists(cacheFolder));
    EXPECT_TRUE(exists(cacheFile));
    EXPECT_FALSE(exists(support));
    // Application data is journaled as a plain move to the Trash.
    ASSERT_TRUE(result.outcomes[2].record);
    // The request type is therefore not recoverable from the journal; undo and Recovery see an
    // ordinary trash record.
    EXPECT_EQ(result.outcomes[2].record->kind, FileOperationKind::trash);
}

// Three paths through a batch are compared: a name refused by the checks, a rename that fails in
// the system call, and a deletion that leaves nothing to undo.
TEST_F(FileOperationServiceBatch, DelegatedRenamesAndCloudDeletionsCarryTheBatchId) {
    const std::string item = make("r/item.txt");
    const std::string failing = make("r/failing.txt");
    const std::string cloudItem = writeFile(home + "/Library/CloudStorage/OneDrive-Personal/doc.txt", "x");
    // Renames into the folder fail in the change itself, after the checks.
    AnchoredSyscalls syscalls;
    // Matches on the source name, so only failing.txt gets the I/O error and other renames reach
    // the real call. The names are relative to their folder descriptors, hence no path here.
    syscalls.renameExclusive = [](int fromFd, const std::string& from, int toFd, const std::string& to) {
        if (from == "failing.txt") return EIO;
        return AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
    };
    service->setSyscalls(syscalls);
    LogCapture log;
    const BatchOperationResult result = service->performBatch(
        {renameRequest(item, "a/b"), renameRequest(failing, "fine.txt"), cloudDeleteRequest(cloudItem)}, {});
    ASSERT_EQ(result.outcomes.size(), 3u);

    EXPECT_EQ(result.outcomes[0].error(), Error::invalidName("a/b"));
    ASSERT_FALSE(result.outcomes[1].succeeded());
    // A failure in the change itself also leaves the outcome without a record, although the
    // journal has one, checked below.
    EXPECT_FALSE(result.outcomes[1].record.has_value());
    EXPECT_TRUE(exists(failing));
    // Success with an empty path: a cloud deletion has no resulting item to point to.
    EXPECT_EQ(result.outcomes[2].result, PathResult(std::string()));
    ASSERT_TRUE(result.outcomes[2].record);
    EXPECT_EQ(result.outcomes[2].record->kind, FileOperationKind::cloudDelete);
    EXPECT_FALSE(result.outcomes[2].record->isReversible);
    EXPECT_FALSE(exists(cloudItem));

    const auto records = journal.finalRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, FileOperationKind::rename);
    EXPECT_EQ(records[0].status, FileOperationStatus::failed);
    // The invalid name is joined to the parent folder as it stands, so the record shows what was
    // asked for.
    EXPECT_EQ(records[0].destinationPath, temp / "r/a/b");
    EXPECT_EQ(records[0].message, result.outcomes[0].error()->errorDescription());
    EXPECT_EQ(records[1].kind, FileOperationKind::rename);
    EXPECT_EQ(records[1].status, FileOperationStatus::failed);
    EXPECT_EQ(records[1].message, result.outcomes[1].error()->errorDescription());
    for (const auto& write : journal.writes) EXPECT_EQ(write.batchID, result.batchID);
    // One line for two failures: the I/O error is logged, the refused name is not.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message.rfind("rename failed: ", 0), 0u) << log.lines()[0].message;
}

// The outcome's record does not come from the journal, so a service without one can still offer an
// undo. The copy runs first and takes “file.txt”; the move of the same source then keeps both and
// becomes “file 2.txt”.
TEST_F(FileOperationServiceBatch, WithoutAJournalOutcomesStillCarryTheirRecords) {
    const auto unjournaled = makeService(nullptr);
    const std::string file = make("n/file.txt");
    const std::string to = makeFolders(temp / "n/to");
    const BatchOperationResult result =
        unjournaled->performBatch({copyRequest(file, to), moveRequest(file, to, CollisionPolicy::keepBoth)}, {});
    ASSERT_EQ(result.outcomes.size(), 2u);
    ASSERT_TRUE(result.outcomes[0].record && result.outcomes[1].record);
    EXPECT_EQ(result.outcomes[1].result, PathResult(to + "/file 2.txt"));
    EXPECT_TRUE(result.outcomes[1].record->isReversible);
    EXPECT_EQ(result.outcomes[1].record->batchID, result.batchID);
    EXPECT_EQ(result.outcomes[1].record->status, FileOperationStatus::succeeded);
    // The fixture's own journal belongs to another service and must see nothing of this batch.
    EXPECT_TRUE(journal.writes.empty());
}

// Each request is checked when its turn comes, not all up front. Otherwise the trash request would
// pass its check while the file was still at its source, before the move took it away.
TEST_F(FileOperationServiceBatch, TwoRequestsForOneItemSeeTheDiskAsTheFirstLeftIt) {
    const std::string file = make("twice/file.txt");
    const std::string to = makeFolders(temp / "twice/to");
    const BatchOperationResult result = service->performBatch({moveRequest(file, to), trashRequest(file)}, {});
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_TRUE(result.outcomes[0].succeeded());
    EXPECT_EQ(result.outcomes[1].error(), Error::sourceMissing(file));
    EXPECT_TRUE(exists(to + "/file.txt"));
}

// The journal is best effort: a change whose record it cannot keep is still
// made, and the batch says how many of its changes Recovery cannot undo and
// why; the log names each of them by kind and id, never by path.
TEST_F(FileOperationServiceBatch, ChangesWhoseRecordsTheJournalCouldNotKeepAreCountedAndLogged) {
    const std::string a = make("j/a.txt");
    const std::string b = make("j/b.txt");
    const std::string c = make("j/c.txt");
    // The disk fills once the second item's pending record is written.
    service->setTestHookBeforeChange([&](const std::string& path) {
        // From here on every write fails. The first item has both records, the second only its
        // pending one, the third none at all, and the refusal of the missing file is lost as well.
        if (path == b) journal.failing = JournalWriteFailure::diskFull;
    });
    LogCapture log;
    const BatchOperationResult result = service->performBatch(
        {trashRequest(a), trashRequest(b), trashRequest(c), trashRequest(temp / "j/missing.txt")}, {});
    ASSERT_EQ(result.outcomes.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(result.outcomes[i].succeeded()) << i;
    // The broken journal held up no change; all three items are gone from their places.
    EXPECT_FALSE(exists(a) || exists(b) || exists(c));
    // A refusal changed nothing: its lost record is not counted.
    EXPECT_EQ(result.journalShortfall, (JournalShortfall{2, JournalWriteFailure::diskFull}));

    const auto records = journal.finalRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].status, FileOperationStatus::succeeded);
    // The second item's record stays pending although its move was done, because the final write
    // was the one that failed.
    EXPECT_EQ(records[1].status, FileOperationStatus::pending);
    // The second and third items are the two counted above, and each has its own log entry; the
    // first, fully recorded, must not appear.
    for (std::size_t i : {1u, 2u}) {
        const std::string id = result.outcomes[i].record->id.string();
        EXPECT_TRUE(log.contains("trash " + id)) << i;
    }
    EXPECT_FALSE(log.contains(result.outcomes[0].record->id.string()));
    // Paths can reveal private names, so no log line may contain even the temporary folder.
    for (const Log::Line& line : log.lines()) EXPECT_EQ(line.message.find(temp.path()), std::string::npos);

    SCOPED_TRACE("a batch whose records were all kept");
    // The hook is still installed but matches only the second item's path, so the journal keeps
    // working for this new file.
    journal.failing.reset();
    const BatchOperationResult kept = service->performBatch({trashRequest(make("j/d.txt"))}, {});
    EXPECT_TRUE(kept.journalShortfall.isEmpty());
}

// An undo whose mark the journal cannot keep still brings the item back, and
// counts as a change made without its record.
TEST_F(FileOperationServiceBatch, AnUndoWhoseMarkTheJournalCouldNotKeepIsCounted) {
    const std::string a = make("u/a.txt");
    const auto trashed = service->trash(a);
    ASSERT_TRUE(trashed) << trashed.error().errorDescription();
    // Set after the trash was recorded, so the undo's mark is the only write that can be lost.
    journal.failing = JournalWriteFailure::diskFull;
    const FileOperationService::JournalWatch watch(*service);
    ASSERT_TRUE(service->undo(*trashed, false));
    EXPECT_TRUE(exists(a));
    // The mark was not kept, so the journal still shows the item as trashed although it is back.
    EXPECT_TRUE(journal.undone.empty());
    EXPECT_EQ(watch.shortfall(), (JournalShortfall{1, JournalWriteFailure::diskFull}));
}

// A group's final records are written together: when that write fails, every
// move of the group is counted, by whoever watches the thread that made them.
TEST_F(FileOperationServiceBatch, AGroupWhoseRecordsWereLostIsCountedByTheWatchOfItsThread) {
    const std::string into = makeFolders(temp / "g/into");
    const std::string a = make("g/a.txt");
    const std::string b = make("g/b.txt");
    // Set at the first change, so both moves are made but the shared write of their final records
    // fails.
    service->setTestHookBeforeChange([&](const std::string&) { journal.failing = JournalWriteFailure::notWritable; });
    const FileOperationService::JournalWatch watch(*service);
    // Filled inside the other thread and read after join(), which orders the two accesses without
    // a lock.
    JournalShortfall elsewhere;
    std::thread other([&] {
        // Made inside the thread on purpose, since a watch counts changes of the thread that
        // created it. The one above lives through the same moves and must stay empty.
        const FileOperationService::JournalWatch otherWatch(*service);
        const auto outcomes = service->performGroup(
            {{a, into + "/a.txt", FileOperationKind::move, std::nullopt},
             {b, into + "/b.txt", FileOperationKind::move, std::nullopt}},
            std::nullopt);
        // Each entry is checked twice: whether there is an outcome at all, then whether it
        // succeeded. at() also throws if the list is too short.
        EXPECT_TRUE(outcomes.at(0) && *outcomes[0] && outcomes.at(1) && *outcomes[1]);
        elsewhere = otherWatch.shortfall();
    });
    other.join();
    EXPECT_EQ(elsewhere, (JournalShortfall{2, JournalWriteFailure::notWritable}));
    EXPECT_TRUE(watch.shortfall().isEmpty()) << "a change of another thread is not this one's";
    EXPECT_TRUE(exists(into + "/a.txt") && exists(into + "/b.txt"));
}

// Within a batch every refusal is journaled alike, whether the checks found it
// (a file in a folder the user may not write) or the change itself (a folder
// the user may not move): both show in Recovery as failed, with their reason.
TEST_F(FileOperationServiceBatch, EveryRefusalOfABatchIsJournaledTheSameWay) {
    // Ownership decides each result. The user may take items out of the home folder, but moving a
    // root-owned folder to another parent needs write access to that folder itself, so the change
    // fails. The kept file sits in a folder the user cannot write, which the checks can already
    // see.
    const std::string mine = make("home/mine.txt");
    const std::string lockedFile = make("home/root-owned/kept.txt");
    const std::string lockedFolder = makeFolders(home + "/root-folder");
    // Fixed modes, whatever the umask was: others can enter and read these folders but not write
    // to them.
    for (const std::string& folder : {temp.path(), home + "/root-owned", lockedFolder}) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    const std::string data = makeFolders(temp / "data");
    // The home folder and the Trash's data folder must belong to the user, or the one permitted
    // move would fail too. Changing owners this way needs the test to start with root's rights.
    for (const std::string& path : {home, mine, data}) {
        ASSERT_EQ(::chown(path.c_str(), testing::unprivilegedId, testing::unprivilegedId), 0);
    }
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        const BatchOperationResult result =
            service->performBatch({trashRequest(lockedFolder), trashRequest(lockedFile), trashRequest(mine)}, {});
        // Leaves before the indexing below, which would run past the end if an outcome were
        // missing.
        if (!check(result.outcomes.size() == 3, "every request has its outcome")) return;
        check(!result.outcomes[0].succeeded(), "the folder the user may not move stays");
        check(result.outcomes[1].error() == FileOperationError::permissionDenied(lockedFile),
              "the file in a folder the user may not write is refused as such");
        check(result.outcomes[2].succeeded(), "the user's own file goes");
        const auto records = journal.finalRecords();
        if (!check(records.size() == 3, "each request has one record")) return;
        // Both refusals go through one identical set of conditions, so any difference between them
        // fails. Neither record may name a destination, since nothing reached the Trash.
        for (std::size_t i = 0; i < 2; ++i) {
            const FileOperationRecord& record = records[i];
            const auto error = result.outcomes[i].error();
            check(record.kind == FileOperationKind::trash && record.status == FileOperationStatus::failed &&
                      record.sourcePath == result.outcomes[i].sourcePath && record.batchID == result.batchID &&
                      error && record.message == error->errorDescription() && !record.isReversible &&
                      !record.destinationPath && !record.destinationInode,
                  i == 0 ? "the refusal at the change is a failed record" : "the refusal of the checks is too");
        }
        check(records[2].status == FileOperationStatus::succeeded, "the move that went is recorded");
    });
    // An empty string means that no check failed; otherwise it tells which did.
    EXPECT_EQ(failed, "");
    EXPECT_TRUE(exists(lockedFolder) && exists(lockedFile));
}

// A move to another volume copies under a hidden name first; cut off then, the
// item is still at its source, but the user must be pointed at the leftover.
TEST(ReconcileInterruptedOperations, AHiddenPartialCopyOfAnInterruptedMoveIsPointedOut) {
    TemporaryDirectory temp;
    const std::string source = writeFile(temp / "src/movie.mkv", "movie");
    const std::string destination = makeFolders(temp / "dst") + "/movie.mkv";
    // The pending record carries the identity that the source still has in every case, so the
    // cases differ only in what lies in the destination folder.
    const auto key = FileStat::lstat(source);
    ASSERT_TRUE(key);
    FileOperationRecord pending;
    pending.id = Uuid::random();
    pending.date = FileOperationRecord::Clock::now() - std::chrono::hours(1);
    pending.kind = FileOperationKind::move;
    pending.sourcePath = source;
    pending.destinationPath = destination;
    pending.destinationDevice = key->device;
    pending.destinationInode = key->inode;

    struct Case {
        const char* name;
        const char* leftover;  // in the destination folder; none when null
        const char* message;
    };
    // The part after the random tag decides. “other.mkv” has nothing to do with “movie.mkv” and is
    // ignored, while “mov” is the beginning of that name and counts as its shortened form.
    const Case cases[] = {
        {"nothing left behind", nullptr, "Interrupted before anything changed."},
        {"another item's leftover", ".vx-move-0A1B2C3D-other.mkv", "Interrupted before anything changed."},
        {"its own leftover", ".vx-move-0A1B2C3D-movie.mkv",
         "Interrupted; check the destination for a partial copy (a hidden item starting with “.vx-”)."},
        {"its own leftover under a shortened name", ".vx-move-0A1B2C3D-mov",
         "Interrupted; check the destination for a partial copy (a hidden item starting with “.vx-”)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the destination, so the leftover of one case cannot decide the next.
        testing::removeTree(temp / "dst");
        makeFolders(temp / "dst");
        if (c.leftover) writeFile(temp / (std::string("dst/") + c.leftover), "partial");
        // Declared before the service, which keeps a pointer to it, so it is destroyed after the
        // service.
        MemoryJournal journal;
        journal.pending = {pending};
        FileOperationService service(ProtectedPathPolicy(temp / "home"), nullptr, &journal,
                                     CloudLocationDetector(temp / "home"));
        // Returns how many records were settled. The single write that follows ends the pending
        // move as failed, with the message telling the user whether there is something to look
        // for.
        EXPECT_EQ(service.reconcileInterruptedOperations(), 1);
        ASSERT_EQ(journal.writes.size(), 1u);
        EXPECT_EQ(journal.writes[0].status, FileOperationStatus::failed);
        EXPECT_EQ(journal.writes[0].message, std::string(c.message));
    }
}

}  // namespace
}  // namespace kestrune
