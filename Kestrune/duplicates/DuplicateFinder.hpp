#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "Kestrune/duplicates/DigestTable.hpp"
#include "Kestrune/duplicates/DuplicateCandidate.hpp"
#include "Kestrune/duplicates/DuplicateScanOptions.hpp"
#include "Kestrune/duplicates/DuplicateScanResult.hpp"
#include "Kestrune/foundation/Cancellation.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {

class ScanTree;

// The duplicate search: which files of a scan take part, then which of them
// have byte-identical content. Stateless; any thread.
namespace DuplicateFinder {

// The files that take part, in tree order, and the files left out for
// reasons the user is told about.
struct CandidateSet {
    std::vector<DuplicateCandidate> candidates;
    std::int64_t skippedPlaceholders = 0;  // cloud-only placeholders
    std::int64_t skippedManaged = 0;       // files a tool manages

    friend bool operator==(const CandidateSet&, const CandidateSet&) = default;
};

// Hard links are folded by device and inode.
using InodeKey = ItemKey;

// Called on the searching thread, one call at a time.
using ProgressCallback = std::function<void(const DuplicateScanProgress&)>;
using SearchResult = Expected<DuplicateScanResult, Cancelled>;

// Digests carried from one search to the next. A search takes a file's
// digest from `previous` instead of reading it when the file's device, inode,
// size and change time are those the digest was made under (and its size and
// modification time still the scan's). A search that finishes leaves in
// `made` every digest it made or took, except those of files changed so
// recently that a write during the read could carry the same change time.
struct DigestReuse {
    std::shared_ptr<const DigestTable> previous;  // none: every file is read
    std::shared_ptr<const DigestTable> made;      // set by a search that finishes
    // The moment a file's status is read, to judge how recent its change
    // is; the system clock when not set (tests set their own).
    std::function<std::chrono::system_clock::time_point()> now;
};

// One pass over the tree's reachable entries, reading nothing from disk: in
// scope, no folder, link, special item or package content, at least the
// minimum size, not hidden (nor below a hidden folder) unless asked, of an
// admitted category; then placeholders are counted and left out, excluded
// folders and every Trash (the ownership classifier's home Trash and any
// volume's) left out, and tool-managed files counted and left out. A scope
// that names no entry gives an empty set.
[[nodiscard]] CandidateSet collectCandidates(const ScanTree& tree, const DuplicateScanOptions& options);

// Groups the candidates by size, then by a sample digest, then by the full
// SHA-256 digest, reading only files that share a size with another file
// (hard links of one file count once and are read once), with at most
// options.maxConcurrency files read at a time. A file that cannot be read or
// that changed since the scan is listed, never grouped. Cancelled when `stop`
// is requested while files are being read; there is no partial result.
// Blocks; call it from a worker thread.
[[nodiscard]] SearchResult findDuplicates(const CandidateSet& candidates, const DuplicateScanOptions& options,
                                          const ProgressCallback& progress = {}, std::stop_token stop = {},
                                          DigestReuse* reuse = nullptr);

// The same search over the candidates collectCandidates would give for
// `tree` and `options`, with the same result, holding each file as its place
// in the tree (the tree must outlive the call) instead of its path until it
// is found in a group: a search over many files needs far less memory.
[[nodiscard]] SearchResult findDuplicates(const ScanTree& tree, const DuplicateScanOptions& options,
                                          const ProgressCallback& progress = {}, std::stop_token stop = {},
                                          DigestReuse* reuse = nullptr);

}  // namespace DuplicateFinder
}  // namespace kestrune
