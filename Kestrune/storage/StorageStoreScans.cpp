/*
 * Picks which folders of a finished scan are worth keeping and writes the scan to the database as
 * one summary row with its folder, category and large-file rows. saveScan takes what it needs from
 * the tree first, then inserts the scan row, whose id ties the detail rows to it, and commits at
 * the end. An insert that fails returns its error before the commit is reached. The scan's event
 * id, if it has one, is stored by root path and not by scan id. Both public methods take m_mutex
 * and share the same folder selection.
 */
#include <algorithm>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/storage/SQLiteTransaction.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/storage/StorageValues.hpp"

namespace kestrune {
namespace {

// Files kept per scan for the history's large-file lists.
constexpr std::int64_t largeFileLimit = 200;
// 50 * 1024 * 1024 = 52,428,800.
constexpr std::int64_t largeFileMinimum = 52'428'800;  // allocated bytes, 50 MiB

}  // namespace

// Takes the lock and leaves the work to the Locked variant, which saveScan calls directly because
// it already holds m_mutex.
std::vector<SelectedFolder> StorageStore::selectFolderRows(const ScanTree& tree) const {
    std::lock_guard lock(m_mutex);
    return selectFolderRowsLocked(tree);
}

// The caller must hold m_mutex. The result is in tree order while the rows fit the limit, and in
// descending allocated size once they had to be cut.
std::vector<SelectedFolder> StorageStore::selectFolderRowsLocked(const ScanTree& tree) const {
    struct Candidate {
        SelectedFolder folder;
        std::int64_t allocatedSize;
    };
    // Runs parallel to entries: depths[i] belongs to entries[i].
    const std::vector<std::uint16_t> depths = tree.depths();
    const std::vector<ScanEntry>& entries = tree.entries();
    std::vector<Candidate> selected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ScanEntry& entry = entries[i];
        // A package folder counts like any folder; what lies inside it never does.
        if (!entry.isDirectory() || entry.flags.contains(ScanEntryFlags::insidePackage)) continue;
        // Either test is enough. With a depth limit of 3, a folder at depth 3 is kept whatever its
        // size, while one at depth 5 needs an allocated size at or above the threshold.
        if (depths[i] <= m_folderDepthLimit || entry.allocatedSize >= m_deepFolderThreshold) {
            selected.push_back({{static_cast<std::int32_t>(i), depths[i]}, entry.allocatedSize});
        }
    }
    // A negative setting counts as 0 and keeps no folders; cast directly to size_t it would become
    // a huge limit.
    const std::size_t limit = static_cast<std::size_t>(std::max(m_maxFolderRows, 0));
    if (selected.size() > limit) {
        // Largest first, so the cut drops the smallest folders. The stable sort lets folders of
        // equal size keep their tree order, which makes the choice at the cut repeatable.
        std::stable_sort(selected.begin(), selected.end(),
                         [](const Candidate& a, const Candidate& b) { return a.allocatedSize > b.allocatedSize; });
        selected.resize(limit);
    }
    std::vector<SelectedFolder> result;
    result.reserve(selected.size());
    for (const Candidate& candidate : selected) result.push_back(candidate.folder);
    return result;
}

