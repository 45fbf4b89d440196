/*
 * Holds a finished scan as one array of entries and answers queries on it: lookup by path, sorted
 * children, category totals, largest items and name search. Entries name only their parent, so
 * construction adds the way down: a bit for each entry with children, a rank over those bits, and
 * per rank a list that is either a run of consecutive indices or a stretch of m_childIndex.
 * children() decodes this for path lookup, sorting and the reachability pass. The code relies on
 * the root being entry 0 and on parents standing before their children.
 */
#include "Kestrune/scanning/ScanTree.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <unordered_map>
#include <utility>

#include "Kestrune/foundation/NaturalOrder.hpp"
#include "Kestrune/foundation/TextCase.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/HugePages.hpp"

namespace kestrune {
namespace {

constexpr ScanEntryFlags notAFileKinds{ScanEntryFlags::directory, ScanEntryFlags::symlink, ScanEntryFlags::special};

// A file outside any package: not a folder, link or special item.
bool isPlainFile(const ScanEntry& entry) {
    // One mask test settles all four conditions. Placeholders and further names of a hard link
    // pass, as their flags are not in the mask.
    return entry.flags.isDisjoint(notAFileKinds | ScanEntryFlags::insidePackage);
}

// A package not inside another package.
bool isOutermostPackage(const ScanEntry& entry) {
    // Compares both bits at once: package alone passes, while package with insidePackage and an
    // item without the package bit do not.
    return (entry.flags & ScanEntryFlags{ScanEntryFlags::package, ScanEntryFlags::insidePackage}) ==
           ScanEntryFlags::package;
}

// What the category queries count: plain files and outermost packages.
bool isCategoryCandidate(const ScanEntry& entry) { return isPlainFile(entry) || isOutermostPackage(entry); }

// Sums of sizes stop at the ends of the range instead of wrapping: a tree
// from a damaged cache or a hand-made one may hold sizes near INT64_MAX.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Overflow needs both operands on the same side of zero, so the sign of b tells which end was
    // passed: INT64_MAX + 5 stays INT64_MAX, INT64_MIN + -5 stays INT64_MIN.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t sizeOf(const ScanEntry& entry, bool useAllocatedSize) {
    return useAllocatedSize ? entry.allocatedSize : entry.logicalSize;
}

// Keeps the `limit` largest of the pairs offered, in a binary min-heap by size
// alone with strict comparisons: a pair equal to the smallest kept one never
// enters a full heap, so among equal sizes at the cut the earliest offered stay.
class LargestSelection final {
public:
    // A negative limit becomes 0, and offer then keeps nothing.
    explicit LargestSelection(std::int64_t limit) : m_limit(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0))) {}

    void offer(std::int64_t size, std::int32_t index) {
        if (m_heap.size() < m_limit) {
            // While there is room, the pair goes to the end and rises as long as it is smaller
            // than its parent, which keeps the smallest size at the front. Offering 5, 3, 8 with
            // limit 3 gives 3, 5, 8.
            m_heap.push_back({size, index});
            std::size_t i = m_heap.size() - 1;
            while (i > 0) {
                const std::size_t parent = (i - 1) / 2;
                if (!(m_heap[i].size < m_heap[parent].size)) break;
                std::swap(m_heap[i], m_heap[parent]);
                i = parent;
            }
            return;
        }
        // The front is the size to beat: with 3, 5, 8 kept in a full heap, another 3 is turned
        // away and a 4 replaces the front. The empty test covers limit 0, where there is no front
        // to read.
        if (m_heap.empty() || !(size > m_heap.front().size)) return;
        m_heap.front() = {size, index};
        std::size_t i = 0;
        const std::size_t n = m_heap.size();
        while (true) {
            const std::size_t left = 2 * i + 1;
            const std::size_t right = left + 1;
            if (left >= n) break;
            // The new front sinks past the smaller of its children; moving up the larger one would
            // put it above a smaller sibling and break the heap.
            std::size_t smaller = left;
            if (right < n && m_heap[right].size < m_heap[left].size) smaller = right;
            if (!(m_heap[smaller].size < m_heap[i].size)) break;
            std::swap(m_heap[i], m_heap[smaller]);
            i = smaller;
        }
    }

    // Largest first, equal sizes by index ascending.
    [[nodiscard]] std::vector<std::int32_t> indices() {
        // Sorting puts the largest pair in front, so a selection is finished after this call: a
        // later offer to a full heap would be measured against the largest size instead of the
        // smallest.
        std::sort(m_heap.begin(), m_heap.end(), [](const Pair& a, const Pair& b) {
            return a.size != b.size ? a.size > b.size : a.index < b.index;
        });
        std::vector<std::int32_t> result;
        result.reserve(m_heap.size());
        for (const Pair& pair : m_heap) result.push_back(pair.index);
        return result;
    }

