/*
 * Adds up the sizes of the files behind an application's components, then reduces the measured
 * report to a few sums. measure() goes through the components and takes each size from
 * measurement(), which uses the cache or walks the folder, or from measureMembers() for listed
 * paths. Both routes end in addItem(), which records hard links in the Footprint so that later
 * sums can recognise the same blocks again. The cache is the state that calls share, and its mutex
 * is held for lookups and changes, not during a walk. FootprintTotals reads the report afterwards,
 * so it needs the measurements to be in place first.
 */
#include "Kestrune/uninstaller/FootprintMeasurer.hpp"

#include <algorithm>
#include <numeric>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"

namespace kestrune {
namespace {

// Adds one item that is not walked (a file, a link, a member) to `footprint`:
// a file with several names adds its sizes at the first name only.
void addItem(Footprint& footprint, const FileStat& status, bool countsAsFile) {
    if (countsAsFile) ++footprint.files;
    // A folder's link count does not stand for further names of the same content, so folders skip
    // the hard-link bookkeeping. They arrive here from measureMembers(), which does not walk them.
    if (status.linkCount < 2 || status.isDirectory()) {
        footprint.logical += status.size;
        footprint.allocated += status.allocatedSize;
        return;
    }
    const FileKey key{status.device, status.inode};
    if (const auto known = footprint.hardLinks.find(key); known != footprint.hardLinks.end()) {
        // FootprintTotals compares `seen` with the link count to learn whether names exist
        // elsewhere. A file with three names, two of them here, ends with seen 2 of 3, two files
        // counted and its size added once.
        ++known->second.seen;
        return;
    }
    footprint.hardLinks.emplace(key, HardLink{status.allocatedSize, status.linkCount, 1});
    footprint.logical += status.size;
    footprint.allocated += status.allocatedSize;
}

AccessStatus accessFor(const ScanIssue& issue) {
    switch (issue.kind) {
        case ScanIssue::Kind::permissionDenied: return AccessStatus::permissionDenied();
        case ScanIssue::Kind::volumeUnavailable: return AccessStatus::volumeUnavailable();
        default: return AccessStatus::error(issue.message);
    }
}

// Works depth first with its own stack, so a deep tree does not use up the call stack. `status`
// must belong to `path`: it supplies the top folder's own blocks and the device that
// `staysOnDevice` compares with.
Expected<SizeMeasurement, Cancelled> walk(const std::string& path, const FileStat& status, bool staysOnDevice,
                                          const std::stop_token& stop) {
    Footprint footprint;
    if (!status.isDirectory()) {
        addItem(footprint, status, true);
        return SizeMeasurement::known(std::move(footprint));
    }
    // The loop adds a folder's blocks when it meets the folder as an entry, which never happens to
    // the top one, so it is counted here. Folders add to the allocated size but not to the logical
    // size.
    footprint.allocated = status.allocatedSize;
    int unreadable = 0;
    std::uint64_t folders = 0;
    std::vector<std::string> stack{path};
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        // The stop is looked at once every 64 folders, so a tree with fewer folders is walked to
        // its end.
        if (++folders % 64 == 0 && stop.stop_requested()) return Unexpected(Cancelled{});
        const auto listing = readDirectory(folder);
        if (!listing) {
            // A folder that vanished after it was pushed is no failure: it is passed over and does
            // not make the result partial.
            if (listing.error().kind == ScanIssue::Kind::notFound) continue;
            // If the top folder cannot be read there is no sum to give. Further down, the failure
            // is only counted, and the rest becomes a lower bound.
            if (folder == path) return SizeMeasurement::unavailable(accessFor(listing.error()));
            ++unreadable;
            continue;
        }
        for (const RawDirectoryEntry& entry : *listing) {
            if (entry.stat.isDirectory()) {
                footprint.allocated += entry.stat.allocatedSize;
                // The check comes after the folder's own blocks are added and before the push, so
                // a mount point counts but its contents do not.
                if (staysOnDevice && entry.stat.device != status.device) continue;
                stack.push_back(PathUtilities::joined(folder, entry.nameOnDisk()));
            } else {
                addItem(footprint, entry.stat, true);
            }
        }
    }
    if (unreadable > 0) return SizeMeasurement::partial(std::move(footprint), unreadable);
    return SizeMeasurement::known(std::move(footprint));
}

// Both paths must be standardized. The added slash keeps "/a/bc" from passing as something inside
// "/a/b"; the root is a case of its own because "/" plus a slash would match no standardized path.
// A path is not within itself.
bool isWithinStandard(const std::string& path, const std::string& folder) {
    return path != folder && (folder == "/" || path.starts_with(folder + "/"));
}

}  // namespace

