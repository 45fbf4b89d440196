/*
 * Runs real plans through an executor on a temporary inbox and compares three views of the
 * outcome: the files on disk, the returned result and the journal's records. The order is to write
 * files, plan, then execute, because a plan describes the files as they were when it was made.
 * Several tests change the disk or the journal between planning and running, or from a hook in
 * mid-run, to see how far the trouble spreads. The executor works through the fixture's service,
 * whose hook and journal the tests use to steer a run and to read what it recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>

#include "Kestrune/organizer/OrganizationExecutor.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/kestrune/organizer/OrganizerFixture.hpp"
#include "tests/kestrune/organizer/ScopedTimeZone.hpp"
#include "tests/support/UndecodableNames.hpp"

namespace kestrune {
namespace {

using testing::exists;
using testing::makeRule;
using testing::writeFile;

// The names temp, home, service and journal come from the base, which is constructed before the
// members below, so their initializers can use it.
class OrganizationExecutorTest : public testing::ServiceWithDesktopTrash {
protected:
    // With nothing marked as processed and a window of 0, files written a moment ago are planned
    // at once instead of being skipped as still changing.
    [[nodiscard]] OrganizationPlan plan(const std::vector<OrganizationRule>& rules) const {
        return OrganizationPlanner(ProtectedPathPolicy(home)).plan(rules, Instant::now(), {}, 0);
    }

    // Five files a.txt … e.txt in the inbox, all moved into `out`.
    [[nodiscard]] OrganizationPlan fiveMoves() {
        // Each file holds its own name as content, so reading a file at the destination also
        // proves which one arrived.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) writeFile(inbox + "/" + name, name);
        return plan({makeRule("All", inbox, {}, RuleAction::moveTo(out))});
    }

    std::string inbox = testing::makeFolders(temp / "inbox");
    // Only the path is set here and no folder is made, so a run that moves files here has to
    // create it and report it among its created folders.
    std::string out = temp / "out";
    OrganizationExecutor executor{*service};
};

TEST_F(OrganizationExecutorTest, ReadyOperationsRunInOrderUnderOneBatch) {
    std::vector<std::pair<int, int>> reports;
    const OrganizationPlan planned = fiveMoves();
    const auto result = executor.execute(planned, [&](int done, int total) { reports.emplace_back(done, total); });

    // A report follows each operation, with the count already including it. The folder made on the
    // way is not counted, so the total stays at 5.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    ASSERT_EQ(result.completed.size(), 5U);
    ASSERT_EQ(result.createdFolders.size(), 1U) << "the shared folder is made once";
    EXPECT_EQ(result.createdFolders[0].sourcePath, out);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.notRun, 0);
    EXPECT_EQ(testing::readFile(out + "/c.txt"), "c.txt");
    EXPECT_FALSE(exists(inbox + "/c.txt"));

    // Equal batch IDs collapse in the set, so a size of 1 below means that all records of the run,
    // whatever their kind, share one batch.
    std::set<std::string> batches;
    for (const auto& record : journal.finalRecords()) {
        ASSERT_TRUE(record.batchID.has_value());
        batches.insert(record.batchID->string());
        EXPECT_EQ(record.status, FileOperationStatus::succeeded);
    }
    EXPECT_EQ(batches.size(), 1U);
    EXPECT_EQ(result.completed[0].kind, FileOperationKind::move);

    // The first run emptied the inbox, so a fresh plan finds f.txt alone and the second run
    // completes one operation.
    writeFile(inbox + "/f.txt", "f");
    const auto second = executor.execute(plan({makeRule("All", inbox, {}, RuleAction::moveTo(out))}));
    ASSERT_EQ(second.completed.size(), 1U);
    EXPECT_FALSE(batches.contains(second.completed[0].batchID->string())) << "a new run, a new batch";
}

// A run longer than the journal's groups reports each file as it goes, not
// the group at its end: at every report exactly that many files have moved.
TEST_F(OrganizationExecutorTest, ProgressFollowsEachMoveOfALongRun) {
    constexpr int count = 300;
    // Starting at 1000 gives all the names four digits, f1000 to f1299, so their byte order is
    // also their number order.
    for (int n = 0; n < count; ++n) writeFile(inbox + "/f" + std::to_string(1000 + n) + ".txt", "x");
    // With the folder there beforehand, the run has none to make, and the entries counted in it
    // below are the moved files alone.
    testing::makeFolders(out);
    const OrganizationPlan planned = plan({makeRule("All", inbox, {}, RuleAction::moveTo(out))});
    std::vector<int> done;
    std::vector<std::size_t> movedAtReport;
    const auto result = executor.execute(planned, [&](int reportedDone, int total) {
        EXPECT_EQ(total, count);
        done.push_back(reportedDone);
        // The folder is counted inside the callback, while the run is still under way; counted
        // after the run, it would hold 300 files whatever the reports had said. A
        // default-constructed iterator is the end of the listing.
        movedAtReport.push_back(static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator())));
    });
    ASSERT_EQ(result.completed.size(), static_cast<std::size_t>(count));
    // Both vectors grow together in the callback, so this size check also keeps the indexing of
    // movedAtReport below in range.
    ASSERT_EQ(done.size(), static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        ASSERT_EQ(done[static_cast<std::size_t>(n)], n + 1);
        // For n = 0 the first report must find one file in the folder. Reports held back to the
        // end of a group would find the whole group there already.
        ASSERT_EQ(movedAtReport[static_cast<std::size_t>(n)], static_cast<std::size_t>(n + 1)) << "report " << n + 1;
    }
}

TEST_F(OrganizationExecutorTest, AStopIsSeenOnlyBeforeAnOperation) {
    const OrganizationPlan planned = fiveMoves();
    std::stop_source before;
    before.request_stop();
    const auto untouched = executor.execute(planned, {}, before.get_token());
    // A token stopped before the start leaves all five operations not run. The shared folder is
    // not made either, so the stop is checked ahead of the folders as well as the files.
    EXPECT_EQ(untouched.notRun, 5);
    EXPECT_TRUE(untouched.completed.empty());
    EXPECT_TRUE(untouched.createdFolders.empty());
    EXPECT_TRUE(exists(inbox + "/a.txt"));
    EXPECT_FALSE(exists(out));

    // Asked to stop while the third file is being moved: it still finishes.
    // The fourth, gone since the plan, is not attempted either, and the
    // journal keeps nothing of the two not started.
    ASSERT_EQ(::unlink((inbox + "/d.txt").c_str()), 0);
    // The untouched run left the files as they were planned, so the same plan can be executed
    // again here, now with d.txt gone.
    std::stop_source during;
    // The hook is called with the source just before that file is changed. By then the third
    // operation has passed its stop check, so the request takes effect before the fourth.
    service->setTestHookBeforeChange([&](const std::string& source) {
        if (source == inbox + "/c.txt") during.request_stop();
    });
    int lastReport = 0;
    const auto result = executor.execute(planned, [&](int done, int) { lastReport = done; }, during.get_token());
    // Files a, b and c complete, while d and e are not run: 3 + 2 = 5. The missing d.txt would be
    // a failure had it been tried, so the empty failure list shows that the stop came first.
    EXPECT_EQ(result.completed.size(), 3U);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.notRun, 2);
    EXPECT_EQ(lastReport, 3);
    EXPECT_TRUE(exists(out + "/c.txt"));
    EXPECT_TRUE(exists(inbox + "/e.txt"));
    for (const FileOperationRecord& record : journal.finalRecords()) {
        EXPECT_NE(record.status, FileOperationStatus::pending) << record.sourcePath;
        EXPECT_NE(record.sourcePath, inbox + "/e.txt");
    }
}

TEST_F(OrganizationExecutorTest, FilesThatChangedOrVanishedFailAloneAndBlockedOnesAreCounted) {
    OrganizationPlan planned = fiveMoves();
    // The new text has 24 bytes where the planned file had 5, so the edit shows in the size even
    // if the modification time were too coarse to tell.
    writeFile(inbox + "/b.txt", "edited after the preview");
    ASSERT_EQ(::unlink((inbox + "/d.txt").c_str()), 0);
    // A blocked operation is never attempted.
    PlannedOperation blocked = planned.operations[4];
    // No such file is ever written, so an attempt to move it would show up as a third failure.
    blocked.source = inbox + "/blocked.txt";
    blocked.conflicts.push_back(PlanConflict::destinationExists());
    planned.operations.push_back(blocked);

    const auto result = executor.execute(planned);
    // The six operations are all accounted for: 1 blocked, 3 completed and 2 failed. One file's
    // failure does not stop those after it.
    EXPECT_EQ(result.skippedBlocked, 1);
    EXPECT_EQ(result.completed.size(), 3U);
    ASSERT_EQ(result.failed.size(), 2U);
    EXPECT_EQ(result.failed[0].path, inbox + "/b.txt");
    EXPECT_EQ(result.failed[0].error.kind(), FileOperationError::Case::changedSinceScan);
    EXPECT_EQ(result.failed[1].path, inbox + "/d.txt");
    EXPECT_EQ(result.failed[1].error.kind(), FileOperationError::Case::sourceMissing);
    EXPECT_EQ(testing::readFile(inbox + "/b.txt"), "edited after the preview");
    EXPECT_TRUE(exists(out + "/e.txt"));
}

// A run checks its moves in groups before any of them; a file edited while
// the ones before it move is still refused at its own turn, and journaled so.
TEST_F(OrganizationExecutorTest, AFileEditedWhileEarlierOnesMoveIsRefusedAtItsTurn) {
    const OrganizationPlan planned = fiveMoves();
    // The edit lands while a.txt has its turn, after the plan was made and before d.txt is
    // reached. Files b and c lie between them and are moved as planned.
    service->setTestHookBeforeChange([&](const std::string& source) {
        if (source == inbox + "/a.txt") writeFile(inbox + "/d.txt", "edited during the run");
    });
    const auto result = executor.execute(planned);
    EXPECT_EQ(result.completed.size(), 4U);
    ASSERT_EQ(result.failed.size(), 1U);
    EXPECT_EQ(result.failed[0].path, inbox + "/d.txt");
    EXPECT_EQ(result.failed[0].error.kind(), FileOperationError::Case::changedSinceScan);
    EXPECT_EQ(testing::readFile(inbox + "/d.txt"), "edited during the run");
    const auto records = journal.finalRecords();
    // The refusal leaves a record of its own, found by the source path, so the journal tells of
    // the failure as the result does.
    const auto d = std::find_if(records.begin(), records.end(),
                                [&](const FileOperationRecord& record) { return record.sourcePath == inbox + "/d.txt"; });
    ASSERT_NE(d, records.end());
    EXPECT_EQ(d->status, FileOperationStatus::failed);
}

TEST_F(OrganizationExecutorTest, AFolderThatCannotBeMadeFailsItsFileUnderTheFilesPath) {
    const testing::ScopedTimeZone zone("UTC0");
    writeFile(inbox + "/a.jpg", "a");
    writeFile(inbox + "/b.jpg", "b");
    const OrganizationPlan planned =
        plan({makeRule("Dates", inbox, {}, RuleAction::moveToDateFolders(out, "yyyy/MM", false))});
    ASSERT_EQ(planned.readyOperations().size(), 2U);
    ASSERT_EQ(planned.operations[0].foldersToCreate.size(), 3U);
    // Between the preview and the run, the year folder's place is taken by a file.
    testing::makeFolders(out);
    // The folders are listed outermost first: out, then the year, then the month. Index 1 is
    // therefore the year folder, and a plain file there keeps the month folder from being made.
    writeFile(planned.operations[0].foldersToCreate[1], "in the way");

    const auto result = executor.execute(planned);
    // Both files need the same year folder, so both fail, and each failure carries the path of the
    // file that could not be moved, not that of the folder.
    ASSERT_EQ(result.failed.size(), 2U);
    EXPECT_EQ(result.failed[0].path, inbox + "/a.jpg");
    EXPECT_EQ(result.failed[0].error.kind(), FileOperationError::Case::destinationInvalid);
    // The test made the out folder itself before the run, so the run has created nothing that it
    // could report.
    EXPECT_TRUE(result.createdFolders.empty());
    EXPECT_TRUE(exists(inbox + "/a.jpg"));
    EXPECT_TRUE(result.completed.empty());
}

TEST_F(OrganizationExecutorTest, CopiesAndRenamesUseTheirOwnSteps) {
    writeFile(inbox + "/keep.txt", "k");
    // A copy leaves keep.txt in the inbox, which is what gives the rename below a file to work on.
    const auto copied = executor.execute(plan({makeRule("Copy", inbox, {}, RuleAction::copyTo(out))}));
    ASSERT_EQ(copied.completed.size(), 1U);
    EXPECT_EQ(copied.completed[0].kind, FileOperationKind::copy);
    EXPECT_EQ(testing::readFile(out + "/keep.txt"), "k");
    EXPECT_TRUE(exists(inbox + "/keep.txt"));

    const auto renamed = executor.execute(plan({makeRule("Rename", inbox, {}, RuleAction::rename("old {name}"))}));
    ASSERT_EQ(renamed.completed.size(), 1U);
    EXPECT_EQ(renamed.completed[0].kind, FileOperationKind::rename);
    EXPECT_TRUE(exists(inbox + "/old keep.txt"));

    // A plan without operations gives a result equal to a default-constructed one: nothing
    // counted, made or failed.
    const auto nothing = executor.execute(OrganizationPlan{});
    EXPECT_EQ(nothing, OrganizationExecutor::Result{});
}

// Names as the file system takes them: a colon is an ordinary character,
// and names that differ only in case are two files.
TEST_F(OrganizationExecutorTest, LinuxNamesThatAreFilesArePlannedAndMoved) {
    writeFile(inbox + "/Meeting 10:30.txt", "m");
    writeFile(inbox + "/a.txt", "a");
    writeFile(inbox + "/sub/A.txt", "A");
    // The last argument takes in subfolders, which is how sub/A.txt joins the other two. It lands
    // in the same folder as a.txt, so a comparison that ignored case would block both as
    // duplicates.
    const OrganizationPlan planned = plan({makeRule("All", inbox, {}, RuleAction::moveTo(out), true)});
    ASSERT_EQ(planned.operations.size(), 3U);
    EXPECT_TRUE(planned.conflictedOperations().empty());

    const auto result = executor.execute(planned);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.completed.size(), 3U);
    EXPECT_EQ(testing::readFile(out + "/Meeting 10:30.txt"), "m");
    EXPECT_EQ(testing::readFile(out + "/a.txt"), "a");
    EXPECT_EQ(testing::readFile(out + "/A.txt"), "A");
}

// Names that are not UTF-8 are acted on through their bytes: each file
// arrives under its own name, and the file named with what they decode to is
// a file of its own.
TEST_F(OrganizationExecutorTest, FilesWhoseNamesAreNotUtf8AreMovedAsThemselves) {
    // Five files are written, one of them inside a folder whose own name is not UTF-8, so the rule
    // has to include subfolders to reach it.
    const testing::UndecodableNames names = testing::writeUndecodableNames(inbox);
    const OrganizationPlan planned = plan({makeRule("All", inbox, {}, RuleAction::moveTo(out), true)});
    EXPECT_TRUE(planned.conflictedOperations().empty());
    const auto result = executor.execute(planned);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.completed.size(), 5U);
    // Neither ff nor fe can occur in UTF-8, and each decodes to the replacement character, EF BF
    // BD. Decoded, this name would equal the twin's below, and two files would compete for one
    // place.
    EXPECT_EQ(testing::readFile(out + "/\xff\xfe.bin"), "the file named with bytes ff fe");
    EXPECT_EQ(testing::readFile(out + "/\xEF\xBF\xBD\xEF\xBF\xBD.bin"), "the twin named with two replacement characters");
    EXPECT_EQ(testing::readFile(out + "/caf\xe9.txt"), "the Latin-1 file");
    EXPECT_EQ(testing::readFile(out + "/a.txt"), "a inside the Latin-1 folder");
    EXPECT_FALSE(exists(names.invalid));
}

// What the run would refuse is blocked in the plan, with the run's own
// reason, and the run then leaves it alone.
TEST_F(OrganizationExecutorTest, ANameTheRunRefusesIsBlockedInThePlanWithItsReason) {
    writeFile(inbox + "/a.txt", "a");
    struct Case {
        const char* name;
        RuleAction action;
        // The name the error has to quote: the folder name for the folder cases, the file name for
        // the renames.
        std::string rejected;
    };
    // A template of dots is quoted as given, while the long name is quoted with its extension: 256
    // + 4 = 260 bytes, past the limit of 255.
    const Case cases[] = {
        {"a subfolder of blanks", RuleAction::groupIntoSubfolder(" "), " "},
        {"an empty template", RuleAction::rename(""), ""},
        {"a template of one dot", RuleAction::rename("."), "."},
        {"a template of two dots", RuleAction::rename(".."), ".."},
        {"a date folder of blanks", RuleAction::moveToDateFolders(temp / "dated", "' '", false), " "},
        {"a name past 255 bytes", RuleAction::rename(std::string(256, 'n')), std::string(256, 'n') + ".txt"},
    };
    // No case may move or change a.txt, since the next one plans the same file again; the last
    // check in the loop makes sure of it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrganizationPlan planned = plan({makeRule("r", inbox, {}, c.action)});
        ASSERT_EQ(planned.operations.size(), 1U);
        const PlannedOperation& operation = planned.operations[0];
        ASSERT_EQ(operation.conflicts.size(), 1U);
        EXPECT_EQ(operation.conflicts[0].kind, PlanConflict::Case::invalidDestination);
        // The expected text is built from the error type itself, so the preview's explanation
        // cannot drift from the run's wording unnoticed.
        EXPECT_EQ(operation.conflicts[0].explanation,
                  FileOperationError::invalidName(c.rejected).errorDescription());
        EXPECT_TRUE(operation.foldersToCreate.empty());

        const auto result = executor.execute(planned);
        EXPECT_EQ(result.skippedBlocked, 1);
        EXPECT_TRUE(result.completed.empty());
        EXPECT_TRUE(result.createdFolders.empty());
        EXPECT_EQ(testing::readFile(inbox + "/a.txt"), "a");
    }
}

// A rename keeps the file's type whatever dots the new name holds.
TEST_F(OrganizationExecutorTest, ARenameKeepsTheFilesExtension) {
    // The {date} part comes from the modification time read in local time. A fixed zone makes
    // 1709640000, noon UTC, fall on March 5 on any machine.
    const testing::ScopedTimeZone zone("UTC0");
    for (const char* name : {"x.tar.gz", "Invoice 2024.03.pdf"}) {
        writeFile(inbox + "/" + name, name);
        testing::setModified(inbox + "/" + name, Instant::fromUnixSeconds(1709640000));  // 2024-03-05
    }
    const auto result = executor.execute(plan({makeRule("Date", inbox, {}, RuleAction::rename("{date} {name}"))}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(testing::readFile(inbox + "/2024-03-05 x.tar.gz"), "x.tar.gz");
    // The dot in 2024.03 must not pass for the start of an extension: the new name still ends in
    // .pdf, and just once.
    EXPECT_EQ(testing::readFile(inbox + "/2024-03-05 Invoice 2024.03.pdf"), "Invoice 2024.03.pdf");
}

// A run whose journal fills up still moves every file, and says how many of
// its changes (the folder it made included) Recovery cannot undo, and why.
TEST_F(OrganizationExecutorTest, ARunCountsTheChangesItsJournalCouldNotKeep) {
    const OrganizationPlan planned = fiveMoves();
    // The journal starts failing after the plan is made, so only the run meets the failure.
    journal.failing = JournalWriteFailure::diskFull;
    const auto result = executor.execute(planned);
    EXPECT_EQ(result.completed.size(), 5U);
    EXPECT_EQ(testing::readFile(out + "/e.txt"), "e.txt");
    // Five moves and the one folder made for them give 6 changes without a kept record.
    EXPECT_EQ(result.journalShortfall, (JournalShortfall{6, JournalWriteFailure::diskFull}));

    journal.failing.reset();
    writeFile(inbox + "/f.txt", "f");
    // The shortfall belongs to a single run. With the journal working again, the same executor
    // reports none, so no count is carried over from the run before.
    EXPECT_TRUE(executor.execute(plan({makeRule("All", inbox, {}, RuleAction::moveTo(out))})).journalShortfall.isEmpty());
}

}  // namespace
}  // namespace kestrune
