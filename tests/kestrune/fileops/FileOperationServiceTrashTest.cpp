/*
 * Runs FileOperationService against real files in a temporary directory, checking how items are
 * moved to a Trash and how items inside cloud drives are deleted outright. The shared fixture
 * builds a home, a second volume, a SystemTrash configured with both and an in-memory journal, and
 * the tests compare the returned record, the journal's writes, the captured log lines and what is
 * left on disk. Checks that fail up front leave no journal entry, while a failure at the change
 * step leaves a pending write followed by a failed one. Hooks and scripted Trash objects alter the
 * disk between those steps, so the service has to recheck what it holds.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Kestrune/fileops/DirectoryTrash.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MemoryJournal;
using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// Where the held folder's item is now.
std::string heldPath(const AnchoredDirectory& folder, const std::string& name) {
    // The path is looked up from the held folder at call time, so it follows the folder if it has
    // been renamed. When no path can be found, the result lies under /gone, so a missing folder
    // shows up as a path that leads nowhere useful.
    return PathUtilities::joined(folder.currentPath().value_or("/gone"), name);
}

// A Trash whose answers the test decides, given where the item is now.
class ScriptedTrash final : public TrashHandling {
public:
    // Must be set before the service uses this object: trash() calls it unconditionally, and an
    // empty std::function throws std::bad_function_call.
    std::function<Expected<std::string, OperationFailure>(const std::string&)> first;
    // May stay empty. trashAfterRefusal() then answers nullopt, which the service takes as nothing
    // having been moved.
    std::function<std::optional<std::string>(const std::string&)> second;
    // Counts calls, not successes: it is raised before second is consulted, so an attempt that
    // yields nothing still counts as one.
    int secondCalls = 0;

    Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder, const std::string& name) override {
        return first(heldPath(folder, name));
    }
    std::optional<std::string> trashAfterRefusal(const AnchoredDirectory& folder, const std::string& name) override {
        ++secondCalls;
        return second ? second(heldPath(folder, name)) : std::nullopt;
    }
};

// Uses lstat, so a symbolic link yields its own identity and not that of its target. Without a
// status the result is nullopt, so comparing two keys is only meaningful when at least one of them
// is known to hold a value.
std::optional<ItemKey> keyOf(const std::string& path) {
    const auto status = FileStat::lstat(path);
    return status ? std::optional<ItemKey>(ItemKey::of(*status)) : std::nullopt;
}

// Reduces the captured lines to their messages in order, so that a comparison with a one-element
// vector proves both the wording and that nothing else was logged.
std::vector<std::string> logMessages(const LogCapture& log) {
    std::vector<std::string> messages;
    for (const Log::Line& line : log.lines()) messages.push_back(line.message);
    return messages;
}

// The refusal that can open the second route for a cloud item. It has no underlying error, and the
// log renders it as "system FileManager 513".
const PlatformError writeRefused{std::string(PlatformError::fileManagerDomain), PlatformError::writeNoPermission,
                                 "no permission", nullptr};

// Members are initialised in declaration order, before the constructor body: temp must come first
// because home and volume are made inside it. Destruction runs in reverse, so service goes before
// the journal whose address it was given.
class FileOperationServiceTrash : public ::testing::Test {
protected:
    FileOperationServiceTrash() {
        SystemTrash::Configuration config;
        config.locations.dataHome = temp / "data";
        // The table lists two mounts: the root on device 8:1 and the volume folder on 8:17. The
        // volume thus counts as a disk of its own for SystemTrash, although both folders lie in
        // the same temporary directory and no real mount is needed.
        config.locations.mountTable = writeFile(
            temp / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / " + testing::mountTablePath(volume) +
                                    " rw - ext4 /dev/sdb1 rw\n");
        config.homeDirectory = home;
        systemTrash = std::make_shared<SystemTrash>(config);
        service = makeService(systemTrash, &journal);
    }

    // Both arguments may be null: without a Trash each trash request is refused, and without a
    // history nothing is journaled. The history is passed as a plain pointer, so the caller's
    // journal has to outlive the service. Policy and cloud detector get the same home here; a test
    // that needs them to differ builds its service directly.
    std::unique_ptr<FileOperationService> makeService(std::shared_ptr<TrashHandling> trash,
                                                      OperationHistoryRecording* history) {
        return std::make_unique<FileOperationService>(ProtectedPathPolicy(home), std::move(trash), history,
                                                      CloudLocationDetector(home));
    }

    // The journal's writes for one operation id, in order.
    std::vector<FileOperationRecord> writesFor(const Uuid& id) const {
        // Filtering by id keeps the pending and final write of one operation together even when
        // the journal already holds writes from earlier passes of a loop.
        std::vector<FileOperationRecord> result;
        for (const auto& record : journal.writes) {
            if (record.id == id) result.push_back(record);
        }
        return result;
    }

    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string volume = makeFolders(temp / "volume");
    MemoryJournal journal;
    std::shared_ptr<TrashHandling> systemTrash;
    std::unique_ptr<FileOperationService> service;
};

TEST_F(FileOperationServiceTrash, FileFolderAndLinkReachTheHomeTrashUnderOneJournalId) {
    const std::string folder = makeFolders(temp / "work");
    writeFile(folder + "/a.txt", "a");
    writeFile(folder + "/Folder/inner.txt", "inner");
    // The target does not exist, so this item can only be moved as a link; anything that followed
    // it would find nothing.
    ASSERT_EQ(::symlink("/nowhere", (folder + "/link").c_str()), 0);
    const Uuid batch = Uuid::random();

    for (const std::string name : {"a.txt", "Folder", "link"}) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        // Taken before the move, since the path is gone afterwards. A rename within one file
        // system keeps device and inode, which lets the later lines prove that the very same item
        // arrived and not a copy.
        const auto before = keyOf(path);
        const auto record = service->trash(path, std::nullopt, batch);
        // The streamed text is evaluated only when the assertion fails, so record.error() is not
        // touched on success.
        ASSERT_TRUE(record) << record.error().errorDescription();
        EXPECT_EQ(record->kind, FileOperationKind::trash);
        EXPECT_EQ(record->status, FileOperationStatus::succeeded);
        EXPECT_EQ(record->sourcePath, path);
        EXPECT_EQ(record->destinationPath, temp / "data/Trash/files/" + name);
        EXPECT_TRUE(record->isReversible);
        EXPECT_EQ(record->batchID, batch);
        EXPECT_EQ(record->destinationDevice, before->device);
        EXPECT_EQ(record->destinationInode, before->inode);
        EXPECT_EQ(keyOf(*record->destinationPath), before);
        EXPECT_FALSE(exists(path));

        // The journal is shared by the three passes, so the writes are picked by this record's id;
        // the batch id would match all of them.
        const auto writes = writesFor(record->id);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].status, FileOperationStatus::pending);
        // A pending operation is not yet reversible and has no destination path, but it already
        // carries the item's inode, so the item can be identified before it has moved.
        EXPECT_FALSE(writes[0].isReversible);
        EXPECT_EQ(writes[0].destinationPath, std::nullopt);
        EXPECT_EQ(writes[0].destinationInode, before->inode);
        // The final write equals the returned record in full, so callers and journal hold the same
        // account of the operation.
        EXPECT_EQ(writes[1], *record);
    }
}

// Each swap happens after the first checks have passed and leaves a different file at the same
// path. Checking the name alone would accept it; the service has to compare identities.
TEST_F(FileOperationServiceTrash, ItemOrFolderSwappedBeforeTheChangeIsNotMoved) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> swap;
        // Selects the path the error must name: the folder when the folder itself was exchanged,
        // otherwise the item.
        bool namesTheFolder;
    };
    const Case cases[] = {
        {"item replaced under its name", [](const std::string& folder) {
             std::rename((folder + "/a.txt").c_str(), (folder + "/checked.txt").c_str());
             writeFile(folder + "/a.txt", "impostor");
         }, false},
        {"folder replaced under its name", [](const std::string& folder) {
             // After the rename, writeFile creates the folder anew under the old name. The path
             // resolves again, but to another folder with another file in it.
             std::rename(folder.c_str(), (folder + "-checked").c_str());
             writeFile(folder + "/a.txt", "impostor");
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in its own folder, work-i for the item and work-f for the folder, so the
        // files left by the first swap do not disturb the second.
        const std::string folder = makeFolders(temp / ("work-" + std::string(c.namesTheFolder ? "f" : "i")));
        const std::string path = writeFile(folder + "/a.txt", "checked");
        // The hook runs after the checks and before the change, and receives the source path. It
        // captures locals of this pass by reference, so it has to be set again in every pass.
        service->setTestHookBeforeChange([&](const std::string& source) {
            EXPECT_EQ(source, path);
            c.swap(folder);
        });
        // Drops the previous case's writes, so that indices 0 and 1 below are this operation's
        // pending and failed records.
        journal.writes.clear();
        LogCapture log;
        const auto record = service->trash(path, std::nullopt, std::nullopt);
        ASSERT_FALSE(record);
        const auto expected = FileOperationError::changedDuringOperation(c.namesTheFolder ? folder : path);
        EXPECT_EQ(record.error(), expected);
        ASSERT_EQ(journal.writes.size(), 2u);
        EXPECT_EQ(journal.writes[1].id, journal.writes[0].id);
        EXPECT_EQ(journal.writes[1].status, FileOperationStatus::failed);
        EXPECT_EQ(journal.writes[1].message, expected.errorDescription());
        // The failed record no longer names an inode, unlike a pending one, because nothing of
        // this operation reached a destination.
        EXPECT_EQ(journal.writes[1].destinationInode, std::nullopt);
        EXPECT_EQ(logMessages(log), std::vector<std::string>{"trash failed: app check changedDuringOperation"});
        // The newcomer stays at the path with its content and the Trash holds no a.txt, so neither
        // file was moved there.
        EXPECT_EQ(readFile(path), "impostor");
        EXPECT_FALSE(exists(temp / "data/Trash/files/a.txt"));
    }
}

// These requests fail before the operation begins, which is why not even a pending record may
// appear. Compare the policy change in the next test, which comes later and leaves two writes.
TEST_F(FileOperationServiceTrash, RefusedChecksWriteNoRecordAndNoLogLine) {
    const std::string path = writeFile(temp / "work/a.txt", "12345");
    const auto state = ExpectedItemState::current(path);
    struct Case {
        const char* name;
        std::string path;
        std::optional<ExpectedItemState> expected;
        FileOperationError error;
    };
    // The trailing slash is deliberate input: a folder given this way must still protect the file
    // inside it.
    service->setUserProtectedFolders({temp / "kept/"});
    const Case cases[] = {
        {"missing", temp / "work/none.txt", std::nullopt, FileOperationError::sourceMissing(temp / "work/none.txt")},
        {"changed since the scan", path, ExpectedItemState{path, 4, state->modified},
         FileOperationError::changedSinceScan(path)},
        {"protected by the settings", writeFile(temp / "kept/b.txt", "b"), std::nullopt,
         FileOperationError::protectedPath(temp / "kept/b.txt", description(ProtectedPathPolicy::Reason::userProtected))},
    };
    // Started after the cases are built, so only the service calls below can add lines.
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = service->trash(c.path, c.expected, std::nullopt);
        ASSERT_FALSE(record);
        EXPECT_EQ(record.error(), c.error);
    }
    EXPECT_TRUE(journal.writes.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(exists(path));
}

TEST_F(FileOperationServiceTrash, TheChangeStepAsksTheCurrentPolicyAgain) {
    const std::string folder = makeFolders(temp / "work");
    const std::string path = writeFile(folder + "/a.txt", "a");
    // Protects the folder once the first policy check has passed. The operation can only be
    // refused if the policy is asked again at the change step.
    service->setTestHookBeforeChange([&](const std::string&) { service->setUserProtectedFolders({folder}); });
    const auto record = service->trash(path, std::nullopt, std::nullopt);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(),
              FileOperationError::protectedPath(path, description(ProtectedPathPolicy::Reason::userProtected)));
    // Two writes show that the refusal came late: the pending record had been written before the
    // policy said no.
    ASSERT_EQ(journal.writes.size(), 2u);
    EXPECT_EQ(journal.writes[1].status, FileOperationStatus::failed);
    EXPECT_TRUE(exists(path));
}

// Under Caches, a folder may go without the flag but a loose file may not. Under Application
// Support, the flag is what decides, for folders and files alike.
TEST_F(FileOperationServiceTrash, LibraryExceptionsFollowTheAppDataFlagAndTheItemKind) {
    const std::string caches = home + "/Library/Caches";
    const std::string support = home + "/Library/Application Support";
    struct Case {
        const char* name;
        std::string path;
        bool allowAppData;
        bool moved;
    };
    // The order matters: the third case creates ExampleApp and must leave it in place, because the
    // fourth uses the same folder with the flag set and expects it to move.
    const Case cases[] = {
        {"another application's cache folder", makeFolders(caches + "/org.example.tool"), false, true},
        {"a file next to it", writeFile(caches + "/loose.bin", "x"), false, false},
        {"an application's data folder without the flag", makeFolders(support + "/ExampleApp"), false, false},
        {"an application's data folder with the flag", support + "/ExampleApp", true, true},
        {"an application's data file with the flag", writeFile(support + "/example.plist", "x"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = service->trash(c.path, std::nullopt, std::nullopt, c.allowAppData);
        EXPECT_EQ(record.has_value(), c.moved);
        if (!c.moved) {
            EXPECT_EQ(record.error(),
                      FileOperationError::protectedPath(c.path, description(ProtectedPathPolicy::Reason::userLibrary)));
        }
        // Checks the disk as well as the result: the item is gone exactly when the move was
        // allowed.
        EXPECT_EQ(exists(c.path), !c.moved);
    }
}

TEST_F(FileOperationServiceTrash, AVolumeWithoutATrashFailsAndLeavesTheItem) {
    // An ordinary file takes the name of the user's Trash folder on this volume, so that folder
    // can be neither used nor created. The home Trash must not step in for it.
    writeFile(volume + "/.Trash-" + std::to_string(::getuid()), "not a folder");
    const std::string path = writeFile(volume + "/a.txt", "a");
    LogCapture log;
    const auto record = service->trash(path, std::nullopt, std::nullopt);
    ASSERT_FALSE(record);
    // The error's second argument is empty here, in contrast to the cloud case further down, where
    // it carries the drive's name.
    EXPECT_EQ(record.error(), FileOperationError::trashUnavailable(path, std::nullopt));
    EXPECT_EQ(record.error().errorDescription(),
              "“a.txt” is on a disk without a Trash, so it wasn’t moved. Nothing was deleted.");
    EXPECT_EQ(readFile(path), "a");
    ASSERT_EQ(journal.writes.size(), 2u);
    EXPECT_EQ(journal.writes[1].status, FileOperationStatus::failed);
    EXPECT_EQ(logMessages(log), std::vector<std::string>{"trash failed: app check trashUnavailable"});
}

TEST_F(FileOperationServiceTrash, AServiceMadeWithoutATrashRefusesAndLeavesTheItem) {
    // The missing Trash is noticed only after the pending record has been written, so this refusal
    // is journaled like any other failed change.
    const auto trashless = makeService(nullptr, &journal);
    const std::string path = writeFile(temp / "work/a.txt", "a");
    const auto record = trashless->trash(path);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), FileOperationError::trashUnavailable(path, std::nullopt));
    EXPECT_EQ(readFile(path), "a");
    ASSERT_EQ(journal.writes.size(), 2u);
    EXPECT_EQ(journal.writes[1].status, FileOperationStatus::failed);
}

TEST_F(FileOperationServiceTrash, WhatReachedTheTrashMustBeTheCheckedItem) {
    auto scripted = std::make_shared<ScriptedTrash>();
    const std::string bin = makeFolders(temp / "bin");
    const std::string other = writeFile(temp / "other.txt", "other");
    // Moves the checked file to bin/moved but reports other.txt as the result. Both files exist,
    // so only a comparison of identities can reveal the mismatch.
    scripted->first = [&](const std::string& path) -> Expected<std::string, OperationFailure> {
        std::rename(path.c_str(), (bin + "/moved").c_str());
        return other;
    };
    auto checkedService = makeService(scripted, &journal);
    const std::string path = writeFile(temp / "work/a.txt", "a");
    const auto record = checkedService->trash(path, std::nullopt, std::nullopt);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(),
              FileOperationError::underlying(path, "What reached the Trash isn’t the item that was checked. "
                                                   "Look in the Trash before emptying it."));
    EXPECT_EQ(journal.writes.back().status, FileOperationStatus::failed);
    // The service reports the failure and does not try to move the file back.
    EXPECT_EQ(readFile(bin + "/moved"), "a");  // left where the Trash put it
}

// The second route needs two things together: an item in a cloud drive and a refusal for lack of
// permission. Each of the last two cases takes away one of them and expects no second attempt.
TEST_F(FileOperationServiceTrash, CloudItemRefusedForPermissionTakesTheSecondRoute) {
    const std::string bin = makeFolders(temp / "bin");
    struct Case {
        const char* name;
        std::string folder;
        OperationFailure firstFailure;
        // Chooses what the second route does: move the file and report it truthfully, do nothing,
        // or move it and report a different file.
        enum { moveIt, nothing, moveAndReportAnother } second;
        bool secondTried;
        // When the second route yields nothing, the user sees the first refusal as
        // permissionDenied; when it reports another item, the identity check gives its own error
        // instead.
        std::optional<FileOperationError> error;  // none: moved by the second route
    };
    const std::string drive = makeFolders(home + "/OneDrive");
    const std::string plain = makeFolders(temp / "plain");
    const Case cases[] = {
        {"second route moves it", drive, writeRefused, Case::moveIt, true, std::nullopt},
        {"second route gives nothing", drive, writeRefused, Case::nothing, true,
         FileOperationError::permissionDenied(drive + "/a.txt")},
        {"second route reports another item", drive, writeRefused, Case::moveAndReportAnother, true,
         FileOperationError::underlying(drive + "/a.txt", "What reached the Trash isn’t the item that was checked. "
                                                          "Look in the Trash before emptying it.")},
        {"outside a drive no second route", plain, writeRefused, Case::moveIt, false,
         FileOperationError::permissionDenied(plain + "/a.txt")},
        {"not a permission refusal", drive, FileOperationError::trashUnavailable(drive + "/a.txt", "OneDrive"),
         Case::moveIt, false, FileOperationError::trashUnavailable(drive + "/a.txt", "OneDrive")},
    };
    // The cases share the drive and bin folders, and some leave a.txt at its source while others
    // leave it in bin. The two unlink calls at the end remove both, so the next case starts with
    // neither.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case starts secondCalls at 0, so the expected count is simply 1 or
        // 0.
        auto scripted = std::make_shared<ScriptedTrash>();
        scripted->first = [&](const std::string&) { return Expected<std::string, OperationFailure>(Unexpected(c.firstFailure)); };
        scripted->second = [&](const std::string& path) -> std::optional<std::string> {
            if (c.second == Case::nothing) return std::nullopt;
            std::rename(path.c_str(), (bin + "/a.txt").c_str());
            // In the mismatch case the file really is in bin/a.txt, but the returned path leads to
            // a newly written file with another identity.
            return c.second == Case::moveIt ? bin + "/a.txt" : writeFile(bin + "/another", "x");
        };
        // No journal is attached, so this test judges by result, log and call count alone.
        auto routed = makeService(scripted, nullptr);
        const std::string path = writeFile(c.folder + "/a.txt", "a");
        LogCapture log;
        const auto record = routed->trash(path, std::nullopt, std::nullopt);
        EXPECT_EQ(scripted->secondCalls, c.secondTried ? 1 : 0);
        // The line about another route must appear exactly when that route is tried, so the log
        // tells the reader which path was taken.
        EXPECT_EQ(log.contains("system trash refused: system FileManager 513; trying another route"),
                  c.secondTried);
        if (!c.error) {
            ASSERT_TRUE(record);
            EXPECT_EQ(record->destinationPath, bin + "/a.txt");
            EXPECT_TRUE(record->isReversible);
        } else {
            ASSERT_FALSE(record);
            EXPECT_EQ(record.error(), *c.error);
            EXPECT_TRUE(log.contains("trash failed: "));
        }
        ::unlink(path.c_str());
        ::unlink((bin + "/a.txt").c_str());
    }
}

// The item is swapped while the first route is refused: the second route
// checks it again and leaves the newcomer where it is.
TEST_F(FileOperationServiceTrash, TheSecondRouteChecksTheItemAgain) {
    const std::string drive = makeFolders(home + "/OneDrive");
    const std::string path = writeFile(drive + "/a.txt", "checked");
    auto scripted = std::make_shared<ScriptedTrash>();
    // Does the swap and the refusal in one call: the checked file is renamed aside, a new one is
    // written under its name, and only then is permission refused. The service still holds the
    // identity it checked earlier.
    scripted->first = [&](const std::string& held) -> Expected<std::string, OperationFailure> {
        std::rename(held.c_str(), (drive + "/checked.txt").c_str());
        writeFile(held, "impostor");
        return Unexpected(OperationFailure(writeRefused));
    };
    // Would carry off whatever now bears the name. If the service called it, the impostor would
    // end up in bin and secondCalls would be 1.
    scripted->second = [&](const std::string& held) -> std::optional<std::string> {
        const std::string away = makeFolders(temp / "bin") + "/a.txt";
        std::rename(held.c_str(), away.c_str());
        return away;
    };
    auto routed = makeService(scripted, nullptr);
    const auto record = routed->trash(path, std::nullopt, std::nullopt);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), FileOperationError::changedDuringOperation(path));
    EXPECT_EQ(scripted->secondCalls, 0);
    EXPECT_EQ(readFile(path), "impostor");
}

TEST_F(FileOperationServiceTrash, AProviderRootOutsideThePolicysHomeIsRefusedByTheServiceItself) {
    // The cloud detector looks at another home than the protection policy,
    // so the policy sees nothing special in the drive's own folder.
    const std::string otherHome = makeFolders(temp / "other-home");
    const std::string providerRoot = makeFolders(otherHome + "/Library/CloudStorage/OneDrive-Personal");
    const auto elsewhere = std::make_unique<FileOperationService>(ProtectedPathPolicy(home), systemTrash, &journal,
                                                                  CloudLocationDetector(otherHome));
    // Establishes the premise: the policy has no objection to this folder. The refusal that
    // follows must therefore come from the service's own look at cloud roots.
    ASSERT_EQ(ProtectedPathPolicy(home).reasonForResolvedPath(providerRoot), std::nullopt);
    const auto record = elsewhere->trash(providerRoot);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), FileOperationError::protectedPath(providerRoot, "Cloud provider root folder"));
    EXPECT_TRUE(exists(providerRoot));
    // The refusal belongs to the early checks, so no pending record is written.
    EXPECT_TRUE(journal.writes.empty());
}

// A journal whose store fails on every write.
class ThrowingJournal final : public OperationHistoryRecording {
public:
    // Throws where the signature offers a JournalWriteFailure to return. The service must
    // therefore catch exceptions as well as handle the returned error.
    Expected<void, JournalWriteFailure> record(const FileOperationRecord&) override {
        throw std::runtime_error("disk full");
    }
    Expected<void, JournalWriteFailure> markUndone(const Uuid&) override { throw std::runtime_error("disk full"); }
    std::vector<FileOperationRecord> pendingOperations() override { throw std::runtime_error("disk full"); }
};

// Both the pending and the final write fail here, yet the file operation itself must go through
// and be reported as succeeded.
TEST_F(FileOperationServiceTrash, AJournalThatThrowsNeverFailsAnOperation) {
    ThrowingJournal failing;
    auto withFailingJournal = makeService(systemTrash, &failing);
    const std::string path = writeFile(temp / "work/a.txt", "a");
    LogCapture log;
    const auto record = withFailingJournal->trash(path);
    ASSERT_TRUE(record) << record.error().errorDescription();
    EXPECT_EQ(record->status, FileOperationStatus::succeeded);
    EXPECT_FALSE(exists(path));
    // Undo works from the record the caller holds, so the item can be brought back although the
    // journal kept nothing.
    const auto undone = withFailingJournal->undo(*record, false);
    ASSERT_TRUE(undone) << logDescription(undone.error());
    EXPECT_EQ(readFile(path), "a");
    EXPECT_TRUE(log.contains("journal write failed"));

    // Nor a group of moves, whose records are written together.
    const std::string into = makeFolders(temp / "work/into");
    const std::string b = writeFile(temp / "work/b.txt", "b");
    const auto moved =
        withFailingJournal->performGroup({{b, into + "/b.txt", FileOperationKind::move, std::nullopt}}, std::nullopt);
    ASSERT_EQ(moved.size(), 1u);
    // The group returns one entry per request, and each has two layers: the entry must be present
    // and must also hold a record. Testing them in this order keeps the inner one from being read
    // when the entry is empty.
    ASSERT_TRUE(moved[0] && *moved[0]);
    EXPECT_EQ((*moved[0])->status, FileOperationStatus::succeeded);
    EXPECT_EQ(readFile(into + "/b.txt"), "b");
}

// Both outcomes are tried on one service: success in the home Trash, then failure on the volume
// whose Trash name is taken by a file.
TEST_F(FileOperationServiceTrash, WithoutAJournalTheRecordIsReturnedAndFailuresStillLogged) {
    auto unjournaled = makeService(systemTrash, nullptr);
    const std::string path = writeFile(temp / "work/a.txt", "a");
    const auto record = unjournaled->trash(path, std::nullopt, std::nullopt);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, FileOperationStatus::succeeded);
    EXPECT_EQ(record->destinationPath, temp / "data/Trash/files/a.txt");

    writeFile(volume + "/.Trash-" + std::to_string(::getuid()), "not a folder");
    // Begins after the successful move, so the single expected line can only stem from the failed
    // one.
    LogCapture log;
    EXPECT_FALSE(unjournaled->trash(writeFile(volume + "/b.txt", "b"), std::nullopt, std::nullopt));
    EXPECT_EQ(logMessages(log), std::vector<std::string>{"trash failed: app check trashUnavailable"});
    EXPECT_TRUE(journal.writes.empty());
}

// Adds a drive inside the fixture's home, where the cloud detector recognises it. The base class
// is built first, so home already exists when this member is initialised.
class FileOperationServiceCloudDelete : public FileOperationServiceTrash {
protected:
    std::string drive = makeFolders(home + "/OneDrive");
};

TEST_F(FileOperationServiceCloudDelete, OnlyItemsInsideACloudDriveAreDeleted) {
    const std::string outside = writeFile(temp / "work/a.txt", "a");
    const std::string providerRoot = makeFolders(home + "/Library/CloudStorage/OneDrive-Personal");
    const std::string iCloudRoot = makeFolders(home + "/Library/Mobile Documents/com~apple~CloudDocs");
    LogCapture log;
    // Covers a file outside any drive, the root folders of drives and the folder that contains
    // provider roots. Being a drive is not enough: an item must lie below its root to be deleted
    // this way.
    for (const std::string& path : {outside, providerRoot, iCloudRoot, drive, home + "/Library/CloudStorage"}) {
        SCOPED_TRACE(path);
        const auto record = service->deleteFromCloud(path, std::nullopt, std::nullopt);
        ASSERT_FALSE(record);
        EXPECT_EQ(record.error(),
                  FileOperationError::protectedPath(path, "only items inside a cloud drive can be deleted this way"));
        EXPECT_TRUE(exists(path));
    }
    // This file is inside the drive, so the request gets past the location check and stops at the
    // scan check: it holds one byte where the expected state says 2.
    const auto changed = service->deleteFromCloud(writeFile(drive + "/b.txt", "b"),
                                                  ExpectedItemState{drive + "/b.txt", 2, 0}, std::nullopt);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), FileOperationError::changedSinceScan(drive + "/b.txt"));
    EXPECT_TRUE(journal.writes.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FileOperationServiceCloudDelete, WhereTheItemReallyLiesDecides) {
    // A folder link inside the drive leads to a local folder: its items are
    // not in the drive and must never be deleted outright.
    const std::string local = writeFile(temp / "local/a.txt", "local");
    // By its text the path lies in the drive, but once the link is resolved the file is local. The
    // decision has to rest on the resolved place.
    ASSERT_EQ(::symlink((temp / "local").c_str(), (drive + "/linked").c_str()), 0);
    const auto refused = service->deleteFromCloud(drive + "/linked/a.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FileOperationError::protectedPath(
                                   drive + "/linked/a.txt", "only items inside a cloud drive can be deleted this way"));
    EXPECT_EQ(readFile(local), "local");
    EXPECT_TRUE(journal.writes.empty());

    // Its folder moved out of the drive between the checks and the deletion,
    // a link to it left in its place.
    const std::string moving = writeFile(drive + "/Sub/c.txt", "c");
    // The path stays valid throughout, since the link leads to the same file in its new place.
    // Only a second look at the location before deleting can tell that it has left the drive. A
    // failed ASSERT here leaves the lambda, not the test.
    service->setTestHookBeforeChange([&](const std::string&) {
        ASSERT_EQ(std::rename((drive + "/Sub").c_str(), (temp / "moved-out").c_str()), 0);
        ASSERT_EQ(::symlink((temp / "moved-out").c_str(), (drive + "/Sub").c_str()), 0);
    });
    const auto movedOut = service->deleteFromCloud(moving);
    ASSERT_FALSE(movedOut);
    EXPECT_EQ(movedOut.error().kind(), FileOperationError::Case::protectedPath);
    EXPECT_EQ(readFile(temp / "moved-out/c.txt"), "c");
    // Clears the hook; otherwise the next deletion would run it again and try to rename Sub a
    // second time.
    service->setTestHookBeforeChange({});

    // A drive whose own folder is a link to another disk is still a drive.
    const std::string elsewhere = makeFolders(temp / "disk/OneDrive - Work");
    const std::string workDrive = home + "/Library/CloudStorage/OneDrive-Work";
    makeFolders(home + "/Library/CloudStorage");
    // Here the link is the drive's root itself, the reverse of the first part. The root must be
    // resolved as well as the item, or everything in such a drive would seem to lie outside it.
    ASSERT_EQ(::symlink(elsewhere.c_str(), workDrive.c_str()), 0);
    writeFile(elsewhere + "/b.txt", "b");
    const auto deleted = service->deleteFromCloud(workDrive + "/b.txt");
    ASSERT_TRUE(deleted) << deleted.error().errorDescription();
    EXPECT_FALSE(exists(elsewhere + "/b.txt"));
}

TEST_F(FileOperationServiceCloudDelete, DeletesTheTreeWithoutFollowingLinksAndRecordsItForGood) {
    const std::string outsideFile = writeFile(temp / "outside/keep.txt", "keep");
    const std::string project = makeFolders(drive + "/Project");
    writeFile(project + "/a.txt", "a");
    writeFile(project + "/deep/er/b.txt", "b");
    // One link leads to a file and one to a folder, both outside the project. Deleting the tree
    // must remove the links themselves; following either would destroy keep.txt.
    ASSERT_EQ(::symlink(outsideFile.c_str(), (project + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink((temp / "outside").c_str(), (project + "/deep/folder-link").c_str()), 0);
    const auto before = keyOf(project);
    const Uuid batch = Uuid::random();

    const auto record = service->deleteFromCloud(project, std::nullopt, batch);
    ASSERT_TRUE(record) << record.error().errorDescription();
    EXPECT_FALSE(exists(project));
    EXPECT_EQ(readFile(outsideFile), "keep");
    EXPECT_EQ(record->kind, FileOperationKind::cloudDelete);
    EXPECT_EQ(record->status, FileOperationStatus::succeeded);
    // A deletion cannot be undone, so even a succeeded record stays irreversible and has neither
    // destination path nor inode.
    EXPECT_FALSE(record->isReversible);
    EXPECT_EQ(record->destinationPath, std::nullopt);
    EXPECT_EQ(record->destinationInode, std::nullopt);
    EXPECT_EQ(record->batchID, batch);
    const auto writes = writesFor(record->id);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].status, FileOperationStatus::pending);
    // Only the pending record carries the inode, which identifies the item while it still exists;
    // the final one drops it because there is no destination.
    EXPECT_EQ(writes[0].destinationInode, before->inode);
    EXPECT_EQ(writes[1], *record);
}

TEST_F(FileOperationServiceCloudDelete, ARefusedRemovalIsAPermissionFailure) {
    ::chmod(temp.path().c_str(), 0755);
    // The unprivileged user needs to pass through every folder above the project, so these are
    // opened for traversal. Otherwise the attempt would fail on the way there instead of inside
    // the locked folder.
    for (const std::string& folder : {home, drive}) ::chmod(folder.c_str(), 0755);
    const std::string project = makeFolders(drive + "/Project");
    // Removing a file takes write permission on its containing folder, not on the file. The chown
    // calls hand over the drive and the project but not this subfolder, so the refusal comes from
    // deep within the tree.
    writeFile(project + "/locked/kept.txt", "kept");  // root's folder: its file cannot be removed by them
    ::chown(drive.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    ::chown(project.c_str(), testing::unprivilegedId, testing::unprivilegedId);
    // Results are collected through check and come back as text, so an empty string means that
    // every check held.
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        LogCapture log;
        const auto record = service->deleteFromCloud(project, std::nullopt, std::nullopt);
        // The error is read only when there is no record, thanks to the short circuit. It names
        // the project that was requested, not the inner file that caused the refusal.
        check(!record && record.error() == FileOperationError::permissionDenied(project),
              "the deletion fails as permissionDenied");
        check(journal.writes.size() == 2 && journal.writes[1].status == FileOperationStatus::failed,
              "a failed record follows the pending one");
        // The log keeps the cause as well: POSIX 13 is EACCES on Linux, wrapped by the permission
        // error with code 513.
        check(log.contains("cloudDelete failed: system FileManager 513 <- POSIX 13"), "the failure is logged");
    });
    EXPECT_EQ(failed, "");
    EXPECT_EQ(readFile(project + "/locked/kept.txt"), "kept");
}

TEST_F(FileOperationServiceCloudDelete, AnItemSwappedBeforeTheDeletionIsKept) {
    const std::string path = writeFile(drive + "/a.txt", "checked");
    // Same swap as in the Trash test, but with more at stake, since a file deleted by mistake
    // could not be fetched back. Both files must survive with their own content.
    service->setTestHookBeforeChange([&](const std::string&) {
        std::rename(path.c_str(), (drive + "/checked.txt").c_str());
        writeFile(path, "impostor");
    });
    LogCapture log;
    const auto record = service->deleteFromCloud(path, std::nullopt, std::nullopt);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), FileOperationError::changedDuringOperation(path));
    EXPECT_EQ(readFile(path), "impostor");
    EXPECT_EQ(readFile(drive + "/checked.txt"), "checked");
    ASSERT_EQ(journal.writes.size(), 2u);
    EXPECT_EQ(journal.writes[1].status, FileOperationStatus::failed);
    EXPECT_FALSE(journal.writes[1].isReversible);
    EXPECT_EQ(logMessages(log), std::vector<std::string>{"cloudDelete failed: app check changedDuringOperation"});
}

}  // namespace
}  // namespace kestrune
