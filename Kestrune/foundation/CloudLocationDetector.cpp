/*
 * Tells which cloud drive a path belongs to and lists the drives found below one home folder.
 * provider matches the path against folders built from the home; status combines that answer with
 * the item's record, and roots hands each folder it finds back to provider to learn its kind.
 * isProviderRoot compares with copies of those folders standardized once in the constructor.
 */
#include "Kestrune/foundation/CloudLocationDetector.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// Only `text` is lowered, so `prefix` must be given in lower case: "OneDrive-Work" matches
// "onedrive", but nothing would match "OneDrive".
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
        // Steps over a leading or doubled separator: "//a/b" split at '/' gives "a", while "//"
        // runs out and comes back whole.
        start = end + 1;
    }
    return text;
}

}  // namespace

// The folder functions called here read m_homeDirectory, so the class must keep it declared ahead
// of the other members, as declaration order decides which is set first.
CloudLocationDetector::CloudLocationDetector(std::string_view homeDirectory)
    : m_homeDirectory(PathUtilities::standardize(homeDirectory)),
      m_containerRoot(PathUtilities::standardize(iCloudContainerFolder())),
      m_driveRoot(PathUtilities::standardize(iCloudDriveRoot())),
      m_fileProviders(PathUtilities::standardize(fileProviderFolder())),
      m_olderOneDrive(PathUtilities::standardize(olderOneDriveFolder())) {}

// Plain concatenation, as the drive folders are named below any home.
std::string CloudLocationDetector::iCloudContainerFolder() const { return m_homeDirectory + "/Library/Mobile Documents"; }
std::string CloudLocationDetector::iCloudDriveRoot() const { return iCloudContainerFolder() + "/com~apple~CloudDocs"; }
std::string CloudLocationDetector::fileProviderFolder() const { return m_homeDirectory + "/Library/CloudStorage"; }
std::string CloudLocationDetector::olderOneDriveFolder() const { return m_homeDirectory + "/OneDrive"; }

// The first matching folder decides. For "Library/CloudStorage/Drive-me/Docs" below the home, the
// relative path is "Drive-me/Docs", the drive "Drive-me" and the provider's name "Drive", cut at
// the first '-'.
std::optional<CloudProvider> CloudLocationDetector::provider(std::string_view rawPath) const {
    const std::string path = PathUtilities::standardize(rawPath);
    if (PathUtilities::isWithin(path, iCloudContainerFolder(), true)) return CloudProvider::iCloudDrive();

    const std::string fileProviders = fileProviderFolder();
    if (PathUtilities::isWithin(path, fileProviders, false)) {
        const std::string relative = PathUtilities::relativePath(path, fileProviders);
        const std::string_view drive = firstPiece(relative, '/');
        // The known drives are tested before the general case, which would otherwise report them
        // as other providers.
        if (startsWithIgnoringCase(drive, "onedrive")) return CloudProvider::oneDrive();
        if (startsWithIgnoringCase(drive, "icloud")) return CloudProvider::iCloudDrive();
        return CloudProvider::otherFileProvider(std::string(firstPiece(drive, '-')));
    }

    if (PathUtilities::isWithin(path, olderOneDriveFolder(), true)) return CloudProvider::oneDrive();
    return std::nullopt;
}

// With the file-provider folder "/h/Library/CloudStorage" (23 characters),
// "/h/Library/CloudStorage/Drive-me" passes: a slash at index 23, something after it and no
// further slash. "/h/Library/CloudStorage/Drive-me/Docs" has one more slash and fails.
bool CloudLocationDetector::isProviderRoot(std::string_view rawPath) const {
    // Declared outside the expression because `path` may view its text until the function returns.
    std::string standardized;
    const std::string_view path =
        PathUtilities::isStandard(rawPath) ? rawPath : std::string_view(standardized = PathUtilities::standardize(rawPath));
    if (path == m_containerRoot || path == m_fileProviders || path == m_driveRoot || path == m_olderOneDrive) {
        return true;
    }
    // A drive folder directly inside the file-provider folder.
    return path.size() > m_fileProviders.size() + 1 && path.starts_with(m_fileProviders) &&
           path[m_fileProviders.size()] == '/' && path.find('/', m_fileProviders.size() + 1) == std::string_view::npos;
}

// The path is judged first, so an item without a record counts as cloudOnly only inside a cloud
// folder.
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
    // Without a file-provider folder the result still holds the iCloud drive, if that was found.
    if (!folder) return result;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;  // also "." and ".."
        names.emplace_back(name);
    }
    ::closedir(folder);
    // readdir promises no order; sorting keeps the list the same from call to call.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = PathUtilities::joined(fileProviders, name);
        // provider reads `path` before it is moved into the result.
        if (auto found = provider(path)) result.push_back({std::move(*found), std::move(path)});
    }
    return result;
}

}  // namespace kestrune
