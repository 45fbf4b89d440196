/*
 * Keeps three things in step under one mutex: the remembered folders in m_folders, the access
 * opened for them in m_accessing, and the bookmark rows in the store. authorize and remove change
 * them for a single folder, while restore fills the two maps from the rows at start and rewrites
 * rows whose folder has moved. Lookups answer from m_folders alone and do not touch the store.
 */
#include "Kestrune/storage/FolderAuthorizationManager.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FolderBookmark.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Kestrune/volumes/VolumeService.hpp"

namespace kestrune {
namespace {

// stat follows symbolic links, so a link whose target is gone counts as missing, as does an item
// that cannot be reached.
bool itemExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string AuthorizedFolder::name() const { return PathUtilities::lastPathComponent(path); }

// Takes no lock itself: authorizedFolders and restore call it with m_mutex held, and a std::mutex
// must not be locked twice by the same thread.
std::vector<AuthorizedFolder> FolderAuthorizationManager::sortedFolders() const {
    std::vector<AuthorizedFolder> folders;
    folders.reserve(m_folders.size());
    for (const auto& [path, folder] : m_folders) folders.push_back(folder);
    std::sort(folders.begin(), folders.end(), [](const AuthorizedFolder& a, const AuthorizedFolder& b) {
        return precedesInNameOrder(a.path, b.path);
    });
    return folders;
}

std::vector<AuthorizedFolder> FolderAuthorizationManager::authorizedFolders() const {
    std::lock_guard lock(m_mutex);
    return sortedFolders();
}

// The check of m_accessing means a path is started once however often it is authorized or
// restored, so the one stopAccessing in remove balances it.
void FolderAuthorizationManager::openAccess(const std::string& path) {
    if (!m_securityScoped || m_accessing.contains(path)) return;
    // Refused access is no failure: the folder is still remembered.
    if (FolderBookmark::startAccessing(path)) m_accessing.emplace(path, path);
}

Expected<AuthorizedFolder, FolderAuthorizationError> FolderAuthorizationManager::authorize(
    const std::string& folderPath) {
    std::lock_guard lock(m_mutex);
    const std::string path = PathUtilities::standardize(folderPath);
    openAccess(path);
    auto data = FolderBookmark::make(path, m_securityScoped);
    if (!data) return Unexpected(FolderAuthorizationError(data.error()));
    if (auto saved = m_store.saveBookmark(path, *data); !saved) {
        return Unexpected(FolderAuthorizationError(saved.error()));
    }
    AuthorizedFolder folder{path, false, itemExists(path)};
    // The list changes only after the row is saved, so a failed bookmark or save leaves the
    // remembered folders as they were.
    m_folders.insert_or_assign(path, folder);
    return folder;
}

std::vector<AuthorizedFolder> FolderAuthorizationManager::restore() {
    std::lock_guard lock(m_mutex);
    // A read error is treated as an empty table, so the loop does nothing and the folders already
    // in memory are returned.
    const std::vector<BookmarkEntry> rows = m_store.bookmarks().value_or(std::vector<BookmarkEntry>{});
    for (const BookmarkEntry& row : rows) {
        auto resolved = FolderBookmark::resolve(row.data);
        if (!resolved) {
            // The row stays, so the folder is tried again at the next start.
            m_folders.insert_or_assign(row.path, AuthorizedFolder{row.path, true, false});
            continue;
        }
        const std::string path = PathUtilities::standardize(resolved->path);
        openAccess(path);
        // The row can stay untouched only if the bookmark is current and still leads to the path
        // it is filed under; a folder renamed from /a/Old to /a/New fails the second test.
        if (!resolved->isStale && path == row.path) {
            m_folders.insert_or_assign(path, AuthorizedFolder{path, false, itemExists(path)});
            continue;
        }
        // Moved or replaced: the row is written anew under the current path.
        (void)m_store.deleteBookmark(row.path);
        auto renewed = FolderBookmark::make(path, m_securityScoped);
        if (!renewed) {
            m_folders.insert_or_assign(path, AuthorizedFolder{path, resolved->isStale, itemExists(path)});
            continue;
        }
        (void)m_store.saveBookmark(path, *renewed);
        m_folders.insert_or_assign(path, AuthorizedFolder{path, false, itemExists(path)});
    }
    return sortedFolders();
}

void FolderAuthorizationManager::remove(const std::string& folderPath) {
    std::lock_guard lock(m_mutex);
    const std::string path = PathUtilities::standardize(folderPath);
    if (auto opened = m_accessing.find(path); opened != m_accessing.end()) {
        // Access is stopped with the path it was opened on, and before the erase, which
        // invalidates the iterator.
        FolderBookmark::stopAccessing(opened->second);
        m_accessing.erase(opened);
    }
    m_folders.erase(path);
    (void)m_store.deleteBookmark(path);
}

// Every match is an ancestor of the same path or the path itself, so the longest one is the
// deepest. With /Users/a and /Users/a/Docs remembered, /Users/a/Docs/x gives /Users/a/Docs. The
// caller holds m_mutex.
std::optional<AuthorizedFolder> FolderAuthorizationManager::folderContainingLocked(const std::string& path) const {
    const AuthorizedFolder* best = nullptr;
    for (const auto& [folderPath, folder] : m_folders) {
        if (!PathUtilities::isWithin(path, folderPath, true)) continue;
        if (!best || folderPath.size() > best->path.size()) best = &folder;
    }
    if (!best) return std::nullopt;
    // Returns a copy, because the pointer leads into m_folders and is good only while the lock is
    // held.
    return *best;
}

std::optional<AuthorizedFolder> FolderAuthorizationManager::folderContaining(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return folderContainingLocked(path);
}

bool FolderAuthorizationManager::canAccess(const std::string& path) const {
    // m_securityScoped is const, so it can be read before the lock is taken.
    if (!m_securityScoped) return true;
    std::lock_guard lock(m_mutex);
    return folderContainingLocked(path).has_value();
}

std::vector<std::string> FolderAuthorizationManager::accessingPaths() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    for (const auto& [path, opened] : m_accessing) paths.push_back(path);
    return paths;
}

}  // namespace kestrune
