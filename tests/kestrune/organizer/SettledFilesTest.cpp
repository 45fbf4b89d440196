/*
 * Checks when a file already dealt with is left alone, and which folders count as changed when
 * automatic rules are altered. The settled-file tests work on real files in temporary directories:
 * an entry is taken by look, or built by produced and declined from records and a plan, and then
 * compared with what lies at the path. The order matters there, as an identity has to be read
 * before the item is swapped or altered. The gate test touches no disk: it compares two lists of
 * rules, both first reduced by automaticRules.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/organizer/AutomationGate.hpp"
#include "Kestrune/organizer/SettledFiles.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::makeFolders;
using testing::writeFile;
using Reason = SettledFile::Reason;

// Moves the modification date an hour ahead without writing to the file, so inode, size and
// content stay and only the times tell of a change. A whole hour is clear of any rounding of file
// times.
void touchLater(const std::string& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
}

// A file is settled while the very item is at its path; one put back or
// declined only while it is also unchanged. Produced work stays settled
// whatever the user does to its content.
TEST(SettledFilesTest, AnEntryHoldsOnlyTheSameItemAndForPutBackOrDeclinedOnlyUnchanged) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> after;
        // The reasons under which the entry still holds after the change. An empty set means that
        // it lapses whatever the reason.
        std::set<Reason> holdingReasons;
    };
    const std::vector<Case> cases{
        {"left as it was", [](const std::string&) {}, {Reason::produced, Reason::putBack, Reason::declined}},
        {"modified", [](const std::string& path) { touchLater(path); }, {Reason::produced}},
        {"replaced by another file of the same name",
         [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             // One byte again, like the "a" it replaces, so the size does not give the other file
             // away.
             writeFile(path + ".tmp", "x");
             std::filesystem::rename(path + ".tmp", path);
         },
         {}},
        {"gone", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, {}},
        {"a folder now",
         [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             makeFolders(path);
         },
         {}},
    };
    for (const Case& test : cases) {
        for (const Reason reason : {Reason::produced, Reason::putBack, Reason::declined}) {
            SCOPED_TRACE(std::string(test.name) + " / " + std::string(settledReasonName(reason)));
            // A directory for each pair of case and reason, because the change made for the reason
            // before has already altered or removed its file.
            testing::TemporaryDirectory temp;
            const std::string path = writeFile(temp / "a.txt", "a");
            const auto entry = SettledFiles::look(path, reason);
            ASSERT_TRUE(entry.has_value());
            test.after(path);
            const bool expected = test.holdingReasons.contains(reason);
            // Both ways of asking must agree. For "modified" with produced, holds is true, the
            // path is in leftAlone and lapsed is empty; with declined, holds is false, the path is
            // missing from leftAlone and lapsed has one entry.
            EXPECT_EQ(SettledFiles::holds(*entry), expected);
            const SettledFiles::Review review = SettledFiles::review({*entry});
            EXPECT_EQ(review.leftAlone.contains(path), expected);
            EXPECT_EQ(review.lapsed.size(), expected ? 0U : 1U);
        }
    }
}

// Plans name files by where they lie: an entry recorded through a linked
// folder is left alone under both paths.
TEST(SettledFilesTest, AnEntryRecordedThroughALinkIsLeftAloneWhereItLeadsToo) {
    testing::TemporaryDirectory temp;
    const std::string real = makeFolders(temp / "real");
    const std::string link = temp / "link";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const std::string file = writeFile(real + "/a.txt", "a");
    const auto entry = SettledFiles::look(link + "/a.txt", Reason::produced);
    ASSERT_TRUE(entry.has_value());
    // The second path is made canonical instead of taken from `real`, since the temporary
    // directory may itself lie below a link.
    EXPECT_EQ(SettledFiles::review({*entry}).leftAlone,
              (std::set<std::string>{link + "/a.txt", std::filesystem::canonical(file).string()}));
}

// Only the very files a run left, and a declined plan read, are settled:
// another file at the path since is not.
TEST(SettledFilesTest, ProducedAndDeclinedTakeOnlyTheItemsTheRunAndThePlanSaw) {
    testing::TemporaryDirectory temp;
    const std::string kept = writeFile(temp / "kept.txt", "k");
    const std::string swapped = writeFile(temp / "swapped.txt", "s");
    const auto keptStatus = FileStat::lstat(kept);
    const auto swappedStatus = FileStat::lstat(swapped);
    ASSERT_TRUE(keptStatus && swappedStatus);
    // Renamed aside, not deleted: the first file keeps its inode in use, so the new file cannot be
    // given the same number and pass for it.
    std::filesystem::rename(swapped, temp / "aside.txt");
    writeFile(temp / "other.txt", "o");
    std::filesystem::rename(temp / "other.txt", swapped);

    std::vector<FileOperationRecord> completed(2);
    // The tuples are copies, so they carry the address of each record; the fields are then set in
    // `completed` itself.
    for (auto& [record, path, status] : {std::tuple{&completed[0], kept, *keptStatus},
                                         std::tuple{&completed[1], swapped, *swappedStatus}}) {
        record->destinationPath = path;
        record->destinationDevice = status.device;
        // The inode noted before the swap. It still fits what lies at `kept`, but `swapped` now
        // names another file, so one of the two records remains.
        record->destinationInode = status.inode;
    }
    const auto produced = SettledFiles::produced(completed);
    ASSERT_EQ(produced.size(), 1U);
    EXPECT_EQ(produced[0].path, kept);
    EXPECT_EQ(produced[0].reason, Reason::produced);

    OrganizationPlan plan;
    for (const auto& [path, status] : {std::pair{kept, *keptStatus}, std::pair{swapped, *swappedStatus}}) {
        PlannedOperation operation;
        operation.source = path;
        operation.destination = temp / "elsewhere.txt";
        // The identity the plan would have read before the swap; the path alone would match for
        // both operations.
        operation.identity = ItemKey::of(status);
        plan.operations.push_back(operation);
    }
    const auto declined = SettledFiles::declined(plan);
    ASSERT_EQ(declined.size(), 1U);
    EXPECT_EQ(declined[0].path, kept);
    EXPECT_EQ(declined[0].reason, Reason::declined);
}

// The gate compares what each folder's automatic rules would take: a rename
// changes nothing; an edit, a rule switched off, deleted or moved changes the
// folders of the rules concerned, and only those.
TEST(AutomationGateTest, TheChangedFoldersAreThoseWhoseAutomaticRulesDiffer) {
    const auto rule = [](const char* name, const char* folder, const char* destination) {
        OrganizationRule result;
        // Random, yet equal on both sides of the comparison: each rule is built once and then
        // copied into the lists.
        result.id = Uuid::random();
        result.name = name;
        result.sourceFolders = {folder};
        result.includeSubfolders = true;
        result.isEnabled = true;
        result.runsAutomatically = true;
        result.action = RuleAction::moveTo(destination);
        return result;
    };
    const OrganizationRule group = rule("Group", "/c", "/c/Sorted");
    const OrganizationRule pdfs = rule("PDFs", "/c", "/pdfs");
    const OrganizationRule other = rule("Other", "/d", "/e");
    const std::vector<OrganizationRule> agreed = AutomationGate::automaticRules({group, pdfs, other});

    struct Case {
        const char* name;
        std::function<void(std::vector<OrganizationRule>&)> change;
        std::set<std::string> changed;
    };
    // "/c" has two rules, group before pdfs, and "/d" has one. Swapping the first two turns the
    // order within "/c" round, so it counts as changed. Swapping the last two gives group, other,
    // pdfs: "/c" still has group before pdfs, and no folder is changed.
    const std::vector<Case> cases{
        {"renamed", [](auto& rules) { rules[0].name = "Grouped"; }, {}},
        {"edited", [](auto& rules) { rules[0].action = RuleAction::moveTo("/c/Other"); }, {"/c"}},
        {"switched off", [](auto& rules) { rules[0].isEnabled = false; }, {"/c"}},
        {"no longer automatic", [](auto& rules) { rules[2].runsAutomatically = false; }, {"/d"}},
        {"deleted", [](auto& rules) { rules.erase(rules.begin()); }, {"/c"}},
        {"moved", [](auto& rules) { std::swap(rules[0], rules[1]); }, {"/c"}},
        {"moved past a rule of another folder", [](auto& rules) { std::swap(rules[1], rules[2]); }, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts from the agreed rules again, so that the changes of the cases do not add up.
        std::vector<OrganizationRule> rules{group, pdfs, other};
        test.change(rules);
        EXPECT_EQ(AutomationGate::changedFolders(agreed, AutomationGate::automaticRules(rules)), test.changed);
    }
}

}  // namespace
}  // namespace kestrune
