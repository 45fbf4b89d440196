/*
 * Turns a folder path into a byte record that also holds the folder's device and inode, and later
 * turns that record back into a usable path. The making side stats the path and writes a fixed
 * header followed by the path text; the resolving side checks and unpacks those bytes, then
 * compares identities on disk. Both must agree on the byte offsets. No state is kept between
 * calls.
 */
#include "Kestrune/platform/FolderBookmark.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "Kestrune/foundation/DeviceNumber.hpp"
#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {
namespace {

// Layout: "SWBM", version, flags, device (4 bytes LE), inode (8 bytes LE), path bytes.
constexpr std::uint8_t magic[4] = {'S', 'W', 'B', 'M'};
constexpr std::uint8_t version = 1;
constexpr std::uint8_t securityScopeFlag = 0x1;
// Equals 18, so the device sits at bytes 6 to 9, the inode at 10 to 17 and the path from 18 on.
constexpr std::size_t headerSize = 4 + 1 + 1 + 4 + 8;

struct Decoded {
    std::string path;
    ItemKey key;
};

std::optional<ItemKey> identity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return ItemKey{static_cast<std::int32_t>(deviceNumber(status.st_dev)), static_cast<std::uint64_t>(status.st_ino)};
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<Decoded> decode(const FolderBookmark::Data& data) {
    // The size test comes first, so the fixed offsets read below exist and the path has at least
    // one character for front().
    if (data.size() <= headerSize || !std::equal(magic, magic + 4, data.begin()) || data[4] != version) {
        return std::nullopt;
    }
    std::uint32_t device = 0;
    // Lowest byte first: 01 08 00 00 gives 1 + (8 << 8) = 2049.
    for (int i = 0; i < 4; ++i) device |= std::uint32_t{data[6 + i]} << (8 * i);
    std::uint64_t inode = 0;
    for (int i = 0; i < 8; ++i) inode |= std::uint64_t{data[10 + i]} << (8 * i);
    std::string path(data.begin() + headerSize, data.end());
    if (path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return Decoded{std::move(path), ItemKey{static_cast<std::int32_t>(device), inode}};
}

// A folder renamed in place is still a child of its old parent; look for its identity there.
std::optional<std::string> renamedWithinParent(const std::string& path, const ItemKey& key) {
    const std::size_t slash = path.rfind('/');
    // For "/music" the slash is at 0 and substr would give an empty string, so the root is named
    // outright.
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(parent.c_str()), ::closedir);
    if (!folder) return std::nullopt;
    while (const dirent* item = ::readdir(folder.get())) {
        const std::string name = item->d_name;
        // Comparing the entry's inode first spares a stat for entries that cannot match.
        if (name == "." || name == ".." || item->d_ino != key.inode) continue;
        const std::string candidate = parent == "/" ? "/" + name : parent + "/" + name;
        // Inode numbers are unique only within one device, so the full key decides.
        if (identity(candidate) == key) return candidate;
    }
    return std::nullopt;
}

}  // namespace

Expected<FolderBookmark::Data, PlatformError> FolderBookmark::make(const std::string& path, bool securityScoped) {
    if (path.empty() || path.front() != '/') return Unexpected(PlatformError::fromErrno(EINVAL));
    const std::optional<ItemKey> key = identity(path);
    // errno is still the one stat set in identity(); a call placed between could overwrite it.
    if (!key) return Unexpected(PlatformError::fromErrno(errno));
    Data data(magic, magic + 4);
    data.push_back(version);
    data.push_back(securityScoped ? securityScopeFlag : 0);
    const auto device = static_cast<std::uint32_t>(key->device);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(device >> (8 * i)));
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>(key->inode >> (8 * i)));
    data.insert(data.end(), path.begin(), path.end());
    return data;
}

Expected<FolderBookmark::Resolution, PlatformError> FolderBookmark::resolve(const Data& data) {
    const std::optional<Decoded> decoded = decode(data);
    if (!decoded) return Unexpected(PlatformError::fromErrno(EINVAL));
    // An empty optional never equals a key, so a path that cannot be read falls through to the
    // search.
    if (identity(decoded->path) == decoded->key) return Resolution{decoded->path, false};
    // Searching before accepting the old path lets a renamed original win over a new folder that
    // took its name.
    if (auto renamed = renamedWithinParent(decoded->path, decoded->key)) return Resolution{*renamed, true};
    // The path holds another folder now (the old one was replaced): it is
    // still the folder the user chose by that name, so follow the path.
    if (isFolder(decoded->path)) return Resolution{decoded->path, true};
    return Unexpected(PlatformError::fromErrno(ENOENT));
}

bool FolderBookmark::startAccessing(const std::string&) { return true; }

void FolderBookmark::stopAccessing(const std::string&) {}

}  // namespace kestrune
