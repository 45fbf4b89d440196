#include "Kestrune/duplicates/VolumeIdentity.hpp"

#include <ostream>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

void PrintTo(const VolumeIdentity& identity, std::ostream* stream) {
    *stream << "{device " << identity.device << ", uuid " << identity.uuid.value_or("none") << "}";
}

std::optional<VolumeIdentity> LiveVolumeIdentityProbe::identity(const std::string& path) const {
    const std::optional<FileStat> status = FileStat::lstat(path);
    if (!status) return std::nullopt;
    // The volume service follows links; a link itself lies on the volume of
    // the folder holding it.
    const std::string onVolume = status->isSymbolicLink() ? PathUtilities::parentPath(path) : path;
    const std::optional<VolumeInfo> volume = m_volumes.volumeContaining(onVolume);
    return VolumeIdentity{status->device, volume ? volume->uuid : std::nullopt};
}

}  // namespace kestrune
