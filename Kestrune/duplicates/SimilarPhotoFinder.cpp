/*
 * Turns the camera photos of a scan into groups of look-alikes. `find` filters the tree's entries,
 * reads a capture time for those left, sorts them by it and hands them to `groupSimilar`, which
 * makes one pass in that order and relies on it both to close old series and to drop old prints.
 * The tests needing only the entry come before the path is built and the file read. `isUnchanged`
 * stands apart and checks one photo against the disk.
 */
#include "Kestrune/duplicates/SimilarPhotoFinder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {
namespace {

constexpr std::array<std::string_view, 11> cameraPhotoExtensions = {"jpg", "jpeg", "heic", "heif", "dng", "tif",
                                                                   "tiff", "cr2", "cr3", "nef", "arw"};
constexpr std::int64_t minimumAllocatedSize = 20'000;
constexpr ScanEntryFlags notPhotos{ScanEntryFlags::directory, ScanEntryFlags::symlink, ScanEntryFlags::special,
                                   ScanEntryFlags::insidePackage, ScanEntryFlags::dataless};

}  // namespace

bool SimilarPhoto::isUnchanged() const {
    // The link itself is examined, so a symbolic link now at the path fails the regular-file test
    // even if its target matches.
    const std::optional<FileStat> status = FileStat::lstat(path);
    if (!status || !status->isRegularFile() || status->size != size) return false;
    // Without a recorded modification time, type and size alone decide.
    return !modified || std::abs(status->modified - *modified) <= 0.001;
}

SimilarPhotoFinder::SimilarPhotoFinder(std::string_view homeDirectory)
    : SimilarPhotoFinder(UserLibrary(homeDirectory).resolved()) {}

SimilarPhotoFinder::SimilarPhotoFinder(UserLibrary library)
    : threshold(std::bit_cast<float>(0x3EE66666U)),
      policy(std::move(library)),
      captureDate(ImageAnalysis::captureDate),
      featurePrint(ImageAnalysis::featurePrint) {}

bool SimilarPhotoFinder::isCameraPhotoExtension(std::string_view lowercasedExtension) {
    return std::find(cameraPhotoExtensions.begin(), cameraPhotoExtensions.end(), lowercasedExtension) !=
           cameraPhotoExtensions.end();
}

std::vector<SimilarPhotoGroup> SimilarPhotoFinder::find(const ScanTree& tree, const Progress& progress,
                                                        std::stop_token stop) const {
    std::vector<SimilarPhoto> candidates;
    for (std::int32_t index = 1; index < tree.entryCount(); ++index) {
        const ScanEntry& entry = tree.entry(index);
        // One of these flags is enough to exclude an entry.
        if (!entry.flags.isDisjoint(notPhotos)) continue;
        if (!isCameraPhotoExtension(entry.fileExtension())) continue;
        if (entry.allocatedSize < minimumAllocatedSize) continue;
        if (index % 256 == 0 && stop.stop_requested()) return {};
        const std::string path = tree.path(index);
        if (policy.isProtected(PathUtilities::standardize(path))) continue;
        if (TrashFolders::isInTrash(PathUtilities::standardize(path), policy.library().trashFolder())) continue;
        // A path that looks up to a different entry is skipped, so only the entry the tree finds
        // under that path becomes a candidate.
        if (tree.index(path) != index) continue;
        const std::optional<double> taken = captureDate(path);
        if (!taken) continue;
        candidates.push_back({path, entry.logicalSize, *taken, entry.modified});
    }
    // Photos with equal capture times keep their scan order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SimilarPhoto& a, const SimilarPhoto& b) { return a.taken < b.taken; });
    // Cutting after the sort keeps the earliest photos and drops the latest.
    if (static_cast<std::int64_t>(candidates.size()) > maximumCandidates) {
        candidates.resize(static_cast<std::size_t>(maximumCandidates));
    }
    return groupSimilar(candidates, progress, stop);
}