private:
    struct Pair {
        std::int64_t size;
        std::int32_t index;
    };
    std::size_t m_limit;
    std::vector<Pair> m_heap;
};

// Which entries are part of the tree: the root, and every entry listed in the
// child list of one that is. A tree brought up to date in place keeps the
// entries of items that went away until it is compacted; they are in the Trash
// or under another name by now, so no query over the whole array may count
// them. Only such a tree is walked (`holdsUnreachable`); for any other the
// result is empty and every entry counts. Parents come before their children,
// so one pass in array order settles every entry.
std::vector<bool> reachableEntries(const ScanTree& tree, bool holdsUnreachable) {
    std::vector<bool> reached;
    if (!holdsUnreachable || tree.entries().empty()) return reached;
    reached.assign(tree.entries().size(), false);
    reached[0] = true;
    for (std::int32_t i = 0; i < tree.entryCount(); ++i) {
        // An entry not reached by its turn cannot be reached later, as only earlier entries could
        // list it. Its own children are then not marked through it, so a detached folder takes its
        // whole subtree out of the queries.
        if (!reached[static_cast<std::size_t>(i)]) continue;
        for (const std::int32_t child : tree.children(i)) reached[static_cast<std::size_t>(child)] = true;
    }
    return reached;
}

// Whether entry `i` counts. The queries ask after their cheap checks, so a tree
// without unreachable entries costs them next to nothing more.
bool counts(const std::vector<bool>& reached, std::size_t i) { return reached.empty() || reached[i]; }

// Both conversions below search this table. A new key needs a row and a larger size, or it has no
// raw value and no text leads to it.
constexpr std::array<std::pair<ScanTree::SortKey, std::string_view>, 5> sortKeyNames{{
    {ScanTree::SortKey::size, "size"},
    {ScanTree::SortKey::name, "name"},
    {ScanTree::SortKey::modified, "modified"},
    {ScanTree::SortKey::kind, "kind"},
    {ScanTree::SortKey::fileCount, "fileCount"},
}};

}  // namespace

std::string_view rawValue(ScanTree::SortKey key) {
    for (const auto& [candidate, name] : sortKeyNames) {
        if (candidate == key) return name;
    }
    return {};
}

std::optional<ScanTree::SortKey> scanTreeSortKey(std::string_view raw) {
    for (const auto& [key, name] : sortKeyNames) {
        if (name == raw) return key;
    }
    return std::nullopt;
}

// Takes over the entries and the storage that holds their names, then derives the child lists from
// the parent fields. The storage has to stay with the tree, since entries read their names from
// it. Without a given issue count the number of listed issues serves; it is read from the member
// because the parameter has been moved from, so m_issues must be initialized before m_issueCount.
ScanTree::ScanTree(std::string rootPath, std::vector<ScanEntry> entries, NameStorage names,
                   Clock::time_point scanDate, double duration, std::vector<ScanIssue> issues,
                   std::optional<std::int64_t> issueCount, std::optional<std::uint64_t> eventID)
    : m_rootPath(PathUtilities::standardize(rootPath)),
      m_entries(std::move(entries)),
      m_names(std::move(names)),
      m_scanDate(scanDate),
      m_duration(duration),
      m_issues(std::move(issues)),
      m_issueCount(issueCount.value_or(static_cast<std::int64_t>(m_issues.size()))),
      m_eventID(eventID) {
    // A builder's array grows by doubling or was reserved ahead; a finished
    // tree lives long, so the slack is given back once: a small array's by a
    // copy, a large one's by returning the pages past its end, since a copy
    // would hold two arrays at once.
    if (m_entries.capacity() - m_entries.size() > m_entries.size() / 16) {
        // Slack of up to a sixteenth is left alone: 1600 entries may keep 100 spare places but not
        // 101. The border between copying and returning pages is 65536 entries, 4 MiB at 64 bytes
        // each.
        constexpr std::size_t largeArray = 65536;
        if (m_entries.size() < largeArray) {
            m_entries.shrink_to_fit();
        } else {
            releaseTailPages(m_entries.data(), m_entries.size() * sizeof(ScanEntry),
                             m_entries.capacity() * sizeof(ScanEntry));
        }
    }
    // Counted once here from the entries; assembled() takes this number from its parts instead.
    for (const ScanEntry& entry : m_entries) {
        if (entry.isUnlistedFolder()) ++m_unlistedFolderCount;
    }
    deriveChildLists();
}

