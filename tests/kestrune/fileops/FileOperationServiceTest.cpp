/*
 * Checks the file operation service in the order an operation meets it: first the checks of
 * source, destination and name, then the recorded run, and last the recovery of records left
 * pending by an earlier run. Most tests use real files in a temporary folder and a journal kept in
 * memory, so they can compare what was returned, what was written to the journal and what is on
 * disk. Failures of the checks come back as error values and must leave the journal and the log
 * untouched. Permission checks run as an unprivileged user, since mode bits do not hold back root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using Error = FileOperationError;
using namespace std::chrono_literals;

// Keeps every record in the order written, as a journal that replaces by id
// would see them.
class FakeJournal final : public OperationHistoryRecording {
public:
    Expected<void, JournalWriteFailure> record(const FileOperationRecord& record) override {
        // Appended and never replaced, so a test can see the pending record and the final one side
        // by side although they share an id.
        written.push_back(record);
        return {};
    }
    Expected<void, JournalWriteFailure> markUndone(const Uuid& id) override {
        undone.push_back(id);
        return {};
    }
    // Hands out a list that the test fills itself. Records passed to record() do not turn up here,
    // so what an operation writes cannot be mistaken for leftovers of an earlier run.
    std::vector<FileOperationRecord> pendingOperations() override { return pending; }

    std::vector<FileOperationRecord> written;
    std::vector<Uuid> undone;
    std::vector<FileOperationRecord> pending;
};

// A fixture home folder with a Library, under the temporary folder (whose
// contents the protection policy lets through).
struct Fixture {
    // Members are built from top to bottom and destroyed in reverse. The home folder needs root to
    // exist, and the service is given the journal's address, so the journal has to be declared
    // before it and outlive it.
    TemporaryDirectory root;
    std::string home = testing::makeFolders(root / "home");
    FakeJournal journal;
    // The null second argument leaves this service without a Trash; the tests here that concern
    // the Trash call only checks and bookkeeping.
    FileOperationService service{ProtectedPathPolicy(home), nullptr, &journal, CloudLocationDetector(home)};

    // The path is taken from the temporary root, not from the home folder, so an item in the home
    // folder needs the prefix "home/". The full path comes back for use in the calls under test.
    std::string make(const std::string& relative, std::string_view contents = "data") {
        return testing::writeFile(root / relative, contents);
    }
};

void setModificationTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time and the second the modification time; utimensat wants
    // both. AT_SYMLINK_NOFOLLOW would stamp a link itself and not its target.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void makeLink(const std::string& target, const std::string& link) {
    // The target is stored as plain text and need not exist, which is how the tests get dangling
    // links. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

bool anyLineMentions(const LogCapture& capture, const std::vector<std::string>& paths) {
    for (const auto& line : capture.lines()) {
        for (const auto& path : paths) {
            // A substring is enough to count, so a caller can pass a bare file name or folder name
            // as well as a full path.
            if (line.message.find(path) != std::string::npos) return true;
        }
    }
    return false;
}

// --- validateSource -----------------------------------------------------

TEST(ValidateSource, ModificationTimeToleranceIsStrictlyAMillisecond) {
    Fixture f;
    const std::string file = f.make("a/file.bin", "12345");
    // 1.7e9 s keeps 2^-22 s steps exactly; every expected value below is exact.
    constexpr double base = 1'700'000'000.0;
    setModificationTime(file, 1'700'000'000, 0);
    // Doubles between 2^30 and 2^31 are spaced 2^-22 apart, about 0.00000024 s. So 4194 steps make
    // about 0.00099993 s and 4195 steps about 0.00100017 s, the two nearest representable values
    // on either side of the limit.
    const double step = std::ldexp(1.0, -22);
    struct Case {
        const char* name;
        double offset;
        // The file holds "12345", so 5 is the size that matches. The last row changes only the
        // size, to show that an equal time does not excuse it.
        std::int64_t size;
        bool passes;
    };
    const Case cases[] = {
        {"equal", 0, 5, true},
        {"about 0.0005 s later", std::ldexp(1.0, -11), 5, true},
        {"about 0.0005 s earlier", -std::ldexp(1.0, -11), 5, true},
        {"largest step under 0.001 s", 4194 * step, 5, true},
        {"smallest step over 0.001 s", 4195 * step, 5, false},
        {"smallest step over 0.001 s earlier", -4195 * step, 5, false},
        {"about 0.002 s later", std::ldexp(1.0, -9), 5, false},
        {"about 0.002 s earlier", -std::ldexp(1.0, -9), 5, false},
        {"one byte more, same time", 0, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path in the expected state differs from the file's on purpose: it is not compared,
        // and the error must name the path that was passed in.
        const ExpectedItemState expected{"/elsewhere", c.size, base + c.offset};
        // The comparison has to give the same answer whether the item is only read or is going to
        // be changed.
        for (bool forChange : {false, true}) {
            const auto result = f.service.validateSource(file, expected, forChange, false, false);
            if (c.passes) {
                // The text after << is evaluated only when the assertion fails, so error() is not
                // called on a result that holds a value.
                ASSERT_TRUE(result) << result.error().errorDescription();
                // The returned state carries the time found on disk, not the expected one, which
                // differs from it in the rows with an offset.
                EXPECT_EQ(result->modified, base);
            } else {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), Error::changedSinceScan(file));
            }
        }
    }
}

TEST(ValidateSource, FoldersAreNeverComparedWithTheExpectedState) {
    Fixture f;
    const std::string folder = testing::makeFolders(f.root / "folder");
    // A size of 99 and a time one second after the epoch match nothing here, so this passes only
    // because folders skip the comparison.
    const auto result = f.service.validateSource(folder, ExpectedItemState{folder, 99, 1.0}, true, false, false);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isDirectory());
}

TEST(ValidateSource, MissingItemsAndDanglingLinks) {
    Fixture f;
    const std::string missing = f.root / "missing.txt";
    EXPECT_EQ(f.service.validateSource(missing, std::nullopt, false, false, false).error(),
              Error::sourceMissing(missing));
    EXPECT_EQ(f.service.validateSource(missing, std::nullopt, true, false, false).error(),
              Error::sourceMissing(missing));
    // A link whose target is gone still exists, and a copy reads the link itself.
    const std::string link = f.root / "dangling";
    makeLink(f.root / "gone", link);
    const auto result = f.service.validateSource(link, std::nullopt, false, false, false);
    ASSERT_TRUE(result);
    // Had the link been followed, the result would have been sourceMissing, as its target was
    // never created.
    EXPECT_TRUE(result->isSymbolicLink());
}

// The three switches after the expected state are, in order: the source will be changed, the
// change is a move to the Trash, and application data may go. Protection is asked only when the
// first is on; the other two each open one kind of place in the Library.
TEST(ValidateSource, ProtectionFollowsTheOperationsSwitches) {
    Fixture f;
    const std::string cache = testing::makeFolders(f.home + "/Library/Caches/com.example.tool");
    const std::string cacheFile = testing::writeFile(f.home + "/Library/Caches/com.example.file", "x");
    const std::string appData = testing::makeFolders(f.home + "/Library/Application Support/Example");
    const std::string library = description(ProtectedPathPolicy::Reason::userLibrary);

    // Move: the cache folder is part of the Library.
    EXPECT_EQ(f.service.validateSource(cache, std::nullopt, true, false, false).error(),
              Error::protectedPath(cache, library));
    // Move to the Trash: a cache folder may go, a plain file at the same place may not.
    EXPECT_TRUE(f.service.validateSource(cache, std::nullopt, true, true, false));
    // Only folders directly in Caches get the exception. The path alone does not decide it, since
    // the refused item sits beside the accepted one and differs in being a file.
    EXPECT_EQ(f.service.validateSource(cacheFile, std::nullopt, true, true, false).error(),
              Error::protectedPath(cacheFile, library));
    // An application's own data only with the app-data switch.
    EXPECT_FALSE(f.service.validateSource(appData, std::nullopt, true, true, false));
    // The Trash switch is off here, so the app-data switch is enough alone, just as the Trash
    // switch alone was not enough on the line before.
    EXPECT_TRUE(f.service.validateSource(appData, std::nullopt, true, false, true));
    // A copy only reads, so protection is not asked.
    EXPECT_TRUE(f.service.validateSource(cacheFile, std::nullopt, false, false, false));

    const std::string mine = testing::makeFolders(f.root / "Keep");
    const std::string inside = f.make("Keep/photo.jpg");
    // The trailing slash is dropped when the list is stored; the next check compares with the path
    // without it. Protection then covers what lies below the folder, so the photo is refused
    // although it was not listed.
    f.service.setUserProtectedFolders({mine + "/"});
    EXPECT_EQ(f.service.policy().userProtectedFolders(), std::vector<std::string>{mine});
    EXPECT_EQ(f.service.validateSource(inside, std::nullopt, true, false, false).error(),
              Error::protectedPath(inside, description(ProtectedPathPolicy::Reason::userProtected)));
}

TEST(ValidateSource, ACloudProviderRootIsRefused) {
    Fixture f;
    const std::string drive = testing::makeFolders(f.home + "/Library/CloudStorage/OneDrive-Personal");
    const std::string item = f.make("home/Library/CloudStorage/OneDrive-Personal/doc.txt");
    // Even with the Trash switch on, the provider's top folder stays. Only the kind of error is
    // compared, so this test leaves the wording of the reason open.
    const auto root = f.service.validateSource(drive, std::nullopt, true, true, false);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().kind(), Error::Case::protectedPath);
    // The document lies below the same Library and still passes with both exceptions off: cloud
    // storage content is not treated as part of the protected Library, only its root is refused.
    EXPECT_TRUE(f.service.validateSource(item, std::nullopt, true, false, false));
}

TEST(ValidateSource, PermissionsOfTheItemForCopiesAndOfItsFolderForChanges) {
    Fixture f;
    const std::string sealed = testing::makeFolders(f.root / "sealed");
    const std::string writable = f.make("sealed/writable.txt");
    const std::string unreadable = f.make("open/unreadable.txt");
    // The unprivileged user has to be able to pass through the temporary folder, or the calls
    // would be stopped there and not at the modes set below.
    ASSERT_EQ(::chmod(f.root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((f.root / "open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sealed.c_str(), 0755), 0);
    // Anyone may write to the file, but taking it out of its folder changes the folder. With 0755
    // on the folder, the move must be refused whatever the file's own mode says.
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    // Write permission without read permission: a copy would have to open the file and fails,
    // while a move only needs the folder around it, which is open to everyone.
    ASSERT_EQ(::chmod(unreadable.c_str(), 0200), 0);
    // The lambda reports through check, and the names of the checks that did not hold come back as
    // text. An empty string therefore means they all held.
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        const auto move = f.service.validateSource(writable, std::nullopt, true, false, false);
        const auto copy = f.service.validateSource(writable, std::nullopt, false, false, false);
        const auto unreadableCopy = f.service.validateSource(unreadable, std::nullopt, false, false, false);
        const auto unreadableMove = f.service.validateSource(unreadable, std::nullopt, true, false, false);
        check(!move && move.error() == Error::permissionDenied(writable), "a move out of a sealed folder is refused");
        check(copy.has_value(), "a readable item may be copied");
        check(!unreadableCopy && unreadableCopy.error() == Error::permissionDenied(unreadable),
              "an unreadable item may not be copied");
        check(unreadableMove.has_value(), "an unreadable item in a writable folder may be moved");
    });
    EXPECT_EQ(failed, "");
}

// --- validateDestination --------------------------------------------------

TEST(ValidateDestination, RefusesWhatCannotReceiveItems) {
    Fixture f;
    const std::string file = f.make("file.txt");
    const std::string folder = testing::makeFolders(f.root / "a/b");
    testing::makeFolders(f.root / "a/b/c");
    // This sibling begins with the same characters as a/b. A containment test on bare text would
    // take a/bc for something inside a/b; the comparison has to respect whole path components.
    testing::makeFolders(f.root / "a/bc");
    makeLink(folder, f.root / "link");
    makeLink(file, f.root / "file-link");
    makeLink(f.root / "missing", f.root / "dangling");
    testing::makeFolders(f.home + "/Library/Preferences");
    struct Case {
        const char* name;
        std::string folder;
        // Left empty when only the folder itself is judged. When set, the folder must also not be
        // the source or lie below it.
        std::optional<std::string> source;
        // Empty means that the destination is accepted.
        std::optional<Error> expected;
    };
    // The row through a link ends in a real folder, so the link check does not stop it: link/c
    // resolves to a/b/c, and only a comparison of resolved paths finds it inside a/b. The row for
    // / expects success, which holds only if the user running the tests may write there; the next
    // test shows the answer for a user who may not.
    const std::vector<Case> cases = {
        {"relative", "Projects", std::nullopt, Error::destinationInvalid("Projects", "it is not an absolute path")},
        {"missing", f.root / "missing", std::nullopt,
         Error::destinationInvalid(f.root / "missing", "it does not exist")},
        {"a file", file, std::nullopt, Error::destinationInvalid(file, "it is not a folder")},
        {"a link to a folder", f.root / "link", std::nullopt,
         Error::destinationInvalid(f.root / "link", "it is a link to a folder, not the folder itself")},
        {"a link to a file", f.root / "file-link", std::nullopt,
         Error::destinationInvalid(f.root / "file-link", "it is a link, not a folder")},
        {"a link leading nowhere", f.root / "dangling", std::nullopt,
         Error::destinationInvalid(f.root / "dangling", "it is a link, not a folder")},
        {"the home folder takes new items", f.home, std::nullopt, std::nullopt},
        {"the Library does not", f.home + "/Library/Preferences", std::nullopt,
         Error::protectedPath(f.home + "/Library/Preferences",
                              description(ProtectedPathPolicy::Reason::userLibrary))},
        {"a system location", "/usr/bin", std::nullopt,
         Error::protectedPath("/usr/bin", description(ProtectedPathPolicy::Reason::systemLocation))},
        {"the root passes protection", "/", std::nullopt, std::nullopt},
        {"into itself", folder, folder, Error::destinationInsideSource(folder)},
        {"below itself", folder + "/c", folder, Error::destinationInsideSource(folder)},
        {"below itself through a link", f.root / "link/c", folder, Error::destinationInsideSource(folder)},
        {"a sibling sharing a prefix", f.root / "a/bc", folder, std::nullopt},
        {"a file source is never inside", f.root / "a", file, std::nullopt},
        {"a missing source is never inside", folder, f.root / "a/b/none", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = f.service.validateDestination(c.folder, c.source);
        // The whole error is compared, including its path and reason. The path must be spelled as
        // the caller gave it, even where a link had to be resolved to reach the verdict.
        if (c.expected) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            EXPECT_TRUE(result) << result.error().errorDescription();
        }
    }
}

TEST(ValidateDestination, AFolderWithoutWriteAccessIsRefused) {
    Fixture f;
    const std::string folder = testing::makeFolders(f.root / "readonly");
    ASSERT_EQ(::chmod(f.root.path().c_str(), 0755), 0);
    // Mode 0555 still lets the folder be listed and entered, so the missing write permission is
    // the one thing left to refuse it for.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        const auto result = f.service.validateDestination(folder, std::nullopt);
        const auto root = f.service.validateDestination("/", std::nullopt);
        check(!result && result.error() == Error::permissionDenied(folder), "a read-only folder is refused");
        // The root folder gets past the protection policy, so here it is the permission check that
        // turns it down.
        check(!root && root.error() == Error::permissionDenied("/"), "the root folder is refused");
    });
    EXPECT_EQ(failed, "");
}

// A group holds each folder once and asks once whether it may be written:
// a move out of or into one that may not is refused before anything is
// journaled, as a move alone is.
TEST(PerformGroup, AMoveOutOfOrIntoAFolderThatMayNotBeWrittenIsRefusedBeforeTheJournal) {
    Fixture f;
    const std::string sealed = testing::makeFolders(f.root / "sealed");
    const std::string open = testing::makeFolders(f.root / "open");
    const std::string out = f.make("sealed/out.txt");
    const std::string in = f.make("open/in.txt");
    ASSERT_EQ(::chmod(f.root.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(sealed.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string failed = testing::runCheckedAsUnprivileged([&](testing::ChildChecks& check) {
        // Each item is blocked on one side only: the first leaves the sealed folder for the open
        // one, the second goes the other way. The errors differ accordingly, naming the item for a
        // blocked source and the folder for a blocked destination.
        const auto outcomes =
            f.service.performGroup({{out, open + "/out.txt", FileOperationKind::move, std::nullopt},
                                    {in, sealed + "/in.txt", FileOperationKind::move, std::nullopt}},
                                   std::nullopt);
        // An outcome has two layers: whether there is one for the item at all, and whether it
        // succeeded. The size is tested first in each check, because a failed check does not stop
        // the lambda and indexing a shorter list would be undefined.
        check(outcomes.size() == 2 && outcomes[0] && !*outcomes[0] &&
                  outcomes[0]->error() == Error::permissionDenied(out),
              "the move out of the sealed folder is refused");
        check(outcomes.size() == 2 && outcomes[1] && !*outcomes[1] &&
                  outcomes[1]->error() == Error::permissionDenied(sealed),
              "the move into the sealed folder is refused");
        // Read inside the lambda, next to the call that would have written, and before the run as
        // the unprivileged user ends.
        check(f.journal.written.empty(), "nothing was journaled");
        check(testing::exists(out) && testing::exists(in), "both files stayed");
    });
    EXPECT_EQ(failed, "");
}

// --- checkFolderNotProtected ------------------------------------------------

TEST(CheckFolderNotProtected, JudgesTheHeldFolderWhereItIsNow) {
    Fixture f;
    const std::string folder = testing::makeFolders(f.root / "Incoming");
    const std::string kept = testing::makeFolders(f.root / "Kept");
    // The open folder is held by a handle, not by its path, so it can be followed through the
    // rename and the removal below.
    auto anchored = AnchoredDirectory::open(folder);
    ASSERT_TRUE(anchored);
    // The path passed along does not exist and plays no part in the decision. It is there for the
    // error text, so the user sees the path they gave.
    EXPECT_TRUE(f.service.checkFolderNotProtected(*anchored, "/given/path"));

    f.service.setUserProtectedFolders({kept});
    // The handle still refers to the same folder, which now lies below a protected one. A check
    // against the path it was opened with would still let it through.
    ASSERT_EQ(::rename(folder.c_str(), (kept + "/Incoming").c_str()), 0);
    EXPECT_EQ(f.service.checkFolderNotProtected(*anchored, "/given/path").error(),
              Error::protectedPath("/given/path", description(ProtectedPathPolicy::Reason::userProtected)));

    // A removed folder stays open through the handle but no longer has a location to judge. That
    // must be an error of its own and not pass as unprotected.
    ASSERT_EQ(::rmdir((kept + "/Incoming").c_str()), 0);
    EXPECT_EQ(f.service.checkFolderNotProtected(*anchored, "/given/path").error(),
              Error::changedDuringOperation("/given/path"));
}

// --- destinationPath and validateFileName ---------------------------------

TEST(DestinationPath, TakenNamesFailOrGetTheFirstFreeNumber) {
    Fixture f;
    const std::string folder = testing::makeFolders(f.root / "dest");
    makeLink(f.root / "nowhere", folder + "/notes.txt");  // dangling, still taken
    f.make("dest/Makefile");
    f.make("dest/report.pdf");
    // With the plain name and number 2 both taken, the search has to go on to 3.
    f.make("dest/report 2.pdf");

    EXPECT_EQ(FileOperationService::destinationPath("free.txt", folder, CollisionPolicy::fail), folder + "/free.txt");
    EXPECT_EQ(FileOperationService::destinationPath("notes.txt", folder, CollisionPolicy::fail).error(),
              Error::destinationExists(folder + "/notes.txt"));
    EXPECT_EQ(FileOperationService::destinationPath("notes.txt", folder, CollisionPolicy::keepBoth),
              folder + "/notes 2.txt");
    // Numbering starts at 2 and goes before the extension. A name without one gets the number at
    // its end.
    EXPECT_EQ(FileOperationService::destinationPath("Makefile", folder, CollisionPolicy::keepBoth),
              folder + "/Makefile 2");
    EXPECT_EQ(FileOperationService::destinationPath("report.pdf", folder, CollisionPolicy::keepBoth),
              folder + "/report 3.pdf");
}

TEST(ValidateFileName, RefusesWhatCannotBeOneName) {
    // One character of three bytes in UTF-8. The limit is 255 bytes, not characters: 85 of these
    // fill it exactly and 86 come to 258.
    const std::string threeByte = "\xE6\x97\xA5";
    std::string eightySix;
    for (int i = 0; i < 86; ++i) eightySix += threeByte;  // 258 bytes
    std::string eightyFive;
    for (int i = 0; i < 85; ++i) eightyFive += threeByte;  // 255 bytes
    struct Case {
        const char* name;
        std::string value;
        bool valid;
    };
    // The name with a NUL needs its length given, since a plain literal would end at the NUL and
    // arrive as the valid name "a". The stray byte A0 is only the second half of a no-break space,
    // C2 A0, so blanks have to be matched as whole characters and not byte by byte.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"one dot", ".", false},
        {"two dots", "..", false},
        {"three dots", "...", true},
        {"slash", "a/b", false},
        {"leading slash", "/a", false},
        {"a colon is an ordinary character", "Meeting 10:30.txt", true},
        {"NUL", std::string("a\0b", 3), false},
        {"blanks only", "   ", false},
        {"blanks and a tab", " \t ", false},
        {"no-break spaces only", "\xC2\xA0\xC2\xA0", false},
        {"a line break is not white space", "\n", true},
        {"a stray byte is not a no-break space", "\xA0", true},
        {"blank at either end", " name ", true},
        {"255 one-byte characters", std::string(255, 'a'), true},
        {"256 one-byte characters", std::string(256, 'a'), false},
        {"85 three-byte characters", eightyFive, true},
        {"86 three-byte characters", eightySix, false},
        {"a plain name", "Report final.pdf", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = validateFileName(c.value);
        EXPECT_EQ(result.has_value(), c.valid);
        // The second condition keeps error() from being called on a success. If a bad name is
        // accepted, the check above has already failed the case.
        if (!c.valid && !result) {
            EXPECT_EQ(result.error(), Error::invalidName(c.value));
        }
    }
}

// --- cloud drives -----------------------------------------------------------

TEST(CloudDrives, CountsPathsPerProvider) {
    Fixture f;
    const std::string icloud = f.home + "/Library/Mobile Documents/com~apple~CloudDocs";
    // None of these files is created, so the provider has to be found from the path alone. The
    // plain file belongs to no provider and must not get an entry in the counts.
    const std::vector<std::string> paths = {icloud + "/a.txt", icloud + "/b.txt", f.root / "plain.txt"};
    const auto counts = f.service.cloudProviders(paths);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.at(CloudProvider::iCloudDrive()), 2);
    EXPECT_TRUE(f.service.anyInCloudDrive(paths));
    EXPECT_FALSE(f.service.anyInCloudDrive({f.root / "plain.txt"}));
    // An empty list has nothing in a cloud drive, so the answer is no and not an error.
    EXPECT_FALSE(f.service.anyInCloudDrive({}));
}

// --- runRecorded ------------------------------------------------------------

TEST(RunRecorded, WritesPendingBeforeTheChangeAndTheFinalRecordUnderTheSameId) {
    Fixture f;
    const std::string source = f.make("from/item.txt");
    const std::string destination = f.root / "to-item.txt";
    // Taken before the run, because after the rename nothing is left at the source to compare the
    // records with.
    const auto sourceStatus = FileStat::lstat(source);
    ASSERT_TRUE(sourceStatus);
    const Uuid batch = Uuid::random();
    std::vector<std::string> order;
    // The hook notes how many records exist when it is called. Together with the entry made by the
    // change, this fixes the order: pending record, hook, change.
    f.service.setTestHookBeforeChange([&](const std::string& path) {
        order.push_back("hook " + path + " after " + std::to_string(f.journal.written.size()) + " record");
    });

    LogCapture capture;
    // The service moves nothing itself here. The lambda is the whole change, and runRecorded puts
    // the records, the hook and the handling of errors around it.
    const auto result = f.service.runRecorded(
        FileOperationKind::move, source, destination, true, batch, [&]() -> Expected<void, OperationFailure> {
            order.push_back("change");
            if (::rename(source.c_str(), destination.c_str()) != 0) return Unexpected(PlatformError::fromErrno(errno));
            return {};
        });
    ASSERT_TRUE(result) << result.error().errorDescription();
    EXPECT_EQ(order, (std::vector<std::string>{"hook " + source + " after 1 record", "change"}));

    ASSERT_EQ(f.journal.written.size(), 2u);
    const FileOperationRecord& pending = f.journal.written[0];
    EXPECT_EQ(pending.status, FileOperationStatus::pending);
    EXPECT_EQ(pending.kind, FileOperationKind::move);
    EXPECT_EQ(pending.sourcePath, source);
    EXPECT_EQ(pending.destinationPath, destination);
    // Reversible was requested, but a pending record does not claim it yet; only the final record
    // of a success does.
    EXPECT_FALSE(pending.isReversible);
    EXPECT_EQ(pending.message, std::nullopt);
    EXPECT_EQ(pending.batchID, batch);
    // The destination fields hold the identity of the source item before the move. After an
    // interruption this makes it possible to tell whether the item at either path is really the
    // one that was being moved.
    EXPECT_EQ(pending.destinationDevice, sourceStatus->device);
    EXPECT_EQ(pending.destinationInode, sourceStatus->inode);

    const FileOperationRecord& final = f.journal.written[1];
    EXPECT_EQ(final, *result);
    EXPECT_EQ(final.id, pending.id);
    EXPECT_EQ(final.status, FileOperationStatus::succeeded);
    EXPECT_TRUE(final.isReversible);
    EXPECT_EQ(final.destinationPath, destination);
    // A rename within one file system keeps the inode, so the pending and the final record agree.
    EXPECT_EQ(final.destinationInode, sourceStatus->inode);  // the moved item keeps its identity
    EXPECT_GE(final.date, pending.date);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(RunRecorded, AFailureIsMappedLoggedWithoutPathsAndRecordedOnce) {
    Fixture f;
    const std::string source = f.make("secret-folder/Secret Plans.pdf");
    const std::string destination = f.root / "elsewhere/Secret Plans.pdf";
    LogCapture capture;
    auto cause = std::make_shared<const PlatformError>(PlatformError::fromErrno(EPERM));
    // The outer error carries a message with the file name and full path, and the system's EPERM
    // sits beneath it as its cause. The text is there to prove that it does not reach the log.
    const PlatformError refusal{std::string(PlatformError::fileManagerDomain), PlatformError::writeNoPermission,
                                "You can’t save “Secret Plans.pdf” in " + source, cause};
    const auto result = f.service.runRecorded(FileOperationKind::copy, source, destination, true, std::nullopt,
                                              [&]() -> Expected<void, OperationFailure> { return Unexpected(refusal); });
    ASSERT_FALSE(result);
    // Both layers collapse into one error for the user, which names the source and not the
    // destination.
    EXPECT_EQ(result.error(), Error::permissionDenied(source));

    ASSERT_EQ(f.journal.written.size(), 2u);
    const FileOperationRecord& failed = f.journal.written[1];
    EXPECT_EQ(failed.id, f.journal.written[0].id);
    EXPECT_EQ(failed.status, FileOperationStatus::failed);
    EXPECT_FALSE(failed.isReversible);
    EXPECT_EQ(failed.destinationPath, destination);
    // The journal keeps the readable text, path included. Only the log has to do without it.
    EXPECT_EQ(failed.message, Error::permissionDenied(source).errorDescription());
    // A failed run leaves no item to point at, so the record has neither device nor inode.
    EXPECT_EQ(failed.destinationDevice, std::nullopt);
    EXPECT_EQ(failed.destinationInode, std::nullopt);

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Log::Level::error);
    EXPECT_EQ(lines[0].category, "fileops");
    // The line holds the kind of operation and the chain of codes from the outer error to its
    // cause: 513 from the file manager, then 1, the value of EPERM.
    EXPECT_EQ(lines[0].message, "copy failed: system FileManager 513 <- POSIX 1");
    EXPECT_FALSE(anyLineMentions(capture, {f.root.path(), "Secret Plans", "secret-folder"}));
}

// Reversible is passed as true in each row, yet the record says so only when something is found at
// the final destination. Without an item whose identity can be stored, an undo would have nothing
// to verify.
TEST(RunRecorded, FinalDestinationDecidesIdentityAndReversibility) {
    Fixture f;
    const std::string source = f.make("src.txt");
    const std::string made = f.make("made.txt");
    const auto succeed = []() -> Expected<void, OperationFailure> { return {}; };
    struct Case {
        const char* name;
        std::optional<std::string> destination;
        // When set, its answer replaces the destination passed in. An empty function leaves that
        // destination as it is.
        FileOperationService::DestinationProvider provider;
        std::optional<std::string> expectedDestination;
        bool identified;
    };
    // An empty string from the provider is recorded as an empty string, not as a missing
    // destination. In the last row the passed path leads nowhere while the provided one exists, so
    // finding an identity proves which of the two was examined.
    const std::vector<Case> cases = {
        {"no destination", std::nullopt, {}, std::nullopt, false},
        {"an empty provided destination", std::nullopt, [] { return std::string(); }, std::string(), false},
        {"a destination where nothing is", f.root / "none", {}, f.root / "none", false},
        {"the provider wins", f.root / "none", [&] { return made; }, made, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = f.service.runRecorded(FileOperationKind::copy, source, c.destination, true,
                                                  std::nullopt, succeed, c.provider);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->destinationPath, c.expectedDestination);
        EXPECT_EQ(result->isReversible, c.identified);
        EXPECT_EQ(result->destinationInode.has_value(), c.identified);
        EXPECT_EQ(result->destinationDevice.has_value(), c.identified);
    }
}

TEST(RunRecorded, WithoutAJournalTheOperationStillRunsAndReturnsItsRecord) {
    TemporaryDirectory root;
    const std::string folder = root / "New Folder";
    FileOperationService service(ProtectedPathPolicy(root / "home"), nullptr, nullptr,
                                 CloudLocationDetector(root / "home"));
    // A new folder is its own source and destination. It exists after the change, so the record
    // can be reversible even though no journal keeps it.
    const auto result = service.runRecorded(FileOperationKind::createFolder, folder, folder, true, std::nullopt,
                                            [&]() -> Expected<void, OperationFailure> {
                                                if (::mkdir(folder.c_str(), 0777) != 0)
                                                    return Unexpected(PlatformError::fromErrno(errno));
                                                return {};
                                            });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, FileOperationStatus::succeeded);
    EXPECT_TRUE(result->isReversible);
    EXPECT_TRUE(testing::exists(folder));
    // Without a journal there are no pending records to read, and the count of closed ones is
    // zero.
    EXPECT_EQ(service.reconcileInterruptedOperations(), 0);
}

// --- recordExternalTrash ----------------------------------------------------

TEST(RecordExternalTrash, OneRecordPerItemSharingANewBatch) {
    Fixture f;
    // An empty list must not leave a trace, not even a batch without items.
    f.service.recordExternalTrash({}, "message");
    EXPECT_TRUE(f.journal.written.empty());
    // These moves were made outside the service, so it only writes down what it is told. The paths
    // are taken as given.
    f.service.recordExternalTrash({{"/Applications/A.app", "/home/u/.local/share/Trash/files/A.app"},
                                   {"/Library/B", "/home/u/.local/share/Trash/files/B"}},
                                  "by hand");
    ASSERT_EQ(f.journal.written.size(), 2u);
    const auto& first = f.journal.written[0];
    const auto& second = f.journal.written[1];
    EXPECT_NE(first.id, second.id);
    ASSERT_TRUE(first.batchID);
    // The ids differ so that each item has its own entry, while the common batch keeps them
    // together as one action.
    EXPECT_EQ(first.batchID, second.batchID);
    EXPECT_EQ(first.kind, FileOperationKind::trash);
    EXPECT_EQ(first.status, FileOperationStatus::succeeded);
    // The service did not make the move and stores no identity for the item, so it does not offer
    // to reverse it.
    EXPECT_FALSE(first.isReversible);
    EXPECT_EQ(first.sourcePath, "/Applications/A.app");
    EXPECT_EQ(second.destinationPath, "/home/u/.local/share/Trash/files/B");
    EXPECT_EQ(second.message, "by hand");
    EXPECT_EQ(first.destinationInode, std::nullopt);
}

// --- reconcileInterruptedOperations -----------------------------------------

TEST(ReconcileInterruptedOperations, ClosesEachPendingRecordFromWhatIsOnDisk) {
    TemporaryDirectory root;
    const std::string atSource = testing::writeFile(root / "at-source.txt", "x");
    const std::string moved = testing::writeFile(root / "moved-here.txt", "x");
    const std::string impostor = testing::writeFile(root / "impostor.txt", "x");
    const std::string link = root / "link";
    makeLink(root / "nowhere", link);
    // Uses lstat, so a link yields its own identity. The result is dereferenced unchecked, which
    // is fine only because the paths passed in were created just above.
    const auto identity = [](const std::string& path) { return *FileStat::lstat(path); };
    const FileStat sourceItem = identity(atSource);
    const FileStat movedItem = identity(moved);
    const FileStat linkItem = identity(link);
    // Never created; it stands for a place the item has left.
    const std::string gone = root / "gone.txt";

    const std::string partial = "Interrupted; check the destination for a partial copy (a hidden item starting with “.vx-”).";
    const std::string before = "Interrupted before anything changed.";
    const std::string maybeTrash = "Interrupted; the item may already be in the Trash.";
    const std::string deleted = "Deleted just before the app stopped.";
    const std::string finished = "Finished just before the app stopped.";
    const std::string nowhere = "Interrupted; the item wasn’t found at either location. Check both, and the Trash.";

    struct Case {
        const char* name;
        FileOperationKind kind;
        std::string source;
        std::optional<std::string> destination;
        // What the pending record remembers of the item. Left empty, no file on disk can be
        // recognised as the one the operation was about.
        std::optional<FileStat> identity;
        FileOperationStatus status;
        bool reversible;
        std::string message;
    };
    using K = FileOperationKind;
    using S = FileOperationStatus;
    // An item counts as found only if its device and inode match, not because something has the
    // right path. So a move with an impostor at the destination is still judged by the item at the
    // source, and a restore without identity ends as found nowhere although both paths exist. A
    // copy gets the same warning whatever is on disk, and a cloud delete counts as done unless the
    // item is recognised at the source.
    const std::vector<Case> cases = {
        {"copy, disk not examined", K::copy, atSource, moved, sourceItem, S::failed, false, partial},
        {"new folder without identity", K::createFolder, root / "New", root / "New", std::nullopt, S::failed, false, partial},
        {"trash, item still at source", K::trash, atSource, std::nullopt, sourceItem, S::failed, false, before},
        {"trash, item gone", K::trash, gone, std::nullopt, sourceItem, S::failed, false, maybeTrash},
        {"trash, a link is its own item", K::trash, link, std::nullopt, linkItem, S::failed, false, before},
        {"cloud delete, item at source", K::cloudDelete, atSource, std::nullopt, sourceItem, S::failed, false, before},
        {"cloud delete, item gone", K::cloudDelete, gone, std::nullopt, sourceItem, S::succeeded, false, deleted},
        {"cloud delete without identity", K::cloudDelete, atSource, std::nullopt, std::nullopt, S::succeeded, false, deleted},
        {"move found at destination", K::move, gone, moved, movedItem, S::succeeded, true, finished},
        {"move: another item at destination, ours at source", K::move, atSource, impostor, sourceItem, S::failed, false, before},
        {"rename found nowhere", K::rename, gone, root / "also-gone", sourceItem, S::failed, false, nowhere},
        {"restore without identity", K::restore, atSource, moved, std::nullopt, S::failed, false, nowhere},
    };

    FakeJournal journal;
    const Uuid batch = Uuid::random();
    // An hour back places these records clearly before the service that is created further down,
    // which marks them as left over.
    const auto earlier = FileOperationRecord::Clock::now() - 1h;
    for (const Case& c : cases) {
        FileOperationRecord record;
        record.id = Uuid::random();
        record.date = earlier;
        record.kind = c.kind;
        record.sourcePath = c.source;
        record.destinationPath = c.destination;
        record.status = FileOperationStatus::pending;
        record.batchID = batch;
        if (c.identity) {
            record.destinationDevice = c.identity->device;
            record.destinationInode = c.identity->inode;
        }
        journal.pending.push_back(record);
    }
    FileOperationService service(ProtectedPathPolicy(root / "home"), nullptr, &journal,
                                 CloudLocationDetector(root / "home"));
    // A record of this run is not interrupted: its operation writes its own end.
    FileOperationRecord current = journal.pending.front();
    // A copy of the first record with a new id and a later date. The first one is closed, so the
    // date alone must be what spares this one.
    current.id = Uuid::random();
    current.date = FileOperationRecord::Clock::now() + 1s;
    journal.pending.push_back(current);

    LogCapture capture;
    // The count covers the records that were closed, without the current one, and includes those
    // that ended as failed.
    EXPECT_EQ(service.reconcileInterruptedOperations(), static_cast<int>(cases.size()));
    ASSERT_EQ(journal.written.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Starting from the pending record shows that only status, reversibility and message may
        // change. Id, date, batch, paths and identity must be written back as they were, and in
        // the order the journal gave them.
        FileOperationRecord expected = journal.pending[i];
        expected.status = c.status;
        expected.isReversible = c.reversible;
        expected.message = c.message;
        EXPECT_EQ(journal.written[i], expected);
    }
    EXPECT_TRUE(capture.lines().empty());
}

// Checks come before an operation starts, so a refusal is only an answer to the caller. One
// failing input for each of the three checks is enough to see that none of them leaves a record or
// a log line.
TEST(Checks, AFailedCheckLogsNothingAndWritesNothing) {
    Fixture f;
    LogCapture capture;
    EXPECT_FALSE(f.service.validateSource(f.root / "missing", std::nullopt, true, false, false));
    EXPECT_FALSE(f.service.validateDestination("relative", std::nullopt));
    EXPECT_FALSE(validateFileName(".."));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(f.journal.written.empty());
}

}  // namespace
}  // namespace kestrune
