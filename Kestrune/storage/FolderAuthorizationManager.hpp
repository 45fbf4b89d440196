#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"
#include "Kestrune/storage/SQLiteError.hpp"

namespace kestrune {

class StorageStore;

// One remembered folder. `path` is standardized and is its identity.
struct AuthorizedFolder {
    std::string path;
    bool isStale = false;      // its bookmark did not resolve, or could not be renewed
    bool isAvailable = false;  // an item existed at `path` when the record was made

    // The last path component; "/" for the root.
    [[nodiscard]] std::string name() const;

    friend bool operator==(const AuthorizedFolder&, const AuthorizedFolder&) = default;
};

// authorize fails with the bookmark's error or the store's.
using FolderAuthorizationError = std::variant<PlatformError, SQLiteError>;

// The folders the user gave the application lasting access to: a bookmark per
// folder in the store, resolved again at every start so renamed folders are
// followed. With `securityScoped` (a sandboxed run) access is opened once per
// folder and canAccess answers from the list; otherwise every path may be used.
// Borrows the store, which must outlive it. Thread-safe: operations run one at
// a time under m_mutex.
class FolderAuthorizationManager final {
public:
    FolderAuthorizationManager(StorageStore& store, bool securityScoped)
        : m_store(store), m_securityScoped(securityScoped) {}

    [[nodiscard]] bool isSecurityScoped() const { return m_securityScoped; }

    // By path in the file manager's order (letters ignoring case, digits by value).
    [[nodiscard]] std::vector<AuthorizedFolder> authorizedFolders() const;
    // Remembers the folder (any path form) and saves its bookmark.
    [[nodiscard]] Expected<AuthorizedFolder, FolderAuthorizationError> authorize(const std::string& folderPath);
    // Rebuilds the list from the stored bookmarks, renewing those of moved or
    // replaced folders; one that does not resolve is listed stale and kept.
    // Never fails: an unreadable store gives no rows.
    std::vector<AuthorizedFolder> restore();
    // Forgets the folder; never fails.
    void remove(const std::string& path);
    // The deepest remembered folder holding the path (or equal to it).
    [[nodiscard]] std::optional<AuthorizedFolder> folderContaining(const std::string& path) const;
    [[nodiscard]] bool canAccess(const std::string& path) const;

    // Standardized paths whose access this manager opened and has not closed.
    [[nodiscard]] std::vector<std::string> accessingPaths() const;

private:
    void openAccess(const std::string& path);  // with m_mutex held
    [[nodiscard]] std::vector<AuthorizedFolder> sortedFolders() const;
    [[nodiscard]] std::optional<AuthorizedFolder> folderContainingLocked(const std::string& path) const;

    StorageStore& m_store;  // borrowed; outlives the manager
    const bool m_securityScoped;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_accessing;  // standardized path -> path access was opened on
    std::map<std::string, AuthorizedFolder> m_folders;
};

}  // namespace kestrune
