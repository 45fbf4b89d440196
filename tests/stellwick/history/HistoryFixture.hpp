#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/volumes/VolumeInfo.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "tests/kestrune/storage/StorageTestTrees.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// An application in a temporary home whose database is seeded through the
// store's own recording calls, with its Storage History model.
class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app = fixture.makeModel();
        // The start-up reload must not land on top of what a test loads.
        ASSERT_TRUE(waitUntil([&] { return !history().isBusy(); }));
    }

    [[nodiscard]] HistoryModel& history() { return static_cast<HistoryModel&>(app->history()); }

    static std::chrono::system_clock::time_point day(int n) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + n * 86'400));
    }

    // Records a scan of `root` holding one folder "data" with `bytes` in one file.
    kestrune::ScanRecord recordScan(const std::string& root, std::int64_t bytes, int dayNumber,
                                    std::int64_t issues = 0) {
        kestrune::testing::TreeMaker maker(root);
        maker.folder("data");
        maker.file("data/blob", bytes);
        maker.file("notes.txt", 4096);
        return kestrune::testing::unwrap(
            app->store().saveScan(maker.build(day(dayNumber), std::nullopt, issues), std::nullopt, false));
    }

    void recordUsage(const std::string& id, const std::string& name, int dayNumber, std::int64_t used,
                     std::int64_t total = 1'000'000'000'000) {
        kestrune::VolumeInfo volume;
        volume.path = "/media/" + name;
        volume.name = name;
        volume.uuid = id;
        volume.totalCapacity = total;
        volume.availableCapacity = total - used;
        volume.availableExcludingPurgeable = total - used;
        ASSERT_TRUE(app->store().recordVolumeUsage(volume, day(dayNumber), std::chrono::seconds(0)));
    }

    // Runs an operation that takes a `done` and waits for it; false when it did not end in time.
    template <typename Operation>
    bool run(Operation operation) {
        bool finished = false;
        operation([&] { finished = true; });
        return waitUntil([&] { return finished; });
    }
    bool reload() {
        return run([&](auto done) { history().reload(done); });
    }

    AppFixture fixture;
    std::unique_ptr<AppModel> app;
};

}  // namespace stellwick::testing
