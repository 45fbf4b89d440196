#pragma once

#include <span>
#include <string>
#include <string_view>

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

// Whether a standardized path is a volume's mount point: "/Volumes/X",
// "/media/X", "/media/X/Y", "/run/media/X/Y" or "/mnt/X". The parents
// themselves are not.
[[nodiscard]] bool isVolumeMountPoint(std::string_view standardizedPath);

// $TMPDIR when it is an absolute, existing folder that is neither "/" nor a
// system location, else "/tmp"; standardized. Read at each call.
[[nodiscard]] std::string temporaryDirectory();

}  // namespace SystemLocations
}  // namespace kestrune
