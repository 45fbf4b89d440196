/*
 * Estimates how much of the user's own work a container holds. It counts the visible items in
 * Documents, then walks Library breadth first for folders whose names mark recovery data.
 * `complete` ends false when a listing fails for a reason other than absence, or when the folder
 * limit cuts the walk short.
 */
#include "Kestrune/uninstaller/ContainerInspector.hpp"

#include <algorithm>
#include <deque>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"

namespace kestrune {
namespace {

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace

std::optional<UserDataHints> ContainerInspector::userDataHints(const std::string& containerPath, int maxDepth,
                                                               int maxFolders) {
    if (!readDirectory(containerPath)) return std::nullopt;
    const std::string data = PathUtilities::joined(containerPath, "Data");
    UserDataHints hints;
    const auto documents = readDirectory(PathUtilities::joined(data, "Documents"));
    if (documents) {
        hints.documentsItems = static_cast<int>(std::count_if(
            documents->begin(), documents->end(), [](const RawDirectoryEntry& entry) { return !entry.name.starts_with("."); }));
        hints.complete = true;
    } else {
        // A missing Documents folder means nothing to count; after another failure the count says
        // nothing, so the hints are incomplete.
        hints.complete = documents.error().kind == ScanIssue::Kind::notFound;
    }

    std::deque<std::pair<std::string, int>> queue{{PathUtilities::joined(data, "Library"), 0}};
    int listed = 0;
    while (!queue.empty()) {
        // Needed beside the check at the loop's end, because a failed listing skips that one
        // through `continue`.
        if (listed >= maxFolders) {
            hints.complete = false;
            break;
        }
        const auto [folder, depth] = queue.front();
        queue.pop_front();
        ++listed;
        const auto listing = readDirectory(folder);
        if (!listing) {
            if (listing.error().kind != ScanIssue::Kind::notFound) hints.complete = false;
            continue;
        }
        for (const RawDirectoryEntry& entry : *listing) {
            if (!entry.stat.isDirectory()) continue;
            const std::string name = lowercased(entry.name);
            const std::string path = PathUtilities::joined(folder, entry.nameOnDisk());
            const bool marks = std::any_of(std::begin(autoRecoveryNamePatterns), std::end(autoRecoveryNamePatterns),
                                           [&](std::string_view pattern) { return name.find(pattern) != std::string::npos; });
            if (marks) {
                // A marked folder is recorded as a whole and not entered.
                hints.autoRecoveryPaths.push_back(path);
            } else if (depth + 1 < maxDepth && name != "caches") {
                // With `maxDepth` 2, Library (depth 0) and its direct subfolders (depth 1) are
                // listed; the names found at depth 1 are still tested, but not queued.
                queue.emplace_back(path, depth + 1);
            }
        }
        if (!queue.empty() && listed >= maxFolders) {
            hints.complete = false;
            break;
        }
    }
    std::sort(hints.autoRecoveryPaths.begin(), hints.autoRecoveryPaths.end());
    return hints;
}

}  // namespace kestrune