// Uses the same four fields as the key's equality, so equal keys hash alike. The shift keeps an
// inode and a device of the same value from cancelling each other out.
std::size_t FootprintMeasurer::KeyHash::operator()(const CacheKey& key) const noexcept {
    return std::hash<std::string>()(key.path) ^ (std::hash<std::uint64_t>()(key.inode) << 1) ^
           std::hash<std::int32_t>()(key.device) ^ std::hash<double>()(key.modified);
}

FootprintMeasurer::FootprintMeasurer(Clock now, std::chrono::duration<double> timeToLive, OtherDevices otherDevices)
    : m_now(std::move(now)), m_timeToLive(timeToLive), m_otherDevices(otherDevices) {}

// The limit itself is already too old: with 60 seconds to live, an entry aged 59 is fresh and one
// aged 60 is not. Callers hold m_lock here, so the clock must not call back into this object.
bool FootprintMeasurer::isFresh(const Entry& entry) const { return m_now() - entry.measuredAt < m_timeToLive; }

Expected<SizeMeasurement, Cancelled> FootprintMeasurer::measurement(const std::string& path, bool force,
                                                                    const std::stop_token& stop) {
    const auto status = FileStat::read(path);
    if (!status) {
        // A missing item in a folder that can be read was most likely hidden
        // from us; in a missing folder it is gone.
        return FileStat::read(PathUtilities::parentPath(path))
                   ? SizeMeasurement::unavailable(AccessStatus::permissionDenied())
                   : SizeMeasurement::unavailable(AccessStatus::error("missing"));
    }
    // The key uses the status read before the walk. A new modification time on the item misses the
    // cache, but a change deep inside a folder leaves the top folder's time alone; only expiry,
    // `force` or invalidate() catches that.
    CacheKey key{path, status->device, status->inode, status->modified};
    if (!force) {
        const std::lock_guard guard(m_lock);
        if (const auto cached = m_cache.find(key); cached != m_cache.end() && isFresh(cached->second)) {
            return cached->second.measurement;
        }
    }
    // The lock is free during the walk, so two threads may walk the same path at the same time;
    // the later one to finish replaces the other's entry.
    auto walked = walk(path, *status, m_otherDevices == OtherDevices::leftOut, stop);
    // A cancelled walk leaves the existing cache entry in place.
    if (!walked) return walked;
    // Age counts from the end of the walk, so a slow walk does not use up its own time to live.
    const auto measuredAt = m_now();
    const std::lock_guard guard(m_lock);
    // Entries for the same path with an older inode or modification time could otherwise stay
    // behind, since their keys differ. This keeps one entry per path string.
    std::erase_if(m_cache, [&](const auto& entry) { return entry.first.path == path; });
    m_cache.insert_or_assign(std::move(key), Entry{*walked, measuredAt});
    return walked;
}

// The members share one Footprint, so two members that are names of one file add its blocks once.
// An empty list gives a known size of zero.
Expected<SizeMeasurement, Cancelled> FootprintMeasurer::measureMembers(const std::vector<std::string>& paths,
                                                                       const std::stop_token& stop) {
    Footprint footprint;
    int unreadable = 0;
    for (const std::string& member : paths) {
        if (stop.stop_requested()) return Unexpected(Cancelled{});
        const auto status = FileStat::read(member);
        if (!status) {
            // A member that no longer exists takes up nothing and is ignored; any other failure
            // hides a size and makes the result partial.
            if (!status.error().isPosix(ENOENT)) ++unreadable;
            continue;
        }
        addItem(footprint, *status, true);
    }
    if (unreadable > 0) return SizeMeasurement::partial(std::move(footprint), unreadable);
    return SizeMeasurement::known(std::move(footprint));
}