ScanTree::ScanTree(std::string rootPath, std::vector<ScanEntry> entries, Clock::time_point scanDate, double duration,
                   std::vector<ScanIssue> issues, std::optional<std::int64_t> issueCount,
                   std::optional<std::uint64_t> eventID)
    : ScanTree(std::move(rootPath), std::move(entries), NameStorage(), scanDate, duration, std::move(issues),
               issueCount, eventID) {
    // The delegated constructor began with an empty storage. Each name is read through its present
    // handle, entered into this tree's own storage, and the handle then set to that place. Child
    // lists are already built and do not depend on names.
    for (ScanEntry& entry : m_entries) entry.setName(m_names.store(entry.name()));
}

// Makes a tree from parts whose child lists are already known, so these are packed in their given
// order and not derived from the parent fields. The counts of issues and unlisted folders are
// taken as given, without a pass over the entries.
ScanTree ScanTree::assembled(Parts parts) {
    ScanTree tree;
    tree.m_rootPath = std::move(parts.rootPath);
    tree.m_entries = std::move(parts.entries);
    tree.m_names = std::move(parts.names);
    tree.m_scanDate = parts.scanDate;
    tree.m_duration = parts.duration;
    tree.m_issues = std::move(parts.issues);
    tree.m_issueCount = parts.issueCount;
    tree.m_eventID = parts.eventID;
    tree.m_unlistedFolderCount = parts.unlistedFolderCount;
    // Comes after the entries are moved in, because packing takes the number of entries from
    // m_entries and not from the parts.
    tree.packChildLists(parts);
    return tree;
}

void ScanTree::startChildLists() {
    // One bit per entry, 64 to a word and rounded up, so 65 entries take two words. Both list
    // builders start here, which leaves nothing of earlier lists behind.
    m_hasChildren.assign((m_entries.size() + 63) / 64, ChildBits{});
    m_listStart.clear();
    m_firstChild.clear();
    m_childIndex.clear();
}

// Setting a bit twice changes nothing, so deriveChildLists can call this once per child. Entry 70
// is bit 6 of word 1. All marks must be made before rankChildBits, whose sums would otherwise be
// out of date.
void ScanTree::markHasChildren(std::size_t index) {
    m_hasChildren[index / 64].bits |= std::uint64_t{1} << (index % 64);
}

// Notes in each word how many bits are set in the words before it, so that a rank later costs one
// popcount and no scan. Words with 3, 0 and 2 bits get 0, 3 and 3, and the result is 5, the number
// of entries with children.
std::size_t ScanTree::rankChildBits() {
    std::uint32_t ranked = 0;
    for (ChildBits& word : m_hasChildren) {
        word.before = ranked;
        ranked += static_cast<std::uint32_t>(std::popcount(word.bits));
    }
    return ranked;
}

// Turns counts into start offsets in place. Counts 3, 1 and a closing 0 become 0, 3, 4, so a
// list's length is the next start minus its own. It has to run last: until then deriveChildLists
// reads the same array as counts.
void ScanTree::sumListCounts() {
    std::int32_t running = 0;
    for (std::int32_t& start : m_listStart) {
        const std::int32_t count = start;
        start = running;
        running += count;
    }
}

