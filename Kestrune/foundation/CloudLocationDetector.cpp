#include "Kestrune/foundation/CloudLocationDetector.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The first non-empty piece of `text` split at `separator`; the whole text
// when there is none.
std::string_view firstPiece(std::string_view text, char separator) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) return text.substr(start, end - start);
        start = end + 1;
    }
    return text;
}

}  // namespace

CloudLocationDetector::CloudLocationDetector(std::string_view homeDirectory)
    : m_homeDirectory(PathUtilities::standardize(homeDirectory)) {}

// Plain concatenation, as the drive folders are named below any home.
std::string CloudLocationDetector::iCloudContainerFolder() const { return m_homeDirectory + "/Library/Mobile Documents"; }
std::string CloudLocationDetector::iCloudDriveRoot() const { return iCloudContainerFolder() + "/com~apple~CloudDocs"; }
std::string CloudLocationDetector::fileProviderFolder() const { return m_homeDirectory + "/Library/CloudStorage"; }
std::string CloudLocationDetector::olderOneDriveFolder() const { return m_homeDirectory + "/OneDrive"; }

std::optional<CloudProvider> CloudLocationDetector::provider(std::string_view rawPath) const {
    const std::string path = PathUtilities::standardize(rawPath);
    if (PathUtilities::isWithin(path, iCloudContainerFolder(), true)) return CloudProvider::iCloudDrive();

    const std::string fileProviders = fileProviderFolder();
    if (PathUtilities::isWithin(path, fileProviders, false)) {
        const std::string relative = PathUtilities::relativePath(path, fileProviders);
        const std::string_view drive = firstPiece(relative, '/');
        if (startsWithIgnoringCase(drive, "onedrive")) return CloudProvider::oneDrive();
        if (startsWithIgnoringCase(drive, "icloud")) return CloudProvider::iCloudDrive();
        return CloudProvider::otherFileProvider(std::string(firstPiece(drive, '-')));
    }

    if (PathUtilities::isWithin(path, olderOneDriveFolder(), true)) return CloudProvider::oneDrive();
    return std::nullopt;
}

bool CloudLocationDetector::isProviderRoot(std::string_view rawPath) const {
    const std::string path = PathUtilities::standardize(rawPath);
    // The folders are compared standardized: below a home of "/" their plain
    // concatenations begin with "//" and would never equal a path.
    const std::string fileProviders = PathUtilities::standardize(fileProviderFolder());
    // The older OneDrive folder is a whole drive too: without it here, a cloud
    // deletion of that folder would pass the root check and erase the drive.
    return path == PathUtilities::standardize(iCloudContainerFolder()) || path == fileProviders ||
           PathUtilities::parentPath(path) == fileProviders || path == PathUtilities::standardize(iCloudDriveRoot()) ||
           path == PathUtilities::standardize(olderOneDriveFolder());
}

CloudItemStatus CloudLocationDetector::status(std::string_view path, const std::optional<FileStat>& record) const {
    if (!provider(path)) return CloudItemStatus::notCloud;
    if (!record) return CloudItemStatus::cloudOnly;
    if (record->isDataless()) return CloudItemStatus::cloudOnly;
    return CloudItemStatus::local;
}

std::vector<CloudLocationDetector::Root> CloudLocationDetector::roots() const {
    std::vector<Root> result;
    const std::string driveRoot = iCloudDriveRoot();
    struct stat status {};
    if (::stat(driveRoot.c_str(), &status) == 0) result.push_back({CloudProvider::iCloudDrive(), driveRoot});

    const std::string fileProviders = fileProviderFolder();
    DIR* folder = ::opendir(fileProviders.c_str());
    if (!folder) return result;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;  // also "." and ".."
        names.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = PathUtilities::joined(fileProviders, name);
        if (auto found = provider(path)) result.push_back({std::move(*found), std::move(path)});
    }
    return result;
}

}  // namespace kestrune
