/*
 * Drives a FileOperationService over real folders in a temporary root and judges copies, moves,
 * renames, new folders and grouped moves by four things: the returned record or error, the
 * journal's writes, the log lines, and what lies on disk afterwards. The fixture owns the root, a
 * home folder, the journal and the service, and gtest builds a new fixture for every test. Races
 * are staged, not waited for: hooks run after preparing or just before a change, and replaceable
 * rename calls let a lambda swap an item at an exact moment. Hooks or calls go in first, then the
 * operation runs, then the checks follow. Items are told apart by device and inode, because a
 * swapped item keeps the name of the old one.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune/fileops/DirectoryTrash.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/CopyComparison.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MemoryJournal;
using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;
using Error = FileOperationError;
using Result = Expected<FileOperationRecord, FileOperationError>;

// The lookup does not follow a link, so a link yields its own identity and not that of its target.
// A path with nothing there gives nullopt, which never equals a real key, but two absent paths
// would compare equal. Tests that dereference the result directly rely on having just made the
// item.
std::optional<ItemKey> keyOf(const std::string& path) {
    const auto status = FileStat::lstat(path);
    return status ? std::optional<ItemKey>(ItemKey::of(*status)) : std::nullopt;
}

// Leaves out "." and ".." and nothing else, so a hidden leftover of a half-made copy shows up in
// the result. A folder that cannot be opened gives an empty list too: a test that expects no names
// passes both for an empty folder and for one that is gone.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(listing);
    }
    // readdir gives no order, and callers compare the whole list with a literal one.
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsTemporaryItem(const std::string& folder) {
    for (const std::string& name : namesIn(folder)) {
        // rfind with position 0 can match at the start of the name alone, so this is a test for
        // the prefix and does not search the rest of the name.
        if (name.rfind(temporaryItemPrefix, 0) == 0) return true;
    }
    return false;
}

// The target is stored as text and need not exist, which is how the tests make dangling links.
// ASSERT_EQ returns from this helper and not from its caller: a failed symlink marks the test as
// failed, but the test body runs on.
void makeLink(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Puts a new item under the path while the old one still exists, so the new
// one cannot be given the freed inode number.
void replaceWith(const std::string& path, std::string_view contents) {
    writeFile(path + ".new", contents);
    // rename puts the new item over the old one in a single step, so the path leads to something
    // at every moment and the code under test meets a swapped item, not an absent one.
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0) << path;
}

// Members are built in the order they are declared: home and trashFolder need temp, and the
// service needs both of them and the journal's address. They are destroyed in reverse, so the
// service goes before the journal it points to. A new member has to be placed with this in mind.
class FileOperationServiceCopyMove : public ::testing::Test {
protected:
    TemporaryDirectory temp;
    // The home folder lies inside the temporary root and is also what the path policy is built
    // with, so home + "/Library" is refused as the user's Library and the tests do not depend on
    // the real account.
    std::string home = makeFolders(temp / "home");
    // Named here but not created. Several tests take its absence at the end as proof that nothing
    // was handed to the Trash.
    std::string trashFolder = temp / "Trash";
    // Writes pile up for the length of a test. Both journal helpers below demand exactly two, so a
    // test that runs a second operation has to clear them in between.
    MemoryJournal journal;
    FileOperationService service{ProtectedPathPolicy(home), std::make_shared<DirectoryTrash>(trashFolder),
                                 &journal, CloudLocationDetector(home)};

    // Tests pass paths such as "src/Tree/locked/a.txt" without making the folders first, so they
    // count on writeFile to create them. The path comes back in full, ready to be given to the
    // service.
    std::string file(const std::string& relative, std::string_view contents = "data") {
        return writeFile(temp / relative, contents);
    }
    std::string folder(const std::string& relative) { return makeFolders(temp / relative); }

    // Moves src/a.txt and then src/b.txt into `target` as one group; the
    // first is expected to go.
    std::vector<FileOperationService::GroupOutcome> moveBothInAGroup(const std::string& target) {
        // Both moves go into one call so that the group holds its folders across them, which is
        // what lets a hook change something after the first move and before the second.
        auto outcomes = service.performGroup(
            {{temp / "src/a.txt", target + "/a.txt", FileOperationKind::move, std::nullopt},
             {temp / "src/b.txt", target + "/b.txt", FileOperationKind::move, std::nullopt}},
            std::nullopt);
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. The at(0) on the
        // next line covers a vector that is too short: it throws, where an index would read past
        // the end.
        EXPECT_EQ(outcomes.size(), 2u);
        // An outcome has two layers. The optional tells whether the move was run at all, and the
        // Expected inside it tells whether it succeeded, so both must be tested before the record
        // is used.
        EXPECT_TRUE(outcomes.at(0) && *outcomes[0]);
        return outcomes;
    }

    // The pending and the final write of the one operation journaled.
    void expectJournaled(const FileOperationRecord& final) {
        // Stops this helper before the two indexes below when the count is wrong. An operation
        // writes once before its change and once after it, under one id, so an interrupted change
        // still leaves a trace.
        ASSERT_EQ(journal.writes.size(), 2u);
        const FileOperationRecord& pending = journal.writes[0];
        EXPECT_EQ(pending.status, FileOperationStatus::pending);
        EXPECT_EQ(pending.id, final.id);
        EXPECT_EQ(pending.kind, final.kind);
        EXPECT_EQ(pending.destinationPath, final.destinationPath);
        EXPECT_FALSE(pending.isReversible);
        // The whole record is compared, so what the caller was given and what the journal holds
        // last cannot differ in any field that takes part in the comparison.
        EXPECT_EQ(journal.writes[1], final);
    }

    // A change that failed: one failed record with the error's message and
    // no identity, and one log line naming the kind and the case only.
    void expectFailedChange(const LogCapture& log, const Error& error, FileOperationKind kind,
                            const std::string& sourcePath, const std::string& destinationPath) {
        // Needs a journal that was empty before the operation and a LogCapture opened for that
        // operation alone, because both counts are exact. The pending write being there also shows
        // that the failure came at the change and not in the checks before it, which write
        // nothing.
        ASSERT_EQ(journal.writes.size(), 2u);
        const FileOperationRecord& failed = journal.writes[1];
        EXPECT_EQ(failed.id, journal.writes[0].id);
        EXPECT_EQ(failed.status, FileOperationStatus::failed);
        EXPECT_EQ(failed.kind, kind);
        EXPECT_EQ(failed.sourcePath, sourcePath);
        EXPECT_EQ(failed.destinationPath, destinationPath);
        EXPECT_EQ(failed.message, error.errorDescription());
        EXPECT_FALSE(failed.isReversible);
        EXPECT_FALSE(failed.destinationDevice);
        ASSERT_EQ(log.lines().size(), 1u);
        // Compared for equality with a text built from the kind and the error's case, so a path or
        // a description slipping into the log fails here. Those details belong in the record,
        // whose message is checked above.
        EXPECT_EQ(log.lines()[0].message,
                  std::string(rawValue(kind)) + " failed: app check " + std::string(caseName(error.kind())));
    }
};

// --- Checks that refuse before anything is journaled ---------------------------

struct RefusalCase {
    const char* name;
    // Both the call and its expected error are functions, so that the loop can clear the journal
    // and open a log capture before a case runs. A case can then also make the link it needs at
    // its own turn.
    std::function<Result()> call;
    std::function<Error()> expected;
};

TEST_F(FileOperationServiceCopyMove, RefusalsLeaveNoRecordNoLogLineAndNoChange) {
    const std::string report = file("src/report.pdf");
    file("src/other.pdf", "other");
    file("taken/report.pdf", "other");
    file("numbered/report.pdf", "other");
    // The name is taken by a link that leads nowhere. A check that follows links would call it
    // free, and one that looks at the entry itself calls it taken; two cases below expect the
    // second answer.
    makeLink(temp / "gone", temp / "numbered/report 2.pdf");
    const std::string tree = folder("tree/inner");
    const std::string library = makeFolders(home + "/Library/Application Support/Tool");
    const std::string inLibrary = writeFile(library + "/settings.plist", "x");
    folder("empty");
    const std::string libraryText = description(ProtectedPathPolicy::Reason::userLibrary);
    // 255 bytes is the longest name the service accepts, as the rename test further down shows.
    // The cases append one "x" to get 256 bytes, just past that limit.
    const std::string longest(255, 'n');
    // One move of a group: its folders held, its checks made through them.
    const auto inAGroup = [&](const std::string& source, const std::string& destination,
                              std::optional<ExpectedItemState> expected = std::nullopt) -> Result {
        // Runs a group of one and flattens its outcome into a plain Result, so that the table can
        // hold grouped moves next to single ones and demand the same errors from them.
        auto outcomes =
            service.performGroup({{source, destination, FileOperationKind::move, std::move(expected)}}, std::nullopt);
        // A move that was not run becomes an error that no case in the table expects, so it shows
        // as a mismatch instead of passing for a refusal.
        if (!outcomes.at(0)) return Unexpected(Error::changedDuringOperation("not run"));
        return std::move(*outcomes[0]);
    };

    // The cases share one set of files, which works because a refusal changes nothing. An order of
    // checks shows in some of them: a name of two blanks below a folder that does not exist is
    // reported as an invalid name, so the name is judged before the folder is looked up.
    const RefusalCase cases[] = {
        {"copy onto a taken name under fail",
         [&] { return service.copy(report, temp / "taken", CollisionPolicy::fail); },
         [&] { return Error::destinationExists(temp / "taken/report.pdf"); }},
        {"copy of a folder into itself",
         [&] { return service.copy(temp / "tree", temp / "tree", CollisionPolicy::keepBoth); },
         [&] { return Error::destinationInsideSource(temp / "tree"); }},
        {"copy of a folder below itself",
         [&] { return service.copy(temp / "tree", tree, CollisionPolicy::keepBoth); },
         [&] { return Error::destinationInsideSource(temp / "tree"); }},
        {"copy into the Library",
         [&] { return service.copy(report, library, CollisionPolicy::fail); },
         [&] { return Error::protectedPath(library, libraryText); }},
        {"copy of a missing item",
         [&] { return service.copy(temp / "src/none", temp / "empty", CollisionPolicy::fail); },
         [&] { return Error::sourceMissing(temp / "src/none"); }},
        {"copy of a file changed since it was seen",
         [&] {
             return service.copy(report, temp / "empty", CollisionPolicy::fail,
                                   ExpectedItemState{report, 5, 0});
         },
         [&] { return Error::changedSinceScan(report); }},
        {"copy to a destination folder given as a link",
         [&] {
             // Makes the link without asking whether it is there, so this case has to run before
             // the grouped one that uses the same link.
             makeLink(temp / "empty", temp / "linked");
             return service.copy(report, temp / "linked", CollisionPolicy::fail);
         },
         [&] { return Error::destinationInvalid(temp / "linked", "it is a link to a folder, not the folder itself"); }},
        {"copy under a taken name",
         [&] { return service.copyNamed(report, temp / "taken/report.pdf"); },
         [&] { return Error::destinationExists(temp / "taken/report.pdf"); }},
        {"copy under a name of 256 bytes",
         [&] { return service.copyNamed(report, temp / "empty" + "/" + longest + "x"); },
         [&] { return Error::invalidName(longest + "x"); }},
        {"move within its own folder, even under keepBoth",
         [&] { return service.move(report, temp / "src", CollisionPolicy::keepBoth); },
         [&] { return Error::sameLocation(report); }},
        {"move onto a taken name under fail",
         [&] { return service.move(report, temp / "taken", CollisionPolicy::fail); },
         [&] { return Error::destinationExists(temp / "taken/report.pdf"); }},
        {"move of a folder into its own subfolder",
         [&] { return service.move(temp / "tree", tree, CollisionPolicy::fail); },
         [&] { return Error::destinationInsideSource(temp / "tree"); }},
        {"move out of the Library",
         [&] { return service.move(inLibrary, temp / "empty", CollisionPolicy::fail); },
         [&] { return Error::protectedPath(inLibrary, libraryText); }},
        {"move into the Library",
         [&] { return service.move(report, library, CollisionPolicy::fail); },
         [&] { return Error::protectedPath(library, libraryText); }},
        {"perform onto a taken path",
         [&] { return service.perform(report, temp / "taken/report.pdf", FileOperationKind::move); },
         [&] { return Error::destinationExists(temp / "taken/report.pdf"); }},
        {"perform onto a dangling link",
         [&] { return service.perform(report, temp / "numbered/report 2.pdf", FileOperationKind::move); },
         [&] { return Error::destinationExists(temp / "numbered/report 2.pdf"); }},
        {"perform onto its own path",
         [&] { return service.perform(report, report, FileOperationKind::rename); },
         [&] { return Error::sameLocation(report); }},
        {"perform to a name of blanks, before the folder is looked at",
         [&] { return service.perform(report, temp / "missing/  ", FileOperationKind::move); },
         [] { return Error::invalidName("  "); }},
        {"a group's move onto a taken path",
         [&] { return inAGroup(report, temp / "taken/report.pdf"); },
         [&] { return Error::destinationExists(temp / "taken/report.pdf"); }},
        {"a group's move out of the Library",
         [&] { return inAGroup(inLibrary, temp / "empty/settings.plist"); },
         [&] { return Error::protectedPath(inLibrary, libraryText); }},
        {"a group's move into the Library",
         [&] { return inAGroup(report, library + "/report.pdf"); },
         [&] { return Error::protectedPath(library, libraryText); }},
        {"a group's move of a file changed since it was seen",
         [&] { return inAGroup(report, temp / "empty/report.pdf", ExpectedItemState{report, 5, 0}); },
         [&] { return Error::changedSinceScan(report); }},
        {"a group's move to a folder given as a link",
         [&] {
             // The copy case above has normally left this link behind. A second symlink at the
             // same path would fail with EEXIST and makeLink would fail the test, hence the check
             // first.
             if (!exists(temp / "linked")) makeLink(temp / "empty", temp / "linked");
             return inAGroup(report, temp / "linked/report.pdf");
         },
         [&] { return Error::destinationInvalid(temp / "linked", "it is a link to a folder, not the folder itself"); }},
        {"rename to the same name",
         [&] { return service.rename(report, "report.pdf"); },
         [&] { return Error::sameLocation(report); }},
        {"rename to a name of 256 bytes",
         [&] { return service.rename(report, longest + "x"); },
         [&] { return Error::invalidName(longest + "x"); }},
        {"rename to a path",
         [&] { return service.rename(report, "a/b"); },
         [] { return Error::invalidName("a/b"); }},
        {"rename to a name another item has",
         [&] { return service.rename(report, "other.pdf"); },
         [&] { return Error::destinationExists(temp / "src/other.pdf"); }},
        {"rename inside the Library",
         [&] { return service.rename(inLibrary, "renamed.plist"); },
         [&] { return Error::protectedPath(inLibrary, libraryText); }},
        {"new folder over a file",
         [&] { return service.createFolder("report.pdf", temp / "src"); },
         [&] { return Error::destinationExists(report); }},
        {"new folder over a dangling link",
         [&] { return service.createFolder("report 2.pdf", temp / "numbered"); },
         [&] { return Error::destinationExists(temp / "numbered/report 2.pdf"); }},
        {"new folder in the Library",
         [&] { return service.createFolder("New", library); },
         [&] { return Error::protectedPath(library, libraryText); }},
        {"new folder named with white space only",
         [&] { return service.createFolder(" \t ", temp / "empty"); },
         [] { return Error::invalidName(" \t "); }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes from an earlier case would otherwise be counted against this one.
        journal.writes.clear();
        const auto before = namesIn(temp / "src");
        LogCapture log;
        const Result result = c.call();
        // Ends the test at the first call that is not refused. That call may have moved or renamed
        // a file the remaining cases share, and their results would then mean little.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected());
        EXPECT_TRUE(journal.writes.empty());
        EXPECT_TRUE(log.lines().empty());
        // Compares listings taken before and after the call, so both a file that left src and a
        // new or hidden one that appeared in it are found. The next line does the same for the
        // folder that many of the cases aim at.
        EXPECT_EQ(namesIn(temp / "src"), before);
        EXPECT_EQ(namesIn(temp / "empty"), std::vector<std::string>{});
    }
    EXPECT_EQ(readFile(report), "data");
}

// --- Copy ------------------------------------------------------------------------

TEST_F(FileOperationServiceCopyMove, CopyMakesANewItemUnderItsOwnOrTheFirstFreeName) {
    const std::string report = file("src/report.pdf", "pdf bytes");
    ::chmod(report.c_str(), 0640);
    const std::string target = folder("target");
    file("target/report.pdf", "other");
    // With this link in place two names are taken: "report.pdf" by a file and "report 2.pdf" by a
    // dangling link. keepBoth therefore has to arrive at "report 3.pdf"; settling on 2 would mean
    // that the link was followed and its absent target taken for a free name.
    makeLink(temp / "gone", target + "/report 2.pdf");

    const Result record = service.copy(report, target, CollisionPolicy::keepBoth, std::nullopt, Uuid::random());
    ASSERT_TRUE(record) << record.error().errorDescription();
    const std::string copyPath = target + "/report 3.pdf";
    EXPECT_EQ(readFile(copyPath), "pdf bytes");
    EXPECT_EQ(readFile(target + "/report.pdf"), "other");
    // A hard link would pass the content check as well. Different keys show that a new item was
    // made.
    EXPECT_NE(keyOf(copyPath), keyOf(report));
    struct stat status{};
    ASSERT_EQ(::lstat(copyPath.c_str(), &status), 0);
    // The mask keeps the permission bits together with the set-ID and sticky bits and drops the
    // file type. chmod is not subject to the umask, so the source has exactly 0640 and the copy
    // must match it.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    EXPECT_EQ(record->kind, FileOperationKind::copy);
    EXPECT_EQ(record->status, FileOperationStatus::succeeded);
    EXPECT_EQ(record->sourcePath, report);
    EXPECT_EQ(record->destinationPath, copyPath);
    EXPECT_TRUE(record->isReversible);
    EXPECT_EQ(record->destinationDevice, keyOf(copyPath)->device);
    EXPECT_EQ(record->destinationInode, keyOf(copyPath)->inode);
    expectJournaled(*record);
    // The pending record carries the source's identity, for a later start.
    EXPECT_EQ(journal.writes[0].destinationInode, keyOf(report)->inode);
    EXPECT_FALSE(holdsTemporaryItem(target));
}

TEST_F(FileOperationServiceCopyMove, CopyOfATreeKeepsLinksAsLinksAndMayReadFromTheLibrary) {
    // The source lies in the protected Library on purpose. Moving something out of there is
    // refused in the table above, but a copy merely reads it, so it has to succeed.
    const std::string library = makeFolders(home + "/Library/Application Support/Tool");
    writeFile(library + "/a.txt", "a");
    writeFile(library + "/sub/b.txt", "b");
    // A copy that followed this link would bring over the contents of a file outside the tree. The
    // check further down reads the link's text back to show that it was kept as a link.
    makeLink("/etc/passwd", library + "/outside");
    makeLink(temp / "gone", library + "/dangling");
    const std::string target = folder("target");

    const Result record = service.copyNamed(library, target + "/Tool copy");
    ASSERT_TRUE(record) << record.error().errorDescription();
    const std::string copy = target + "/Tool copy";
    EXPECT_EQ(namesIn(copy), (std::vector<std::string>{"a.txt", "dangling", "outside", "sub"}));
    EXPECT_EQ(readFile(copy + "/sub/b.txt"), "b");
    // readlink writes no terminating zero. Filling the buffer with zeros and offering it one byte
    // less than its size leaves the text terminated for the string comparison.
    char linkTarget[64] = {};
    ASSERT_GT(::readlink((copy + "/outside").c_str(), linkTarget, sizeof linkTarget - 1), 0);
    EXPECT_STREQ(linkTarget, "/etc/passwd");
    EXPECT_TRUE(FileStat::lstat(copy + "/dangling")->isSymbolicLink());
    EXPECT_EQ(record->destinationPath, copy);
    EXPECT_FALSE(holdsTemporaryItem(target));
}

TEST_F(FileOperationServiceCopyMove, CopyOfASourceReplacedBeforeTheChangeLeavesNothingBehind) {
    const std::string report = file("src/report.pdf", "checked");
    const std::string target = folder("target");
    // By the time the hook runs the source has passed its checks, and the name then leads to
    // another inode. The copy has to compare identities again at the change, or it would put the
    // impostor's contents under a record made for the checked file.
    service.setTestHookBeforeChange([&](const std::string&) { replaceWith(report, "impostor"); });
    LogCapture log;
    const Result result = service.copy(report, target, CollisionPolicy::fail);
    ASSERT_FALSE(result);
    const Error expected = Error::changedDuringOperation(report);
    EXPECT_EQ(result.error(), expected);
    EXPECT_EQ(namesIn(target), std::vector<std::string>{});
    expectFailedChange(log, expected, FileOperationKind::copy, report, target + "/report.pdf");
}

TEST_F(FileOperationServiceCopyMove, CopyRefusesAReplacedFolderAndANameTakenMeanwhile) {
    const std::string report = file("src/report.pdf");
    const std::string target = folder("target");
    {
        SCOPED_TRACE("the destination folder swapped for another of the same path");
        // The folder that passed the checks lives on as "moved away", while its path leads to a
        // new one. Writing into either would be wrong: the first is no longer where the caller
        // pointed, and the second was never checked. Both are therefore expected to stay empty.
        service.setTestHookBeforeChange([&](const std::string&) {
            ASSERT_EQ(::rename(target.c_str(), (temp / "moved away").c_str()), 0);
            makeFolders(target);
        });
        LogCapture log;
        const Result result = service.copy(report, target, CollisionPolicy::fail);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::changedDuringOperation(target));
        EXPECT_EQ(namesIn(target), std::vector<std::string>{});
        EXPECT_EQ(namesIn(temp / "moved away"), std::vector<std::string>{});
        expectFailedChange(log, result.error(), FileOperationKind::copy, report, target + "/report.pdf");
    }
    {
        SCOPED_TRACE("the name taken between the checks and the rename into place");
        journal.writes.clear();
        // The up-front checks found the name free, so what refuses here is the rename into place.
        // It has to be one that fails on an existing name, since a plain rename would replace the
        // file that came first.
        service.setTestHookBeforeChange([&](const std::string&) { writeFile(target + "/report.pdf", "first"); });
        LogCapture log;
        const Result result = service.copy(report, target, CollisionPolicy::fail);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::destinationExists(target + "/report.pdf"));
        EXPECT_EQ(readFile(target + "/report.pdf"), "first");
        // One name, and not two, shows that the finished hidden copy was removed once it could not
        // take its final name.
        EXPECT_EQ(namesIn(target), std::vector<std::string>{"report.pdf"});
        expectFailedChange(log, result.error(), FileOperationKind::copy, report, target + "/report.pdf");
    }
}

TEST_F(FileOperationServiceCopyMove, ACopyThatCannotReadAMemberFailsAsPermissionDenied) {
    const std::string docs = folder("src/Docs");
    file("src/Docs/a.txt", "a");
    const std::string secret = file("src/Docs/secret.txt", "s");
    const std::string target = folder("target");
    // Temporary folders are usually closed to other users, so everything on the way to the source
    // is opened for reading and the target for writing. That leaves the file of mode 0 as the one
    // obstacle. The copy runs as an unprivileged user because root reads such a file regardless of
    // its mode.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((temp / "src").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(docs.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        const Result result = service.copy(docs, target, CollisionPolicy::fail);
        // The error names the folder the caller asked to copy, not the unreadable member inside
        // it.
        const Error expected = Error::permissionDenied(docs);
        check(!result && result.error() == expected, "the copy fails as permissionDenied");
        // The check returns its outcome, so the two index accesses below run only when both
        // records exist.
        if (check(journal.writes.size() == 2, "a pending and a final record are written")) {
            check(journal.writes[1].status == FileOperationStatus::failed, "the final record is failed");
            check(journal.writes[1].message == expected.errorDescription(), "the record says why");
        }
    });
    EXPECT_EQ(failed, "");
    // Nothing reaches the final name, and the half-made hidden copy is gone.
    EXPECT_TRUE(namesIn(target).empty());
}

TEST_F(FileOperationServiceCopyMove, ACopyThatWasReplacedUnderItsHiddenNameIsNotRemoved) {
    const std::string report = file("src/report.pdf");
    const std::string target = folder("target");
    // The rename into place fails, and by then the hidden name holds someone else's item.
    AnchoredSyscalls syscalls;
    // A replacement gets two pairs of folder descriptor and name, and returns 0 or an errno value
    // instead of setting errno. The source name is relative to its descriptor, which is why target
    // is put in front of it to build the hidden item's path.
    syscalls.renameExclusive = [&](int, const std::string& from, int, const std::string&) {
        replaceWith(target + "/" + from, "not ours");
        return EIO;
    };
    service.setSyscalls(syscalls);
    const Result result = service.copy(report, target, CollisionPolicy::fail);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), Error::Case::underlying);
    const auto names = namesIn(target);
    // What remains is the foreign item under the hidden name. Removing a failed copy must go by
    // the identity of what was made; going by the name would delete something the service did not
    // create.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(readFile(target + "/" + names[0]), "not ours");
}

TEST_F(FileOperationServiceCopyMove, AHiddenCopyWithReadOnlyFoldersIsRemovedByAnOrdinaryUser) {
    const std::string tree = folder("src/Tree");
    file("src/Tree/locked/a.txt", "a");
    const std::string target = folder("target");
    for (const std::string& path : {temp.path(), temp / "src", tree}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    // An ordinary user cannot unlink entries in a folder without write permission. If the hidden
    // copy has taken on mode 0555 for "locked", removing it takes more than unlinking its files.
    // Root would get through anyway and prove nothing, so the operation runs unprivileged.
    ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    // The name is taken when the copy is to be renamed into place.
    AnchoredSyscalls syscalls;
    // Always answers that the name is taken, which sends the operation down the path where it has
    // to remove its hidden copy, although the target folder is empty.
    syscalls.renameExclusive = [](int, const std::string&, int, const std::string&) { return EEXIST; };
    service.setSyscalls(syscalls);
    // A body that returns true is expected to come back as status 0. The target is listed
    // afterwards by the test itself, outside the unprivileged run.
    const int status = testing::runAsUnprivileged([&] {
        const Result result = service.copy(tree, target, CollisionPolicy::fail);
        return !result && result.error() == Error::destinationExists(target + "/Tree");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(namesIn(target), std::vector<std::string>{}) << "the hidden copy stays behind";
}

// --- Move and perform ----------------------------------------------------------

TEST_F(FileOperationServiceCopyMove, MoveKeepsTheItemAndPerformJournalsTheCallersKind) {
    const std::string report = file("src/a.txt", "a");
    const ItemKey identity = *keyOf(report);
    const std::string target = folder("target");
    file("target/a.txt", "other");

    // "a.txt" is taken in the target, so the move ends at "a 2.txt". The key taken before the move
    // is found again there, which shows a rename of the same item and not a copy with a deletion.
    const Result moved = service.move(report, target, CollisionPolicy::keepBoth);
    ASSERT_TRUE(moved) << moved.error().errorDescription();
    EXPECT_FALSE(exists(report));
    EXPECT_EQ(keyOf(target + "/a 2.txt"), identity);
    EXPECT_EQ(moved->kind, FileOperationKind::move);
    EXPECT_EQ(moved->destinationPath, target + "/a 2.txt");
    EXPECT_EQ(moved->destinationInode, identity.inode);
    EXPECT_TRUE(moved->isReversible);
    expectJournaled(*moved);

    journal.writes.clear();
    // perform takes the full destination path and the kind to record. Source and destination share
    // a folder here and the kind given is rename, so that is what both journal writes must carry.
    const Result renamed = service.perform(target + "/a 2.txt", target + "/b.txt", FileOperationKind::rename);
    ASSERT_TRUE(renamed) << renamed.error().errorDescription();
    EXPECT_EQ(keyOf(target + "/b.txt"), identity);
    EXPECT_EQ(renamed->kind, FileOperationKind::rename);
    expectJournaled(*renamed);
}

// The same checks hold for a move alone and for one of a group, whose
// folders are held once for all of its moves and judged with the run's
// shared protection.
TEST_F(FileOperationServiceCopyMove, MoveRechecksTheItemFoldersAndProtectionAtTheChange) {
    const std::string source = temp / "src/a.txt";
    const std::string target = temp / "target";
    const std::string library = home + "/Library";
    // A folder moved into the Library, a link to it left in its place.
    const auto moveIntoTheLibrary = [&](const std::string& folder) {
        makeFolders(library);
        const std::string moved = library + "/" + PathUtilities::lastPathComponent(folder);
        ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(moved.c_str(), folder.c_str()), 0);
    };
    const std::string inTheLibrary = description(ProtectedPathPolicy::Reason::userLibrary);
    struct Case {
        const char* name;
        std::function<void()> meanwhile;  // between the checks and the change
        std::function<Error()> expected;
        FileOperationKind kind;
        int renames;  // attempted: an impostor is never renamed, not even and back
    };
    const Case cases[] = {
        {"the item replaced by another of the same name",
         [&] { replaceWith(source, "impostor"); },
         [&] { return Error::changedDuringOperation(source); }, FileOperationKind::move, 0},
        {"the source folder swapped",
         [&] {
             ASSERT_EQ(::rename((temp / "src").c_str(), (temp / "src old").c_str()), 0);
             writeFile(source, "impostor");
         },
         [&] { return Error::changedDuringOperation(temp / "src"); }, FileOperationKind::move, 0},
        {"the destination folder swapped",
         [&] {
             ASSERT_EQ(::rename(target.c_str(), (target + " old").c_str()), 0);
             makeFolders(target);
         },
         [&] { return Error::changedDuringOperation(target); }, FileOperationKind::move, 0},
        {"the destination folder became protected",
         [&] { service.setUserProtectedFolders({target}); },
         [&] { return Error::protectedPath(target + "/a.txt", description(ProtectedPathPolicy::Reason::userProtected)); },
         FileOperationKind::rename, 0},
        {"the source folder became protected",
         [&] { service.setUserProtectedFolders({temp / "src"}); },
         [&] { return Error::protectedPath(source, description(ProtectedPathPolicy::Reason::userProtected)); },
         FileOperationKind::move, 0},
        {"the name taken meanwhile",
         [&] { writeFile(target + "/a.txt", "first"); },
         [&] { return Error::destinationExists(target + "/a.txt"); }, FileOperationKind::move, 1},
        {"the source folder moved into the Library",
         [&] { moveIntoTheLibrary(temp / "src"); },
         [&] { return Error::protectedPath(source, inTheLibrary); }, FileOperationKind::move, 0},
        {"the destination folder moved into the Library",
         [&] { moveIntoTheLibrary(target); },
         [&] { return Error::protectedPath(target + "/a.txt", inTheLibrary); }, FileOperationKind::move, 0},
    };
    int renames = 0;
    // Counts attempts and passes them on to the real call, so the results are those of the file
    // system. A refusal made before the change leaves the count at 0. For the name taken meanwhile
    // it is 1, because that is found by the exclusive rename itself.
    AnchoredSyscalls counting;
    counting.renameExclusive = [&](int fromFd, const std::string& from, int toFd, const std::string& to) {
        ++renames;
        return AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
    };
    service.setSyscalls(counting);
    // Runs the whole table twice, first as single operations and then as groups of one, and
    // demands the same error, record and log line from both ways in.
    for (const bool inAGroup : {false, true}) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (inAGroup ? ", in a group" : ", alone"));
        // Everything a previous run may have left is removed, including the folder moved into the
        // Library. Its copy there holds a file, and renaming the next "src" onto a folder with
        // contents would fail inside the hook.
        testing::removeTree(temp / "src");
        testing::removeTree(temp / "src old");
        testing::removeTree(target);
        testing::removeTree(target + " old");
        testing::removeTree(library);
        makeFolders(target);
        writeFile(source, "checked");
        // A case may have protected src or target. Left in place, that would refuse the next run
        // in its first checks, before the hook and before any record.
        service.setUserProtectedFolders({});
        journal.writes.clear();
        service.setTestHookBeforeChange([&](const std::string&) { c.meanwhile(); });
        renames = 0;
        LogCapture log;
        const Result result = [&]() -> Result {
            if (inAGroup) {
                // Kept in a variable so that the shared judge lasts through the group call. A
                // folder protected by the hook has to be noticed even though the judge was set up
                // before that.
                const auto shared = service.shareProtectionJudge();
                auto outcomes = service.performGroup({{source, target + "/a.txt", c.kind, std::nullopt}}, std::nullopt);
                EXPECT_TRUE(outcomes.at(0).has_value()) << "not run";
                return outcomes.at(0).value_or(Unexpected(Error::changedDuringOperation("not run")));
            }
            // The one row with the kind rename goes through perform and the others through move,
            // so both single entry points are covered by the same table.
            return c.kind == FileOperationKind::move ? service.move(source, target, CollisionPolicy::fail)
                                                     : service.perform(source, target + "/a.txt", c.kind);
        }();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected());
        EXPECT_EQ(renames, c.renames);
        expectFailedChange(log, c.expected(), c.kind, source, target + "/a.txt");
        // Whatever stands at the source now was left alone.
        EXPECT_TRUE(exists(source));
        // Holds whether the destination is absent or carries the contents of whoever took the
        // name; it fails only if the checked file arrived.
        EXPECT_NE(readFile(target + "/a.txt"), "checked");
    }
    }
}

// A group's move is judged at its change by its path as named: a folder
// protected meanwhile keeps what its path names. A path that reaches its
// folder through a link on the way is not moved at all.
TEST_F(FileOperationServiceCopyMove, AGroupJudgesEachMoveByItsPathAsNamedAtItsChange) {
    const std::string box = folder("box");
    file("box/src/a.txt", "a");
    file("box/src/b.txt", "b");
    file("src/c.txt", "c");
    const std::string via = box + "/via";
    // A link inside box that leads to temp/src. The third move names its file through this link,
    // while the first two name theirs without any link on the way.
    makeLink(temp / "src", via);
    const std::string target = folder("target");
    const auto shared = service.shareProtectionJudge();
    // The hook is given the source path of the move about to change. Acting on b.txt alone lets
    // a.txt go first, and box is then protected in the middle of the group, while the shared judge
    // is in use.
    service.setTestHookBeforeChange([&](const std::string& path) {
        if (path == box + "/src/b.txt") service.setUserProtectedFolders({box});
    });
    const auto outcomes = service.performGroup(
        {{box + "/src/a.txt", target + "/a.txt", FileOperationKind::move, std::nullopt},
         {box + "/src/b.txt", target + "/b.txt", FileOperationKind::move, std::nullopt},
         {via + "/c.txt", target + "/c.txt", FileOperationKind::move, std::nullopt}},
        std::nullopt);
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_TRUE(outcomes[0] && *outcomes[0]);
    EXPECT_EQ(readFile(target + "/a.txt"), "a");
    ASSERT_TRUE(outcomes[1] && !*outcomes[1]);
    EXPECT_EQ(outcomes[1]->error(),
              Error::protectedPath(box + "/src/b.txt", description(ProtectedPathPolicy::Reason::userProtected)));
    EXPECT_EQ(readFile(box + "/src/b.txt"), "b");
    ASSERT_TRUE(outcomes[2] && !*outcomes[2]);
    // Refused because of the link, and the error names the folder as written, via, not the file in
    // it and not the folder the link leads to.
    EXPECT_EQ(outcomes[2]->error(), Error::changedDuringOperation(via));
    EXPECT_EQ(readFile(temp / "src/c.txt"), "c");
}

// A group's folders are placed again at every move: one swapped for another
// of the same path after a move has gone through is found at the next.
TEST_F(FileOperationServiceCopyMove, AGroupFindsAFolderSwappedBetweenItsMoves) {
    struct Case {
        const char* name;
        const char* swapped;  // relative to temp
        const char* kept;     // where the held folder's files are found after
    };
    // In the first row src is renamed with b.txt still inside, so the untouched file is found
    // under "src old" and an impostor has its former path. In the second row the target is
    // swapped, and b.txt has simply not left src.
    const Case cases[] = {
        {"the source folder", "src", "src old/b.txt"},
        {"the destination folder", "target", "src/b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::removeTree(temp / "src");
        testing::removeTree(temp / "src old");
        testing::removeTree(temp / "target");
        testing::removeTree(temp / "target old");
        file("src/a.txt", "a");
        file("src/b.txt", "b");
        const std::string target = folder("target");
        const std::string swapped = temp / c.swapped;
        service.setTestHookBeforeChange([&](const std::string& path) {
            // The first move passes unhindered, so the swap comes after the group has opened its
            // folders and used them successfully. A check made once at the start of the group
            // would miss it.
            if (path != temp / "src/b.txt") return;
            ASSERT_EQ(::rename(swapped.c_str(), (swapped + " old").c_str()), 0);
            makeFolders(swapped);
            // Gives the new folder a file of the expected name, so the move cannot fail merely
            // because nothing is there. The string_view makes this a comparison of text; two const
            // char pointers would be compared as addresses.
            if (std::string_view(c.swapped) == "src") writeFile(swapped + "/b.txt", "impostor");
        });
        const auto shared = service.shareProtectionJudge();
        const auto outcomes = moveBothInAGroup(target);
        ASSERT_TRUE(outcomes.at(1));
        EXPECT_FALSE(*outcomes[1]);
        EXPECT_EQ(readFile(temp / c.kept), "b");
        // Neither the folder now at the path nor the one swapped out may have received b.txt. In
        // the first row "target old" does not exist, so the second check holds by itself there.
        EXPECT_FALSE(exists(target + "/b.txt"));
        EXPECT_FALSE(exists(target + " old/b.txt"));
    }
}

// A folder swapped for a link to another folder and back, while a group is
// prepared and changed: the group holds a folder only where its path leads
// with no link, so nothing of the other folder is moved, and nothing goes
// into it, whatever the path led to when the folder was first named.
TEST_F(FileOperationServiceCopyMove, AGroupNeverMovesThroughAFolderSwappedForALink) {
    struct Case {
        const char* name;
        const char* swapped;  // relative to temp
    };
    const Case cases[] = {{"the source folder", "In"}, {"the destination folder", "Out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"In", "Out", "Other", "real"}) testing::removeTree(temp / folder);
        // The other folder holds files of the same names and sizes.
        file("In/a.txt", "in");
        file("In/b.txt", "in");
        file("Other/a.txt", "ot");
        file("Other/b.txt", "ot");
        folder("Out");
        const std::string swapped = temp / c.swapped;
        // Moves the real folder aside and puts a link to Other at its path; back undoes exactly
        // that. They have to alternate: unlink fails on a folder, and a second toLink would find
        // "real" already there.
        const auto toLink = [&] {
            ASSERT_EQ(::rename(swapped.c_str(), (temp / "real").c_str()), 0);
            makeLink(temp / "Other", swapped);
        };
        const auto back = [&] {
            ASSERT_EQ(::unlink(swapped.c_str()), 0);
            ASSERT_EQ(::rename((temp / "real").c_str(), swapped.c_str()), 0);
        };
        // A link when the group first names the folder, the folder again while
        // the second move is prepared, a link again at its change.
        toLink();
        // Puts the real folder back once the first move has been prepared, so a group that trusted
        // what it saw first and one that looks again see different folders.
        service.setTestHookAfterPreparing([&](const std::string& path) {
            if (path == temp / "In/a.txt") back();
        });
        service.setTestHookBeforeChange([&](const std::string& path) {
            if (path == temp / "In/b.txt") toLink();
        });
        journal.writes.clear();
        const auto outcomes =
            service.performGroup({{temp / "In/a.txt", temp / "Out/a.txt", FileOperationKind::move, std::nullopt},
                                  {temp / "In/b.txt", temp / "Out/b.txt", FileOperationKind::move, std::nullopt}},
                                 std::nullopt);
        // A link at the first naming refuses both moves before any change.
        if (FileStat::lstat(swapped)->isSymbolicLink()) back();
        // The hooks hold references to toLink, back and swapped, which end with this round of the
        // loop. They must be gone before that, and before the next round builds its files.
        service.setTestHookAfterPreparing({});
        service.setTestHookBeforeChange({});
        ASSERT_EQ(outcomes.size(), 2u);
        ASSERT_TRUE(outcomes[1]);
        ASSERT_FALSE(*outcomes[1]);
        EXPECT_EQ(outcomes[1]->error().kind(), Error::Case::changedDuringOperation)
            << outcomes[1]->error().errorDescription();
        EXPECT_EQ(readFile(temp / "In/b.txt"), "in");
        EXPECT_EQ(namesIn(temp / "Other"), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(readFile(temp / "Other/b.txt"), "ot");
        // Whatever a record says was moved is where it says, and is the file moved.
        for (const auto& outcome : outcomes) {
            // Skips moves that were not run or were refused. A move that claims success has to
            // show the contents of In at its recorded destination, so a file taken from Other
            // would be found out.
            if (!outcome || !*outcome) continue;
            EXPECT_EQ(readFile(*(*outcome)->destinationPath), "in");
        }
    }
}

// A folder above the destination swapped for a link while a group is
// prepared, where the destination held since the first move already has the
// next file's name and the link's target has it free: the next move is
// prepared along its path, in the link's target, which is not the folder the
// group holds for that path. The group refuses it, and nothing lands there.
TEST_F(FileOperationServiceCopyMove, AGroupRefusesADestinationPreparedThroughALinkAboveIt) {
    file("In/a.txt", "a");
    file("In/b.txt", "b");
    file("Out/x/b.txt", "taken");
    folder("Other/x");
    const std::string out = temp / "Out";
    // Once a.txt is prepared, Out becomes "real" and its old path a link to Other. Out/x/b.txt
    // then leads to Other/x, where the name is free, while the folder held since the first move is
    // now real/x, where it is taken. The two must not be mixed up when the second move is judged.
    service.setTestHookAfterPreparing([&](const std::string& path) {
        if (path != temp / "In/a.txt") return;
        ASSERT_EQ(::rename(out.c_str(), (temp / "real").c_str()), 0);
        makeLink(temp / "Other", out);
    });
    const auto outcomes =
        service.performGroup({{temp / "In/a.txt", out + "/x/a.txt", FileOperationKind::move, std::nullopt},
                              {temp / "In/b.txt", out + "/x/b.txt", FileOperationKind::move, std::nullopt}},
                             std::nullopt);
    service.setTestHookAfterPreparing({});
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[1]);
    ASSERT_FALSE(*outcomes[1]);
    // The error names the destination folder by its path as given. The outcome of the first move
    // is left open, since the swap happens before its change.
    EXPECT_EQ(outcomes[1]->error(), Error::changedDuringOperation(out + "/x"))
        << outcomes[1]->error().errorDescription();
    EXPECT_EQ(namesIn(temp / "Other/x"), std::vector<std::string>{});
    EXPECT_EQ(readFile(temp / "In/b.txt"), "b");
    EXPECT_EQ(readFile(temp / "real/x/b.txt"), "taken");
}

// A move a group prepared along its paths (a folder is never prepared through
// the held folders) is made only in the folders it was prepared with: one that
// stood at the path then and is gone again by the change refuses it.
TEST_F(FileOperationServiceCopyMove, AGroupMakesAMoveOnlyInTheFoldersItWasPreparedWith) {
    file("In/a.txt", "a");
    file("In/tree/inner.txt", "inner");
    const std::string out = folder("Out");
    // Called once per move, in order. When a.txt is prepared the held Out is set aside for a new
    // folder, and when tree is prepared the held one comes back. The path therefore looks right
    // again at both changes, and what tells the second move apart is that it was prepared with the
    // folder now called "Out other".
    service.setTestHookAfterPreparing([&](const std::string& path) {
        if (path == temp / "In/a.txt") {
            // Another folder at the path while the folder's move is prepared...
            ASSERT_EQ(::rename(out.c_str(), (out + " held").c_str()), 0);
            makeFolders(out);
        } else {
            // ...and the held one back by its change.
            ASSERT_EQ(::rename(out.c_str(), (out + " other").c_str()), 0);
            ASSERT_EQ(::rename((out + " held").c_str(), out.c_str()), 0);
        }
    });
    const auto outcomes =
        service.performGroup({{temp / "In/a.txt", out + "/a.txt", FileOperationKind::move, std::nullopt},
                              {temp / "In/tree", out + "/tree", FileOperationKind::move, std::nullopt}},
                             std::nullopt);
    ASSERT_EQ(outcomes.size(), 2u);
    // The first move was prepared with the held folder, which is back at its path by the change,
    // so it goes through. The refusal below therefore concerns the second move alone.
    ASSERT_TRUE(outcomes[0] && *outcomes[0]);
    EXPECT_EQ(readFile(out + "/a.txt"), "a");
    ASSERT_TRUE(outcomes[1]);
    ASSERT_FALSE(*outcomes[1]);
    EXPECT_EQ(outcomes[1]->error(), Error::changedDuringOperation(out)) << outcomes[1]->error().errorDescription();
    EXPECT_EQ(readFile(temp / "In/tree/inner.txt"), "inner");
    // The tree is in neither folder: not in the one now at the path, nor in the one it was
    // prepared with.
    EXPECT_FALSE(exists(out + "/tree"));
    EXPECT_FALSE(exists(out + " other/tree"));
}

// The kernel names a removed folder by its old path and " (deleted)": a
// folder whose own name ends so is not taken for where it was.
TEST_F(FileOperationServiceCopyMove, AGroupTellsAFolderNamedDeletedFromARemovedOne) {
    file("src/a.txt", "a");
    file("src/b.txt", "b");
    // The name is chosen to collide. The hook renames the folder to "Out" and removes it, after
    // which the kernel describes the held folder as "Out" followed by " (deleted)", the very text
    // of the original path. Comparing that text alone would find the folder still in its place.
    const std::string target = folder("Out (deleted)");
    const std::string renamed = temp / "Out";
    service.setTestHookBeforeChange([&](const std::string& path) {
        if (path != temp / "src/b.txt") return;
        ASSERT_EQ(::rename(target.c_str(), renamed.c_str()), 0);
        // rmdir needs an empty folder, and the first move has just put a.txt into this one.
        ASSERT_EQ(::unlink((renamed + "/a.txt").c_str()), 0);
        ASSERT_EQ(::rmdir(renamed.c_str()), 0);
    });
    const auto outcomes = moveBothInAGroup(target);
    ASSERT_TRUE(outcomes.at(1) && !*outcomes[1]);
    // The item is where it was: what is gone is the folder it was to go into.
    EXPECT_NE(outcomes[1]->error(), Error::sourceMissing(temp / "src/b.txt"));
    EXPECT_EQ(outcomes[1]->error(), Error::changedDuringOperation(target)) << outcomes[1]->error().errorDescription();
    EXPECT_EQ(readFile(temp / "src/b.txt"), "b");
}

TEST_F(FileOperationServiceCopyMove, AnchoredMoveMapsRenameFailuresAndPutsAWrongResultBack) {
    const std::string source = file("src/a.txt", "checked");
    const ItemKey identity = *keyOf(source);
    const std::string target = folder("target");
    const std::string destination = target + "/a.txt";
    {
        SCOPED_TRACE("a volume without exclusive renames");
        AnchoredSyscalls syscalls;
        // EINVAL is how Linux reports that a file system does not support a rename that refuses to
        // replace. It has to come out as an unsupported volume, with the source unmoved, and not
        // lead to a plain rename that could overwrite something.
        syscalls.renameExclusive = [](int, const std::string&, int, const std::string&) { return EINVAL; };
        service.setSyscalls(syscalls);
        const auto result = service.anchoredMove(source, destination, identity, std::nullopt, std::nullopt, false);
        ASSERT_FALSE(result);
        // The error can hold more than one type. std::get throws if it is not the service's own
        // Error, so a platform error here fails the test as well.
        EXPECT_EQ(std::get<Error>(result.error()), Error::unsupportedVolume(source));
        EXPECT_EQ(keyOf(source), identity);
    }
    {
        SCOPED_TRACE("another item under the destination name after the rename");
        AnchoredSyscalls syscalls;
        int calls = 0;
        // The first call is the move itself, after which the moved item is set aside and an
        // intruder written in its place. The service then finds the wrong identity under the
        // destination name and uses a second exclusive rename to put back what it finds there.
        syscalls.renameExclusive = [&](int fromFd, const std::string& from, int toFd, const std::string& to) {
            const int result = AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
            if (++calls == 1) {
                // Someone swaps the moved item for theirs right after the rename.
                ::renameat(toFd, to.c_str(), toFd, "kept aside");
                writeFile(destination, "intruder");
            }
            return result;
        };
        service.setSyscalls(syscalls);
        const auto result = service.anchoredMove(source, destination, identity, std::nullopt, std::nullopt, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<Error>(result.error()), Error::changedDuringOperation(source));
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(exists(destination));  // renamed back, never replaced
        // What was put back is the intruder, since that is what stood under the destination name.
        // The checked item is still in the target folder under the name it was set aside with, so
        // nothing was lost or replaced.
        EXPECT_EQ(readFile(source), "intruder");
        EXPECT_EQ(keyOf(target + "/kept aside"), identity);
    }
}

// --- Moves across volumes -------------------------------------------------------

TEST_F(FileOperationServiceCopyMove, AMoveToAnotherVolumeCopiesAndTrashesTheFormerItem) {
    TemporaryDirectory shm("/dev/shm");  // another volume than the temporary folder
    const std::string source = file("src/tree/a.txt", "a");
    makeLink("a.txt", temp / "src/tree/link");
    const ItemKey identity = *keyOf(temp / "src/tree");
    const std::string destination = shm / "tree";
    // Checks would refuse /dev, so the step is called with them skipped.
    const auto moved =
        service.anchoredMove(temp / "src/tree", destination, identity, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(moved);
    EXPECT_EQ(readFile(destination + "/a.txt"), "a");
    EXPECT_TRUE(FileStat::lstat(destination + "/link")->isSymbolicLink());
    // The destination is a new item on the other volume, while the Trash holds the original
    // itself, as its unchanged key shows. That is what lets the former item be recovered after
    // such a move.
    EXPECT_NE(keyOf(destination), identity);
    EXPECT_FALSE(exists(temp / "src/tree"));
    EXPECT_EQ(keyOf(trashFolder + "/tree"), identity);
    // Just the final name is there, so no hidden copy was left on the other volume.
    EXPECT_EQ(namesIn(shm.path()), std::vector<std::string>{"tree"});
}

TEST_F(FileOperationServiceCopyMove, AMoveToAnotherVolumeThatCannotFinishLeavesTheSource) {
    TemporaryDirectory shm("/dev/shm");  // another volume than the temporary folder
    const std::string source = file("src/a.txt", "a");
    const ItemKey identity = *keyOf(source);
    // Takes the opened folder out of its Expected without a check, so the path has to exist when
    // this is called.
    auto open = [](const std::string& path) { return std::move(*AnchoredDirectory::open(path)); };
    {
        SCOPED_TRACE("the final name taken while the copy was made");
        AnchoredSyscalls syscalls;
        // The hidden copy is complete when this rename is to give it its final name. Writing the
        // file first makes the real call fail as it would in a race, and the hidden copy then has
        // to go while the source and the other file stay.
        syscalls.renameExclusive = [&](int fromFd, const std::string& from, int toFd, const std::string& to) {
            writeFile(shm / "a.txt", "first");
            return AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
        };
        service.setSyscalls(syscalls);
        const AnchoredDirectory from = open(temp / "src");
        const AnchoredDirectory to = open(shm.path());
        const auto result = service.crossVolumeMove(from, "a.txt", to, "a.txt", identity, source, shm / "a.txt");
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<Error>(result.error()), Error::destinationExists(shm / "a.txt"));
        EXPECT_EQ(namesIn(shm.path()), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(readFile(shm / "a.txt"), "first");
        EXPECT_EQ(keyOf(source), identity);
        ::unlink((shm / "a.txt").c_str());
    }
    {
        SCOPED_TRACE("a Trash that refuses the former item");
        // The folder Trash renames only within its volume, and this one lies elsewhere.
        FileOperationService refusing{ProtectedPathPolicy(home), std::make_shared<DirectoryTrash>(shm / "Trash"),
                                      nullptr, CloudLocationDetector(home)};
        const auto result =
            refusing.anchoredMove(source, shm / "a.txt", identity, std::nullopt, std::nullopt, true);
        ASSERT_FALSE(result);
        const auto* platform = std::get_if<PlatformError>(&result.error());
        ASSERT_NE(platform, nullptr);
        EXPECT_TRUE(platform->isPosix(EXDEV));
        // The item now exists twice: nothing was deleted.
        EXPECT_EQ(keyOf(source), identity);
        // The copy stands complete although the Trash refused, which shows the order of the steps:
        // the source is given up last. A failure at that point leaves one item too many and not
        // one too few.
        EXPECT_EQ(readFile(shm / "a.txt"), "a");
        EXPECT_FALSE(holdsTemporaryItem(shm.path()));
    }
}

// The other volume is a 64 MiB tmpfs: the fixture's 1 GiB file with holes
// fits only when holes stay holes and the space check counts allocated bytes.
TEST_F(FileOperationServiceCopyMove, AMoveToAnotherVolumeKeepsWhatCpAKeepsAndCountsAllocatedSpace) {
    testing::MountedFileSystem volume(temp / "volume", "tmpfs", "size=64m");
    ASSERT_TRUE(volume.isMounted());
    const std::string source = temp / "src/tree";
    testing::writeTreeToKeep(source);
    // The reference copy has to be made first, since the move takes the source away. Both land on
    // the same volume, so differences in the file system itself do not enter the comparison.
    ASSERT_TRUE(testing::copyWithCpA(source, volume / "theirs"));
    const ItemKey identity = *keyOf(source);

    const Result moved = service.move(source, volume.path(), CollisionPolicy::fail);
    ASSERT_TRUE(moved) << moved.error().errorDescription();
    EXPECT_EQ(testing::describeTree(volume / "tree"), testing::describeTree(volume / "theirs"));
    // 1 << 20 is 1 MiB. The sparse file is far larger by its length, so staying below this limit
    // shows that its holes were not written out as zeros.
    EXPECT_LT(FileStat::lstat(volume / "tree/sparse.img")->allocatedSize, 1 << 20);
    EXPECT_EQ(keyOf(trashFolder + "/tree"), identity);
    EXPECT_EQ(namesIn(volume.path()), (std::vector<std::string>{"theirs", "tree"}));

    SCOPED_TRACE("more data than the volume has room for");
    testing::MountedFileSystem small(temp / "small", "tmpfs", "size=8m");
    ASSERT_TRUE(small.isMounted());
    // 12 << 20 is 12 MiB of real data, for a volume of 8 MiB.
    const std::string big = file("src/big/data.bin", std::string(12 << 20, 'b'));
    // Refused before the copy begins: nothing is ever made there.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set before the move and remembers each creation in this folder. A copy that was
    // started and removed again would leave the folder empty, but it would also leave an event
    // behind.
    ASSERT_GE(::inotify_add_watch(watch, small.path().c_str(), IN_CREATE), 0);
    const Result refused = service.move(temp / "src/big", small.path(), CollisionPolicy::fail);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), errnoError(ENOSPC, temp / "src/big", small / "big"));
    char events[4096];
    // The descriptor does not block, so a read with no event waiting fails at once with a negative
    // result. A positive count would mean that something had been created.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "something was made on the full volume";
    ::close(watch);
    EXPECT_EQ(namesIn(small.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(big).size(), 12u << 20);
}

// A Trash that moves the item it is given aside and reports another item.
class MisreportingTrash final : public TrashHandling {
public:
    explicit MisreportingTrash(std::string folder) : m_folder(std::move(folder)) {}
    Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder, const std::string& name) override {
        // The name is resolved against the folder's descriptor and not against a path, while the
        // new place is a full path, for which AT_FDCWD is ignored. m_folder has to exist already.
        if (::renameat(folder.fd(), name.c_str(), AT_FDCWD, (m_folder + "/moved").c_str()) != 0) {
            return Unexpected(OperationFailure(PlatformError::fromErrno(errno)));
        }
        // Reports the path of a file made just now, so its identity cannot be that of the item
        // moved aside, and a caller that compares the two notices.
        return writeFile(m_folder + "/another", "another");
    }

private:
    std::string m_folder;
};

TEST_F(FileOperationServiceCopyMove, AMoveToAnotherVolumeTrashesOnlyTheCheckedItem) {
    TemporaryDirectory shm("/dev/shm");  // another volume than the temporary folder
    const std::string source = file("src/a.txt", "checked");
    const ItemKey identity = *keyOf(source);
    auto open = [](const std::string& path) { return std::move(*AnchoredDirectory::open(path)); };
    // Empties the other volume's name and the Trash between the blocks, since each block expects
    // the final name to be free and checks what it finds there.
    auto clear = [&] {
        ::unlink((shm / "a.txt").c_str());
        testing::removeTree(trashFolder);
    };
    {
        SCOPED_TRACE("the item was swapped before it was copied");
        // Instead of swapping the file, the call is given the identity of a different one. To the
        // service it is the same situation: the name leads to an item that was not the one
        // checked.
        const ItemKey other = *keyOf(file("elsewhere.txt"));
        const auto result = service.crossVolumeMove(open(temp / "src"), "a.txt", open(shm.path()), "a.txt", other,
                                                    source, shm / "a.txt");
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<Error>(result.error()), Error::changedDuringOperation(source));
        EXPECT_EQ(namesIn(shm.path()), std::vector<std::string>{});  // no copy of the impostor stands
        EXPECT_EQ(readFile(source), "checked");
        clear();
    }
    {
        SCOPED_TRACE("the item swapped once its copy stands");
        AnchoredSyscalls syscalls;
        syscalls.renameExclusive = [&](int fromFd, const std::string& from, int toFd, const std::string& to) {
            const int result = AnchoredSyscalls::renameExclusiveAt(fromFd, from, toFd, to);
            ::rename(source.c_str(), (temp / "src/checked.txt").c_str());
            writeFile(source, "impostor");
            return result;
        };
        service.setSyscalls(syscalls);
        const auto result = service.crossVolumeMove(open(temp / "src"), "a.txt", open(shm.path()), "a.txt",
                                                    identity, source, shm / "a.txt");
        // Puts the real calls back, so that a later operation of this service does not swap the
        // source again.
        service.setSyscalls(AnchoredSyscalls());
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<Error>(result.error()), Error::changedDuringOperation(source));
        EXPECT_EQ(readFile(source), "impostor");  // never handed to the Trash
        EXPECT_FALSE(exists(trashFolder));
        // The finished copy of the checked file is kept. With an impostor at the source, removing
        // the copy could take away the contents the caller wanted at the destination.
        EXPECT_EQ(readFile(shm / "a.txt"), "checked");
        ::rename((temp / "src/checked.txt").c_str(), source.c_str());
        clear();
    }
    {
        SCOPED_TRACE("the Trash reports another item");
        FileOperationService misreported{ProtectedPathPolicy(home), std::make_shared<MisreportingTrash>(folder("bin")),
                                         nullptr, CloudLocationDetector(home)};
        const auto result = misreported.crossVolumeMove(open(temp / "src"), "a.txt", open(shm.path()), "a.txt",
                                                        *keyOf(source), source, shm / "a.txt");
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<Error>(result.error()), Error::trashedItemNotTheCheckedOne(source));
    }
}

TEST_F(FileOperationServiceCopyMove, CopyAndNewFolderAskTheCurrentPolicyAboutTheirFolderAtTheChange) {
    const std::string source = file("src/a.txt", "a");
    const std::string target = folder("target");
    service.setTestHookBeforeChange([&](const std::string&) { service.setUserProtectedFolders({target}); });
    // The error names the new item's path. The up-front checks name the destination folder itself,
    // as the Library cases in the table show, so this path tells that the refusal came from the
    // second look at the change.
    const Error refused = Error::protectedPath(target + "/a.txt", description(ProtectedPathPolicy::Reason::userProtected));
    const Result copied = service.copy(source, target, CollisionPolicy::fail);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), refused);
    EXPECT_EQ(namesIn(target), std::vector<std::string>{});

    // The hook of the copy has left the target protected. Without lifting that, the new folder
    // would be refused in the up-front checks and the hook would not be reached.
    service.setUserProtectedFolders({});
    const Result made = service.createFolder("New", target);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(),
              Error::protectedPath(target + "/New", description(ProtectedPathPolicy::Reason::userProtected)));
    EXPECT_EQ(namesIn(target), std::vector<std::string>{});
}

TEST_F(FileOperationServiceCopyMove, UndoOfACopyTrashesOnlyWhatTheCopyMade) {
    const Result copied = service.copy(file("src/a.txt", "a"), folder("target"), CollisionPolicy::fail);
    ASSERT_TRUE(copied);
    {
        SCOPED_TRACE("the copy replaced by another item after the recovery status was judged");
        // The identity comes from the record and not from the disk. It names what the copy made,
        // whatever has its path by now, so undoing cannot trash a file someone put there later.
        const ItemKey made{*copied->destinationDevice, *copied->destinationInode};
        replaceWith(temp / "target/a.txt", "replacement");
        const auto trashed = service.trashCreatedItem(temp / "target/a.txt", made, std::nullopt);
        ASSERT_FALSE(trashed);
        EXPECT_EQ(std::get<Error>(trashed.error()), Error::changedDuringOperation(temp / "target/a.txt"));
        EXPECT_EQ(readFile(temp / "target/a.txt"), "replacement");
        EXPECT_FALSE(exists(trashFolder));
    }
    {
        SCOPED_TRACE("the Trash reports another item");
        // The replacement from the block above still has the name "a.txt", so this copy needs
        // keepBoth and gets "a 2.txt". The expected error takes its path from the record for that
        // reason.
        const Result again = service.copy(temp / "src/a.txt", temp / "target", CollisionPolicy::keepBoth);
        ASSERT_TRUE(again);
        FileOperationService misreported{ProtectedPathPolicy(home), std::make_shared<MisreportingTrash>(folder("bin")),
                                         nullptr, CloudLocationDetector(home)};
        const auto undone = misreported.undo(*again, false);
        ASSERT_FALSE(undone);
        EXPECT_EQ(std::get<Error>(undone.error()), Error::trashedItemNotTheCheckedOne(*again->destinationPath));
    }
}

// --- Rename -----------------------------------------------------------------------

TEST_F(FileOperationServiceCopyMove, RenameAcceptsTheLongestNameAndWorksWithoutAJournal) {
    const std::string report = file("src/report.pdf");
    const ItemKey identity = *keyOf(report);
    const std::string longest(255, 'n');
    const Result renamed = service.rename(report, longest);
    ASSERT_TRUE(renamed) << renamed.error().errorDescription();
    // The slash operator binds tighter than plus, so temp / "src" is formed first and the rest is
    // appended to it as text.
    EXPECT_EQ(keyOf(temp / "src" + "/" + longest), identity);
    EXPECT_EQ(renamed->kind, FileOperationKind::rename);
    expectJournaled(*renamed);

    // Has neither a Trash nor a journal. A rename within a folder needs neither, and its record
    // must still carry the status and identity that would have been written.
    FileOperationService unjournaled{ProtectedPathPolicy(home), nullptr, nullptr, CloudLocationDetector(home)};
    const Result again = unjournaled.rename(temp / "src" + "/" + longest, "report.pdf");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, FileOperationStatus::succeeded);
    EXPECT_EQ(again->destinationInode, identity.inode);
    EXPECT_EQ(keyOf(report), identity);
}

TEST_F(FileOperationServiceCopyMove, ALetterCaseOnlyRenameReplacesTheNameThatIsTheItemItself) {
    const std::string report = file("src/report.txt", "r");
    const ItemKey identity = *keyOf(report);
    // As a volume that ignores case shows it: the new spelling already leads
    // to the item, the exclusive rename reports it taken, and the plain
    // rename rewrites the spelling in place.
    ASSERT_EQ(::link(report.c_str(), (temp / "src/Report.txt").c_str()), 0);
    int exclusiveCalls = 0;
    int plainCalls = 0;
    AnchoredSyscalls syscalls;
    syscalls.renameExclusive = [&](int, const std::string&, int, const std::string&) {
        ++exclusiveCalls;
        return EEXIST;
    };
    syscalls.rename = [&](int fromFd, const std::string& from, int toFd, const std::string& to) {
        ++plainCalls;
        // By its standard, a rename between two names of one file does nothing and reports
        // success. Unlinking the new spelling first makes the real rename take effect, so that one
        // name remains as it would on such a volume.
        if (::unlinkat(toFd, to.c_str(), 0) != 0) return errno;
        return AnchoredSyscalls::renameAt(fromFd, from, toFd, to);
    };
    service.setSyscalls(syscalls);

    const Result renamed = service.rename(report, "Report.txt");
    ASSERT_TRUE(renamed) << renamed.error().errorDescription();
    // The exclusive rename is tried first, and the plain one follows once, after it was found that
    // the taken name is the item itself. Starting with the plain one could replace another item.
    EXPECT_EQ(exclusiveCalls, 1);
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(namesIn(temp / "src"), std::vector<std::string>{"Report.txt"});
    EXPECT_EQ(keyOf(temp / "src/Report.txt"), identity);
    EXPECT_EQ(renamed->destinationPath, temp / "src/Report.txt");
    EXPECT_EQ(renamed->destinationInode, identity.inode);
    expectJournaled(*renamed);
}

TEST_F(FileOperationServiceCopyMove, RenamingOntoAnotherHardLinkOfTheItemIsNotReportedAsDone) {
    // Both names lead to one file, so the plain rename succeeds without doing
    // anything; success would claim a rename that never happened.
    const std::string a = file("src/a.txt", "shared");
    const std::string b = temp / "src/b.txt";
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    LogCapture log;
    const Result result = service.rename(a, "b.txt");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::destinationExists(b));
    EXPECT_EQ(namesIn(temp / "src"), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The failure has a pending record, unlike the refusal of a name held by another item in the
    // table. The checks let this one through because both names lead to the same item, and it is
    // refused at the change.
    expectFailedChange(log, result.error(), FileOperationKind::rename, a, b);
}

TEST_F(FileOperationServiceCopyMove, ARenameIntoANameTakenMeanwhileFailsAndRecordsTheNewPath) {
    const std::string report = file("src/report.pdf", "mine");
    const std::string newPath = temp / "src/final.pdf";
    service.setTestHookBeforeChange([&](const std::string&) { writeFile(newPath, "theirs"); });
    LogCapture log;
    const Result result = service.rename(report, "final.pdf");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), Error::destinationExists(newPath));
    EXPECT_EQ(readFile(newPath), "theirs");
    EXPECT_EQ(readFile(report), "mine");
    // The failed record carries the path the item was meant to get, although it never got there,
    // so the journal shows what was attempted.
    expectFailedChange(log, result.error(), FileOperationKind::rename, report, newPath);
}

// --- New folder ------------------------------------------------------------------

TEST_F(FileOperationServiceCopyMove, NewFolderIsRecordedUnderItsPathWithItsIdentity) {
    const std::string parent = folder("parent");
    // The parent is given with a slash at its end. The recorded path is compared with one that has
    // a single slash, so the service must not simply join the two texts.
    const Result made = service.createFolder("untitled folder", parent + "/");
    ASSERT_TRUE(made) << made.error().errorDescription();
    const std::string path = parent + "/untitled folder";
    ASSERT_TRUE(FileStat::lstat(path)->isDirectory());
    EXPECT_EQ(made->kind, FileOperationKind::createFolder);
    // A new folder has no source, so its own path is recorded on both sides.
    EXPECT_EQ(made->sourcePath, path);
    EXPECT_EQ(made->destinationPath, path);
    EXPECT_TRUE(made->isReversible);
    EXPECT_EQ(made->destinationInode, keyOf(path)->inode);
    expectJournaled(*made);
    // Nothing was there before, so the pending record has no identity.
    EXPECT_FALSE(journal.writes[0].destinationInode);
}

TEST_F(FileOperationServiceCopyMove, NewFolderLosesARaceForTheNameAndNeverLandsInAReplacedFolder) {
    const std::string parent = folder("parent");
    const std::string path = parent + "/New";
    {
        SCOPED_TRACE("another New Folder command was faster");
        // The checks have found the name free by now. Making the folder must fail if one is there
        // already, because reporting success would claim someone else's folder as created here and
        // let undo remove it.
        service.setTestHookBeforeChange([&](const std::string&) { makeFolders(path); });
        LogCapture log;
        const Result result = service.createFolder("New", parent);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::destinationExists(path));
        expectFailedChange(log, result.error(), FileOperationKind::createFolder, path, path);
        ::rmdir(path.c_str());
    }
    {
        SCOPED_TRACE("the folder was replaced by another of the same path");
        journal.writes.clear();
        // As with a copy, the checked folder is renamed and another one takes its path. The new
        // folder may land in neither, so both are listed below.
        service.setTestHookBeforeChange([&](const std::string&) {
            ASSERT_EQ(::rename(parent.c_str(), (temp / "parent old").c_str()), 0);
            makeFolders(parent);
        });
        LogCapture log;
        const Result result = service.createFolder("New", parent);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::changedDuringOperation(parent));
        EXPECT_EQ(namesIn(parent), std::vector<std::string>{});
        EXPECT_EQ(namesIn(temp / "parent old"), std::vector<std::string>{});
        expectFailedChange(log, result.error(), FileOperationKind::createFolder, path, path);
    }
}

}  // namespace
}  // namespace kestrune
