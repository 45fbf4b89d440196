#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace kestrune {

// What kind of item a scan entry is and what happened to it during the scan,
// as a 16-bit set. Written as a list of members: {directory, package}. The
// raw values are fixed: the cache file stores them. A plain value.
class ScanEntryFlags final {
public:
    constexpr ScanEntryFlags() = default;
    constexpr explicit ScanEntryFlags(std::uint16_t rawValue) : m_raw(rawValue) {}
    constexpr ScanEntryFlags(std::initializer_list<ScanEntryFlags> members) {
        for (const ScanEntryFlags member : members) m_raw = static_cast<std::uint16_t>(m_raw | member.m_raw);
    }

    static const ScanEntryFlags directory;          // a folder
    static const ScanEntryFlags symlink;            // a symbolic link, never followed
    static const ScanEntryFlags package;            // a folder shown as one item; with directory
    static const ScanEntryFlags hidden;             // name begins with "." or the hidden item flag
    static const ScanEntryFlags unreadable;         // a folder whose listing failed
    static const ScanEntryFlags hardLink;           // a regular file with two or more links
    static const ScanEntryFlags duplicateHardLink;  // a further name of a file already counted
    static const ScanEntryFlags dataless;           // content not on this disk
    static const ScanEntryFlags otherDevice;        // a folder on another volume, not entered
    static const ScanEntryFlags excluded;           // a folder the scan was told to skip
    static const ScanEntryFlags insidePackage;      // somewhere inside a package
    static const ScanEntryFlags special;            // device node, socket or pipe

    [[nodiscard]] constexpr std::uint16_t rawValue() const { return m_raw; }
    [[nodiscard]] constexpr bool isEmpty() const { return m_raw == 0; }
    // Every member of `other` is in this set.
    [[nodiscard]] constexpr bool contains(ScanEntryFlags other) const { return (m_raw & other.m_raw) == other.m_raw; }
    [[nodiscard]] constexpr bool isSubset(ScanEntryFlags of) const { return (m_raw & of.m_raw) == m_raw; }
    [[nodiscard]] constexpr bool isDisjoint(ScanEntryFlags with) const { return (m_raw & with.m_raw) == 0; }

    constexpr void insert(ScanEntryFlags members) { m_raw = static_cast<std::uint16_t>(m_raw | members.m_raw); }
    constexpr void remove(ScanEntryFlags members) { m_raw = static_cast<std::uint16_t>(m_raw & ~members.m_raw); }

    friend constexpr ScanEntryFlags operator|(ScanEntryFlags a, ScanEntryFlags b) {
        return ScanEntryFlags(static_cast<std::uint16_t>(a.m_raw | b.m_raw));
    }
    friend constexpr ScanEntryFlags operator&(ScanEntryFlags a, ScanEntryFlags b) {
        return ScanEntryFlags(static_cast<std::uint16_t>(a.m_raw & b.m_raw));
    }
    friend constexpr ScanEntryFlags operator^(ScanEntryFlags a, ScanEntryFlags b) {
        return ScanEntryFlags(static_cast<std::uint16_t>(a.m_raw ^ b.m_raw));
    }
    // Subtraction: the members of a that are not in b.
    friend constexpr ScanEntryFlags operator-(ScanEntryFlags a, ScanEntryFlags b) {
        return ScanEntryFlags(static_cast<std::uint16_t>(a.m_raw & ~b.m_raw));
    }
    constexpr ScanEntryFlags& operator|=(ScanEntryFlags other) { return *this = *this | other; }
    constexpr ScanEntryFlags& operator&=(ScanEntryFlags other) { return *this = *this & other; }
    constexpr ScanEntryFlags& operator^=(ScanEntryFlags other) { return *this = *this ^ other; }
    constexpr ScanEntryFlags& operator-=(ScanEntryFlags other) { return *this = *this - other; }

    friend constexpr bool operator==(ScanEntryFlags, ScanEntryFlags) = default;

private:
    std::uint16_t m_raw = 0;
};

inline constexpr ScanEntryFlags ScanEntryFlags::directory{0x0001};
inline constexpr ScanEntryFlags ScanEntryFlags::symlink{0x0002};
inline constexpr ScanEntryFlags ScanEntryFlags::package{0x0004};
inline constexpr ScanEntryFlags ScanEntryFlags::hidden{0x0008};
inline constexpr ScanEntryFlags ScanEntryFlags::unreadable{0x0010};
inline constexpr ScanEntryFlags ScanEntryFlags::hardLink{0x0020};
inline constexpr ScanEntryFlags ScanEntryFlags::duplicateHardLink{0x0040};
inline constexpr ScanEntryFlags ScanEntryFlags::dataless{0x0080};
inline constexpr ScanEntryFlags ScanEntryFlags::otherDevice{0x0100};
inline constexpr ScanEntryFlags ScanEntryFlags::excluded{0x0200};
inline constexpr ScanEntryFlags ScanEntryFlags::insidePackage{0x0400};
inline constexpr ScanEntryFlags ScanEntryFlags::special{0x0800};

}  // namespace kestrune

template <>
struct std::hash<kestrune::ScanEntryFlags> {
    std::size_t operator()(kestrune::ScanEntryFlags flags) const noexcept { return flags.rawValue(); }
};
