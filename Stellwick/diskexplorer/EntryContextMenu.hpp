#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"

class QMenu;

namespace stellwick {

class AnalyzerModel;
class DiskExplorerHost;

using TrashRequest = std::function<void(const std::vector<std::string>& paths)>;

// The context menu of entries of the current scan, shared by the folder table
// and both charts. Entries that are the scanned root or protected are
// "locked": actions that would change them are disabled, never hidden, and
// those that only read them stay enabled. "Move to Trash…" hands the paths to
// `onTrash`, which asks for confirmation; it and "Add to Basket" are left out
// for items in a Trash.
// `onNewFolder` makes a folder in the given folder path.
void fillEntryContextMenu(QMenu& menu, DiskExplorerHost& host, AnalyzerModel& model, const kestrune::ScanTree& tree,
                          const std::vector<std::int32_t>& indices, const TrashRequest& onTrash,
                          const std::function<void(const std::string& folder)>& onNewFolder = {});

// True when any path is a Trash folder or lies in one (the home's, a
// volume's .Trash-<uid> or .Trash/<uid>): what is there is on its way out,
// and is never offered to the Trash again.
[[nodiscard]] bool anyInTrash(const DiskExplorerHost& host, const std::vector<std::string>& paths);

// True when an index is the root or a path is protected.
[[nodiscard]] bool isLocked(const DiskExplorerHost& host, const kestrune::ScanTree& tree,
                            const std::vector<std::int32_t>& indices);

}  // namespace stellwick
