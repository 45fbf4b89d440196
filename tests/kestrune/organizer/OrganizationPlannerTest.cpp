/*
 * Plans rules against files written to a temporary disk and checks what the planner decides,
 * without carrying any of it out. A file that is listed is taken by the first rule in the list
 * that matches it, and ends up either as an operation or as a skip with its reason. An operation
 * carries its destination, the folders it would need and its conflicts, and some conflicts block
 * it while others merely inform. Since planning leaves the disk as it is, many tests plan the same
 * files repeatedly under different rules. The listing of files and the choice of rules for changed
 * folders are also tested directly, through static functions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "tests/kestrune/organizer/OrganizerFixture.hpp"
#include "tests/kestrune/organizer/ScopedTimeZone.hpp"

namespace kestrune {
namespace {

using testing::makeFolders;
using testing::makeRule;
using testing::writeFile;

// Members are initialized in the order they are declared, so temp has to stay ahead of the folders
// made in it, and home ahead of the planner whose policy is built on it. The time is taken once
// per test, so that plans made twice from the same files can be equal.
class OrganizationPlannerTest : public ::testing::Test {
protected:
    // The defaults describe a preview: no file counts as processed, and with a window of 0 no file
    // is too fresh to be planned.
    [[nodiscard]] OrganizationPlan plan(const std::vector<OrganizationRule>& rules,
                                        const std::set<std::string>& processed = {}, double window = 0) const {
        return planner.plan(rules, now, processed, window);
    }

    testing::TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string inbox = makeFolders(temp / "inbox");
    Instant now = Instant::now();
    OrganizationPlanner planner{ProtectedPathPolicy(home)};
};

// Reduces the conflicts to their kinds, in order. Comparing the whole list also proves that no
// further conflict is present, which looking for a single kind would not.
std::vector<PlanConflict::Case> conflictCases(const PlannedOperation& operation) {
    std::vector<PlanConflict::Case> result;
    for (const PlanConflict& conflict : operation.conflicts) result.push_back(conflict.kind);
    return result;
}

TEST_F(OrganizationPlannerTest, NoRuleThatIsOnGivesAnEmptyPlan) {
    writeFile(inbox + "/a.pdf", "x");
    OrganizationRule off = makeRule("off", inbox, {}, RuleAction::moveTo(temp / "out"));
    off.isEnabled = false;
    // Having no rules and having just a rule that is off must come to the same: the inbox is not
    // examined at all, so a.pdf is neither counted nor skipped.
    for (const auto& rules : {std::vector<OrganizationRule>{}, std::vector<OrganizationRule>{off}}) {
        const OrganizationPlan result = plan(rules);
        EXPECT_TRUE(result.operations.empty());
        EXPECT_TRUE(result.skipped.empty());
        EXPECT_EQ(result.filesExamined, 0);
        EXPECT_EQ(result.date, now);
    }
}

TEST_F(OrganizationPlannerTest, ListingKeepsVisibleRegularFilesSortedAsBytes) {
    writeFile(inbox + "/b.txt", "x");
    // In bytes B is 0x42 and b is 0x62, so B.txt comes first; on this file system the two are
    // separate files.
    writeFile(inbox + "/B.txt", "x");
    writeFile(inbox + "/.hidden", "x");
    // A hidden folder hides what is in it, even when the file inside has a visible name and
    // subfolders are listed. The contents of Thing.app are left out of the full listing too.
    writeFile(inbox + "/.secret/inside.txt", "x");
    writeFile(inbox + "/Thing.app/Contents/Info.plist", "x");
    writeFile(inbox + "/sub/deep.txt", "xyz");
    // The link is left out although it leads to a regular file: an entry is judged by what it is
    // itself. The pipe below is no regular file either.
    ASSERT_EQ(::symlink((inbox + "/b.txt").c_str(), (inbox + "/link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((inbox + "/pipe").c_str(), 0600), 0);

    std::vector<std::string> direct;
    for (const RuleSubject& f : OrganizationPlanner::listFiles(inbox, false)) direct.push_back(f.name);
    EXPECT_EQ(direct, (std::vector<std::string>{"B.txt", "b.txt"}));

    // The slash at the end of the folder must not show up doubled in the paths that come back.
    const auto all = OrganizationPlanner::listFiles(inbox + "/", true);
    std::vector<std::string> paths;
    for (const RuleSubject& f : all) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{inbox + "/B.txt", inbox + "/b.txt", inbox + "/sub/deep.txt"}));
    // The third path is sub/deep.txt, written with the three bytes xyz.
    EXPECT_EQ(all[2].size, 3);
    // A folder that is missing, or a path that names a file, gives an empty list and no error.
    EXPECT_TRUE(OrganizationPlanner::listFiles(temp / "missing", true).empty());
    EXPECT_TRUE(OrganizationPlanner::listFiles(inbox + "/b.txt", false).empty());
}

TEST_F(OrganizationPlannerTest, FirstMatchingRuleTakesTheFileAndNamesTheOthers) {
    writeFile(inbox + "/a.pdf", "x");
    writeFile(inbox + "/note.txt", "x");
    // The PDF matches both rules and the note just the second, so one plan shows a file with an
    // overlap and a file without.
    const auto first = makeRule("PDFs", inbox, {RuleCondition::fileExtension({"pdf"})}, RuleAction::moveTo(temp / "pdf"));
    const auto second = makeRule("Everything", inbox, {}, RuleAction::moveTo(temp / "all"));
    const OrganizationPlan result = plan({first, second});

    EXPECT_EQ(result.filesExamined, 2);
    ASSERT_EQ(result.operations.size(), 2U);
    const PlannedOperation& pdf = result.operations[0];
    EXPECT_EQ(pdf.ruleID, first.id);
    EXPECT_EQ(pdf.destination, temp / "pdf/a.pdf");
    EXPECT_EQ(pdf.foldersToCreate, std::vector<std::string>{temp / "pdf"});
    // The overlap is a conflict that informs without blocking. That is why a.pdf counts among the
    // ready operations as well as among the overlapping ones.
    ASSERT_EQ(pdf.conflicts.size(), 1U);
    EXPECT_EQ(pdf.conflicts[0].message(),
              "Also matches Everything; this rule is higher in the list, so it’s used");
    EXPECT_FALSE(pdf.isBlocked());
    EXPECT_EQ(result.operations[1].ruleName, "Everything");
    EXPECT_TRUE(result.operations[1].conflicts.empty());
    EXPECT_EQ(result.readyOperations().size(), 2U);
    EXPECT_EQ(result.overlappingOperations().size(), 1U);
    EXPECT_EQ(result.matchedCount(), 2);
    // A plan read again unchanged is equal, so views see no change.
    EXPECT_EQ(plan({first, second}).operations, result.operations);
    // A copy that differs in its conflicts alone must count as another operation. Of the four put
    // into the set, pdf appears twice, which leaves 3.
    PlannedOperation unblocked = pdf;
    unblocked.conflicts.clear();
    const std::unordered_set<PlannedOperation> distinct{pdf, unblocked, result.operations[1], pdf};
    EXPECT_EQ(distinct.size(), 3U);
}

TEST_F(OrganizationPlannerTest, SkipsComeInTheirOrder) {
    const std::string out = makeFolders(temp / "out");
    // The endings of unfinished downloads are recognized whatever their case, as in file.ARIA2,
    // and by the last extension, so the .PDF inside the first name does not matter.
    for (const char* name : {"Report.PDF.crdownload", "movie.part", "file.ARIA2", "done.pdf", "fresh.pdf",
                             "future.pdf", "settled.pdf"}) {
        writeFile(inbox + "/" + name, "x");
        // Sixty seconds back is well outside the window of 5 used below, so these files count as
        // settled unless their time is set again.
        testing::setModified(inbox + "/" + name, now.addingSeconds(-60));
    }
    // Two seconds ago lies within the window of 5. A time in the future, an hour ahead on the next
    // line, counts as still changing too.
    testing::setModified(inbox + "/fresh.pdf", now.addingSeconds(-2));
    testing::setModified(inbox + "/future.pdf", now.addingSeconds(3600));
    writeFile(out + "/here.pdf", "x");
    testing::setModified(out + "/here.pdf", now.addingSeconds(-60));

    const auto rule = makeRule("All", inbox, {}, RuleAction::moveTo(out));
    // This rule would move files into the folder they are already in. The slash at the end must
    // not make that look like another place.
    auto inOut = makeRule("Out", out, {}, RuleAction::moveTo(out + "/"));
    const std::set<std::string> processed{inbox + "/done.pdf"};

    // Keyed by the name alone, which is enough here because no name is used in both folders.
    auto reasons = [](const OrganizationPlan& p) {
        std::map<std::string, SkippedFile::Reason> result;
        for (const SkippedFile& s : p.skipped) result[PathUtilities::lastPathComponent(s.path)] = s.reason;
        return result;
    };
    using R = SkippedFile::Reason;
    // Of the eight files, seven are skipped with a reason and settled.pdf alone is left to be
    // moved.
    const OrganizationPlan waiting = plan({rule, inOut}, processed, 5);
    EXPECT_EQ(reasons(waiting), (std::map<std::string, R>{{"Report.PDF.crdownload", R::incompleteDownload},
                                                          {"movie.part", R::incompleteDownload},
                                                          {"file.ARIA2", R::incompleteDownload},
                                                          {"done.pdf", R::alreadyProcessed},
                                                          {"fresh.pdf", R::stillChanging},
                                                          {"future.pdf", R::stillChanging},
                                                          {"here.pdf", R::alreadyInPlace}}));
    ASSERT_EQ(waiting.operations.size(), 1U);
    EXPECT_EQ(waiting.operations[0].source, inbox + "/settled.pdf");
    EXPECT_EQ(waiting.skipped[0].ruleName, "All");

    // A preview: no window and nothing processed.
    const OrganizationPlan preview = plan({rule, inOut});
    // Without the window and the processed set, done, fresh, future and settled are all planned.
    // The three unfinished downloads and the file already in place are still skipped, which makes
    // 4 and 4.
    EXPECT_EQ(preview.operations.size(), 4U);
    EXPECT_EQ(preview.skipped.size(), 4U);
}

TEST_F(OrganizationPlannerTest, DateFoldersNestAndAreListedOutermostFirst) {
    // Date folders are named from the modification time read in local time, so the zone is fixed
    // to get the same names on any machine.
    const testing::ScopedTimeZone zone("UTC0");
    const std::string base = makeFolders(temp / "Organized");
    writeFile(inbox + "/a.jpg", "x");
    testing::setModified(inbox + "/a.jpg", Instant::fromUnixSeconds(1710000000));  // 2024-03-09
    writeFile(base + "/2023/loose.jpg", "x");

    const auto flat = makeRule("Flat", inbox, {}, RuleAction::moveToDateFolders(base, "yyyy-MM", false));
    // Using at(0) throws when the plan has no operation, so the test fails there and does not read
    // past the end.
    const PlannedOperation one = plan({flat}).operations.at(0);
    EXPECT_EQ(one.destination, base + "/2024-03/a.jpg");
    // The base exists, so the month folder is the one thing to make; folders already there are not
    // listed.
    EXPECT_EQ(one.foldersToCreate, std::vector<std::string>{base + "/2024-03"});

    const auto deep = makeRule("Deep", inbox, {},
                               RuleAction::moveToDateFolders(temp / "new", "yyyy/MM", false));
    // None of the three levels exists yet. With the outermost first, each folder can be made
    // inside the one before it.
    const PlannedOperation three = plan({deep}).operations.at(0);
    EXPECT_EQ(three.foldersToCreate,
              (std::vector<std::string>{temp / "new", temp / "new/2024", temp / "new/2024/03"}));
    EXPECT_FALSE(three.isBlocked());

    // Anything already inside the base is left alone, sorted or not.
    auto sorted = makeRule("Sorted", base, {}, RuleAction::moveToDateFolders(base, "yyyy", false), true);
    // loose.jpg was written just now, so a folder named for its year would not be 2023. It is
    // skipped all the same, because it already lies somewhere under the base.
    const OrganizationPlan inside = plan({sorted});
    ASSERT_EQ(inside.skipped.size(), 1U);
    EXPECT_EQ(inside.skipped[0].reason, SkippedFile::Reason::alreadyInPlace);
}

TEST_F(OrganizationPlannerTest, FolderNamesThatLeaveTheBaseAreInvalid) {
    const testing::ScopedTimeZone zone("UTC0");
    writeFile(inbox + "/a.zip", "x");
    struct Case {
        const char* name;
        RuleAction action;
        // The folder name as the message quotes it, after any date pattern has been filled in.
        const char* text;
    };
    // Quoted parts of a date pattern are taken literally, so '..' stays as it is while yyyy
    // becomes 2024. The step out of the base is refused at the end of the path as well as at its
    // start, and the message shows the whole formatted path.
    const Case cases[] = {
        {"subfolder ..", RuleAction::groupIntoSubfolder(".."), ".."},
        {"subfolder .", RuleAction::groupIntoSubfolder("."), "."},
        {"subfolder with slash", RuleAction::groupIntoSubfolder("../x"), "../x"},
        {"date folder ..", RuleAction::moveToDateFolders(temp / "base", "yyyy/'..'", false), "2024/.."},
        {"date folder .. first", RuleAction::moveToDateFolders(temp / "base", "'..'/yyyy", false), "../2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::setModified(inbox + "/a.zip", Instant::fromUnixSeconds(1710000000));
        const OrganizationPlan result = plan({makeRule("r", inbox, {}, c.action)});
        ASSERT_EQ(result.operations.size(), 1U);
        const PlannedOperation& operation = result.operations[0];
        // Exactly one conflict is expected: an invalid name is not also reported as some other
        // trouble with the destination.
        ASSERT_EQ(conflictCases(operation), std::vector<PlanConflict::Case>{PlanConflict::Case::invalidDestination});
        EXPECT_EQ(operation.conflicts[0].message(), std::string("Invalid destination: invalid folder name “") +
                                                        c.text + "”");
        EXPECT_TRUE(operation.foldersToCreate.empty());
        EXPECT_TRUE(result.readyOperations().empty());
    }
    // The counterpart to the cases above: an ordinary name is accepted, and the subfolder is
    // placed inside the folder the file lies in.
    const OrganizationPlan grouped = plan({makeRule("r", inbox, {}, RuleAction::groupIntoSubfolder("Archives"))});
    EXPECT_EQ(grouped.operations.at(0).destination, inbox + "/Archives/a.zip");
    EXPECT_FALSE(grouped.operations.at(0).isBlocked());
}

TEST_F(OrganizationPlannerTest, UnusableDestinationsBlockWithTheirReason) {
    writeFile(inbox + "/a.txt", "x");
    writeFile(temp / "plain", "x");
    ASSERT_EQ(::symlink((temp / "plain").c_str(), (temp / "linked").c_str()), 0);
    // Writing this file makes its folder too, and puts an item where the case of a taken name
    // wants to move a.txt.
    writeFile(temp / "taken/a.txt", "x");

    struct Case {
        const char* name;
        RuleAction action;
        std::vector<PlanConflict::Case> conflicts;
        const char* message;
    };
    using C = PlanConflict::Case;
    // The message names the item that is in the way, not the last part of the path: for plain/sub
    // it is plain, and through the link it is the link's own name, linked.
    const Case cases[] = {
        {"folder is a file", RuleAction::moveTo(temp / "plain"), {C::invalidDestination},
         "Invalid destination: “plain” is a file, not a folder"},
        {"below a file", RuleAction::moveTo(temp / "plain/sub"), {C::invalidDestination},
         "Invalid destination: “plain” is a file, not a folder"},
        {"link to a file", RuleAction::moveTo(temp / "linked/sub"), {C::invalidDestination},
         "Invalid destination: “linked” is a file, not a folder"},
        {"relative folder", RuleAction::moveTo("relative/folder"), {C::invalidDestination},
         "Invalid destination: not an absolute path"},
        {"template of blanks only", RuleAction::rename("   "), {C::invalidDestination},
         "Invalid destination: “   ” is not a valid file name."},
        {"rename out of its folder", RuleAction::rename("../{name}"), {C::invalidDestination},
         "Invalid destination: “../a.txt” is not a valid file name."},
        {"name taken", RuleAction::moveTo(temp / "taken"), {C::destinationExists},
         "An item already exists at the destination"},
        {"into the Library", RuleAction::moveTo(home + "/Library/Stuff"), {C::protectedLocation},
         "Protected location: User Library (application data, caches and settings)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlannedOperation operation = plan({makeRule("r", inbox, {}, c.action)}).operations.at(0);
        // The kinds are compared as a whole list, so a case also fails if its destination collects
        // a second conflict.
        EXPECT_EQ(conflictCases(operation), c.conflicts);
        EXPECT_EQ(operation.conflicts.at(0).message(), c.message);
        EXPECT_TRUE(operation.isBlocked());
    }

    // A name past the file systems' 255 bytes says so.
    const std::string longName = std::string(252, 'n') + ".txt";
    // The template alone would fit at 252 bytes. With the four of .txt it comes to 256, one past
    // the limit, so the check has to fall on the finished name.
    const PlannedOperation tooLong =
        plan({makeRule("r", inbox, {}, RuleAction::rename(std::string(252, 'n')))}).operations.at(0);
    EXPECT_EQ(tooLong.conflicts.at(0).message(), "Invalid destination: “" + longName +
                                                      "” is too long for a file name: a name can have at most 255 bytes.");
}

TEST_F(OrganizationPlannerTest, AFolderTheUserCannotWriteInIsAnInvalidDestination) {
    writeFile(inbox + "/a.txt", "x");
    const std::string locked = makeFolders(temp / "locked");
    // Mode 0755 lets another user enter and read these folders but not write in them. The way to
    // the files thus stays open, and locked refuses nothing but the writing.
    for (const std::string& folder : {temp.path(), inbox, locked}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    const auto rule = makeRule("r", inbox, {}, RuleAction::moveTo(locked + "/new/deeper"));
    // The rule is made beforehand and the checks are joined into one returned bool, so the outcome
    // reaches the test through the status alone.
    const int status = testing::runAsUnprivileged([&] {
        const PlannedOperation operation = plan({rule}).operations.at(0);
        // The check falls on the nearest folder that exists: the new ones would be made in it.
        return operation.foldersToCreate == std::vector<std::string>{locked + "/new", locked + "/new/deeper"} &&
               operation.conflicts.size() == 1 &&
               operation.conflicts[0].message() == "Invalid destination: no permission to write in “locked”";
    });
    EXPECT_EQ(status, 0);
    // As the owner, the same destination is fine.
    EXPECT_FALSE(plan({rule}).operations.at(0).isBlocked());
}

TEST_F(OrganizationPlannerTest, MovingOutOfTheLibraryIsBlockedButCopyingIsNot) {
    const std::string library = makeFolders(home + "/Library/Notes");
    writeFile(library + "/n.txt", "x");
    const std::string out = makeFolders(temp / "out");
    // A move takes the file out of the Library, which changes a protected place, so the operation
    // is blocked by its source although the destination is fine. The copy below leaves the source
    // as it is and has no conflict.
    const auto move = plan({makeRule("m", library, {}, RuleAction::moveTo(out))}).operations.at(0);
    EXPECT_EQ(conflictCases(move), std::vector<PlanConflict::Case>{PlanConflict::Case::protectedLocation});
    const auto copy = plan({makeRule("c", library, {}, RuleAction::copyTo(out))}).operations.at(0);
    EXPECT_TRUE(copy.conflicts.empty());
    EXPECT_TRUE(copy.isCopy);
}

TEST_F(OrganizationPlannerTest, OnlyByteEqualDestinationsBlockEachOther) {
    writeFile(inbox + "/one/a.txt", "x");
    writeFile(inbox + "/one/b.txt", "x");
    writeFile(inbox + "/two/A.txt", "x");
    writeFile(inbox + "/two/b.txt", "x");
    const std::string out = temp / "out";
    // The two rules read different folders and share one destination, so the clash has to be found
    // across rules, not just within one.
    const OrganizationPlan result = plan({makeRule("One", inbox + "/one", {}, RuleAction::moveTo(out)),
                                          makeRule("Two", inbox + "/two", {}, RuleAction::moveTo(out))});
    ASSERT_EQ(result.operations.size(), 4U);
    using C = PlanConflict::Case;
    for (const PlannedOperation& operation : result.operations) {
        SCOPED_TRACE(operation.source);
        // "a.txt" and "A.txt" are two files here; the two "b.txt" are one place.
        const bool isB = PathUtilities::lastPathComponent(operation.source) == "b.txt";
        // Both b.txt operations are marked, not just the later one, so neither wins by its place
        // in the list.
        EXPECT_EQ(conflictCases(operation), isB ? std::vector<C>{C::duplicateDestination} : std::vector<C>{});
    }
    // Four operations less the two blocked b.txt leave a.txt and A.txt ready.
    EXPECT_EQ(result.readyOperations().size(), 2U);
}

TEST_F(OrganizationPlannerTest, ARenameToTheSameNameUsesUpItsCount) {
    writeFile(inbox + "/1.txt", "x");
    writeFile(inbox + "/b.txt", "x");
    // 1.txt is listed first and gets count 1, which is the name it already has, so it is skipped.
    // The count is used up nonetheless, and b.txt becomes 2.txt; reusing 1 would aim it at a name
    // that is taken.
    const OrganizationPlan result = plan({makeRule("n", inbox, {}, RuleAction::rename("{counter}"))});
    ASSERT_EQ(result.skipped.size(), 1U);
    EXPECT_EQ(result.skipped[0].path, inbox + "/1.txt");
    EXPECT_EQ(result.skipped[0].reason, SkippedFile::Reason::alreadyInPlace);
    ASSERT_EQ(result.operations.size(), 1U);
    EXPECT_EQ(result.operations[0].destination, inbox + "/2.txt");
    EXPECT_TRUE(result.operations[0].isRenameOnly);
    // A rename stays within the folder of its file, so there is nothing to create.
    EXPECT_TRUE(result.operations[0].foldersToCreate.empty());
}

TEST_F(OrganizationPlannerTest, RuleWithoutSubfoldersLeavesNestedFilesToOthers) {
    writeFile(inbox + "/sub/deep.txt", "x");
    const auto shallow = makeRule("Shallow", inbox, {}, RuleAction::moveTo(temp / "a"));
    const auto deep = makeRule("Deep", inbox, {}, RuleAction::moveTo(temp / "b"), true);
    const OrganizationPlan result = plan({shallow, deep});
    // The higher rule does not reach into sub, so it does not match deep.txt at all. The file goes
    // to the lower rule, and no overlap is noted.
    ASSERT_EQ(result.operations.size(), 1U);
    EXPECT_EQ(result.operations[0].ruleName, "Deep");
    EXPECT_TRUE(result.operations[0].conflicts.empty());
}

// Whether a rule lists a folder and whether its files already sit where the
// rule puts them hold for each folder apart, whatever folder came before.
TEST_F(OrganizationPlannerTest, EachFolderIsJudgedForItself) {
    writeFile(inbox + "/Sorted/Documents/b.pdf", "x");  // listed first: "S" sorts before "a"
    writeFile(inbox + "/a.txt", "x");
    writeFile(inbox + "/sub/c.txt", "x");
    const auto shallow = makeRule("Shallow", inbox, {}, RuleAction::moveTo(temp / "out"));
    // This rule covers the whole inbox, including the Sorted folder it fills, so it meets files
    // that it would put exactly where they are.
    const auto deep = makeRule("Deep", inbox, {}, RuleAction::moveToTypeFolders(inbox + "/Sorted"), true);
    const OrganizationPlan result = plan({shallow, deep});
    // b.pdf already lies in the Documents folder this rule would choose for it. If that finding
    // were carried over to the folders listed after it, a.txt or c.txt would be missing from the
    // operations below.
    ASSERT_EQ(result.skipped.size(), 1U);
    EXPECT_EQ(result.skipped[0].path, inbox + "/Sorted/Documents/b.pdf");
    EXPECT_EQ(result.skipped[0].ruleName, "Deep");
    EXPECT_EQ(result.skipped[0].reason, SkippedFile::Reason::alreadyInPlace);
    ASSERT_EQ(result.operations.size(), 2U);
    EXPECT_EQ(result.operations[0].source, inbox + "/a.txt");
    EXPECT_EQ(result.operations[0].ruleName, "Shallow");
    // Both rules list the inbox itself, so a.txt overlaps, while c.txt further down is reached by
    // the second rule alone.
    EXPECT_EQ(conflictCases(result.operations[0]), std::vector<PlanConflict::Case>{PlanConflict::Case::alsoMatched});
    EXPECT_EQ(result.operations[1].source, inbox + "/sub/c.txt");
    EXPECT_EQ(result.operations[1].ruleName, "Deep");
    EXPECT_EQ(result.operations[1].destination, inbox + "/Sorted/Documents/c.txt");
}

// No file in a Trash is a source, whatever folder a rule names: the home
// Trash below a data home a rule takes whole, or a volume's named directly.
TEST_F(OrganizationPlannerTest, NothingInATrashIsTaken) {
    const std::string data = temp / "data";
    writeFile(data + "/Trash/files/report.pdf", "x");
    writeFile(data + "/notes/plan.pdf", "x");
    writeFile(inbox + "/.Trash-1000/files/old.pdf", "x");
    // The policy gets data as its data home, which is what makes data/Trash the home Trash for
    // this planner. The fixture's own planner was built without that folder.
    const OrganizationPlanner withTrash{ProtectedPathPolicy(UserLibrary(
        home, StandardFolders::BaseFolders{data, home + "/.config", home + "/.cache", home + "/.local/state"}))};
    const auto whole = makeRule("Whole", data, {}, RuleAction::moveTo(temp / "out"), true);
    const auto volume = makeRule("Volume", inbox + "/.Trash-1000/files", {}, RuleAction::moveTo(temp / "out"));
    const OrganizationPlan result = withTrash.plan({whole, volume}, now, {}, 0);
    ASSERT_EQ(result.operations.size(), 1U);
    EXPECT_EQ(result.operations[0].source, data + "/notes/plan.pdf");
    // Just plan.pdf is examined: files in a Trash are passed over before the counting and do not
    // appear as skipped either.
    EXPECT_EQ(result.filesExamined, 1);
}

// The Trash reached through a link is the Trash all the same: a link to the
// home, or a data home that is itself a link (the Trash then known by the
// policy where it leads), as a rule's folder, whole or below.
TEST_F(OrganizationPlannerTest, NoTrashIsASourceWhateverLinkLeadsToIt) {
    writeFile(home + "/.local/share/Trash/files/report.pdf", "x");
    writeFile(home + "/.local/share/Trash/info/report.pdf.trashinfo", "x");
    writeFile(home + "/Inbox/kept.pdf", "x");
    // One link lies outside the home and leads to it, the other lies inside and leads to the data
    // home. The same Trash can thus be reached by paths that have little text in common.
    const std::string homeLink = temp / "homelink";
    const std::string dataLink = home + "/datalink";
    ASSERT_EQ(::symlink(home.c_str(), homeLink.c_str()), 0);
    ASSERT_EQ(::symlink((home + "/.local/share").c_str(), dataLink.c_str()), 0);
    const ProtectedPathPolicy linkedData(UserLibrary(
        home, StandardFolders::BaseFolders{dataLink, home + "/.config", home + "/.cache", home + "/.local/state"}));
    // Each case brings its own policy, because how the policy came to know the Trash, by its real
    // path or through a link, is half of what is tested.
    struct Case {
        std::string folder;
        bool includeSubfolders;
        ProtectedPathPolicy policy;
    };
    // The folders are the Trash's files, the Trash as a whole and the data home above it. The
    // policies know the data home by its usual path, through a link, or resolved to where it
    // leads, so the link may be on the rule's side, the policy's side or both.
    const std::vector<Case> cases{
        {homeLink + "/.local/share/Trash/files", false, ProtectedPathPolicy(home)},
        {homeLink + "/.local/share/Trash", true, ProtectedPathPolicy(home)},
        {homeLink + "/.local/share", true, ProtectedPathPolicy(home)},
        {dataLink + "/Trash/files", false, linkedData},
        {home + "/.local/share/Trash/files", false, linkedData},
        {homeLink + "/.local/share/Trash/files", false, ProtectedPathPolicy(linkedData.library().resolved())},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.folder);
        const auto rule = makeRule("Out", each.folder, {}, RuleAction::moveTo(temp / "out"), each.includeSubfolders);
        const OrganizationPlan result = OrganizationPlanner(each.policy).plan({rule}, now, {}, 0);
        // All three have to be empty, since a trashed file that showed up as a skip would still
        // have been listed.
        EXPECT_TRUE(result.operations.empty());
        EXPECT_TRUE(result.skipped.empty());
        EXPECT_EQ(result.filesExamined, 0);
    }
    // Beside the Trash, a folder named through the same link is planned, from where it is.
    const auto inboxRule = makeRule("Out", homeLink + "/Inbox", {}, RuleAction::moveTo(home + "/Sorted"));
    // The link itself is no reason to refuse a folder. The source is reported by its real path
    // under home, not through homelink, although the rule named it that way.
    const OrganizationPlan beside = planner.plan({inboxRule}, now, {}, 0);
    ASSERT_EQ(beside.operations.size(), 1U);
    EXPECT_EQ(beside.operations[0].source, home + "/Inbox/kept.pdf");
    EXPECT_FALSE(beside.operations[0].isBlocked());
}

TEST_F(OrganizationPlannerTest, AffectedRulesAreTheAutomaticOnesOverAChangedFolder) {
    // The rule's folder ends in a slash, which must not keep it from matching the changed folders
    // below. None of these paths has to exist, since the rules are compared with paths alone.
    auto automatic = makeRule("auto", "/data/in/", {}, RuleAction::moveTo("/x"));
    automatic.runsAutomatically = true;
    auto off = automatic;
    // The copy gets its own ID so that it stands as a separate rule, different from the first in
    // being off.
    off.id = Uuid::random();
    off.isEnabled = false;
    auto manual = makeRule("manual", "/data/in", {}, RuleAction::moveTo("/x"));
    auto everywhere = makeRule("root", "/", {}, RuleAction::moveTo("/x"));
    everywhere.runsAutomatically = true;
    const std::vector<OrganizationRule> rules{automatic, off, manual, everywhere};

    auto names = [](const std::vector<OrganizationRule>& rs) {
        std::vector<std::string> result;
        for (const auto& r : rs) result.push_back(r.name);
        return result;
    };
    // The changed folder lies two levels below the rule's, and the rule counts as affected
    // although it does not include subfolders. The manual rule covers the same folder but is left
    // out, and the order of the list is kept.
    EXPECT_EQ(names(OrganizationPlanner::affectedRules(rules, {"/data/in/x/y"})),
              (std::vector<std::string>{"auto", "root"}));
    // The text /data/inbox begins with /data/in but is not inside it, so whole path components
    // have to be compared. The root rule lies above both and is affected each time.
    EXPECT_EQ(names(OrganizationPlanner::affectedRules(rules, {"/data/inbox"})), std::vector<std::string>{"root"});
}

}  // namespace
}  // namespace kestrune
