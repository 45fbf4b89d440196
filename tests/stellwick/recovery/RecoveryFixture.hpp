#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// An application in a temporary home with its Recovery model, and helpers
// that make real journal entries through the file operation service.
class RecoveryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app = fixture.makeModel();
        kestrune::testing::makeFolders(work());
    }

    [[nodiscard]] RecoveryModel& recovery() { return static_cast<RecoveryModel&>(app->recovery()); }
    [[nodiscard]] kestrune::FileOperationService& service() { return app->fileOperations(); }
    [[nodiscard]] std::string work() const { return fixture.home() + "/work"; }
    [[nodiscard]] std::string at(const std::string& relative) const { return work() + "/" + relative; }

    // Loads and waits; false when the load did not end in time.
    bool load() {
        recovery().reload();
        return waitUntil([&] { return !recovery().isLoading(); });
    }

    // A journal entry written straight into the store, for cases whose disk
    // state does not matter (search, dates, grouping).
    kestrune::FileOperationRecord writeRecord(const std::string& source, std::optional<std::string> destination,
                                              kestrune::FileOperationRecord::Clock::time_point date,
                                              std::optional<kestrune::Uuid> batch = std::nullopt,
                                              kestrune::FileOperationKind kind = kestrune::FileOperationKind::move) {
        kestrune::FileOperationRecord record;
        record.id = kestrune::Uuid::random();
        record.date = date;
        record.kind = kind;
        record.sourcePath = source;
        record.destinationPath = std::move(destination);
        record.status = kestrune::FileOperationStatus::succeeded;
        record.isReversible = true;
        record.batchID = batch;
        app->store().record(record);
        return record;
    }

    AppFixture fixture;
    std::unique_ptr<AppModel> app;
};

}  // namespace stellwick::testing
