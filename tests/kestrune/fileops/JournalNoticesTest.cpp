#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"

// What the user is told of changes whose records the journal lost ("Some
// Changes Can't Be Undone") must count every such change: a batch cut short
// by the user, a store that throws instead of answering.
namespace kestrune {
namespace {

using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// A journal kept in memory whose store throws, as a broken database layer
// would, on a group's writes or on undo marks while told to.
class ThrowingJournal final : public OperationHistoryRecording {
public:
    Expected<void, JournalWriteFailure> record(const FileOperationRecord& record) override {
        if (throwOnRecord) throw std::runtime_error("database is locked");
        records.push_back(record);
        return {};
    }
    Expected<void, JournalWriteFailure> recordAll(const std::vector<FileOperationRecord>& all) override {
        if (throwOnGroup) throw std::runtime_error("database is locked");
        records.insert(records.end(), all.begin(), all.end());
        return {};
    }
    Expected<void, JournalWriteFailure> markUndone(const Uuid& id) override {
        if (throwOnMark) throw std::runtime_error("database is locked");
        undone.push_back(id);
        return {};
    }

    bool throwOnRecord = false;
    bool throwOnGroup = false;
    bool throwOnMark = false;
    std::vector<FileOperationRecord> records;
    std::vector<Uuid> undone;
};

class JournalNotices : public testing::ServiceWithDesktopTrash {
protected:
    std::string make(const std::string& relative) { return writeFile(temp / relative, relative); }
};

// The user stops a batch after its first item, whose final record the full
// disk did not keep: the cancelled batch still says that one change can't be
// undone, or the user would look for it in Recovery in vain.
TEST_F(JournalNotices, ABatchTheUserCancelsStillCountsTheChangesWhoseRecordsWereLost) {
    const std::string a = make("batch/a.txt");
    const std::string b = make("batch/b.txt");
    std::stop_source stop;
    service->setTestHookBeforeChange([&](const std::string& path) {
        if (path != a) return;
        journal.failing = JournalWriteFailure::diskFull;
        stop.request_stop();
    });
    const BatchOperationResult result = service->performBatch(
        {{FileOperationRequest::Trash{a}}, {FileOperationRequest::Trash{b}}}, {}, stop.get_token());
    EXPECT_TRUE(result.wasCancelled);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_TRUE(result.outcomes[0].succeeded());
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(readFile(b), "batch/b.txt");
    EXPECT_EQ(result.journalShortfall, (JournalShortfall{1, JournalWriteFailure::diskFull}));
}

// A store that throws answers nothing: the changes happened without their
// records, and are counted as such, never as kept. One operation's record
// is written alone, a group's together.
TEST_F(JournalNotices, AWriteThatThrowsCountsItsChangesAsLost) {
    const std::string into = makeFolders(temp / "into");
    struct Case {
        const char* name;
        bool ThrowingJournal::*throwing;
        std::function<std::vector<Uuid>(FileOperationService&)> change;  // the ids of the changes made
        int changes;
    };
    const std::vector<Case> cases = {
        {"one change", &ThrowingJournal::throwOnRecord,
         [&](FileOperationService& service) {
             const auto trashed = service.trash(make("one/a.txt"));
             return trashed ? std::vector<Uuid>{trashed->id} : std::vector<Uuid>{};
         },
         1},
        {"a group of two moves", &ThrowingJournal::throwOnGroup,
         [&](FileOperationService& service) {
             const auto outcomes = service.performGroup(
                 {{make("group/a.txt"), into + "/a.txt", FileOperationKind::move, std::nullopt},
                  {make("group/b.txt"), into + "/b.txt", FileOperationKind::move, std::nullopt}},
                 std::nullopt);
             std::vector<Uuid> ids;
             for (const auto& outcome : outcomes) {
                 if (outcome && *outcome) ids.push_back((*outcome)->id);
             }
             return ids;
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThrowingJournal throwing;
        throwing.*c.throwing = true;
        const auto journaled = makeService(&throwing);
        const FileOperationService::JournalWatch watch(*journaled);
        LogCapture log;
        const std::vector<Uuid> made = c.change(*journaled);
        ASSERT_EQ(made.size(), static_cast<std::size_t>(c.changes));
        EXPECT_TRUE(throwing.records.empty());
        EXPECT_EQ(watch.shortfall(), (JournalShortfall{c.changes, JournalWriteFailure::unavailable}));
        for (const Uuid& id : made) EXPECT_TRUE(log.contains(id.string())) << "the change is named in the log";
    }
    EXPECT_EQ(readFile(into + "/a.txt"), "group/a.txt");
    EXPECT_EQ(readFile(into + "/b.txt"), "group/b.txt");
    EXPECT_FALSE(exists(temp / "one/a.txt"));
}

// A store that throws on the undo mark: the item is back, and the undo is a
// change made without its record, counted as the refused mark is.
TEST_F(JournalNotices, AnUndoMarkThatThrowsIsCountedAsLost) {
    ThrowingJournal throwing;
    const auto marked = makeService(&throwing);
    const std::string a = make("undo/a.txt");
    const auto trashed = marked->trash(a);
    ASSERT_TRUE(trashed) << trashed.error().errorDescription();
    throwing.throwOnMark = true;
    const FileOperationService::JournalWatch watch(*marked);
    const auto undone = marked->undo(*trashed, false);
    ASSERT_TRUE(undone) << logDescription(undone.error());
    EXPECT_EQ(readFile(a), "undo/a.txt");
    EXPECT_TRUE(throwing.undone.empty());
    EXPECT_EQ(watch.shortfall(), (JournalShortfall{1, JournalWriteFailure::unavailable}));
}

}  // namespace
}  // namespace kestrune