// Builds the lists from the parent fields alone, in passes: mark the parents, rank them, count
// their children, tell runs from scattered lists, then store the scattered ones. As an example for
// the steps below, let entries 1 to 4 have the parents 0, 0, 1, 0: entry 0 then lists 1, 2, 4 and
// entry 1 lists 3.
void ScanTree::deriveChildLists() {
    const std::size_t n = m_entries.size();
    startChildLists();
    if (n == 0) return;
    for (const ScanEntry& entry : m_entries) {
        if (entry.parent >= 0) markHasChildren(static_cast<std::size_t>(entry.parent));
    }
    const std::size_t ranked = rankChildBits();
    // One element more than there are lists; it stays 0 while counting and becomes the total,
    // which gives the last list an end.
    m_listStart.assign(ranked + 1, 0);
    for (const ScanEntry& entry : m_entries) {
        if (entry.parent >= 0) ++m_listStart[*listRank(entry.parent)];
    }
    // A list is a run when every child lies within `count` entries of the
    // first; the root is no one's child, so 0 marks a first not yet seen
    // and a negated first a list that is no run.
    m_firstChild.assign(ranked, 0);
    std::size_t scattered = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t parent = m_entries[i].parent;
        if (parent < 0) continue;
        const std::size_t rank = *listRank(parent);
        std::int32_t& first = m_firstChild[rank];
        const auto index = static_cast<std::int32_t>(i);
        if (first == 0) {
            first = index;
        } else if (first > 0 && index - first >= m_listStart[rank]) {
            // In the example the list of 3 starting at 1 meets child 4, and 4 - 1 >= 3 shows the
            // gap. A negative first also ends the test for this list, so its length is added to
            // scattered only once.
            first = -first;
            scattered += static_cast<std::size_t>(m_listStart[rank]);
        }
    }
    // Lists that are no runs are stored, each start first set to where its
    // list ends and moved back as the children are placed from the last
    // entry down, so every list comes out in entry order.
    if (scattered > 0) {
        m_childIndex.assign(scattered, 0);
        std::int32_t end = 0;
        for (std::size_t rank = 0; rank < ranked; ++rank) {
            // Runs keep their positive first and need no storage. The other lists get consecutive
            // stretches of m_childIndex; the added -1 keeps offset 0 apart from a run's first
            // index. The example's list of 3 ends at 3 and gets -4.
            if (m_firstChild[rank] > 0) continue;
            end += m_listStart[rank];
            m_firstChild[rank] = -1 - end;
        }
        for (std::size_t i = n; i-- > 0;) {
            const std::int32_t parent = m_entries[i].parent;
            if (parent < 0) continue;
            std::int32_t& first = m_firstChild[*listRank(parent)];
            if (first > 0) continue;
            const std::int32_t placedFrom = -1 - first;  // the list's children placed so far start here
            // Fills the stretch from its end: -4 decodes to 3, so entry 4 goes to slot 2, then
            // entries 2 and 1 go to slots 1 and 0. What remains is -1, the code for offset 0,
            // which is how children() finds the start.
            m_childIndex[static_cast<std::size_t>(placedFrom - 1)] = static_cast<std::int32_t>(i);
            first = -1 - (placedFrom - 1);
        }
    }
    sumListCounts();
}

// Brings given lists into the form deriveChildLists makes, but keeps the order within each list.
// The first pass settles bits, ranks and sizes. The second goes through the entries in ascending
// order, so the position at which a list is pushed equals the rank that listRank computes for it.
void ScanTree::packChildLists(const Parts& parts) {
    const std::size_t n = m_entries.size();
    startChildLists();
    auto listOf = [&](std::size_t i) {
        const auto first = parts.childIndex.begin() + parts.childStart[i];
        return std::span<const std::int32_t>(first, static_cast<std::size_t>(parts.childCount[i]));
    };
    // The list must not be empty, and both calls come after a check that the count is above 0.
    // Each element is compared because a given list may be in any order: 5, 6, 7 is a run, 5, 7, 6
    // is not. A front of 0 cannot be a run, as only positive values mark one.
    auto isRun = [](std::span<const std::int32_t> list) {
        if (list.front() <= 0) return false;
        for (std::size_t k = 1; k < list.size(); ++k) {
            if (list[k] != list.front() + static_cast<std::int32_t>(k)) return false;
        }
        return true;
    };
    std::size_t scattered = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // An entry past the end of childCount is taken as having no children.
        if (i < parts.childCount.size() && parts.childCount[i] > 0) {
            markHasChildren(i);
            if (!isRun(listOf(i))) scattered += static_cast<std::size_t>(parts.childCount[i]);
        }
    }
    const std::size_t ranked = rankChildBits();
    m_listStart.reserve(ranked + 1);
    m_firstChild.reserve(ranked);
    m_childIndex.reserve(scattered);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= parts.childCount.size() || parts.childCount[i] <= 0) continue;
        const std::span<const std::int32_t> list = listOf(i);
        m_listStart.push_back(static_cast<std::int32_t>(list.size()));
        if (isRun(list)) {
            m_firstChild.push_back(list.front());
        } else {
            // The offset is taken before the insert, while the size of m_childIndex is still where
            // this list will begin.
            m_firstChild.push_back(-1 - static_cast<std::int32_t>(m_childIndex.size()));
            m_childIndex.insert(m_childIndex.end(), list.begin(), list.end());
        }
    }
    m_listStart.push_back(0);
    sumListCounts();
}

