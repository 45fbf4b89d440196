/*
 * Checks the copy and byte totals of duplicate groups, and what makes two scan results or two sets
 * of scan options unequal. The groups come from a helper that gives each file the group's own
 * size, so the expected totals follow from the file counts.
 */
#include <gtest/gtest.h>

#include "Kestrune/duplicates/DuplicateScanOptions.hpp"
#include "Kestrune/duplicates/DuplicateScanResult.hpp"

namespace kestrune {
namespace {

DuplicateGroup groupOf(int files, std::int64_t size, std::string hash) {
    DuplicateGroup group;
    group.hash = std::move(hash);
    group.size = size;
    for (int i = 0; i < files; ++i) group.files.push_back({"/f" + std::to_string(i), size});
    return group;
}

TEST(DuplicateRecords, TotalsCountCopiesBeyondOnePerGroupInLogicalBytes) {
    DuplicateScanResult result;
    result.groups = {groupOf(3, 1'000, "a"), groupOf(2, 500, "b")};
    EXPECT_EQ(result.groups[0].copyCount(), 3);
    EXPECT_EQ(result.groups[0].reclaimableBytes(), 2'000);
    // Group a can free 2 × 1'000 bytes and group b 1 × 500; the extra copies are 2 + 1.
    EXPECT_EQ(result.reclaimableBytes(), 2'500);
    EXPECT_EQ(result.extraCopyCount(), 3);
    // No files must give 0, not the -500 that (0 - 1) × 500 would yield.
    EXPECT_EQ(groupOf(0, 500, "c").reclaimableBytes(), 0);

    const DuplicateScanResult empty = DuplicateScanResult::empty();
    EXPECT_EQ(empty.reclaimableBytes(), 0);
    EXPECT_EQ(empty.extraCopyCount(), 0);
    DuplicateScanResult later = empty;
    later.date += std::chrono::seconds(1);
    EXPECT_NE(later, empty);
}

TEST(DuplicateRecords, OptionsCompareEveryFieldWithOrderAndAbsenceCounting) {
    EXPECT_EQ(DuplicateScanOptions(), DuplicateScanOptions());
    DuplicateScanOptions first;
    first.excludedFolders = {"/a", "/b"};
    DuplicateScanOptions second = first;
    second.excludedFolders = {"/b", "/a"};
    EXPECT_NE(first, second);
    DuplicateScanOptions emptySet;
    emptySet.categories = std::set<FileCategory>{};
    EXPECT_NE(emptySet, DuplicateScanOptions());
    DuplicateScanOptions otherHome;
    otherHome.ownership = FileOwnershipClassifier("/home/other-user");
    EXPECT_NE(otherHome, DuplicateScanOptions());
}

}  // namespace
}  // namespace kestrune
