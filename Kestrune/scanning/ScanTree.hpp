#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/scanning/NameStorage.hpp"
#include "Kestrune/scanning/ScanEntry.hpp"
#include "Kestrune/scanning/ScanIssue.hpp"

namespace kestrune {

// One entry's children as indices into the tree's entries: either a run of
// consecutive entries, as a scan lays a folder's listing out, or a stored
// list. Holds no storage of its own; valid as long as its tree.
class ChildList {
public:
    class Iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;  // yields values, not references
        using value_type = std::int32_t;
        using difference_type = std::ptrdiff_t;
        using reference = std::int32_t;

        Iterator() = default;
        Iterator(const std::int32_t* stored, std::int32_t first, difference_type at)
            : m_stored(stored), m_first(first), m_at(at) {}

        std::int32_t operator*() const { return (*this)[0]; }
        std::int32_t operator[](difference_type offset) const {
            const difference_type at = m_at + offset;
            return m_stored != nullptr ? m_stored[at] : m_first + static_cast<std::int32_t>(at);
        }
        Iterator& operator++() { return *this += 1; }
        Iterator operator++(int) { return std::exchange(*this, *this + 1); }
        Iterator& operator--() { return *this -= 1; }
        Iterator operator--(int) { return std::exchange(*this, *this - 1); }
        Iterator& operator+=(difference_type offset) {
            m_at += offset;
            return *this;
        }
        Iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend Iterator operator+(Iterator it, difference_type offset) { return it += offset; }
        friend Iterator operator+(difference_type offset, Iterator it) { return it += offset; }
        friend Iterator operator-(Iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_at <=> b.m_at; }

    private:
        const std::int32_t* m_stored = nullptr;
        std::int32_t m_first = 0;
        difference_type m_at = 0;
    };

    ChildList() = default;
    // `count` consecutive entries from `first`.
    static ChildList run(std::int32_t first, std::size_t count) { return ChildList(nullptr, first, count); }
    // `count` indices stored from `stored`.
    static ChildList stored(const std::int32_t* stored, std::size_t count) { return ChildList(stored, 0, count); }

    [[nodiscard]] Iterator begin() const { return {m_stored, m_first, 0}; }
    [[nodiscard]] Iterator end() const { return {m_stored, m_first, static_cast<std::ptrdiff_t>(m_count)}; }
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    std::int32_t operator[](std::size_t i) const { return begin()[static_cast<std::ptrdiff_t>(i)]; }
    [[nodiscard]] std::int32_t front() const { return (*this)[0]; }
    [[nodiscard]] std::int32_t back() const { return (*this)[m_count - 1]; }

private:
    ChildList(const std::int32_t* stored, std::int32_t first, std::size_t count)
        : m_stored(stored), m_first(first), m_count(count) {}

    const std::int32_t* m_stored = nullptr;
    std::int32_t m_first = 0;
    std::size_t m_count = 0;
};

// The result of a scan: every item under one root as a flat array of entries
// with parent links (a folder before its children, the root at 0), plus every
// entry's child list, issues and the change-event id current at the start. Immutable once built: share it as
// std::shared_ptr<const ScanTree>; every query may run on any thread at once.
// New versions (snapshots, rescans, edits) are new trees. Move-only, since a
// copy of millions of entries is never what a caller means.
class ScanTree final {
public:
    using Clock = std::chrono::system_clock;

    // Sort columns of a folder's children; raw value is the case name.
    enum class SortKey { size, name, modified, kind, fileCount };
    static constexpr SortKey allSortKeys[] = {SortKey::size, SortKey::name, SortKey::modified, SortKey::kind,
                                              SortKey::fileCount};

    // One folder directly holding files of a category.
    struct CategoryFolder {
        std::int32_t index = 0;  // the folder's entry
        std::int64_t bytes = 0;  // summed size of those files
        std::int64_t count = 0;  // how many there are
        friend bool operator==(const CategoryFolder&, const CategoryFolder&) = default;
    };

    // Sums of one category over a tree.
    struct CategoryTotal {
        std::int64_t logicalSize = 0;
        std::int64_t allocatedSize = 0;
        std::int64_t count = 0;
        friend bool operator==(const CategoryTotal&, const CategoryTotal&) = default;
    };

    // Every field taken over unchanged, for edits that maintain the child
    // lists themselves: entry i's children are childCount[i] items of
    // childIndex from childStart[i]. `names` must hold every entry's name.
    struct Parts {
        std::string rootPath;
        std::vector<ScanEntry> entries;
        NameStorage names;
        Clock::time_point scanDate;
        double duration = 0;
        std::vector<ScanIssue> issues;
        std::int64_t issueCount = 0;
        std::optional<std::uint64_t> eventID;
        std::int64_t unlistedFolderCount = 0;
        std::vector<std::int32_t> childStart;
        std::vector<std::int32_t> childCount;
        std::vector<std::int32_t> childIndex;
    };