// The reverse of packChildLists: runs are written out index by index, so each list becomes a plain
// stretch of childIndex. An entry without children gets count 0 and the offset at which the next
// list starts.
void ScanTree::unpackChildLists(Parts& parts) const {
    const std::size_t n = m_entries.size();
    parts.childStart.assign(n, 0);
    parts.childCount.assign(n, 0);
    parts.childIndex.clear();
    // The last start is the number of all listed children, so one reservation is enough. The array
    // can be empty when the tree has no entries.
    parts.childIndex.reserve(m_listStart.empty() ? 0 : static_cast<std::size_t>(m_listStart.back()));
    for (std::size_t i = 0; i < n; ++i) {
        parts.childStart[i] = static_cast<std::int32_t>(parts.childIndex.size());
        const ChildList list = children(static_cast<std::int32_t>(i));
        parts.childCount[i] = static_cast<std::int32_t>(list.size());
        parts.childIndex.insert(parts.childIndex.end(), list.begin(), list.end());
    }
}

// Gives the position of an entry's list among all lists, or nothing when it has no children. It
// adds the bits of earlier words to those below its own bit: with bits 0, 1 and 5 set in the first
// word, entry 5 has rank 2. The index must lie within the entry array.
std::optional<std::size_t> ScanTree::listRank(std::int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    const ChildBits& word = m_hasChildren[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if ((word.bits & bit) == 0) return std::nullopt;
    return word.before + static_cast<std::size_t>(std::popcount(word.bits & (bit - 1)));
}

// The sign of the first value picks the form. In the example of deriveChildLists, entry 1 has
// first 3 and length 4 - 3 = 1, a run; entry 0 has first -1 and length 3, read from offset 0 of
// m_childIndex.
ChildList ScanTree::children(std::int32_t index) const {
    const std::optional<std::size_t> rank = listRank(index);
    if (!rank) return {};
    const auto count = static_cast<std::size_t>(m_listStart[*rank + 1] - m_listStart[*rank]);
    const std::int32_t first = m_firstChild[*rank];
    if (first > 0) return ChildList::run(first, count);
    return ChildList::stored(m_childIndex.data() + (-1 - first), count);
}

namespace {

// Walks `path` down from entry 0; `childrenOf` gives an entry's child list.
template <typename ChildrenOf>
std::optional<std::int32_t> locateThrough(std::string_view path, std::string_view rootPath,
                                          std::span<const ScanEntry> entries, const ChildrenOf& childrenOf) {
    if (entries.empty()) return std::nullopt;
    if (path == rootPath) return 0;
    if (!PathUtilities::isWithin(path, rootPath, false)) return std::nullopt;
    const std::string relative = PathUtilities::relativePath(path, rootPath);
    std::int32_t current = 0;
    std::string_view rest(relative);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        // Without a further slash the piece was the whole remainder, and the empty rest ends the
        // loop.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Doubled or leading slashes give empty pieces, which stay at the current folder.
        if (piece.empty()) continue;
        const auto children = childrenOf(current);
        // Names are compared byte for byte, so case matters. The first match in list order wins,
        // which search() uses to drop later siblings of the same name.
        const auto match = std::find_if(children.begin(), children.end(), [&](std::int32_t child) {
            return entries[static_cast<std::size_t>(child)].name() == piece;
        });
        if (match == children.end()) return std::nullopt;
        current = *match;
    }
    return current;
}

}  // namespace

// The same walk over plain child arrays, for use without a ScanTree object. Unlike index(), it
// does not standardize the path, so the caller passes it in the form of rootPath.
std::optional<std::int32_t> ScanTree::locate(std::string_view path, std::string_view rootPath,
                                             std::span<const ScanEntry> entries,
                                             std::span<const std::int32_t> childStart,
                                             std::span<const std::int32_t> childCount,
                                             std::span<const std::int32_t> childIndex) {
    return locateThrough(path, rootPath, entries, [&](std::int32_t folder) {
        const auto i = static_cast<std::size_t>(folder);
        return childIndex.subspan(static_cast<std::size_t>(childStart[i]), static_cast<std::size_t>(childCount[i]));
    });
}

// Standardizing first brings the path into the form of m_rootPath, against which it is compared as
// text.
std::optional<std::int32_t> ScanTree::index(std::string_view path) const {
    return locateThrough(PathUtilities::standardize(path), m_rootPath, m_entries,
                         [this](std::int32_t folder) { return children(folder); });
}

std::string ScanTree::path(std::int32_t index) const {
    if (index <= 0) return m_rootPath;
    std::vector<std::string_view> names;
    // Stops before entry 0, whose name is the whole root path; m_rootPath takes its place. Names
    // are gathered from the item upward and joined in reverse.
    for (std::int32_t i = index; i > 0; i = entry(i).parent) names.push_back(entry(i).name());
    std::string result = m_rootPath;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        // A root of "/" already ends in the separator: "home" below it gives "/home", and the next
        // name gets its slash as usual.
        if (result != "/") result += '/';
        result += *name;
    }
    return result;
}

