/*
 * Compares the folder rows of two scans and finds where the change is concentrated. folderChanges
 * produces the list of differences, hotspots groups that list by parent and walks down from the
 * root's children to the folder that carries the change, and attachLargeFiles then adds the files
 * below each result. The functions share no state; each works on its arguments and returns new
 * values.
 */
#include "Kestrune/storage/HistoryAnalytics.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// The text before the last "/"; "/" when that is the first character. None
// for a path without "/" and for "/" itself, which would be its own parent.
std::optional<std::string> parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return std::nullopt;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

void HistoryAnalytics::sortByMagnitude(std::vector<FolderChange>& changes) {
    // Growth and shrinkage are ranked together by absolute size, so -50 comes before +30.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const FolderChange& a, const FolderChange& b) { return a.magnitude() > b.magnitude(); });
}

std::vector<ChangeHotspot> HistoryAnalytics::hotspots(const std::vector<FolderChange>& changes,
                                                      std::string_view rootPath, bool growing,
                                                      std::int64_t minimumBytes, int limit, double dominance) {
    // The root is looked up as a key among the parent paths, so it has to be in the same form as
    // the paths in the changes.
    const std::string root = PathUtilities::standardize(rootPath);

    // Changed children per parent folder, in the given order.
    std::unordered_map<std::string, std::vector<FolderChange>> childrenOf;
    for (const FolderChange& change : changes) {
        const std::int64_t delta = change.delta();
        // A delta of 0 is dropped in both directions, so each group holds changes of one sign and
        // magnitudes can be compared directly.
        if (growing ? delta <= 0 : delta >= 0) continue;
        if (auto parent = parentOf(change.path)) childrenOf[*parent].push_back(change);
    }
    // The returned pointer leads into childrenOf. The map is not modified after the loop above, so
    // these pointers stay valid for the whole walk.
    auto childrenAt = [&](const std::string& path) -> const std::vector<FolderChange>* {
        auto found = childrenOf.find(path);
        return found == childrenOf.end() ? nullptr : &found->second;
    };

    std::vector<ChangeHotspot> result;
    const std::vector<FolderChange>* candidates = childrenAt(root);
    if (!candidates) return result;
    for (const FolderChange& candidate : *candidates) {
        if (candidate.magnitude() < minimumBytes || candidate.path == root) continue;
        const FolderChange* current = &candidate;
        // Deeper folders are reached only through a top-level folder that
        // passed the minimum, so they may themselves change by less.
        while (const std::vector<FolderChange>* children = childrenAt(current->path)) {
            // A group exists only once a child has been added, so front() has an element. The
            // strict comparison below keeps the earliest of equal children.
            const FolderChange* largest = &children->front();
            for (const FolderChange& child : *children) {
                if (child.magnitude() > largest->magnitude()) largest = &child;
            }
            // Stepping only to a longer path guarantees that the walk ends. With a dominance of
            // 0.6, a folder that changed by 100 hands over to a child with 70, but that child
            // keeps the hotspot if its own largest child has 40, which is below 42.
            if (largest->path.size() <= current->path.size() ||
                static_cast<double>(largest->magnitude()) < static_cast<double>(current->magnitude()) * dominance) {
                break;
            }
            current = largest;
        }
        std::vector<FolderChange> contributors;
        if (const std::vector<FolderChange>* children = childrenAt(current->path)) {
            for (const FolderChange& child : *children) {
                // Contributors face a lower bar than the hotspot: with a minimum of 100 bytes, a
                // subfolder needs 25. The division is an integer one and rounds down.
                if (child.magnitude() >= minimumBytes / 4) contributors.push_back(child);
            }
            sortByMagnitude(contributors);
            if (contributors.size() > 3) contributors.resize(3);
        }
        result.push_back({*current, std::move(contributors), {}});
    }
    std::stable_sort(result.begin(), result.end(), [](const ChangeHotspot& a, const ChangeHotspot& b) {
        return a.change.magnitude() > b.change.magnitude();
    });
    // A negative limit counts as 0 and gives an empty result; the min keeps resize from adding
    // blank hotspots when there are fewer than the limit.
    result.resize(std::min(result.size(), static_cast<std::size_t>(std::max(limit, 0))));
    return result;
}

std::vector<ChangeHotspot> HistoryAnalytics::attachLargeFiles(std::vector<ChangeHotspot> hotspots,
                                                              const std::vector<LargeFileChange>& newLargeFiles) {
    for (ChangeHotspot& hotspot : hotspots) {
        // The folder followed by "/", so /Users/ab never takes files of /Users/a.
        const std::string prefix = hotspot.change.path == "/" ? "/" : hotspot.change.path + "/";
        // Clearing first means that attaching again replaces the earlier files instead of adding
        // to them.
        hotspot.newLargeFiles.clear();
        for (const LargeFileChange& file : newLargeFiles) {
            if (file.path.size() > prefix.size() && file.path.compare(0, prefix.size(), prefix) == 0) {
                hotspot.newLargeFiles.push_back(file);
            }
        }
        std::stable_sort(hotspot.newLargeFiles.begin(), hotspot.newLargeFiles.end(),
                         [](const LargeFileChange& a, const LargeFileChange& b) {
                             return a.newSize.value_or(0) > b.newSize.value_or(0);
                         });
    }
    return hotspots;
}

// Older rows /a 100 and /b 50 with newer rows /a 160 and /c 30 give /a +60, /b -50 and /c +30, in
// that order.
std::vector<FolderChange> HistoryAnalytics::folderChanges(const std::vector<FolderSizeRecord>& olderRows,
                                                          const std::vector<FolderSizeRecord>& newerRows) {
    std::unordered_map<std::string, std::int64_t> olderSizes;
    // If a path occurs twice among the older rows, the last size is the one compared.
    for (const FolderSizeRecord& row : olderRows) olderSizes.insert_or_assign(row.path, row.allocatedSize);
    std::set<std::string, std::less<>> seen;
    std::vector<FolderChange> changes;
    for (const FolderSizeRecord& row : newerRows) {
        seen.insert(row.path);
        std::optional<std::int64_t> oldSize;
        if (auto found = olderSizes.find(row.path); found != olderSizes.end()) oldSize = found->second;
        if (oldSize.value_or(0) == row.allocatedSize) continue;
        changes.push_back({row.path, oldSize, row.allocatedSize});
    }
    // The loop above visits newer rows only, so folders that exist just in the older scan are
    // picked up here, with no new size.
    for (const FolderSizeRecord& row : olderRows) {
        if (!seen.contains(row.path)) changes.push_back({row.path, row.allocatedSize, std::nullopt});
    }
    sortByMagnitude(changes);
    return changes;
}

}  // namespace kestrune
