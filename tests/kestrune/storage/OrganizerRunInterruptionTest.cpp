#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/organizer/OrganizationExecutor.hpp"
#include "Kestrune/organizer/OrganizationPlanner.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "tests/support/KilledChild.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::KillPoint;
using testing::TemporaryDirectory;
using testing::exists;
using testing::keyAt;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

constexpr int fileCount = 300;  // more than two of the run's journal groups

// An organizer run of 300 moves into a new folder, in a child process that
// kills itself with SIGKILL at a point chosen by the seed (in the hook right
// after the pending records, or a little later while moves go on); then a new
// service on the same journal closes what the child left pending.
class InterruptedRun {
public:
    explicit InterruptedRun(unsigned seed) : m_random(seed) {
        for (int i = 0; i < fileCount; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            writeFile(inbox() + "/" + name, "contents of " + name);
            m_keys[name] = *keyAt(inbox() + "/" + name);
        }
    }

    // Gives whether the child was killed (a late point lets the run finish).
    bool runAndKill() {
        const KillPoint point = KillPoint::draw(m_random, fileCount, std::chrono::microseconds(3000));
        return testing::runKilledAt(point, [&](const std::function<void()>& beforeChange) {
            auto store = StorageStore::open(journalPath());
            if (!store) return 3;
            FileOperationService service(ProtectedPathPolicy(home()), nullptr, store->get(),
                                         CloudLocationDetector(home()));
            OrganizationRule rule{Uuid::random(), "All", true, {inbox()}, false, {}, RuleAction::moveTo(out()), false};
            const OrganizationPlan plan =
                OrganizationPlanner(ProtectedPathPolicy(home())).plan({rule}, Instant::now(), {}, 0);
            service.setTestHookBeforeChange([&](const std::string&) { beforeChange(); });
            (void)OrganizationExecutor(service).execute(plan);
            return 0;
        });
    }

    // Every file is in exactly one of the two folders, itself and whole; every
    // moved one has a finished, reversible record and goes back with Undo;
    // every record left pending is closed by where its file is.
    void reconcileAndCheck() {
        auto opened = StorageStore::open(journalPath());
        ASSERT_TRUE(opened);
        StorageStore& store = **opened;
        const auto pendingBefore = store.pendingOperations();
        FileOperationService service(ProtectedPathPolicy(home()), nullptr, &store, CloudLocationDetector(home()));
        EXPECT_EQ(service.reconcileInterruptedOperations(), static_cast<int>(pendingBefore.size()));

        const auto records = store.recentOperations(10'000);
        ASSERT_TRUE(records);
        std::map<std::string, FileOperationRecord> moves;  // by file name
        for (const FileOperationRecord& record : *records) {
            EXPECT_NE(record.status, FileOperationStatus::pending);
            if (record.kind == FileOperationKind::move) moves[PathUtilities::lastPathComponent(record.sourcePath)] = record;
        }

        for (const auto& [name, key] : m_keys) {
            SCOPED_TRACE(name);
            const bool here = exists(inbox() + "/" + name);
            const bool there = exists(out() + "/" + name);
            ASSERT_NE(here, there) << "in exactly one place";
            const std::string path = (there ? out() : inbox()) + "/" + name;
            EXPECT_EQ(keyAt(path), key);
            EXPECT_EQ(readFile(path), "contents of " + name);
            const auto found = moves.find(name);
            if (there) {
                ASSERT_NE(found, moves.end()) << "a moved file without a record";
                EXPECT_EQ(found->second.status, FileOperationStatus::succeeded);
                EXPECT_TRUE(found->second.isReversible);
                EXPECT_EQ(found->second.destinationPath, out() + "/" + name);
            } else if (found != moves.end()) {
                EXPECT_EQ(found->second.status, FileOperationStatus::failed);
                EXPECT_EQ(found->second.message, "Interrupted before anything changed.");
            }
        }

        // Undo finds every moved file and puts it back.
        for (const auto& [name, record] : moves) {
            if (record.status != FileOperationStatus::succeeded) continue;
            SCOPED_TRACE(name);
            EXPECT_TRUE(service.undo(record, false));
            EXPECT_EQ(keyAt(inbox() + "/" + name), m_keys[name]);
        }
    }

private:
    std::string home() const { return m_root / "home"; }
    std::string inbox() const { return m_root / "home/Inbox"; }
    std::string out() const { return m_root / "home/Sorted"; }
    std::string journalPath() const { return m_root / "Storage.sqlite"; }

    TemporaryDirectory m_root;
    std::mt19937 m_random;
    std::map<std::string, ItemKey> m_keys;
};

TEST(OrganizerRunInterruption, EveryMovedFileIsJournaledAndUndoableAfterAStopMidGroup) {
    int killed = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        InterruptedRun run(seed);
        killed += run.runAndKill() ? 1 : 0;
        run.reconcileAndCheck();
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(killed, 0) << "no seed interrupted the run";
}

}  // namespace
}  // namespace kestrune
