#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"

namespace kestrune {

// Which files of a scan take part in a duplicate search and how many are
// digested at once. A plain value compared field by field (the order of
// excludedFolders counts; absent categories differ from an empty set).
struct DuplicateScanOptions {
    // Defaults, with ownership built for the user's real home folder, read
    // again at each construction.
    DuplicateScanOptions();

    std::int64_t minimumSize = 1;  // bytes; a file of exactly this size takes part
    bool includeHidden = false;    // hidden entries and everything below a hidden folder
    bool skipCloudPlaceholders = true;
    std::vector<std::string> excludedFolders;  // their contents never take part
    std::optional<std::string> scopePath;      // a folder of the tree; none: the whole tree
    bool skipManagedFiles = true;              // files a tool manages are left out and counted
    std::optional<std::set<FileCategory>> categories;  // none: every category
    FileOwnershipClassifier ownership;
    int maxConcurrency = 4;  // files digested at once; below 1 acts as 1

    friend bool operator==(const DuplicateScanOptions&, const DuplicateScanOptions&) = default;
};

}  // namespace kestrune
