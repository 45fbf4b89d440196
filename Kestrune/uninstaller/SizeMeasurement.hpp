#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Kestrune/uninstaller/AccessStatus.hpp"

namespace kestrune {

// The device and inode of an item: what makes two names one file.
struct FileKey {
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const noexcept {
        return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.device));
    }
};

// A file with several names met while measuring: its blocks count once.
struct HardLink {
    std::int64_t allocated = 0;
    int linkCount = 0;
    int seen = 1;  // names met in the measured tree
    friend bool operator==(const HardLink&, const HardLink&) = default;
};

// The size of a measured item and everything below it. A file with several
// names adds its sizes once, at the first name met; later names only raise
// its `seen`.
struct Footprint {
    std::int64_t logical = 0;
    std::int64_t allocated = 0;
    int files = 0;  // items that are not folders, every name counted
    std::unordered_map<FileKey, HardLink, FileKeyHash> hardLinks;
    friend bool operator==(const Footprint&, const Footprint&) = default;
};

// Why a component was not measured.
enum class NotInspectedReason { privacy, needsFullDiskAccess, listedOnly };

[[nodiscard]] std::string_view rawValue(NotInspectedReason reason);
[[nodiscard]] std::optional<NotInspectedReason> notInspectedReason(std::string_view raw);
[[nodiscard]] std::string description(NotInspectedReason reason);  // localized

// The measured size of a component. A tagged value: `footprint` belongs to
// `known` and `partial` (with `unreadable` folders for the latter), `reason`
// to `notInspected`, `in` (the containing component's path) to `included`,
// `access` to `unavailable`.
struct SizeMeasurement {
    enum class Kind { pending, known, partial, notInspected, included, unavailable };

    Kind kind = Kind::pending;
    Footprint measured;
    int unreadable = 0;
    NotInspectedReason reason = NotInspectedReason::privacy;
    std::string in;
    AccessStatus access;

    [[nodiscard]] static SizeMeasurement pending() { return {}; }
    [[nodiscard]] static SizeMeasurement known(Footprint footprint);
    [[nodiscard]] static SizeMeasurement partial(Footprint footprint, int unreadable);
    [[nodiscard]] static SizeMeasurement notInspected(NotInspectedReason reason);
    [[nodiscard]] static SizeMeasurement included(std::string in);
    [[nodiscard]] static SizeMeasurement unavailable(AccessStatus access);

    // The footprint of `known` and `partial`; none for the other cases.
    [[nodiscard]] std::optional<Footprint> footprint() const;
    // Complete: `known` and `included`.
    [[nodiscard]] bool isExact() const { return kind == Kind::known || kind == Kind::included; }

    friend bool operator==(const SizeMeasurement&, const SizeMeasurement&) = default;
};

}  // namespace kestrune
