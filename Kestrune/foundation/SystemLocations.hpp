#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/MountTable.hpp"

namespace kestrune {

// The places of this operating system that the protection rules and the
// ownership classifier name: the folders that belong to the system, where
// other volumes are mounted, and the process's temporary folder. Each fact
// lives here once. Any thread.
namespace SystemLocations {

// Folders that belong to the operating system; each covers itself and
// everything below it. The first 13 are the classic ones, then those this
// system adds: "/boot", "/lib", "/lib32", "/lib64", "/libx32", "/proc",
// "/sys", "/snap".
[[nodiscard]] std::span<const std::string_view> systemPrefixes();

// Folders below which other volumes are mounted: "/Volumes", "/media",
// "/run/media", "/mnt". Items strictly inside them live on other volumes.
[[nodiscard]] std::span<const std::string_view> volumeParents();

// Whether a standardized path is, by its text, a place where a volume is
// mounted: "/Volumes/X", "/media/X", "/media/X/Y", "/run/media/X/Y" or
// "/mnt/X". The parents themselves are not.
[[nodiscard]] bool isVolumeMountPoint(std::string_view standardizedPath);

// The places of isVolumeMountPoint that a real path lies in or is, outermost
// first, up to and including the first where something is mounted: what must
// be present for the path's volume to be connected. What lies inside a real
// mount is that volume's content, never another place; where nothing is
// mounted the text decides, so an unmounted "/media/X/Y" still counts.
[[nodiscard]] std::vector<std::string> volumePlacesOnTheWay(std::string_view path,
                                                            const std::vector<MountEntry>& mounts);

// Whether a real path is a volume root judged from the mounts: one of the
// places of isVolumeMountPoint that is a mount point, or that lies inside no
// mount at those places ("/media/disk/a" is not one when "/media/disk" is
// mounted; with nothing mounted, "/media/x/y" is one by its text).
[[nodiscard]] bool isVolumeRoot(std::string_view path, const std::vector<MountEntry>& mounts);

// $TMPDIR when it is an absolute, existing folder that is neither "/" nor a
// system location, else "/tmp"; standardized. Read at each call.
[[nodiscard]] std::string temporaryDirectory();

}  // namespace SystemLocations
}  // namespace kestrune