Expected<AppFootprintReport, Cancelled> FootprintMeasurer::measure(
    AppFootprintReport report, bool hasFullDiskAccess, const std::unordered_set<std::string>& refresh,
    const std::function<void(const AppFootprintReport&)>& progress, const std::stop_token& stop) {
    // Shortest paths first, so enclosing folders are measured before what
    // lies inside them.
    std::vector<std::size_t> order(report.components.size());
    std::iota(order.begin(), order.end(), 0);
    // Indexes are sorted instead of components, so the report keeps its order for the caller and
    // for `progress`. Paths of equal length stay in report order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return report.components[a].path.size() < report.components[b].path.size();
    });
    std::vector<std::pair<std::string, std::string>> measuredFolders;  // as recorded, standardized
    for (const std::size_t index : order) {
        if (stop.stop_requested()) return Unexpected(Cancelled{});
        AppComponent& component = report.components[index];
        // A component with members is measured through them and not through its path, so lying
        // inside a measured folder does not make it included.
        if (component.members.empty()) {
            const std::string standard = PathUtilities::standardize(component.path);
            const auto enclosing = std::find_if(measuredFolders.begin(), measuredFolders.end(), [&](const auto& folder) {
                return isWithinStandard(standard, folder.second);
            });
            if (enclosing != measuredFolders.end()) {
                // Names the folder as the report records it, not in its standardized form, so it
                // can be matched with that component's path.
                component.measurement = SizeMeasurement::included(enclosing->first);
                continue;
            }
        }
        const SizeMeasurement::Kind kind = component.measurement.kind;
        if (kind == SizeMeasurement::Kind::notInspected) continue;
        // Reached when no enclosing folder was measured in this pass. The earlier result then
        // stands, unless the caller asked for this path afresh.
        if (kind == SizeMeasurement::Kind::included && !refresh.contains(component.path)) continue;
        // The recorded access problem is tested first, so a container that has one reports it
        // instead of the missing full disk access. Neither case touches the disk.
        if (component.access.kind != AccessStatus::Kind::ok) {
            component.measurement = SizeMeasurement::unavailable(component.access);
        } else if (component.category == ComponentCategory::container && !hasFullDiskAccess) {
            component.measurement = SizeMeasurement::notInspected(NotInspectedReason::needsFullDiskAccess);
        } else if (!component.members.empty()) {
            auto measured = measureMembers(component.members, stop);
            if (!measured) return Unexpected(Cancelled{});
            component.measurement = std::move(*measured);
        } else {
            auto measured = measurement(component.path, refresh.contains(component.path), stop);
            if (!measured) return Unexpected(Cancelled{});
            component.measurement = std::move(*measured);
            // Without an identity the component is taken for a folder. For a file that does no
            // harm, as no other path can lie below it.
            if (!component.identity || component.identity->isDirectory) {
                measuredFolders.emplace_back(component.path, PathUtilities::standardize(component.path));
            }
        }
        // The callback sees the report still being worked on, so it must copy what it wants to
        // keep. Components passed over with `continue` cause no call.
        if (progress) progress(report);
    }
    return report;
}

std::optional<std::chrono::system_clock::time_point> FootprintMeasurer::measuredAt(const std::string& path) const {
    const auto status = FileStat::read(path);
    if (!status) return std::nullopt;
    // Builds the key from the present status, so an item replaced or modified since its
    // measurement is not found.
    const CacheKey key{path, status->device, status->inode, status->modified};
    const std::lock_guard guard(m_lock);
    const auto cached = m_cache.find(key);
    if (cached == m_cache.end() || !isFresh(cached->second)) return std::nullopt;
    return cached->second.measuredAt;
}

void FootprintMeasurer::invalidate(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::vector<std::string> standard;
    for (const std::string& path : paths) standard.push_back(PathUtilities::standardize(path));
    const std::lock_guard guard(m_lock);
    // Works in both directions, because a folder's sum includes what lies below it. A change to
    // "/a/b" drops "/a", "/a/b" and "/a/b/c" but keeps "/a/bc". Keys hold paths as callers gave
    // them, hence the standardizing.
    std::erase_if(m_cache, [&](const auto& entry) {
        const std::string cached = PathUtilities::standardize(entry.first.path);
        return std::any_of(standard.begin(), standard.end(), [&](const std::string& path) {
            return cached == path || isWithinStandard(cached, path) || isWithinStandard(path, cached);
        });
    });
}

