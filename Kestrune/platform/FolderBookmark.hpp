#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// Persistent references to folders the user granted. Linux has no bookmark
// service, so the data is our own: the path and the item's device and inode
// when the bookmark was made. Resolving finds the item again by identity (at
// its path, or renamed within its old parent folder) and fails when it is gone.
// Security-scoped access does not exist here: it is always granted. Stateless;
// any thread.
namespace FolderBookmark {

using Data = std::vector<std::uint8_t>;

struct Resolution {
    std::string path;
    // The data no longer describes the item: it was renamed, or the path now
    // holds another folder. The owner should make a new bookmark.
    bool isStale = false;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// Fails with the POSIX error of reading the item (links followed).
[[nodiscard]] Expected<Data, PlatformError> make(const std::string& path, bool securityScoped);
// Fails with ENOENT when the item cannot be found, EINVAL for data that is no bookmark.
[[nodiscard]] Expected<Resolution, PlatformError> resolve(const Data& data);

[[nodiscard]] bool startAccessing(const std::string& path);
void stopAccessing(const std::string& path);

}  // namespace FolderBookmark
}  // namespace kestrune