std::vector<std::uint16_t> ScanTree::depths() const {
    std::vector<std::uint16_t> result(m_entries.size(), 0);
    // One forward pass is enough because a parent's depth is settled before any child asks for it.
    // Entry 0 has no parent to read and keeps 0.
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        result[i] = static_cast<std::uint16_t>(result[static_cast<std::size_t>(m_entries[i].parent)] + 1);
    }
    return result;
}

std::map<FileCategory, ScanTree::CategoryTotal> ScanTree::categoryTotals() const {
    std::map<FileCategory, CategoryTotal> totals;
    const std::vector<bool> reached = reachableEntries(*this, m_holdsUnreachable);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ScanEntry& entry = m_entries[i];
        // A package counts as one item with its own size, and what lies inside it is left out, so
        // no bytes are added twice.
        if (!isCategoryCandidate(entry) || !counts(reached, i)) continue;
        // The map gains a category with its first item, so categories without items are absent
        // from the result and not present with 0.
        CategoryTotal& total = totals[entry.category()];
        total.logicalSize = saturatingSum(total.logicalSize, entry.logicalSize);
        total.allocatedSize = saturatingSum(total.allocatedSize, entry.allocatedSize);
        total.count += 1;
    }
    return totals;
}

std::vector<std::int32_t> ScanTree::largestFiles(std::int64_t limit, std::int64_t minimumSize,
                                                 bool useAllocatedSize) const {
    if (limit <= 0) return {};
    LargestSelection selection(limit);
    const std::vector<bool> reached = reachableEntries(*this, m_holdsUnreachable);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ScanEntry& entry = m_entries[i];
        if (!isPlainFile(entry)) continue;
        // The chosen size serves both the threshold and the ranking. The threshold is inclusive: a
        // file of exactly minimumSize is offered.
        const std::int64_t size = sizeOf(entry, useAllocatedSize);
        if (size < minimumSize || !counts(reached, i)) continue;
        selection.offer(size, static_cast<std::int32_t>(i));
    }
    return selection.indices();
}

// Unlike largestFiles, this admits outermost packages as well, each ranked as a single item, and
// it has no minimum size.
std::vector<std::int32_t> ScanTree::categoryFiles(FileCategory category, std::int64_t limit,
                                                  bool useAllocatedSize) const {
    if (limit <= 0) return {};
    LargestSelection selection(limit);
    const std::vector<bool> reached = reachableEntries(*this, m_holdsUnreachable);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ScanEntry& entry = m_entries[i];
        if (!isCategoryCandidate(entry) || entry.category() != category || !counts(reached, i)) continue;
        selection.offer(sizeOf(entry, useAllocatedSize), static_cast<std::int32_t>(i));
    }
    return selection.indices();
}

std::vector<ScanTree::CategoryFolder> ScanTree::categoryFolders(FileCategory category, std::int64_t limit,
                                                                bool useAllocatedSize) const {
    if (limit <= 0) return {};
    std::unordered_map<std::int32_t, CategoryFolder> perFolder;
    const std::vector<bool> reached = reachableEntries(*this, m_holdsUnreachable);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ScanEntry& entry = m_entries[i];
        if (entry.parent < 0 || !isCategoryCandidate(entry) || entry.category() != category || !counts(reached, i)) {
            continue;
        }
        // Bytes go to the direct parent only, not to folders further up; categorySubtreeTotals
        // does the latter. An entry without a parent has no folder to credit and was skipped
        // above.
        CategoryFolder& folder = perFolder[entry.parent];
        folder.index = entry.parent;
        folder.bytes = saturatingSum(folder.bytes, sizeOf(entry, useAllocatedSize));
        folder.count += 1;
    }
    // Offered in folder order, so which of equally sized folders at the cut
    // survives does not depend on hashing.
    std::vector<CategoryFolder> folders;
    folders.reserve(perFolder.size());
    for (const auto& [index, folder] : perFolder) folders.push_back(folder);
    std::sort(folders.begin(), folders.end(),
              [](const CategoryFolder& a, const CategoryFolder& b) { return a.index < b.index; });
    LargestSelection selection(limit);
    for (const CategoryFolder& folder : folders) selection.offer(folder.bytes, folder.index);
    std::vector<CategoryFolder> result;
    // The selection returns only indices, ordered by size, so bytes and counts are fetched from
    // the map. Each index was offered from there, so at() finds it.
    for (const std::int32_t index : selection.indices()) result.push_back(perFolder.at(index));
    return result;
}