    // Builds from entries whose names live in `names` (a builder's storage).
    // The root path is standardized; a missing issue count is the number of
    // issues; the child lists and unlisted-folder count are derived.
    ScanTree(std::string rootPath, std::vector<ScanEntry> entries, NameStorage names, Clock::time_point scanDate,
             double duration, std::vector<ScanIssue> issues, std::optional<std::int64_t> issueCount,
             std::optional<std::uint64_t> eventID);
    // The same for entries whose names live anywhere: every name is copied.
    ScanTree(std::string rootPath, std::vector<ScanEntry> entries, Clock::time_point scanDate, double duration,
             std::vector<ScanIssue> issues, std::optional<std::int64_t> issueCount,
             std::optional<std::uint64_t> eventID);
    // Takes every field over as it is, deriving nothing; the child lists keep
    // their order and are packed into the tree's own form.
    [[nodiscard]] static ScanTree assembled(Parts parts);
    // Dates a tree by the scan that produced it, before it is shared: a tree
    // read back from the cache carries the time of its last edit instead.
    void setScanTiming(Clock::time_point scanDate, double duration) {
        m_scanDate = scanDate;
        m_duration = duration;
    }
    // Gives a tree read back without its issues the ones rebuilt for it (the
    // first ones kept, `issueCount` counting all), before it is shared: they
    // are rebuilt only once the tree has passed its checks.
    void setIssues(std::vector<ScanIssue> issues, std::int64_t issueCount) {
        m_issues = std::move(issues);
        m_issueCount = issueCount;
    }

    // The entry at the standardized `path` below `rootPath`, walked down from
    // entry 0 through the given child lists, as a tree or its Parts hold
    // them; the first child of a matching name wins at every step.
    [[nodiscard]] static std::optional<std::int32_t> locate(std::string_view path, std::string_view rootPath,
                                                            std::span<const ScanEntry> entries,
                                                            std::span<const std::int32_t> childStart,
                                                            std::span<const std::int32_t> childCount,
                                                            std::span<const std::int32_t> childIndex);

    ScanTree(ScanTree&&) noexcept = default;
    ScanTree& operator=(ScanTree&&) noexcept = default;
    ScanTree(const ScanTree&) = delete;
    ScanTree& operator=(const ScanTree&) = delete;

    [[nodiscard]] const std::string& rootPath() const { return m_rootPath; }
    [[nodiscard]] const std::vector<ScanEntry>& entries() const { return m_entries; }
    [[nodiscard]] const NameStorage& names() const { return m_names; }
    [[nodiscard]] Clock::time_point scanDate() const { return m_scanDate; }
    [[nodiscard]] double duration() const { return m_duration; }
    [[nodiscard]] const std::vector<ScanIssue>& issues() const { return m_issues; }
    [[nodiscard]] std::int64_t issueCount() const { return m_issueCount; }
    [[nodiscard]] std::optional<std::uint64_t> eventID() const { return m_eventID; }
    [[nodiscard]] std::int64_t unlistedFolderCount() const { return m_unlistedFolderCount; }

    [[nodiscard]] std::int32_t entryCount() const { return static_cast<std::int32_t>(m_entries.size()); }
    // Entry 0; asking a tree without entries is a caller error.
    [[nodiscard]] const ScanEntry& root() const { return m_entries.front(); }
    [[nodiscard]] const ScanEntry& entry(std::int32_t index) const { return m_entries[static_cast<std::size_t>(index)]; }
    // The entry's children in stored order. The index must name an entry.
    [[nodiscard]] ChildList children(std::int32_t index) const;
    // The entry at `path` (any form; names compare as bytes) reached through
    // the child lists, or none.
    [[nodiscard]] std::optional<std::int32_t> index(std::string_view path) const;
    // The entry's full path; the root path for 0 and any negative index.
    [[nodiscard]] std::string path(std::int32_t index) const;
    // One depth per entry; the root is 0.
    [[nodiscard]] std::vector<std::uint16_t> depths() const;
    // Per category present: files outside packages with their own sizes, and
    // outermost packages with their aggregated sizes, each counting 1.
    [[nodiscard]] std::map<FileCategory, CategoryTotal> categoryTotals() const;
    // Files (not in packages, not links or special items) of at least
    // `minimumSize`, largest first, equal sizes by index; at most `limit`.
    [[nodiscard]] std::vector<std::int32_t> largestFiles(std::int64_t limit, std::int64_t minimumSize,
                                                         bool useAllocatedSize) const;

