/*
 * Builds the comparison of two scans and answers questions about it. `make` searches the folder
 * changes twice, once for growth and once for shrinkage, and attaches the added large files to
 * both results. The list methods filter the stored large files into fresh sorted copies, so the
 * comparison itself stays as it was built.
 */
#include "Kestrune/storage/ScanComparison.hpp"

#include <algorithm>

#include "Kestrune/storage/HistoryAnalytics.hpp"

namespace kestrune {
namespace {

constexpr double hotspotDominance = 0.7;

std::vector<LargeFileChange> sortedBy(std::vector<LargeFileChange> files,
                                      std::int64_t (*key)(const LargeFileChange&)) {
    // Stable, so files with equal keys keep the order of the given list.
    std::stable_sort(files.begin(), files.end(),
                     [key](const LargeFileChange& a, const LargeFileChange& b) { return key(a) > key(b); });
    return files;
}

}  // namespace

ScanComparison ScanComparison::make(ScanRecord older, ScanRecord newer, std::vector<FolderChange> folderChanges,
                                    std::vector<LargeFileChange> largeFiles, std::int64_t minimumBytes, int limit) {
    std::vector<LargeFileChange> added;
    for (const LargeFileChange& file : largeFiles) {
        if (file.isAdded()) added.push_back(file);
    }
    // A shrinking folder gets the new large files inside it as well.
    auto growing = HistoryAnalytics::attachLargeFiles(
        HistoryAnalytics::hotspots(folderChanges, newer.rootPath, true, minimumBytes, limit, hotspotDominance),
        added);
    auto shrinking = HistoryAnalytics::attachLargeFiles(
        HistoryAnalytics::hotspots(folderChanges, newer.rootPath, false, minimumBytes, limit, hotspotDominance),
        added);
    // Moved only here, since both hotspot searches above still read `newer` and `folderChanges`.
    return ScanComparison{std::move(older),     std::move(newer),     std::move(folderChanges),
                          std::move(growing),   std::move(shrinking), std::move(largeFiles)};
}

std::vector<LargeFileChange> ScanComparison::addedLargeFiles() const {
    std::vector<LargeFileChange> added;
    for (const LargeFileChange& file : largeFiles) {
        if (file.isAdded()) added.push_back(file);
    }
    return sortedBy(std::move(added), [](const LargeFileChange& f) { return f.newSize.value_or(0); });
}

std::vector<LargeFileChange> ScanComparison::removedLargeFiles() const {
    std::vector<LargeFileChange> removed;
    for (const LargeFileChange& file : largeFiles) {
        if (file.isRemoved()) removed.push_back(file);
    }
    return sortedBy(std::move(removed), [](const LargeFileChange& f) { return f.oldSize.value_or(0); });
}

std::vector<LargeFileChange> ScanComparison::resizedLargeFiles() const {
    std::vector<LargeFileChange> resized;
    for (const LargeFileChange& file : largeFiles) {
        // Needs both sizes, so a file with only one of them never counts as resized.
        if (file.oldSize && file.newSize && *file.oldSize != *file.newSize) resized.push_back(file);
    }
    return sortedBy(std::move(resized), [](const LargeFileChange& f) {
        const std::int64_t delta = f.delta();
        return delta < 0 ? -delta : delta;
    });
}

bool ScanComparison::isUnchanged(std::int64_t bytes) const {
    if (!growing.empty() || !shrinking.empty()) return false;
    const std::int64_t delta = allocatedDelta();
    // Either direction counts: with `bytes` at 1000 a delta of -999 passes and -1000 does not. A
    // `bytes` of 0 never passes.
    if ((delta < 0 ? -delta : delta) >= bytes) return false;
    return std::all_of(largeFiles.begin(), largeFiles.end(), [](const LargeFileChange& file) {
        // A missing size reads as 0, so an added file of 5 bytes is a change and an added empty
        // one is not.
        return file.oldSize.value_or(0) == file.newSize.value_or(0);
    });
}

}  // namespace kestrune