// Gives one total per entry, indexed like the entries: the bytes of the category at that entry and
// everywhere below it.
std::vector<std::int64_t> ScanTree::categorySubtreeTotals(FileCategory category, bool useAllocatedSize) const {
    std::vector<std::int64_t> totals(m_entries.size(), 0);
    const std::vector<bool> reached = reachableEntries(*this, m_holdsUnreachable);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ScanEntry& entry = m_entries[i];
        // A matching package starts with its full size while its contents stay 0, so the upward
        // sums count it once.
        if (isCategoryCandidate(entry) && entry.category() == category && counts(reached, i)) {
            totals[i] = sizeOf(entry, useAllocatedSize);
        }
    }
    // Runs from the last entry down, so a total is complete before it is passed to the parent. A
    // file of 10 bytes in a folder under the root adds 10 to the folder first, and the folder then
    // passes it to entry 0, which has no parent and is not visited.
    for (std::size_t i = m_entries.size(); i-- > 1;) {
        std::int64_t& parentTotal = totals[static_cast<std::size_t>(m_entries[i].parent)];
        parentTotal = saturatingSum(parentTotal, totals[i]);
    }
    return totals;
}

std::vector<std::int32_t> ScanTree::sortedChildren(std::int32_t index, SortKey key, bool ascending,
                                                   bool useAllocatedSize) const {
    const ChildList childList = children(index);
    std::vector<std::int32_t> result(childList.size());
    std::copy(childList.begin(), childList.end(), result.begin());
    auto nameOf = [this](std::int32_t i) { return entry(i).name(); };
    switch (key) {
    case SortKey::size:
        std::stable_sort(result.begin(), result.end(), [&](std::int32_t a, std::int32_t b) {
            const std::int64_t sizeA = sizeOf(entry(a), useAllocatedSize);
            const std::int64_t sizeB = sizeOf(entry(b), useAllocatedSize);
            if (sizeA != sizeB) return sizeA < sizeB;
            // Equal sizes fall back to the bytes of the name, which keeps the order independent of
            // how the children are listed unless names are equal too.
            return nameOf(a) < nameOf(b);
        });
        break;
    case SortKey::name: {
        // One collation key per name, all in one buffer; comparing keys is a byte comparison.
        struct Keyed {
            std::size_t offset;
            std::size_t length;
            std::int32_t child;
        };
        std::string keys;
        std::vector<Keyed> keyed;
        keyed.reserve(result.size());
        for (const std::int32_t child : result) {
            // Offsets are noted instead of views because keys may move in memory as it grows. The
            // view over all keys is taken only after the last one is appended.
            const std::size_t offset = keys.size();
            keyed.push_back({offset, NaturalOrder::appendSortKey(nameOf(child), keys), child});
        }
        const std::string_view allKeys = keys;
        // Names equal under the order fall back to their bytes, so the order is total.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            const int order = allKeys.substr(a.offset, a.length).compare(allKeys.substr(b.offset, b.length));
            return order != 0 ? order < 0 : nameOf(a.child) < nameOf(b.child);
        });
        for (std::size_t i = 0; i < keyed.size(); ++i) result[i] = keyed[i].child;
        break;
    }
    case SortKey::modified:
        // Equal dates keep the order of the child list, as there is no second criterion and the
        // sort is stable.
        std::stable_sort(result.begin(), result.end(),
                         [&](std::int32_t a, std::int32_t b) { return entry(a).modified < entry(b).modified; });
        break;
    case SortKey::kind: {
        // Each extension is built once here, since the comparisons would otherwise make new
        // strings over and over. Folders get empty text and so sort, by name, among the files
        // without an extension, ahead of all others when ascending.
        std::unordered_map<std::int32_t, std::string> kinds;
        for (const std::int32_t child : result) {
            kinds.emplace(child, entry(child).isDirectory() ? std::string() : entry(child).fileExtension());
        }
        std::stable_sort(result.begin(), result.end(), [&](std::int32_t a, std::int32_t b) {
            const std::string& kindA = kinds.at(a);
            const std::string& kindB = kinds.at(b);
            if (kindA != kindB) return kindA < kindB;
            return nameOf(a) < nameOf(b);
        });
        break;
    }
    case SortKey::fileCount:
        std::stable_sort(result.begin(), result.end(),
                         [&](std::int32_t a, std::int32_t b) { return entry(a).fileCount < entry(b).fileCount; });
        break;
    }
    // Descending is the finished ascending order turned round, ties included: children of equal
    // size then come with their names descending, and equal dates in reverse list order.
    if (!ascending) std::reverse(result.begin(), result.end());
    return result;
}

