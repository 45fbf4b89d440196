#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

struct FileStat;

// The identity of an item on a mounted volume, which survives renames and
// moves within the volume: the device number (the one 32-bit mapping every
// part of the system uses) and the inode. A plain value; any thread.
struct ItemKey {
    std::int32_t device = 0;
    std::uint64_t inode = 0;

    [[nodiscard]] static ItemKey of(const FileStat& status);

    friend bool operator==(const ItemKey&, const ItemKey&) = default;
};

// The identity of the folder that holds `path` (the path without its last
// component, links followed), or none when that folder cannot be opened.
// Operations record it at their checks and later open the folder expecting
// it, so a folder replaced in between is caught.
[[nodiscard]] std::optional<ItemKey> parentItemKey(const std::string& path);

}  // namespace kestrune

template <>
struct std::hash<kestrune::ItemKey> {
    std::size_t operator()(const kestrune::ItemKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.inode) ^
               (std::hash<std::int32_t>{}(key.device) * 0x9e3779b97f4a7c15ULL);
    }
};
