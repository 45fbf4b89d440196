#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

// What identified an item on disk when it was found, read without following
// links. A plain value.
struct ItemIdentity {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    bool isSymlink = false;
    bool isDirectory = false;
    double modified = 0;  // seconds since 1970

    // One status read of `path` without following links: the same device and
    // inode, and a link exactly when this was one. The modification time and
    // the folder flag take no part. False when the path cannot be read.
    [[nodiscard]] bool matches(const std::string& path) const;

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

}  // namespace kestrune
