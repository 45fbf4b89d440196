#pragma once

#include <set>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationRecord.hpp"

namespace kestrune {

// The files the journal shows were moved or renamed away and are back where
// they were, as they were: the user put them back, from Recovery or by hand.
// Automatic runs leave them alone until they change; a run the user starts
// still takes them.
//
// A move or rename, done or undone, holds its source (or the place Recovery
// put it back under another name) while the same item is there (device and
// inode of what it moved, or for one undone of what the undo put back, a copy
// when it came back from another drive) and unmodified since the move. A copy holds
// nothing: its source never left, and a copy made elsewhere in the
// application must not keep a file from its rule. Each path is given as
// recorded and with its folder's links resolved. Reads item status; any thread.
[[nodiscard]] std::set<std::string> filesPutBack(const std::vector<FileOperationRecord>& journal);

}  // namespace kestrune
