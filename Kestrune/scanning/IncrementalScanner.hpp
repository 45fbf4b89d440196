#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/FileSystemChangeSet.hpp"
#include "Kestrune/scanning/ScanError.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {

// Brings a tree up to date after the file system reported changes, reading
// only what the changes touch: the changed folders, all their ancestors, the
// folders that could not be read before and folders that are new. Every other
// folder's contents are copied from the old tree. The result is an ordinary
// dense tree. Stateless; blocks on the disk, any thread.
namespace IncrementalScanner {

// One folder still to be filled in.
struct Work {
    std::string path;  // the folder's full path; empty when it is the old entry's path, spelled only if needed
    std::int32_t newIndex = 0;
    std::optional<std::int32_t> oldIndex;  // the folder's entry in the old tree, when it was a folder there
    FolderRoute route;                     // how to open a path too long for the system
};

using Result = Expected<ScanTree, ScanError>;

// A new tree of the old tree's root. `eventID` becomes the tree's id (the
// old tree's is kept when none). Fails with rootNotFound when the root is
// gone or no longer a folder. The new tree's issues are those met in this
// run and the old tree's issues of unreadable items in copied folders, which
// this run did not read.
[[nodiscard]] Result rescan(const ScanTree& old, const std::set<std::string>& changedDirectories,
                            std::optional<std::uint64_t> eventID);

// Applies pending changes to the current tree: a full scan of its root when
// the changes ask for one or name no folder, else a rescan of the named
// folders carrying the changes' newest event id.
[[nodiscard]] FileScanner::Result applyingChanges(const ScanTree& current, const FileSystemChangeSet& changes,
                                                  std::stop_token stop = {});

}  // namespace IncrementalScanner

}  // namespace kestrune