std::vector<SimilarPhotoGroup> SimilarPhotoFinder::groupSimilar(const std::vector<SimilarPhoto>& candidates,
                                                                const Progress& progress,
                                                                std::stop_token stop) const {
    // Each series holds indices into `candidates`; its front is its earliest photo, from which the
    // window is measured.
    std::vector<std::vector<std::size_t>> series;
    std::vector<std::size_t> open;  // indices into `series`, oldest first
    // Prints of the photos still within the window; a print that cannot be
    // made is not kept, so it is tried again when needed.
    std::unordered_map<std::size_t, ImagePrint> prints;
    // Prints below this index have been dropped. Members of an open series are no older than its
    // front, so their prints are still kept. With a window of 120 and photos at 0, 100 and 130
    // seconds, the third closes a series begun at 0 and drops that print, but keeps the one from
    // 100.
    std::size_t evicted = 0;
    const auto printOf = [&](std::size_t index) -> const ImagePrint* {
        if (const auto found = prints.find(index); found != prints.end()) return &found->second;
        std::optional<ImagePrint> made = featurePrint(candidates[index].path);
        if (!made) return nullptr;
        return &prints.emplace(index, std::move(*made)).first->second;
    };

    const auto total = static_cast<std::int64_t>(candidates.size());
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // Forty photos report 0, 16 and 32, so the total itself is not reported as processed. A
        // stop discards the series found so far.
        if (c % 16 == 0) {
            if (stop.stop_requested()) return {};
            if (progress) progress(static_cast<std::int64_t>(c), total);
        }
        const double taken = candidates[c].taken;
        std::erase_if(open, [&](std::size_t s) { return taken - candidates[series[s].front()].taken > window; });
        while (evicted < c && taken - candidates[evicted].taken > window) prints.erase(evicted++);

        std::optional<std::size_t> best;
        float bestDistance = 0;
        for (const std::size_t s : open) {
            float seriesDistance = 0;
            bool inRunning = true;
            for (const std::size_t member : series[s]) {
                // Elements of the map stay where they are as others are added.
                const ImagePrint* memberPrint = printOf(member);
                // The photo's own print is made only once an open series has a member with a
                // print, so a photo with no neighbours in time is not decoded.
                const ImagePrint* ownPrint = memberPrint ? printOf(c) : nullptr;
                const std::optional<float> d =
                    memberPrint && ownPrint ? ImageAnalysis::distance(*memberPrint, *ownPrint) : std::nullopt;
                // Close prints are checked once more in detail: pages of one
                // document, or a scene a person walked across, print close.
                if (!d || *d > threshold || !ImageAnalysis::agreeInDetail(*memberPrint, *ownPrint)) {
                    inRunning = false;
                    break;
                }
                // A series is rated by its farthest member: distances 0.10 and 0.30 give 0.30, so
                // a series at 0.20 throughout wins.
                seriesDistance = std::max(seriesDistance, *d);
            }
            // On a tie the older series keeps the photo.
            if (inRunning && (!best || seriesDistance < bestDistance)) {
                best = s;
                bestDistance = seriesDistance;
            }
        }
        if (best) {
            series[*best].push_back(c);
        } else {
            // A photo that fits nowhere, or has no print, starts its own series, which later
            // photos may join if its print can be made.
            series.push_back({c});
            open.push_back(series.size() - 1);
        }
    }

    std::vector<SimilarPhotoGroup> groups;
    for (const std::vector<std::size_t>& members : series) {
        if (members.size() < 2) continue;
        SimilarPhotoGroup group;
        for (const std::size_t member : members) group.photos.push_back(candidates[member]);
        // Equal sizes stay in capture order. The front photo also supplies the group's `id`.
        std::stable_sort(group.photos.begin(), group.photos.end(),
                         [](const SimilarPhoto& a, const SimilarPhoto& b) { return a.size > b.size; });
        groups.push_back(std::move(group));
    }
    // Groups of equal count stay in order of their earliest photo.
    std::stable_sort(groups.begin(), groups.end(), [](const SimilarPhotoGroup& a, const SimilarPhotoGroup& b) {
        return a.photos.size() > b.photos.size();
    });
    return groups;
}

}  // namespace kestrune