void FootprintMeasurer::clear() {
    const std::lock_guard guard(m_lock);
    m_cache.clear();
}

namespace {

// One sum of allocated bytes that counts each hard-linked file once.
struct AllocatedSum {
    std::int64_t bytes = 0;
    std::unordered_set<FileKey, FileKeyHash> seen;

    void add(const Footprint& footprint) {
        // Each footprint already counts a linked file once, so one subtraction per known file is
        // enough. Two footprints of 100 that share a file of 40 add 100 and then 60, giving 160.
        std::int64_t allocated = footprint.allocated;
        for (const auto& [key, link] : footprint.hardLinks) {
            if (!seen.insert(key).second) allocated -= link.allocated;
        }
        bytes += allocated;
    }
};

// Partial is not listed because it still carries a lower bound, and included is not because its
// size is part of the enclosing folder.
bool isUnsized(const SizeMeasurement& measurement) {
    return measurement.kind == SizeMeasurement::Kind::notInspected ||
           measurement.kind == SizeMeasurement::Kind::unavailable || measurement.kind == SizeMeasurement::Kind::pending;
}

}  // namespace

// One component may add to several sums. Each sum has its own set of seen files, so a file counted
// in one still counts in the others.
FootprintTotals::FootprintTotals(const AppFootprintReport& report, const std::unordered_set<std::string>& selection) {
    AllocatedSum app;
    AllocatedSum freed;
    AllocatedSum sharedSum;
    std::unordered_map<FileKey, HardLink, FileKeyHash> chosenLinks;
    for (const AppComponent& component : report.components) {
        const bool linked = component.ownership.kind != Ownership::Kind::vendorWide;
        if (linked) ++components;
        const SizeMeasurement& measurement = component.measurement;
        // The enclosing folder's footprint already holds these bytes, so adding them would count
        // them twice. The item has still been counted as a component above.
        if (measurement.kind == SizeMeasurement::Kind::included) continue;
        const std::optional<Footprint> footprint = measurement.footprint();
        const bool partial = measurement.kind == SizeMeasurement::Kind::partial;
        // One partial or unsized component is enough to turn a sum it belongs to into a minimum,
        // and the flags are never reset.
        const bool minimum = partial || isUnsized(measurement);
        if (linked) {
            if (footprint) files += footprint->files;
            filesAreMinimum = filesAreMinimum || minimum;
            if (isUnsized(measurement)) ++unmeasured;
        }
        // The application itself belongs to its own size whatever its ownership says.
        if (component.category == ComponentCategory::application ||
            component.ownership.kind == Ownership::Kind::verifiedExclusive) {
            if (footprint) {
                appLogical += footprint->logical;
                app.add(*footprint);
            }
            appIsMinimum = appIsMinimum || minimum;
        }
        // Selecting a path is not enough: one that cannot be removed adds nothing to the
        // reclaimable sum.
        if (component.removal.isRemovable() && selection.contains(component.path)) {
            if (footprint) {
                freed.add(*footprint);
                for (const auto& [key, link] : footprint->hardLinks) {
                    // Adds up the names found across the chosen items. A file with two names, one
                    // in each of two chosen items, reaches seen 2 and so counts as freed.
                    auto [merged, inserted] = chosenLinks.try_emplace(key, link);
                    if (!inserted) merged->second.seen += link.seen;
                }
            }
            reclaimableIsMinimum = reclaimableIsMinimum || minimum;
        }
        if (linked && (component.ownership.kind == Ownership::Kind::shared ||
                       component.ownership.kind == Ownership::Kind::productFamily)) {
            if (footprint) sharedSum.add(*footprint);
            sharedIsMinimum = sharedIsMinimum || minimum;
        }
    }
    unlinked = static_cast<int>(report.components.size()) - components;
    appAllocated = app.bytes;
    shared = sharedSum.bytes;
    reclaimable = freed.bytes;
    // A file with names outside the chosen items keeps its blocks.
    for (const auto& [key, link] : chosenLinks) {
        // The freed sum holds each linked file once, so it is taken off once. With only one of two
        // names chosen, seen 1 is below 2 and the blocks stay in use.
        if (link.seen < link.linkCount) reclaimable -= link.allocated;
    }
}

}  // namespace kestrune