Expected<ScanRecord, SQLiteError> StorageStore::saveScan(const ScanTree& tree,
                                                         const std::optional<std::string>& volumeID,
                                                         bool incremental) {
    std::lock_guard lock(m_mutex);
    // Everything taken from the tree is ready before the write lock is taken.
    const std::vector<SelectedFolder> folders = selectFolderRowsLocked(tree);
    const auto categories = tree.categoryTotals();
    const std::vector<std::int32_t> largeFiles = tree.largestFiles(largeFileLimit, largeFileMinimum, true);
    // Kept in a variable because the same double goes into the row and into the returned record.
    const double scannedAt = StorageValues::secondsSince1970(tree.scanDate());
    const ScanEntry& root = tree.root();

    auto transaction = SQLiteTransaction::begin(m_db);
    if (!transaction) return Unexpected(transaction.error());

    auto insertScan = m_db.prepare(
        "INSERT INTO scans (root_path, volume_id, scanned_at, duration, logical_size, allocated_size, "
        "file_count, directory_count, issue_count, incremental) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insertScan) return Unexpected(insertScan.error());
    // The values must follow the order of the column list above. An absent volume id is stored as
    // NULL.
    if (auto row = insertScan->run({tree.rootPath(), StorageValues::optionalValue(volumeID), scannedAt,
                                    tree.duration(), root.logicalSize, root.allocatedSize,
                                    std::int64_t{root.fileCount}, std::int64_t{root.directoryCount},
                                    tree.issueCount(), incremental ? 1 : 0});
        !row) {
        return Unexpected(row.error());
    }
    // Read before the inserts below, since they would move the last row id on to their own rows.
    const std::int64_t scanID = m_db.lastInsertRowID();

    // No columns are named here, so the values must match the table's own column order; the same
    // holds for the inserts further down.
    auto insertFolder = m_db.prepare("INSERT OR REPLACE INTO folder_sizes VALUES (?, ?, ?, ?, ?, ?)");
    if (!insertFolder) return Unexpected(insertFolder.error());
    for (const SelectedFolder& folder : folders) {
        const ScanEntry& entry = tree.entry(folder.index);
        if (auto row = insertFolder->run({scanID, tree.path(folder.index), folder.depth, entry.logicalSize,
                                          entry.allocatedSize, std::int64_t{entry.fileCount}});
            !row) {
            return Unexpected(row.error());
        }
    }

    auto insertCategory = m_db.prepare("INSERT OR REPLACE INTO category_stats VALUES (?, ?, ?, ?, ?)");
    if (!insertCategory) return Unexpected(insertCategory.error());
    for (const auto& [category, total] : categories) {
        if (auto row = insertCategory->run({scanID, category.rawValue(), total.logicalSize, total.allocatedSize,
                                            total.count});
            !row) {
            return Unexpected(row.error());
        }
    }

    auto insertLargeFile = m_db.prepare("INSERT OR REPLACE INTO large_files VALUES (?, ?, ?, ?)");
    if (!insertLargeFile) return Unexpected(insertLargeFile.error());
    for (const std::int32_t index : largeFiles) {
        const ScanEntry& entry = tree.entry(index);
        // The logical size is stored, although the files were chosen by allocated size.
        if (auto row = insertLargeFile->run({scanID, tree.path(index), entry.logicalSize, entry.modified}); !row) {
            return Unexpected(row.error());
        }
    }

    // Without an id the root's earlier one stays: it is still the newest known.
    if (const std::optional<std::uint64_t> eventID = tree.eventID()) {
        // REPLACE lets a newer id take the place of the one stored for the same root.
        auto insertEventID = m_db.prepare("INSERT OR REPLACE INTO scan_event_ids VALUES (?, ?)");
        if (!insertEventID) return Unexpected(insertEventID.error());
        // Ids above the signed range come out negative but keep their bits: 2^64 - 1 is stored as
        // -1.
        if (auto row = insertEventID->run({tree.rootPath(), StorageValues::storedBits(*eventID)}); !row) {
            return Unexpected(row.error());
        }
    }

    // The record is built only after this succeeds, so a caller that gets one has a scan that was
    // committed.
    if (auto committed = transaction->commit(); !committed) return Unexpected(committed.error());

    ScanRecord record;
    record.id = scanID;
    record.rootPath = tree.rootPath();
    record.volumeID = volumeID;
    // Converted back from the stored double and not copied from the tree, so the date carries the
    // same rounding as the row.
    record.date = StorageValues::dateFromSecondsSince1970(scannedAt);
    record.duration = tree.duration();
    record.logicalSize = root.logicalSize;
    record.allocatedSize = root.allocatedSize;
    record.fileCount = root.fileCount;
    record.directoryCount = root.directoryCount;
    record.issueCount = tree.issueCount();
    record.wasIncremental = incremental;
    return record;
}

}  // namespace kestrune
