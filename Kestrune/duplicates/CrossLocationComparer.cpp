/*
 * Decides which folders can be compared and finds identical files across them. validate judges
 * each path against the locations accepted before it and records the drive identity that
 * isAvailable later compares. compare scans the locations one after another, gathers their
 * candidates in one pool and hands that pool to DuplicateFinder in a single search. When only
 * matches across locations are wanted, a filter by size before the search saves reading, and
 * spansLocations makes the exact decision on the groups after it.
 */
#include "Kestrune/duplicates/CrossLocationComparer.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <unordered_set>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/volumes/VolumeService.hpp"

namespace kestrune {

// Inside the initializers both names mean the parameters, not the fields. Standardizing here lets
// validate and spansLocations compare locations as plain strings.
ComparisonLocation::ComparisonLocation(std::string_view path, std::optional<VolumeIdentity> volume)
    : path(PathUtilities::standardize(path)), volume(std::move(volume)) {}

std::string RejectedLocation::Reason::message() const {
    switch (kind) {
        case Kind::insideAnotherLocation:
            return localizedFormat("It’s inside “%@”, which is already selected.", {locationName});
        case Kind::containsAnotherLocation:
            return localizedFormat("It contains “%@”, which is already selected.", {locationName});
        case Kind::notFound: return localized("It isn’t available. If it’s on a drive, make sure the drive is connected.");
        case Kind::notAFolder: return localized("It isn’t a folder.");
        case Kind::networkVolume: return localized("Network volumes aren’t compared yet.");
        case Kind::duplicate: return localized("It’s already selected.");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind lacks its text.
    return {};
}

void PrintTo(const RejectedLocation& rejected, std::ostream* stream) {
    *stream << "{" << rejected.path << ": " << rejected.reason.message() << "}";
}

namespace CrossLocationComparer {
namespace {

// Links resolved and standardized; a path that does not resolve (nothing is
// there) stays as written, standardized, and is then not found.
std::string resolvedPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it has to be released with free
    // once it is copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return PathUtilities::standardize(path);
    std::string resolved(real);
    std::free(real);
    return PathUtilities::standardize(resolved);
}

// Both paths must already be standardized; the callers here pass results of resolvedPath,
// standardize or the ComparisonLocation constructor.
bool liesWithin(const std::string& path, const std::string& base) {
    return PathUtilities::isWithinStandardPath(path, base, true);
}

}  // namespace

bool isNetworkVolume(const std::string& path) {
    const std::optional<VolumeInfo> volume = VolumeService().volumeContaining(path);
    return volume && volume->isNetwork;
}

// The order of the input matters for nested folders. Given /a/b and then /a, the first is accepted
// and /a is rejected as containing "b"; given /a first, /a/b is rejected as being inside "a".
LocationValidation validate(const std::vector<std::string>& paths, const NetworkTest& isNetwork) {
    using Kind = RejectedLocation::Kind;
    const LiveVolumeIdentityProbe probe;
    LocationValidation result;
    for (const std::string& input : paths) {
        const std::string path = resolvedPath(input);
        const auto reject = [&](Kind kind, std::string name = {}) {
            // Keeps the path as the caller wrote it, so the rejection can be matched to the input,
            // while an accepted location carries the resolved path.
            result.rejected.push_back({input, {kind, std::move(name)}});
        };
        const std::optional<FileStat> status = FileStat::lstat(path);
        if (!status) {
            reject(Kind::notFound);
            continue;
        }
        if (!status->isDirectory()) {
            reject(Kind::notAFolder);
            continue;
        }
        // An empty function skips this test, and network volumes are then accepted like others.
        if (isNetwork && isNetwork(path)) {
            reject(Kind::networkVolume);
            continue;
        }
        const auto& accepted = result.accepted;
        // Tested before nesting, so a folder given twice, or once directly and once through a
        // link, is reported as already selected and not as inside itself.
        if (std::any_of(accepted.begin(), accepted.end(), [&](const ComparisonLocation& l) { return l.path == path; })) {
            reject(Kind::duplicate);
            continue;
        }
        const auto outer = std::find_if(accepted.begin(), accepted.end(),
                                        [&](const ComparisonLocation& l) { return liesWithin(path, l.path); });
        if (outer != accepted.end()) {
            reject(Kind::insideAnotherLocation, PathUtilities::lastPathComponent(outer->path));
            continue;
        }
        const auto inner = std::find_if(accepted.begin(), accepted.end(),
                                        [&](const ComparisonLocation& l) { return liesWithin(l.path, path); });
        if (inner != accepted.end()) {
            reject(Kind::containsAnotherLocation, PathUtilities::lastPathComponent(inner->path));
            continue;
        }
        result.accepted.emplace_back(path, probe.identity(path));
    }
    return result;
}

bool isAvailable(const ComparisonLocation& location, const VolumeIdentityProbe& probe) {
    // A drive swapped for another at the same mount path still has a readable folder there, so the
    // identity is compared and not just the path's existence.
    if (location.volume) return probe.identity(location.path) == location.volume;
    return FileStat::lstat(location.path).has_value();
}

// For files in locations 0, 0 and 2, the third differs from the remembered 0 and the answer is
// true. Files outside the locations are passed over, so an empty group or one with a single
// located file gives false.
bool spansLocations(const DuplicateGroup& group, const std::vector<ComparisonLocation>& locations) {
    std::optional<std::size_t> first;
    for (const DuplicateCandidate& file : group.files) {
        const std::string path = PathUtilities::standardize(file.path);
        const auto holder = std::find_if(locations.begin(), locations.end(),
                                         [&](const ComparisonLocation& l) { return liesWithin(path, l.path); });
        if (holder == locations.end()) continue;
        const auto index = static_cast<std::size_t>(holder - locations.begin());
        if (first && *first != index) return true;
        first = index;
    }
    return false;
}

CompareResult compare(const std::vector<ComparisonLocation>& locations, const DuplicateScanOptions& options,
                      bool acrossLocationsOnly, const DuplicateFinder::ProgressCallback& progress,
                      std::stop_token stop, const VolumeIdentityProbe& probe) {
    DuplicateScanOptions searchOptions = options;
    // The locations themselves set the scope here; a scope path or excluded folder left over from
    // another search could hide files of a location.
    searchOptions.scopePath.reset();
    searchOptions.excludedFolders.clear();

    CrossLocationResult result{locations, {}, {}};
    DuplicateFinder::CandidateSet pool;
    std::unordered_set<std::string> pooled;
    // Maps each file size to the indexes of the locations that have it. A size seen in locations 0
    // and 2 holds two indexes and stays in the search; one seen five times in location 1 alone
    // holds one and is dropped.
    std::map<std::int64_t, std::set<std::size_t>> locationsOfSize;
    for (std::size_t index = 0; index < locations.size(); ++index) {
        if (stop.stop_requested()) return Unexpected(Cancelled{});
        const ComparisonLocation& location = locations[index];
        if (!isAvailable(location, probe)) {
            result.unavailableLocations.push_back(location.path);
            continue;
        }
        FileScanner::Result tree = FileScanner().scan(location.path, stop);
        if (!tree) {
            // A cancelled scan ends the whole comparison, while another scan error costs only this
            // location.
            if (isCancellation(tree.error())) return Unexpected(Cancelled{});
            result.unavailableLocations.push_back(location.path);
            continue;
        }
        // The drive may have been pulled or swapped while it was scanned.
        if (!isAvailable(location, probe)) {
            result.unavailableLocations.push_back(location.path);
            continue;
        }
        DuplicateFinder::CandidateSet collected = DuplicateFinder::collectCandidates(*tree, searchOptions);
        pool.skippedPlaceholders += collected.skippedPlaceholders;
        pool.skippedManaged += collected.skippedManaged;
        for (DuplicateCandidate& candidate : collected.candidates) {
            // A path reached through two overlapping locations is pooled once and counts for the
            // first, so a file is not offered as a duplicate of itself.
            if (!pooled.insert(candidate.path).second) continue;
            locationsOfSize[candidate.size].insert(index);
            pool.candidates.push_back(std::move(candidate));
        }
    }

    // Every file of the locations was compared, also those whose size rules
    // out a copy in another location before any is read.
    const auto compared = static_cast<std::int64_t>(pool.candidates.size());
    if (acrossLocationsOnly) {
        std::erase_if(pool.candidates, [&](const DuplicateCandidate& candidate) {
            return locationsOfSize[candidate.size].size() < 2;
        });
    }
    DuplicateFinder::SearchResult search = DuplicateFinder::findDuplicates(pool, searchOptions, progress, stop);
    if (!search) return Unexpected(Cancelled{});
    result.scan = std::move(*search);
    result.scan.candidatesConsidered = compared;
    // Equal size does not mean equal content: two identical files in location 0 pass the size
    // filter because of a different file of that size in location 1, yet their group lies in one
    // location.
    if (acrossLocationsOnly) {
        std::erase_if(result.scan.groups, [&](const DuplicateGroup& group) { return !spansLocations(group, locations); });
    }
    return result;
}

}  // namespace CrossLocationComparer
}  // namespace kestrune
