/*
 * Checks how the Recovery list is loaded, filtered, grouped, restored and cleared, against a real
 * journal store and real files in a temporary home. Model tests first make journal entries,
 * through the file operation service when the state of the disk matters and straight into the
 * store when it does not, and then call load(), because the model shows nothing new until it is
 * read again. Loading, restoring and clearing can finish later than the call, so the tests wait on
 * a done flag or on isLoading() before they look at results. Plain functions such as matches,
 * passes, isInTrashFolder and findRevealPath are tested without an application.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/stellwick/recovery/RecoveryFixture.hpp"

namespace stellwick::testing {
namespace {

using kestrune::FileOperationKind;
using kestrune::RecoveryStatus;
using Clock = kestrune::FileOperationRecord::Clock;
using kestrune::testing::exists;
using kestrune::testing::readFile;
using kestrune::testing::writeFile;

// The result points into the vector passed in, so it is good only while that vector lives and is
// unchanged; look the entry up again after a reload. An id that is not there gives nullptr, which
// callers assert on before they dereference.
const RecoveryItem* find(const std::vector<RecoveryItem>& items, const kestrune::Uuid& id) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const RecoveryItem& item) { return item.id() == id; });
    return found == items.end() ? nullptr : &*found;
}

// Keeps the order of the items, so comparing the result with a list of paths checks the sorting as
// well as the contents.
std::vector<std::string> sources(const std::vector<RecoveryItem>& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.record.sourcePath);
    return paths;
}

// Opens a connection of its own to the database file, so a test can change the schema behind the
// running application. The ASSERT leaves only this function when opening fails; the calling test
// goes on.
void runSql(const std::string& database, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "");
    // SQLite allocates the message, so it has to be freed by SQLite too. On success the pointer is
    // still null, and sqlite3_free does nothing with null.
    sqlite3_free(error);
    sqlite3_close(db);
}

using RecoveryModelTest = RecoveryFixture;

// --- Filters -----------------------------------------------------------------------------

TEST(RecoveryFilters, DatesCountElapsedSecondsAndTodayTheLocalCalendarDay) {
    // Built in local time, because the today filter is about the local calendar day. A fixed
    // moment also keeps the boundary cases independent of when the test runs.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30));
    // Takes the milliseconds since the Unix epoch over unchanged, so it relies on Clock counting
    // from that epoch, and it compiles only if Clock ticks in milliseconds or finer.
    const auto nowPoint = Clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    const auto ago = [&](int seconds) { return nowPoint - std::chrono::seconds(seconds); };
    const auto local = [](QDate date, QTime time) {
        return Clock::time_point(std::chrono::milliseconds(QDateTime(date, time).toMSecsSinceEpoch()));
    };
    struct Case {
        const char* name;
        RecoveryDateFilter filter;
        Clock::time_point date;
        bool expected;
    };
    // The limits are inclusive and counted in seconds: 7 × 86,400 = 604,800 passes and 604,801
    // does not; 30 × 86,400 = 2,592,000 passes and 2,592,001 does not. Today is no 24-hour window:
    // 23:59 the day before lies just 9 hours 31 minutes before 9:30 and still fails, while
    // midnight, 9 hours 30 minutes back, passes.
    const Case cases[] = {
        {"week: exactly 7 days", RecoveryDateFilter::week, ago(604'800), true},
        {"week: one second more", RecoveryDateFilter::week, ago(604'801), false},
        {"month: exactly 30 days", RecoveryDateFilter::month, ago(2'592'000), true},
        {"month: one second more", RecoveryDateFilter::month, ago(2'592'001), false},
        {"today: midnight", RecoveryDateFilter::today, local(QDate(2026, 12, 16), QTime(0, 0)), true},
        {"today: 23:59 the day before", RecoveryDateFilter::today, local(QDate(2026, 12, 15), QTime(23, 59)), false},
        {"any time: years ago", RecoveryDateFilter::all, ago(400'000'000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matches(c.filter, c.date, now), c.expected);
    }
}

TEST(RecoveryFilters, StatusFiltersSplitRestorableUnrestorableAndRestored) {
    // Listed by hand, so a status added to the enumeration is not covered until it is added here
    // as well.
    const RecoveryStatus all[] = {
        RecoveryStatus::available,          RecoveryStatus::originalOccupied,
        RecoveryStatus::alreadyUndone,      RecoveryStatus::notReversible,
        RecoveryStatus::itemMissing,        RecoveryStatus::itemReplaced,
        RecoveryStatus::identityUnknown,    RecoveryStatus::originalFolderMissing,
        RecoveryStatus::originalLocationRedirected, RecoveryStatus::volumeUnavailable,
        RecoveryStatus::permissionRequired,
    };
    for (RecoveryStatus status : all) {
        SCOPED_TRACE(kestrune::title(status));
        // An occupied original still counts as restorable, since the item can go back under a new
        // name when that is allowed.
        const bool restorable = status == RecoveryStatus::available || status == RecoveryStatus::originalOccupied;
        const bool restored = status == RecoveryStatus::alreadyUndone;
        EXPECT_TRUE(passes(RecoveryStatusFilter::all, status));
        EXPECT_EQ(passes(RecoveryStatusFilter::restorable, status), restorable);
        // Written as the remainder of the other two groups, so each status passes exactly one of
        // the three narrower filters. An entry that has been undone is thus not listed as
        // unrestorable, although there is nothing left to restore.
        EXPECT_EQ(passes(RecoveryStatusFilter::notRestorable, status), !restorable && !restored);
        EXPECT_EQ(passes(RecoveryStatusFilter::restored, status), restored);
    }
    // Turning a filter into its raw value and back must give the same filter, for each one in the
    // list; two filters sharing a raw value would fail here.
    for (RecoveryStatusFilter filter : allRecoveryStatusFilters) EXPECT_EQ(recoveryStatusFilter(rawValue(filter)), filter);
    for (RecoveryDateFilter filter : allRecoveryDateFilters) EXPECT_EQ(recoveryDateFilter(rawValue(filter)), filter);
    // Text that is not exactly a raw value gives no filter instead of a default one. The first
    // case differs from a plausible value only by its capital letter.
    EXPECT_FALSE(recoveryStatusFilter(QStringLiteral("All")));
    EXPECT_FALSE(recoveryDateFilter(QStringLiteral("7days")));
}

TEST_F(RecoveryModelTest, SearchTrimsBlanksIgnoresCaseKeepsAccentsAndReadsBothPaths) {
    const auto now = Clock::now();
    // The ages of 4, 3 and 2 seconds differ so that the newest-first order in the expected lists
    // is settled: notes.txt, Résumé.txt, Quarterly Report.pdf.
    writeRecord("/data/Quarterly Report.pdf", std::nullopt, now - std::chrono::seconds(4));
    writeRecord("/data/Résumé.txt", "/archive/Résumé.txt", now - std::chrono::seconds(3));
    writeRecord("/data/notes.txt", "/archive/2024/notes.txt", now - std::chrono::seconds(2));
    ASSERT_TRUE(load());
    ASSERT_EQ(recovery().items().size(), 3u);
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::string> expected;  // source paths, newest first
    };
    // Spaces and tabs at the ends are dropped, but a line break stays part of the query, so
    // "notes\n" finds nothing. Case is folded for accented letters too, yet "resume" does not
    // match "Résumé". The query "2024" occurs in just one destination path, which shows that the
    // destination is searched besides the source.
    const Case cases[] = {
        {"blanks only filter nothing", " \t ", {"/data/notes.txt", "/data/Résumé.txt", "/data/Quarterly Report.pdf"}},
        {"trimmed, other case", "  quarterly report\t", {"/data/Quarterly Report.pdf"}},
        {"accents count", "resume", {}},
        {"accented query", "RÉSUMÉ", {"/data/Résumé.txt"}},
        {"destination only", "2024", {"/data/notes.txt"}},
        {"a line break is kept", "notes\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each query replaces the one before and works on the three entries already loaded, so no
        // reload is needed between cases. The literals are UTF-8, hence the explicit conversion
        // for the accented ones.
        recovery().setSearchText(QString::fromUtf8(c.query));
        EXPECT_EQ(sources(recovery().filteredItems()), c.expected);
    }
}

TEST_F(RecoveryModelTest, BatchesGroupByBatchIdInFirstAppearanceAndDateByTheNewestShownEntry) {
    const auto now = Clock::now();
    const auto batch = kestrune::Uuid::random();
    // Hides the fixture's at(), which makes paths, for the length of this test; here the argument
    // is an age in seconds.
    const auto at = [&](int secondsAgo) { return now - std::chrono::seconds(secondsAgo); };
    // The ages are interleaved on purpose: the batch has entries 40, 20 and 10 seconds old, the
    // single ones are 50 and 30. Sorting by entry alone would split the batch; grouping has to
    // pull the 40-second entry up past the 30-second one.
    writeRecord("/data/alone-old.txt", std::nullopt, at(50));
    writeRecord("/data/batch-c.txt", std::nullopt, at(40), batch);
    writeRecord("/data/alone-new.txt", std::nullopt, at(30));
    writeRecord("/data/batch-b.txt", std::nullopt, at(20), batch, FileOperationKind::copy);
    const auto newest = writeRecord("/data/batch-a.txt", std::nullopt, at(10), batch, FileOperationKind::copy);
    ASSERT_TRUE(load());

    auto batches = recovery().batches();
    ASSERT_EQ(batches.size(), 3u);
    // A batch carries the id its entries share, while an entry without a batch forms a group of
    // one under its own record id, as checked for batches[2] below.
    EXPECT_EQ(batches[0].id, QString::fromStdString(batch.string()));
    EXPECT_EQ(sources(batches[0].items),
              (std::vector<std::string>{"/data/batch-a.txt", "/data/batch-b.txt", "/data/batch-c.txt"}));
    EXPECT_EQ(batches[0].items[0].id(), newest.id);
    // Compared with the loaded entry and not with the record written above, so the check does not
    // depend on how finely the store keeps time.
    EXPECT_EQ(batches[0].date, batches[0].items[0].record.date);
    EXPECT_EQ(sources(batches[1].items), std::vector<std::string>{"/data/alone-new.txt"});
    EXPECT_EQ(sources(batches[2].items), std::vector<std::string>{"/data/alone-old.txt"});
    EXPECT_EQ(batches[2].id, QString::fromStdString(batches[2].items[0].record.id.string()));

    // Hiding the batch's two newest entries (copies) dates it by the
    // remaining one, which moves it below the newer single entry.
    recovery().setKindFilter(FileOperationKind::move);
    // With the copies hidden the batch is dated by its 40-second entry, so the order by age
    // becomes 30, 40, 50: alone-new, batch-c, alone-old.
    batches = recovery().batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(sources(batches[0].items), std::vector<std::string>{"/data/alone-new.txt"});
    EXPECT_EQ(sources(batches[1].items), std::vector<std::string>{"/data/batch-c.txt"});
    EXPECT_EQ(batches[1].date, batches[1].items[0].record.date);
    recovery().setKindFilter(FileOperationKind::trash);
    // A group whose entries are all hidden disappears; it is not kept as an empty batch.
    EXPECT_TRUE(recovery().batches().empty());
}

TEST_F(RecoveryModelTest, MissingAndSelectedItemsIgnoreTheFiltersAndReloadsDropUnloadedIds) {
    const auto now = Clock::now();
    const auto kept = writeRecord("/data/kept.txt", std::nullopt, now - std::chrono::seconds(2));
    const auto removed = writeRecord("/data/removed.txt", std::nullopt, now - std::chrono::seconds(1));
    ASSERT_TRUE(load());
    // The selection holds ids and not positions, so it survives both filtering and the replacement
    // of the list on a reload.
    recovery().setSelection({kept.id, removed.id});
    recovery().setSearchText(QStringLiteral("nothing matches this"));
    EXPECT_TRUE(recovery().filteredItems().empty());
    EXPECT_EQ(recovery().selectedItems().size(), 2u);

    // Deletes behind the model's back. The selection still names the removed entry until the next
    // load finds that it is gone.
    ASSERT_TRUE(app->store().deleteOperations({removed.id}));
    ASSERT_TRUE(load());
    EXPECT_EQ(recovery().selection(), std::set<kestrune::Uuid>{kept.id});
    // A reload trims the selection to entries that still exist but leaves the search text as the
    // user typed it.
    EXPECT_EQ(recovery().searchText(), QStringLiteral("nothing matches this"));
}

// --- Loading -----------------------------------------------------------------------------

TEST_F(RecoveryModelTest, LoadsRealOperationsWithStatusTrashTestAndRevealPaths) {
    // One operation of each kind is done for real, since status, Trash test and reveal path are
    // worked out from what is on the disk and not from the journal alone.
    writeFile(at("copy-me.txt"), "copy");
    writeFile(at("move-me.txt"), "move");
    writeFile(at("rename-me.txt"), "rename");
    writeFile(at("trash-me.txt"), "trash");
    kestrune::testing::makeFolders(at("into"));
    const auto copied = service().copy(at("copy-me.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto moved = service().move(at("move-me.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto renamed = service().rename(at("rename-me.txt"), "renamed.txt");
    const auto folder = service().createFolder("New", work());
    const auto trashed = service().trash(at("trash-me.txt"));
    // Each operation can fail and then has no record, so all five are checked before any of them
    // is dereferenced.
    ASSERT_TRUE(copied && moved && renamed && folder && trashed);
    ASSERT_TRUE(trashed->destinationPath);

    ASSERT_TRUE(load());
    EXPECT_FALSE(recovery().loadError());
    const auto& items = recovery().items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items.front().id(), trashed->id);  // newest first
    for (const auto& item : items) {
        SCOPED_TRACE(item.record.sourcePath);
        EXPECT_EQ(item.status, RecoveryStatus::available);
        // True for the trashed entry and false for the four others, so a destination elsewhere
        // must not be taken for one in the Trash.
        EXPECT_EQ(item.destinationInTrash, item.id() == trashed->id);
        EXPECT_EQ(item.revealPath, item.record.destinationPath);
    }

    // Emptied from the Trash: the entry reads as permanently deleted, and
    // shows where it came from no more.
    ASSERT_EQ(::unlink(trashed->destinationPath->c_str()), 0);
    // The status is worked out during a load, so the deletion shows up only after another one.
    ASSERT_TRUE(load());
    const RecoveryItem* gone = find(recovery().items(), trashed->id);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->status, RecoveryStatus::itemMissing);
    EXPECT_TRUE(gone->isPermanentlyDeleted());
    // The general status stays itemMissing; title and reason get their special wording because the
    // missing destination lay in the Trash.
    EXPECT_EQ(gone->statusTitle(), QStringLiteral("Permanently deleted from Trash"));
    EXPECT_EQ(gone->statusReason(), QStringLiteral("it was permanently deleted from the Trash"));
    // Neither path leads anywhere now: the trashed file was just unlinked, and the original left
    // its place when it was trashed.
    EXPECT_EQ(gone->revealPath, std::nullopt);
    EXPECT_EQ(recovery().missingItems().size(), 1u);
}

TEST(RecoveryTrash, OnlyTheFilesOfADesktopTrashCount) {
    // Only the data home is set, and the paths below are not created, so the cases turn on the
    // path and not on files being there.
    kestrune::TrashLocations trash;
    trash.dataHome = "/home/ann/.local/share";
    // Trash folders on other volumes carry the user's id, so the expected paths are built from the
    // id the test runs under.
    const std::string uid = std::to_string(::getuid());
    struct Case {
        std::string path;
        bool expected;
    };
    // An item has to lie below a files folder: that folder itself and the info folder beside it do
    // not count. On a volume both forms are accepted, .Trash-1000/files and .Trash/1000/files for
    // user 1000, but .Trash-1001 belongs to someone else. A folder that is merely called Trash, as
    // under Documents, does not count either.
    const Case cases[] = {
        {"/home/ann/.local/share/Trash/files/report.pdf", true},
        {"/home/ann/.local/share/Trash/files/folder/inner.txt", true},
        {"/home/ann/.local/share/Trash/info/report.pdf.trashinfo", false},
        {"/home/ann/.local/share/Trash/files", false},
        {"/media/usb/.Trash-" + uid + "/files/photo.jpg", true},
        {"/media/usb/.Trash/" + uid + "/files/photo.jpg", true},
        {"/media/usb/.Trash-" + std::to_string(::getuid() + 1) + "/files/photo.jpg", false},
        {"/home/ann/.Trash/report.pdf", false},  // not a freedesktop Trash
        {"/home/ann/Documents/Trash/files/report.pdf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isInTrashFolder(c.path, trash), c.expected);
    }
}

TEST(RecoveryReveal, PrefersAnExistingDestinationUnlessUndone) {
    kestrune::testing::TemporaryDirectory root;
    kestrune::FileOperationRecord record;
    record.sourcePath = writeFile(root / "source.txt", "a");
    record.destinationPath = writeFile(root / "destination.txt", "b");
    record.status = kestrune::FileOperationStatus::succeeded;
    // Both files exist here, so this shows a preference and not a fallback.
    EXPECT_EQ(findRevealPath(record), record.destinationPath);
    record.status = kestrune::FileOperationStatus::undone;
    // Once undone, the item is back at its source, so the source wins although a file still lies
    // at the destination.
    EXPECT_EQ(findRevealPath(record), record.sourcePath);
    ::unlink(record.sourcePath.c_str());
    // An undone entry does not fall back to the destination, which still exists at this point;
    // with its source gone there is nothing to reveal.
    EXPECT_EQ(findRevealPath(record), std::nullopt);
}

TEST_F(RecoveryModelTest, TwoQuickReloadsApplyOnlyTheNewer) {
    const auto now = Clock::now();
    // Ages run from 10 to 209 seconds, so late.txt, dated now, is the newest by a clear margin.
    // The number of entries gives the first load some work to be overtaken in.
    for (int index = 0; index < 200; ++index) {
        writeRecord("/data/file" + std::to_string(index), std::nullopt, now - std::chrono::seconds(index + 10));
    }
    int applied = 0;
    QObject::connect(&recovery(), &RecoveryModel::itemsChanged, [&] { ++applied; });
    recovery().reload();
    // Written between the two reloads so that the lists can be told apart: one read before this
    // entry has 200 items, the newer one has 201.
    const auto late = writeRecord("/data/late.txt", std::nullopt, now);
    recovery().reload();
    ASSERT_TRUE(waitUntil([&] { return !recovery().isLoading(); }));
    // Anything the first load still had in flight is dropped too.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    // Had the first load been applied as well, the count would be 2, even if the final list looked
    // right.
    EXPECT_EQ(applied, 1);
    ASSERT_EQ(recovery().items().size(), 201u);
    EXPECT_EQ(recovery().items().front().id(), late.id);
}

TEST_F(RecoveryModelTest, AFailedLoadKeepsTheEntriesAndTheNextLoadClearsTheError) {
    writeRecord("/data/file.txt", std::nullopt, Clock::now());
    ASSERT_TRUE(load());
    ASSERT_EQ(recovery().items().size(), 1u);

    // With its table renamed away, the journal can no longer be queried, while the data stays
    // intact for the second half of the test.
    runSql(app->databasePath(), "ALTER TABLE operations RENAME TO operations_away");
    // load() tells only that loading ended, not that it worked, so it is true for a failed load
    // too; the failure shows in loadError().
    ASSERT_TRUE(load());
    ASSERT_TRUE(recovery().loadError());
    EXPECT_FALSE(recovery().loadError()->isEmpty());
    // The last good list stays in place, so a passing database error does not empty what the user
    // sees.
    EXPECT_EQ(recovery().items().size(), 1u);

    // Puts the table back under its name; a plain reload must then recover without the model being
    // made anew.
    runSql(app->databasePath(), "ALTER TABLE operations_away RENAME TO operations");
    ASSERT_TRUE(load());
    EXPECT_FALSE(recovery().loadError());
    EXPECT_EQ(recovery().items().size(), 1u);
}

// --- Restore -------------------------------------------------------------------------------

TEST_F(RecoveryModelTest, RestoresAMixedListNewestFirstAndReportsEachEntry) {
    // The order of the operations below matters, because the restore is expected to run through
    // them backwards.
    writeFile(at("copy-me.txt"), "copy");
    writeFile(at("move-me.txt"), "move");
    writeFile(at("trash-me.txt"), "trash");
    writeFile(at("undone.txt"), "undone");
    kestrune::testing::makeFolders(at("into"));
    const auto copied = service().copy(at("copy-me.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto moved = service().move(at("move-me.txt"), at("into"), kestrune::CollisionPolicy::fail);
    // A later rename of the moved item: undone first, then the move.
    const auto renamed = service().rename(at("into/move-me.txt"), "moved-then-renamed.txt");
    const auto folder = service().createFolder("New", work());
    const auto trashed = service().trash(at("trash-me.txt"));
    const auto alreadyUndone = service().rename(at("undone.txt"), "undone-renamed.txt");
    ASSERT_TRUE(copied && moved && renamed && folder && trashed && alreadyUndone);
    // Undone before the load, so one of the pending entries has nothing left to restore and must
    // be reported without stopping the rest.
    ASSERT_TRUE(service().undo(*alreadyUndone, false));

    ASSERT_TRUE(load());
    // Six operations give six entries: the undo marks its entry and adds none of its own.
    ASSERT_EQ(recovery().items().size(), 6u);
    std::vector<RecoveryItem> pending = recovery().items();
    std::reverse(pending.begin(), pending.end());  // the model orders them itself
    // Selected just so that the clearing of the selection after the restore can be seen.
    recovery().setSelection({moved->id});
    recovery().setPendingRestore(pending);

    bool done = false;
    recovery().restore([&] { done = true; });
    EXPECT_FALSE(recovery().pendingRestore());  // the preview closes before any work
    // The restore is followed by a reload, and done does not say that it has ended; the checks on
    // the reloaded entries need both.
    ASSERT_TRUE(waitUntil([&] { return done && !recovery().isLoading(); }));

    ASSERT_TRUE(recovery().outcomes());
    const auto& outcomes = *recovery().outcomes();
    ASSERT_EQ(outcomes.size(), 6u);
    std::vector<kestrune::Uuid> order;
    for (const auto& outcome : outcomes) order.push_back(outcome.item.id());
    // Exactly the reverse of the order in which the operations were made. The rename has to be
    // undone before the move: the move's record knows the item as into/move-me.txt, a name it has
    // again only after the rename is taken back.
    EXPECT_EQ(order, (std::vector<kestrune::Uuid>{alreadyUndone->id, trashed->id, folder->id, renamed->id, moved->id,
                                                  copied->id}));
    // The id must be among the outcomes, as there is no check for a miss. The outcome is returned
    // as a copy.
    const auto outcomeOf = [&](const kestrune::Uuid& id) {
        return *std::find_if(outcomes.begin(), outcomes.end(), [&](const auto& o) { return o.item.id() == id; });
    };
    EXPECT_EQ(outcomeOf(alreadyUndone->id).error,
              QStringLiteral("Already restored: it was not completed or has already been undone"));
    EXPECT_EQ(outcomeOf(alreadyUndone->id).item.status, RecoveryStatus::alreadyUndone);
    // Each entry goes back to its own source. For the rename that is into/move-me.txt, a stop on
    // the way, from which the move then takes the item home to move-me.txt.
    for (const auto* record : {&*trashed, &*renamed, &*moved}) {
        SCOPED_TRACE(record->sourcePath);
        const RestoreOutcome outcome = outcomeOf(record->id);
        EXPECT_EQ(outcome.error, std::nullopt);
        EXPECT_EQ(outcome.restoredTo, record->sourcePath);
        EXPECT_FALSE(outcome.renamed);
    }
    // Taking back a copy or a new folder removes what was made instead of returning something, so
    // there is no error and also no place it was restored to.
    for (const auto* record : {&*copied, &*folder}) {
        const RestoreOutcome outcome = outcomeOf(record->id);
        EXPECT_EQ(outcome.error, std::nullopt);
        EXPECT_EQ(outcome.restoredTo, std::nullopt);
    }

    // The disk: everything back where it was, what was made in the Trash.
    EXPECT_EQ(readFile(at("move-me.txt")), "move");
    EXPECT_EQ(readFile(at("trash-me.txt")), "trash");
    EXPECT_EQ(readFile(at("copy-me.txt")), "copy");
    EXPECT_FALSE(exists(at("into/copy-me.txt")));
    EXPECT_FALSE(exists(at("into/moved-then-renamed.txt")));
    EXPECT_FALSE(exists(at("New")));
    // The entry that was refused has left its file alone; it has been back since the undo made
    // before the load.
    EXPECT_EQ(readFile(at("undone.txt")), "undone");

    EXPECT_TRUE(recovery().selection().empty());
    // The reload that followed sees the entries undone.
    const RecoveryItem* reloaded = find(recovery().items(), moved->id);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->status, RecoveryStatus::alreadyUndone);
    // The application's recent operations were read again.
    EXPECT_FALSE(app->recentOperations().empty());
}

TEST_F(RecoveryModelTest, AnOriginalTakenAfterThePreviewGoesBackUnderANewNameOnlyWhenAllowed) {
    // Each round uses a file name of its own, because the refused round leaves both its newcomer
    // and its moved file behind.
    for (const bool withNewName : {false, true}) {
        SCOPED_TRACE(withNewName ? "new name allowed" : "new name not allowed");
        const std::string name = withNewName ? "allowed.txt" : "refused.txt";
        writeFile(at(name), "original");
        kestrune::testing::makeFolders(at("moved"));
        const auto moved = service().move(at(name), at("moved"), kestrune::CollisionPolicy::fail);
        ASSERT_TRUE(moved);
        ASSERT_TRUE(load());
        const RecoveryItem* item = find(recovery().items(), moved->id);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->status, RecoveryStatus::available);

        writeFile(at(name), "newcomer");  // taken after the preview showed it available
        recovery().setRestoreWithNewName(withNewName);
        // Takes a copy of the entry, with the status from the load, which is out of date now that
        // the newcomer exists. The restore therefore has to look at the disk again and cannot go
        // by the status in the preview.
        recovery().setPendingRestore(std::vector<RecoveryItem>{*item});
        bool done = false;
        recovery().restore([&] { done = true; });
        // Waiting for done is enough here, as the checks concern the outcome and the disk and not
        // the reloaded list.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(recovery().outcomes());
        ASSERT_EQ(recovery().outcomes()->size(), 1u);
        const RestoreOutcome outcome = recovery().outcomes()->front();

        EXPECT_EQ(readFile(at(name)), "newcomer");  // never overwritten
        if (withNewName) {
            EXPECT_EQ(outcome.error, std::nullopt);
            EXPECT_TRUE(outcome.renamed);
            // For a renamed item this is the folder it went into, not the full path; the new name
            // itself is seen on the disk below.
            EXPECT_EQ(outcome.restoredTo, work());
            EXPECT_FALSE(exists(at("moved/" + name)));
            // The number goes before the extension: allowed.txt is taken, so the item comes back
            // as "allowed 2.txt".
            EXPECT_EQ(readFile(at("allowed 2.txt")), "original");
        } else {
            EXPECT_EQ(outcome.error,
                      QStringLiteral("Original name taken: another item now exists at the original location"));
            EXPECT_FALSE(outcome.renamed);
            // The outcome carries the status found during the restore, not the available one that
            // was handed in.
            EXPECT_EQ(outcome.item.status, RecoveryStatus::originalOccupied);
            EXPECT_EQ(readFile(at("moved/" + name)), "original");
        }
        // Clears the report so that the second round cannot pass on the outcomes of the first.
        recovery().setOutcomes(std::nullopt);
    }
}

TEST_F(RecoveryModelTest, AnUndoThatFailsIsReportedAndTheRestGoesOn) {
    writeFile(at("copy-me.txt"), "copy");
    writeFile(at("move-me.txt"), "move");
    kestrune::testing::makeFolders(at("into"));
    const auto copied = service().copy(at("copy-me.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto moved = service().move(at("move-me.txt"), at("into"), kestrune::CollisionPolicy::fail);
    ASSERT_TRUE(copied && moved);
    ASSERT_TRUE(load());
    // No usable Trash: taking back the copy fails, putting back the move does not need it.
    ASSERT_EQ(::rename(fixture.trashFolder().c_str(), fixture.path("Trash-away").c_str()), 0);
    // A plain file now stands where the Trash folder was, so the folder cannot simply be created
    // again.
    writeFile(fixture.trashFolder(), "not a folder");
    recovery().setPendingRestore(recovery().items());
    bool done = false;
    recovery().restore([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));

    ASSERT_TRUE(recovery().outcomes());
    const auto& outcomes = *recovery().outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    // The move was made after the copy and so comes first, at index 0; the failing copy is
    // reported at index 1 in the same list.
    EXPECT_EQ(outcomes[0].item.id(), moved->id);
    EXPECT_EQ(outcomes[0].error, std::nullopt);
    EXPECT_EQ(outcomes[1].item.id(), copied->id);
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_FALSE(outcomes[1].error->isEmpty());
    // Besides having an error, a failed entry must not claim a place it was restored to.
    EXPECT_FALSE(outcomes[1].restoredTo);
    EXPECT_EQ(readFile(at("into/copy-me.txt")), "copy");  // the copy stays where it was
    EXPECT_EQ(readFile(at("move-me.txt")), "move");
}

TEST_F(RecoveryModelTest, RestoreWithoutPendingEntriesDoesNothingAndAnEmptyListStillReports) {
    ASSERT_TRUE(load());
    int loads = 0;
    // The signal is sent when loading starts and when it ends; counting only the moments when
    // isLoading() is true gives the number of loads started. Connected after the first load, so
    // that one is not counted.
    QObject::connect(&recovery(), &RecoveryModel::isLoadingChanged, [&] { loads += recovery().isLoading() ? 1 : 0; });
    bool done = false;
    recovery().restore([&] { done = true; });
    // With nothing pending, done is called before restore() returns, so there is nothing to wait
    // for.
    EXPECT_TRUE(done);
    EXPECT_FALSE(recovery().outcomes());
    EXPECT_EQ(loads, 0);

    // An id that matches no entry is enough to show below that the selection is cleared even when
    // the list is empty.
    recovery().setSelection({kestrune::Uuid::random()});
    // An empty list is not the same as no list: it counts as a restore, with an empty report, a
    // cleared selection and one reload, whereas without a list none of this happens.
    recovery().setPendingRestore(std::vector<RecoveryItem>{});
    done = false;
    recovery().restore([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(recovery().outcomes());
    EXPECT_TRUE(recovery().outcomes()->empty());
    EXPECT_TRUE(recovery().selection().empty());
    EXPECT_EQ(loads, 1);
}

// What a restore or an undo changes is the application's own change: what
// a copy and a new folder made goes to the Trash in the scanned home, and
// neither the folder it left, nor the Trash, nor the new folder gone from the
// tree is pending once the watcher's reports are in. A change made outside
// before still is.
TEST(RecoveryRestore, TheApplicationsOwnChangesLeaveNothingPendingButAChangeMadeOutsideStays) {
    // Both ways of taking operations back must meet the same expectations, so each case supplies
    // only that step and calls done when it is through. An ASSERT that fails inside takeBack
    // leaves only the lambda; done is then not called, and the wait after it fails the test.
    struct Case {
        const char* name;
        std::function<void(AppModel&, std::function<void()> done)> takeBack;
    };
    const Case cases[] = {
        {"a restore from Recovery",
         [](AppModel& model, std::function<void()> done) {
             auto& recovery = static_cast<RecoveryModel&>(model.recovery());
             recovery.reload();
             ASSERT_TRUE(waitUntil([&] { return !recovery.isLoading(); }));
             ASSERT_EQ(recovery.items().size(), 2U);
             recovery.setPendingRestore(recovery.items());
             recovery.restore(std::move(done));
         }},
        {"an undo", [](AppModel& model, std::function<void()> done) {
             // Relies on the recent operations having been read again after the folder and the
             // copy were made, which the markChanged call below sees to before takeBack runs.
             std::vector<kestrune::FileOperationRecord> records;
             for (const auto& record : model.recentOperations()) {
                 if (record.isReversible) records.push_back(record);
             }
             // The new folder and the copy inside it; fewer would mean that the recent operations
             // are out of date.
             ASSERT_EQ(records.size(), 2U);
             model.undo(std::move(records), std::move(done));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the second starts without the journal, Trash or pending
        // changes of the first.
        AppFixture fixture;
        const std::string documents = kestrune::testing::makeFolders(fixture.home() + "/Documents");
        const std::string notes = writeFile(documents + "/notes.txt", "notes");
        const std::string other = kestrune::testing::makeFolders(fixture.home() + "/Other");
        // The Trash has to lie inside the scanned home; otherwise its changes would be outside the
        // tree and the checks on it would show nothing.
        AppModel model(fixture.environmentWithTrashInHome());
        // The model may still be bringing back an earlier scan at its start; the test's own scan
        // waits until that is over.
        ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
        auto& service = model.fileOperations();
        ASSERT_TRUE(service.createFolder("New", documents));
        ASSERT_TRUE(service.copy(notes, documents + "/New", kestrune::CollisionPolicy::fail));
        // Scanned after the two operations, so the tree already holds New and nothing is pending.
        // Whatever is pending at the end then comes from the outside change or from the take-back.
        ASSERT_TRUE(scanAndWait(model, fixture.home()));
        ASSERT_TRUE(model.pendingChanges().isEmpty());
        bool reloaded = false;
        model.markChanged({}, [&] { reloaded = true; });  // the journal's entries into the recent operations
        ASSERT_TRUE(waitUntil([&] { return reloaded; }));

        // A report just delivered holds the stream's next one for its latency
        // of a second: the reports of the take-back then come after its
        // refresh has landed, as they may in use.
        ASSERT_TRUE(changeOutsideAndWaitForItsReport(model, other));
        bool done = false;
        c.takeBack(model, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The folder has to be gone from the disk, gone from the tree and present in the tree's
        // Trash, without another scan by the test.
        EXPECT_FALSE(exists(documents + "/New"));
        EXPECT_FALSE(model.tree()->index(documents + "/New").has_value());
        EXPECT_TRUE(model.tree()->index(fixture.home() + "/.local/share/Trash/files/New").has_value());
        // Past the watcher's latency: every report of the take-back is in.
        waitUntil([] { return false; }, std::chrono::milliseconds(2500));
        // Equality checks both halves at once: Documents, the Trash and New must not be listed,
        // and Other, changed from outside before the take-back, must not be lost with them.
        EXPECT_EQ(model.pendingChanges().changedDirectories, std::set<std::string>{other});
        // A demand for a full rescan would make the exact set above meaningless, so it is ruled
        // out separately.
        EXPECT_FALSE(model.pendingChanges().requiresFullRescan);
    }
}

// --- Removal of missing entries --------------------------------------------------------------

TEST_F(RecoveryModelTest, ClearMissingChecksEachEntryAgainSoAnItemThatCameBackKeepsItsEntry) {
    writeFile(at("returns.txt"), "r");
    writeFile(at("stays-gone.txt"), "g");
    writeFile(at("present.txt"), "p");
    kestrune::testing::makeFolders(at("into"));
    // Lies outside the work folder and serves to hide files from the journal without deleting
    // them.
    kestrune::testing::makeFolders(fixture.path("aside"));
    const auto returns = service().move(at("returns.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto gone = service().move(at("stays-gone.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto present = service().move(at("present.txt"), at("into"), kestrune::CollisionPolicy::fail);
    ASSERT_TRUE(returns && gone && present);
    // Moved with a plain rename and not through the service, so the journal still expects the file
    // in the folder into and the entry reads as missing.
    ASSERT_EQ(::rename(at("into/returns.txt").c_str(), fixture.path("aside/returns.txt").c_str()), 0);
    ASSERT_EQ(::rename(at("into/stays-gone.txt").c_str(), fixture.path("aside/stays-gone.txt").c_str()), 0);

    ASSERT_TRUE(load());
    ASSERT_EQ(recovery().missingItems().size(), 2u);
    // All three are selected so that the removal can be seen to drop the id of the deleted entry
    // and keep the others.
    recovery().setSelection({returns->id, gone->id, present->id});
    recovery().setSearchText(QStringLiteral("present"));  // hidden entries are removed as well

    // Back in place between the load and the removal.
    ASSERT_EQ(::rename(fixture.path("aside/returns.txt").c_str(), at("into/returns.txt").c_str()), 0);
    bool done = false;
    // The model's list still counts two missing entries, as no load has run since returns.txt came
    // back; only a fresh check of each entry can spare it.
    recovery().clearMissing([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && !recovery().isLoading(); }));

    // Reads the store itself, so the check covers what was really deleted and not just what the
    // model shows. The limit of 100 is far above the three entries there can be.
    auto stored = app->store().recentOperations(100);
    ASSERT_TRUE(stored);
    std::set<kestrune::Uuid> ids;
    for (const auto& record : *stored) ids.insert(record.id);
    EXPECT_EQ(ids, (std::set<kestrune::Uuid>{returns->id, present->id}));
    EXPECT_EQ(recovery().selection(), (std::set<kestrune::Uuid>{returns->id, present->id}));
    const RecoveryItem* back = find(recovery().items(), returns->id);
    ASSERT_NE(back, nullptr);
    // The file was renamed away and back, so it is the same file as the one recorded and counts as
    // available, not as replaced.
    EXPECT_EQ(back->status, RecoveryStatus::available);
    // The application's own list of recent operations has to follow the removal as well: three
    // entries less the one deleted.
    EXPECT_EQ(app->recentOperations().size(), 2u);
    EXPECT_TRUE(exists(fixture.path("aside/stays-gone.txt")));  // no file is touched
}

TEST_F(RecoveryModelTest, ClearMissingWithoutMissingEntriesNeitherDeletesNorReloads) {
    writeFile(at("present.txt"), "p");
    kestrune::testing::makeFolders(at("into"));
    ASSERT_TRUE(service().move(at("present.txt"), at("into"), kestrune::CollisionPolicy::fail));
    ASSERT_TRUE(load());
    // Counts loads started, from after the first one, so a needless reload would show up as 1.
    int loads = 0;
    QObject::connect(&recovery(), &RecoveryModel::isLoadingChanged, [&] { loads += recovery().isLoading() ? 1 : 0; });
    bool done = false;
    recovery().clearMissing([&] { done = true; });
    // With nothing missing, done is called before clearMissing() returns, so callers get their
    // answer in this case too.
    EXPECT_TRUE(done);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(recovery().items().size(), 1u);
}

}  // namespace
}  // namespace stellwick::testing
