#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Kestrune/duplicates/DuplicateFinder.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune::testing {

// The real file operation service journaling into a real database, with the
// desktop Trash under the temporary folder (data home "data", the policy's
// too), and files to remove in "files".
struct RemovalScene {
    RemovalScene() {
        SystemTrash::Configuration config;
        config.locations.dataHome = temp / "data";
        config.locations.mountTable = writeFile(temp / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        config.homeDirectory = home;
        auto opened = StorageStore::open(temp / "Storage.sqlite");
        if (!opened) throw std::runtime_error("the journal could not be opened");
        journal = std::move(*opened);
        service = std::make_unique<FileOperationService>(ProtectedPathPolicy(library()),
                                                         std::make_shared<SystemTrash>(config), journal.get(),
                                                         CloudLocationDetector(home));
    }

    // The home's Library with its data home, and so its Trash, in "data".
    [[nodiscard]] UserLibrary library() const {
        return UserLibrary(home, StandardFolders::BaseFolders{temp / "data", home + "/.config", home + "/.cache",
                                                              home + "/.local/state"});
    }

    // The groups a search of `folder` finds now.
    [[nodiscard]] static std::vector<DuplicateGroup> searchGroups(const std::string& folder) {
        FileScanner::Result tree = FileScanner().scan(folder);
        if (!tree) throw std::runtime_error("the fixture could not be scanned");
        DuplicateScanOptions options;
        options.ownership = FileOwnershipClassifier("/nonexistent-home");
        auto result = DuplicateFinder::findDuplicates(DuplicateFinder::collectCandidates(*tree, options), options);
        if (!result) throw std::runtime_error("the search was cancelled");
        return result->groups;
    }

    // The journal's records, newest first.
    [[nodiscard]] std::vector<FileOperationRecord> journalRecords() const {
        auto records = journal->recentOperations(100);
        return records ? *records : std::vector<FileOperationRecord>{};
    }

    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string files = makeFolders(temp / "files");
    std::unique_ptr<StorageStore> journal;
    std::unique_ptr<FileOperationService> service;
};

class RemovalFixture : public ::testing::Test, public RemovalScene {};

}  // namespace kestrune::testing
