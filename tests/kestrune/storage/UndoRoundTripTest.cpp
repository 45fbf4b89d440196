/*
 * Runs file operations with a real database file as their journal and undoes them from the records
 * read back out of it. Each test performs a batch, fetches the journaled record, passes it to
 * undo, and then checks both the files on disk and the new state in the journal. Two of the tests
 * put another file at the original path first, so that undo has to choose a different name and
 * journal a restore, which is then undone as well.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// A batch and its undo against the real database file: what undo is handed
// is what the journal gives back, as the Recovery section would read it.
struct JournaledFixture {
    // The order of the members matters, since each is initialised from those above it: the paths
    // come first, then the store and the trash, then the service that uses them.
    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::unique_ptr<StorageStore> store = std::move(*StorageStore::open(temp / "Storage.sqlite"));
    // The lambda reads temp and home through this, so both must be declared earlier. Home and
    // trash lie inside the temporary folder, which keeps the user's own trash out of the test.
    std::shared_ptr<SystemTrash> trash = [this] {
        SystemTrash::Configuration config;
        config.locations.dataHome = temp / "data";
        config.homeDirectory = home;
        return std::make_shared<SystemTrash>(config);
    }();
    // The service gets a bare pointer to the store. Declared last, it is destroyed first and so
    // does not outlive the store.
    FileOperationService service{ProtectedPathPolicy(home), trash, store.get(), CloudLocationDetector(home)};

    // Two things can go wrong, a failed query and an id without a record. Either one fails the
    // test and gives back a default record, so the caller can continue.
    FileOperationRecord stored(const Uuid& id) {
        auto found = store->operation(id);
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : FileOperationRecord{};
    }
};

TEST(UndoRoundTrip, MovedTrashedCopiedAndCreatedItemsComeBackFromTheJournal) {
    JournaledFixture f;
    const std::string moved = writeFile(f.temp / "src/moved.txt", "moved");
    const std::string trashed = writeFile(f.temp / "src/trashed.txt", "trashed");
    const std::string copied = writeFile(f.temp / "src/copied.txt", "copied");
    const std::string to = makeFolders(f.temp / "to");
    using Request = FileOperationRequest;
    const BatchOperationResult batch = f.service.performBatch(
        {{Request::Move{moved, to, CollisionPolicy::fail}},
         {Request::Trash{trashed}},
         {Request::Copy{copied, to, CollisionPolicy::fail}}},
        {});
    // Created outside the batch, so its id is added to the list separately below.
    const auto created = f.service.createFolder("New Folder", to);
    ASSERT_EQ(batch.succeededOutcomes().size(), 3u);
    ASSERT_TRUE(created);

    std::vector<Uuid> ids;
    for (const auto& outcome : batch.outcomes) ids.push_back(outcome.record->id);
    ids.push_back(created->id);
    for (const Uuid& id : ids) {
        // Taken from the database and not from the outcome, so a field the journal lost would make
        // the undo fail here.
        const FileOperationRecord record = f.stored(id);
        EXPECT_EQ(FileOperationService::recoveryStatus(record), RecoveryStatus::available);
        const auto undone = f.service.undo(record, false);
        ASSERT_TRUE(undone) << rawValue(record.kind);
        EXPECT_EQ(f.stored(id).status, FileOperationStatus::undone);
        // Undoing uses a record up: it stays in the journal, but is marked undone and can no
        // longer be reversed.
        EXPECT_FALSE(f.stored(id).isReversible);
        EXPECT_EQ(FileOperationService::recoveryStatus(f.stored(id)), RecoveryStatus::alreadyUndone);
    }
    EXPECT_EQ(readFile(moved), "moved");
    EXPECT_EQ(readFile(trashed), "trashed");
    // Restoring from the trash has to remove the info file too, or the trash would list an item it
    // no longer holds.
    EXPECT_FALSE(exists(f.temp / "data/Trash/info/trashed.txt.trashinfo"));
    EXPECT_EQ(readFile(copied), "copied");
    EXPECT_FALSE(exists(to + "/copied.txt"));
    EXPECT_FALSE(exists(to + "/New Folder"));
    // Undoing a copy or a new folder does not delete the item but puts it in the trash, while the
    // source of the copy stays untouched.
    EXPECT_EQ(readFile(f.temp / "data/Trash/files/copied.txt"), "copied");
    EXPECT_TRUE(exists(f.temp / "data/Trash/files/New Folder"));
}

TEST(UndoRoundTrip, AnOccupiedNameGivesAJournaledRestoreThatCanBeUndoneInTurn) {
    JournaledFixture f;
    const std::string original = writeFile(f.temp / "src/name.ext", "mine");
    const std::string to = makeFolders(f.temp / "to");
    const BatchOperationResult batch =
        f.service.performBatch({{FileOperationRequest::Move{original, to, CollisionPolicy::fail}}}, {});
    ASSERT_TRUE(batch.outcomes.at(0).record);
    // Takes the original name after the move, so the undo cannot put the file back where it was.
    writeFile(original, "someone else’s");

    const FileOperationRecord record = f.stored(batch.outcomes[0].record->id);
    ASSERT_EQ(FileOperationService::recoveryStatus(record), RecoveryStatus::originalOccupied);
    // With true, undo may use a free name beside the occupied one. The number goes before the
    // extension, so name.ext becomes "name 2.ext", and the file in the way is left alone.
    ASSERT_TRUE(f.service.undo(record, true));
    EXPECT_EQ(readFile(f.temp / "src/name 2.ext"), "mine");
    EXPECT_EQ(readFile(original), "someone else’s");

    const auto journal = f.store->recentOperations(10);
    ASSERT_TRUE(journal);
    std::vector<FileOperationRecord> restores;
    for (const auto& entry : *journal) {
        if (entry.kind == FileOperationKind::restore) restores.push_back(entry);
    }
    ASSERT_EQ(restores.size(), 1u);
    // The restore is a journal entry of its own in the batch of the move it reverses. It runs from
    // the place the file was moved to, to the new name.
    EXPECT_EQ(restores[0].batchID, batch.batchID);
    EXPECT_EQ(restores[0].sourcePath, to + "/name.ext");
    EXPECT_EQ(restores[0].destinationPath, f.temp / "src/name 2.ext");
    EXPECT_EQ(f.stored(record.id).status, FileOperationStatus::undone);

    ASSERT_EQ(FileOperationService::recoveryStatus(restores[0]), RecoveryStatus::available);
    // Undoing the restore brings the file back to where the move had put it, not to its first
    // name.
    ASSERT_TRUE(f.service.undo(restores[0], false));
    EXPECT_EQ(readFile(to + "/name.ext"), "mine");
    EXPECT_FALSE(exists(f.temp / "src/name 2.ext"));
    EXPECT_EQ(f.stored(restores[0].id).status, FileOperationStatus::undone);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// An item that returns to the trash needs its info file again. The undo of the trashing removed
// it, so undoing the restore has to write a new one.
TEST(UndoRoundTrip, AnUndoneRestoreIsListedInTheTrashAgain) {
    JournaledFixture f;
    const std::string original = writeFile(f.temp / "src/notes.txt", "notes");
    const auto trashed = f.service.performBatch({{FileOperationRequest::Trash{original}}}, {});
    ASSERT_EQ(trashed.succeededOutcomes().size(), 1u);
    const std::string info = f.temp / "data/Trash/info/notes.txt.trashinfo";
    ASSERT_TRUE(exists(info));
    writeFile(original, "a newer file under the old name");

    ASSERT_TRUE(f.service.undo(f.stored(trashed.outcomes[0].record->id), true));
    EXPECT_FALSE(exists(info));
    std::optional<FileOperationRecord> restore;
    const auto recent = f.store->recentOperations(50);
    ASSERT_TRUE(recent);
    for (const auto& entry : *recent) {
        if (entry.kind == FileOperationKind::restore) restore = entry;
    }
    ASSERT_TRUE(restore);
    ASSERT_EQ(restore->destinationPath, f.temp / "src/notes 2.txt");

    ASSERT_TRUE(f.service.undo(*restore, false));
    EXPECT_EQ(readFile(f.temp / "data/Trash/files/notes.txt"), "notes");
    const std::string text = readFile(info);
    // The path in the new info file is the one the item held last, "notes 2.txt", and not the name
    // it was first trashed under. It is percent-encoded, as the trash format requires.
    EXPECT_NE(text.find("[Trash Info]\nPath=" + percentEncodedTrashPath(f.temp / "src/notes 2.txt") + "\nDeletionDate="), std::string::npos)
        << text;
}

}  // namespace
}  // namespace kestrune
