#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/scanning/ScanControl.hpp"
#include "Kestrune/scanning/ScanEntry.hpp"
#include "Kestrune/scanning/ScanError.hpp"
#include "Kestrune/scanning/ScanOptions.hpp"
#include "Kestrune/scanning/ScanProgress.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {

struct ListedItem;

// The excluded paths below a scan's root as a tree of names: a folder on
// the way to an excluded path carries the node of its own path, so an item
// is judged by its name alone, however deep it lies.
struct ExclusionNode {
    struct Branch;
    std::vector<Branch> branches;
    bool excluded = false;  // this very path is excluded

    // The node of the item `name` in the folder of this node; none when no
    // excluded path lies at or below it.
    [[nodiscard]] const ExclusionNode* below(std::string_view name) const;
};

struct ExclusionNode::Branch {
    std::string name;
    ExclusionNode node;
};

// How a listed item becomes a scan entry, and whether a folder is entered.
// The full scan, the incremental rescan and the subtree rebuild all follow
// these rules so their trees agree. A plain value; any thread.
struct ScanEntryRules {
    std::unordered_set<std::string> excludedPaths;  // standardized
    ExclusionNode exclusions;                       // those below the root, by name from the root
    std::unordered_set<std::int32_t> allowedDevices;
    bool staysOnDevice = true;

    [[nodiscard]] static ScanEntryRules make(const ScanOptions& options, std::string_view rootPath,
                                             std::int32_t rootDevice);

    struct Made {
        ScanEntry entry;      // without a name: append it with the item's name
        bool enter = false;   // a folder to read
        const ExclusionNode* exclusions = nullptr;  // an entered folder's node, when an excluded path lies below it
    };
    // The entry for item `name` with status `stat` in the folder whose entry
    // is `parent` with `parentFlags` and whose node of excluded paths is
    // `folderExclusions` (exclusions for the root; none when no excluded path
    // lies below the folder). No path is made.
    [[nodiscard]] Made entryIn(std::string_view name, const FileStat& stat, const ExclusionNode* folderExclusions,
                               std::int32_t parent, ScanEntryFlags parentFlags) const;
    // The same for the folder at `folderPath`. `itemPath` receives the item's
    // full path when it is a folder, else is left as is.
    [[nodiscard]] Made entryFor(std::string_view name, const FileStat& stat, std::string_view folderPath,
                                std::int32_t parent, ScanEntryFlags parentFlags, std::string& itemPath) const;
    // The entry for an item that was listed but whose status could not be
    // read (its folder may be listed but not entered): flagged unreadable,
    // of the kind the listing gave (a file when it gave none), with the
    // listing's inode, the folder's `device`, and no size or dates. Never
    // entered. It keeps its folder from looking empty.
    [[nodiscard]] static ScanEntry unreadableEntry(std::string_view name, const ListedItem& listed,
                                                   std::int32_t device, std::int32_t parent,
                                                   ScanEntryFlags parentFlags);
};

// What one scan is given besides its root.
struct ScanRequest {
    // Called on the scanning thread between two folder results.
    using ProgressCallback = std::function<void(const ScanProgress&)>;
    // Called on a snapshot thread of its own, possibly after the scan returned.
    using SnapshotCallback = std::function<void(std::shared_ptr<const ScanTree>)>;

    std::optional<ScanOptions> options;  // none: ScanOptions::forRoot of the root
    ScanControl* control = nullptr;      // borrowed; must outlive the scan
    ProgressCallback progress;           // every progressInterval, and a final report
    SnapshotCallback snapshot;           // live partial trees, one at a time
};

// Reads everything below one folder into a ScanTree. Folders are listed by
// up to maxConcurrency reader threads, leaving a processor to the calling
// thread, which alone builds the tree, so no lock guards it. Stateless; scans may run on any threads.
class FileScanner final {
public:
    using Result = Expected<ScanTree, ScanFailure>;

    // Scans `root` (links in it resolved first). Fails with a ScanError when
    // the root is missing, not a folder or cannot be listed, and with
    // Cancelled when `stop` is requested while folder results are still being
    // taken up; readings in flight finish first and no partial tree is
    // returned. A paused scan is not ended by `stop` alone: resume its control.
    [[nodiscard]] Result scan(std::string_view root, std::stop_token stop = {},
                              const ScanRequest& request = ScanRequest()) const;

    // The devices a scan of `rootPath` may enter: the root's, and for "/" the
    // data volume's where one is mounted at the system's data path.
    [[nodiscard]] static std::unordered_set<std::int32_t> allowedDevices(std::string_view rootPath,
                                                                         std::int32_t rootDevice);
};

}  // namespace kestrune
