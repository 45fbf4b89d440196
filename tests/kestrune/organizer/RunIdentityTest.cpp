#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "Kestrune/organizer/OrganizationExecutor.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/kestrune/organizer/OrganizerFixture.hpp"

namespace kestrune {
namespace {

using testing::exists;
using testing::makeRule;
using testing::readFile;
using testing::writeFile;

// A run moves only what its plan saw: a folder of the plan swapped for a link
// to another folder, whose files look the same in name, size and date, moves
// nothing of that folder, and nothing lands in a link's target.
class RunIdentityTest : public testing::ServiceWithDesktopTrash {
protected:
    // "<prefix><1000 + n>": a twin's name or content.
    static std::string twin(const char* prefix, int n) { return std::string(prefix).append(std::to_string(1000 + n)); }

    // `count` files f1000.txt … in `in` ("in-<n>") and the same names, sizes
    // and dates in `other` ("ot-<n>").
    void makeTwins(int count) {
        const Instant when = Instant::fromUnixSeconds(1'600'000'000);
        for (int n = 0; n < count; ++n) {
            const std::string name = twin("f", n).append(".txt");
            testing::setModified(writeFile(in + "/" + name, twin("in-", n)), when);
            m_planned.insert(FileStat::lstat(in + "/" + name)->inode);
            testing::setModified(writeFile(other + "/" + name, twin("ot-", n)), when);
        }
    }

    [[nodiscard]] OrganizationPlan plan(const std::string& destination) const {
        return OrganizationPlanner(ProtectedPathPolicy(home))
            .plan({makeRule("All", in, {}, RuleAction::moveTo(destination))}, Instant::now(), {}, 0);
    }

    // Exchanges `folder` with a link to `target`, in one step.
    void swapForLink(const std::string& folder, const std::string& target) {
        const std::string link = temp / ("link-" + std::to_string(++m_swaps));
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }

    // Every file of `other` is still there as it was, `target` received
    // nothing, and every succeeded record is of a file the plan saw.
    void expectNothingElseTouched(int count) {
        for (int n = 0; n < count; ++n) {
            const std::string name = twin("f", n).append(".txt");
            ASSERT_EQ(readFile(other + "/" + name), twin("ot-", n)) << name;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(target)) {
            ADD_FAILURE() << "landed in the link's target: " << entry.path();
        }
        for (const FileOperationRecord& record : journal.finalRecords()) {
            if (record.status != FileOperationStatus::succeeded || record.kind != FileOperationKind::move) continue;
            ASSERT_TRUE(record.destinationInode);
            EXPECT_TRUE(m_planned.contains(*record.destinationInode)) << record.sourcePath << " is another file";
        }
    }

    // The folders as planned again, for the next case; the links gone.
    void restore() {
        std::filesystem::remove_all(in);
        std::filesystem::remove_all(out);
        for (int n = 1; n <= m_swaps; ++n) std::filesystem::remove_all(temp / ("link-" + std::to_string(n)));
        testing::makeFolders(in);
        testing::makeFolders(sorted);
    }

    std::string in = testing::makeFolders(temp / "In");
    std::string other = testing::makeFolders(temp / "Other");
    std::string out = testing::makeFolders(temp / "Out");
    std::string sorted = testing::makeFolders(temp / "Out/Sorted");
    std::string target = testing::makeFolders(temp / "Target/Sorted");
    OrganizationExecutor executor{*service};

private:
    int m_swaps = 0;
    std::set<std::uint64_t> m_planned;  // the inodes of the files in `in`
};

// Between Preview and Run, the plan's source folder, the destination folder
// or a folder above it becomes a link elsewhere.
TEST_F(RunIdentityTest, AFolderSwappedForALinkBeforeRunMovesNothingElse) {
    struct Case {
        const char* name;
        bool source;             // the source folder swapped, else the destination's
        bool destinationParent;  // the folder above the destination swapped
    };
    for (const Case test : {Case{"source", true, false}, Case{"destination", false, false},
                            Case{"folder above the destination", false, true}}) {
        SCOPED_TRACE(test.name);
        constexpr int count = 3;
        makeTwins(count);
        const OrganizationPlan planned = plan(sorted);
        ASSERT_EQ(planned.readyOperations().size(), static_cast<std::size_t>(count));
        if (test.source) {
            swapForLink(in, other);
        } else if (test.destinationParent) {
            swapForLink(out, temp / "Target");
        } else {
            swapForLink(sorted, target);
        }
        journal.writes.clear();
        const auto result = executor.execute(planned);
        EXPECT_TRUE(result.completed.empty());
        EXPECT_EQ(result.failed.size(), static_cast<std::size_t>(count));
        expectNothingElseTouched(count);
        restore();
    }
}

// While the run goes on: the swap comes once the first group's moves are
// prepared through their held folders, or right before the group's last
// change, so the next group meets the link when it first names the folder.
TEST_F(RunIdentityTest, AFolderSwappedForALinkDuringTheRunMovesNothingElse) {
    constexpr int count = 130;  // a group of 128 and a second one
    struct Case {
        const char* name;
        bool source;
        bool afterPreparing;  // else before the first group's last change
    };
    for (const Case test : {Case{"source, after preparing", true, true}, Case{"source, between groups", true, false},
                            Case{"destination, after preparing", false, true},
                            Case{"destination, between groups", false, false}}) {
        SCOPED_TRACE(test.name);
        makeTwins(count);
        const OrganizationPlan planned = plan(sorted);
        ASSERT_EQ(planned.readyOperations().size(), static_cast<std::size_t>(count));
        const std::string first = planned.operations.front().source;
        const std::string lastOfGroup = planned.operations[127].source;
        bool swapped = false;
        const auto swap = [&](const std::string& source) {
            if (swapped || source != (test.afterPreparing ? first : lastOfGroup)) return;
            swapped = true;
            if (test.source) {
                swapForLink(in, other);
            } else {
                swapForLink(out, temp / "Target");
            }
        };
        if (test.afterPreparing) {
            service->setTestHookAfterPreparing(swap);
            service->setTestHookBeforeChange({});
        } else {
            service->setTestHookAfterPreparing({});
            service->setTestHookBeforeChange(swap);
        }
        journal.writes.clear();
        const auto result = executor.execute(planned);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(result.completed.size() + result.failed.size(), static_cast<std::size_t>(count));
        EXPECT_GE(result.failed.size(), test.afterPreparing ? static_cast<std::size_t>(count) : 3U);
        expectNothingElseTouched(count);

        restore();
    }
}

// A destination the user named through a link (a linked Downloads, a folder
// above it linked to another drive) is planned where the link leads, so the
// run, which moves only into folders named without a link, takes it there.
TEST_F(RunIdentityTest, ADestinationNamedThroughALinkIsPlannedAndMovedWhereItLeads) {
    const std::string linkToSorted = temp / "linkToSorted";
    const std::string via = temp / "via";
    ASSERT_EQ(::symlink(target.c_str(), linkToSorted.c_str()), 0);
    ASSERT_EQ(::symlink((temp / "Target").c_str(), via.c_str()), 0);
    struct Case {
        const char* name;
        std::string destination;
        std::string lands;  // where the files go
    };
    const Case cases[] = {
        {"the folder itself a link", linkToSorted, target},
        {"a folder above it a link", via + "/Sorted", target},
        {"a folder to make below a link", via + "/Sorted/New", target + "/New"},
    };
    int first = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(in + "/" + twin("f", first), "x");
        const OrganizationPlan planned = plan(test.destination);
        ASSERT_EQ(planned.readyOperations().size(), 1U);
        EXPECT_EQ(planned.operations[0].destination, test.lands + "/" + twin("f", first));
        const auto result = executor.execute(planned);
        EXPECT_TRUE(result.failed.empty()) << result.failed.at(0).error.errorDescription();
        EXPECT_EQ(readFile(test.lands + "/" + twin("f", first)), "x");
        ++first;
    }
}

// A file of the plan replaced by a look-alike (same name, size and date) is
// not moved, while its folder is held as planned.
TEST_F(RunIdentityTest, ALookAlikeFileIsNotMoved) {
    makeTwins(2);
    const OrganizationPlan planned = plan(sorted);
    const std::string path = in + "/f1000.txt";
    ASSERT_EQ(std::rename(path.c_str(), (temp / "seen.txt").c_str()), 0);
    ASSERT_EQ(::link((other + "/f1000.txt").c_str(), path.c_str()), 0);
    const auto result = executor.execute(planned);
    ASSERT_EQ(result.failed.size(), 1U);
    EXPECT_EQ(result.failed[0].path, path);
    EXPECT_EQ(result.failed[0].error.kind(), FileOperationError::Case::changedDuringOperation);
    EXPECT_EQ(readFile(path), "ot-1000");
    ASSERT_EQ(result.completed.size(), 1U);
    EXPECT_EQ(readFile(sorted + "/f1001.txt"), "in-1001");
}

}  // namespace
}  // namespace kestrune