    // Largest candidates of one category (files and outermost packages), at most `limit`.
    [[nodiscard]] std::vector<std::int32_t> categoryFiles(FileCategory category, std::int64_t limit,
                                                          bool useAllocatedSize) const;
    // Folders directly holding the most of one category, at most `limit`.
    [[nodiscard]] std::vector<CategoryFolder> categoryFolders(FileCategory category, std::int64_t limit,
                                                              bool useAllocatedSize) const;
    // Bytes of one category under every entry, one value per entry.
    [[nodiscard]] std::vector<std::int64_t> categorySubtreeTotals(FileCategory category,
                                                                  bool useAllocatedSize) const;
    // Children in display order; descending reverses the ascending order whole.
    [[nodiscard]] std::vector<std::int32_t> sortedChildren(std::int32_t index, SortKey key, bool ascending,
                                                           bool useAllocatedSize) const;
    // From the root down to the entry itself; empty for a negative index.
    [[nodiscard]] std::vector<std::int32_t> ancestors(std::int32_t index) const;
    // Steps from the root (the root is 0).
    [[nodiscard]] std::int32_t depth(std::int32_t index) const;
    // The first entry below `ancestor` on the way to `target` that is not in
    // `skip` (the target when all are); none when `ancestor` is not strictly
    // above the target.
    [[nodiscard]] std::optional<std::int32_t> stepToward(std::int32_t target, std::int32_t ancestor,
                                                         const std::unordered_set<std::int32_t>& skip) const;
    // Largest folders (packages count, the root never), largest first; then
    // those deeper than `maxDepth` are dropped without refilling.
    [[nodiscard]] std::vector<std::int32_t> largestFolders(std::int64_t limit, std::optional<std::int32_t> maxDepth,
                                                           bool useAllocatedSize) const;
    // Entries whose own name contains `query` ignoring case (no diacritic
    // folding), largest allocated size first, at most `limit`; reachable
    // entries only, the first of equal sibling names only. Empty when `stop`
    // is requested (checked every 65,536 entries). A negative limit is a
    // caller error.
    [[nodiscard]] std::vector<std::int32_t> search(std::string_view query, std::int64_t limit,
                                                   const std::stop_token& stop = {}) const;

    // Brings the tree up to date after this application changed the named
    // folders itself: each is listed again (a folder before those inside it),
    // unchanged entries are kept, new items are read in full, and the folder
    // and its ancestors are corrected by differences. Entries that went away
    // stay in the array, unreachable, until compacted; the queries over the
    // whole array (largest files and folders, the category queries) leave
    // them out, so they never count items that are gone. Paths outside the tree,
    // without an entry, naming a non-folder or that cannot be listed are
    // skipped. Blocks on the file system; any thread.
    [[nodiscard]] ScanTree rebuildingSubtrees(const std::set<std::string>& folderPaths) const;
    // `tree` itself when every entry is reachable, else a dense tree of the
    // reachable entries in their order, with fresh child lists.
    [[nodiscard]] static std::shared_ptr<const ScanTree> compacted(std::shared_ptr<const ScanTree> tree);

private:
    ScanTree() = default;
    void deriveChildLists();
    // Empty child lists and no marks, for the entries the tree holds.
    void startChildLists();
    void markHasChildren(std::size_t index);
    // Sets each word's count of marks before it; returns the count of all.
    std::size_t rankChildBits();
    // Turns per-rank child counts in m_listStart into running counts.
    void sumListCounts();
    // Takes the child lists of `parts`, in any layout, into the packed form below.
    void packChildLists(const Parts& parts);
    // The child lists in the per-entry form that edits work on.
    void unpackChildLists(Parts& parts) const;
    // Which rank of `m_listStart` holds the entry's list; none for an entry without children.
    [[nodiscard]] std::optional<std::size_t> listRank(std::int32_t index) const;

    std::string m_rootPath;
    std::vector<ScanEntry> m_entries;
    NameStorage m_names;
    Clock::time_point m_scanDate;
    double m_duration = 0;
    std::vector<ScanIssue> m_issues;
    std::int64_t m_issueCount = 0;
    std::optional<std::uint64_t> m_eventID;
    std::int64_t m_unlistedFolderCount = 0;
    // Child lists cost a tree about a byte per entry: only entries with
    // children have a list, one bit per entry marks them, and each word of
    // 64 bits carries the number of marks before it, so an entry's rank
    // among them takes one popcount. A scan lays each folder's listing out
    // as consecutive entries, so a list is mostly a run named by its first
    // entry; a list that is not (an edit's, a wide folder's parts) is stored
    // in m_childIndex.
    struct ChildBits {
        std::uint64_t bits = 0;
        std::uint32_t before = 0;
    };
    std::vector<ChildBits> m_hasChildren;
    // Per rank: the children in the lists before it; one more for the end.
    std::vector<std::int32_t> m_listStart;
    // Per rank: the first entry of a run, or -1 - the list's offset in m_childIndex.
    std::vector<std::int32_t> m_firstChild;
    std::vector<std::int32_t> m_childIndex;
    // An edit left entries behind that no child list reaches; until the tree
    // is compacted the whole-array queries walk the child lists to skip them.
    bool m_holdsUnreachable = false;
};

[[nodiscard]] std::string_view rawValue(ScanTree::SortKey key);
[[nodiscard]] std::optional<ScanTree::SortKey> scanTreeSortKey(std::string_view raw);

}  // namespace kestrune
