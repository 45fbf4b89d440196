#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "Kestrune/volumes/VolumeService.hpp"

namespace kestrune {

// Which drive holds an item: its device number and the volume's UUID, which
// together tell an unplugged or swapped drive from the one seen before. A
// missing UUID (memory, overlay and network file systems have none) equals
// only another missing one. A plain value.
struct VolumeIdentity {
    std::int32_t device = 0;
    std::optional<std::string> uuid;

    friend bool operator==(const VolumeIdentity&, const VolumeIdentity&) = default;
};

void PrintTo(const VolumeIdentity& identity, std::ostream* stream);

// Reads the identity of the volume holding the item at a path (the item
// itself, a link not followed); none when the item cannot be examined. The
// seam that lets tests stand in for drives coming and going.
class VolumeIdentityProbe {
public:
    virtual ~VolumeIdentityProbe() = default;
    [[nodiscard]] virtual std::optional<VolumeIdentity> identity(const std::string& path) const = 0;
};

// The running system's answer: the device from the item's status, the UUID
// from the mount table and /dev/disk/by-uuid. Any thread; blocks while the
// system answers.
class LiveVolumeIdentityProbe final : public VolumeIdentityProbe {
public:
    LiveVolumeIdentityProbe() = default;
    // Reads the mount table and device links from `sources` (tests).
    explicit LiveVolumeIdentityProbe(VolumeService::Sources sources) : m_volumes(std::move(sources)) {}

    [[nodiscard]] std::optional<VolumeIdentity> identity(const std::string& path) const override;

private:
    VolumeService m_volumes;
};

}  // namespace kestrune