// The chain starts with the root and ends with the entry itself. A negative index gives an empty
// chain.
std::vector<std::int32_t> ScanTree::ancestors(std::int32_t index) const {
    std::vector<std::int32_t> chain;
    for (std::int32_t i = index; i >= 0; i = entry(i).parent) chain.push_back(i);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Counts the steps up to the root, so the root is 0, as is a negative index. This walks the
// parents on each call; depths() fills the whole array in one pass.
std::int32_t ScanTree::depth(std::int32_t index) const {
    std::int32_t steps = 0;
    for (std::int32_t i = index; i >= 0 && entry(i).parent >= 0; i = entry(i).parent) ++steps;
    return steps;
}

std::optional<std::int32_t> ScanTree::stepToward(std::int32_t target, std::int32_t ancestor,
                                                 const std::unordered_set<std::int32_t>& skip) const {
    const std::vector<std::int32_t> chain = ancestors(target);
    const auto found = std::find(chain.begin(), chain.end(), ancestor);
    // Nothing lies between when the ancestor is not above the target or is the target itself.
    if (found == chain.end() || found + 1 == chain.end()) return std::nullopt;
    // Takes the first step below the ancestor that is not skipped: for the chain 0, 2, 5, 9 with
    // ancestor 0 and 2 skipped, the answer is 5. The loop stops before the target, which is
    // returned when all steps between are skipped, even if skip contains it.
    for (auto step = found + 1; step + 1 != chain.end(); ++step) {
        if (!skip.contains(*step)) return *step;
    }
    return chain.back();
}

std::vector<std::int32_t> ScanTree::largestFolders(std::int64_t limit, std::optional<std::int32_t> maxDepth,
                                                   bool useAllocatedSize) const {
    if (limit <= 0) return {};
    LargestSelection selection(limit);
    const std::vector<bool> reached = reachableEntries(*this, m_holdsUnreachable);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const ScanEntry& entry = m_entries[i];
        // Leaves out the root, which would outrank its own contents, and folders inside packages.
        // An outermost package is a folder too and takes part.
        if (entry.parent < 0 || !entry.isDirectory() || entry.flags.contains(ScanEntryFlags::insidePackage) ||
            !counts(reached, i)) {
            continue;
        }
        selection.offer(sizeOf(entry, useAllocatedSize), static_cast<std::int32_t>(i));
    }
    std::vector<std::int32_t> result = selection.indices();
    if (maxDepth) {
        // depth() climbs the parents, so it is asked only for the folders selected and not for the
        // whole array. The result can therefore be shorter than the limit.
        std::erase_if(result, [&](std::int32_t i) { return depth(i) > *maxDepth; });
    }
    return result;
}

std::vector<std::int32_t> ScanTree::search(std::string_view query, std::int64_t limit,
                                           const std::stop_token& stop) const {
    // An empty query is contained in every name and so finds nothing useful.
    if (limit <= 0 || query.empty()) return {};
    // Query and names are folded by the same rules, so they can be compared unit by unit; the
    // query needs this only once.
    const std::u32string foldedQuery = TextCase::folded(query);
    std::u32string foldedName;  // reused, so a search allocates once, not per entry
    std::vector<std::int32_t> matches;
    // Starts after the root, whose name is a whole path and would match on any folder above the
    // scan.
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        // Asked once every 65536 entries to keep the loop cheap. A stopped search returns nothing,
        // just as one without matches does, so a caller tells them apart by the token.
        if (i % 65536 == 0 && stop.stop_requested()) return {};
        const ScanEntry& entry = m_entries[i];
        if (entry.flags.contains(ScanEntryFlags::insidePackage)) continue;
        TextCase::foldInto(entry.name(), foldedName);
        if (std::search(foldedName.begin(), foldedName.end(), foldedQuery.begin(), foldedQuery.end()) !=
            foldedName.end()) {
            matches.push_back(static_cast<std::int32_t>(i));
        }
    }
    // Sorted before the limit is applied, so the limit keeps the largest matches. Equal sizes stay
    // in entry order.
    std::stable_sort(matches.begin(), matches.end(), [this](std::int32_t a, std::int32_t b) {
        return entry(a).allocatedSize > entry(b).allocatedSize;
    });
    std::vector<std::int32_t> result;
    for (const std::int32_t match : matches) {
        if (static_cast<std::int64_t>(result.size()) >= limit) break;
        // Leaves out entries no longer reachable and all but the first of
        // equal sibling names: only what the path leads back to is shown.
        if (index(path(match)) == match) result.push_back(match);
    }
    return result;
}

}  // namespace kestrune
