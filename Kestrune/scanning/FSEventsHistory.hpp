#pragma once

#include <chrono>
#include <stop_token>

#include "Kestrune/scanning/FileSystemChangeSet.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {

// The replay of the changes made to a restored tree's folders since it was
// read. No history of changes is kept between runs, so the replay compares
// the tree with the disk instead: every folder of the tree is listed again
// and every item's status read again, on several threads, building no tree.
namespace FSEventsHistory {

// The folders of `tree` that differ on disk now: a name came or went, or an
// item's type, inode or device differs, or a non-folder's size or
// modification time differs, or its status changed at or after `readSince`
// (the time the tree's items were read, less how early its file system may
// date a change: the clock's lag, and a second or two where dates are kept
// to the second; a change time cannot be set back, so a file rewritten with
// its modification time put back still shows), or an item whose status could
// not be read can be read now or is gone. Folders
// below a changed one are compared too. A folder that could not be listed
// before and still cannot is no change. The result names those folders, with
// the id current when the comparison began. It asks for a full rescan, with
// the folders found so far, when `timeout` passes or `stop` is requested
// first, and, naming no folder, when the comparison cannot run (the root is
// gone, no longer a folder, another folder than the tree's, or cannot be
// listed; the process runs out of descriptors). Blocks up to about
// `timeout`; any thread.
[[nodiscard]] FileSystemChangeSet changes(const ScanTree& tree, ScanTree::Clock::time_point readSince,
                                          std::chrono::duration<double> timeout, std::stop_token stop = {});

}  // namespace FSEventsHistory

}  // namespace kestrune
