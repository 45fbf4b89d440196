#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/MountTable.hpp"

namespace kestrune {

// Which desktop Trash takes an item, by where its folder really lies. An item
// is renamed into its Trash and never copied, so the Trash must be on the
// item's own mount and device.
struct TrashDestination {
    bool homeTrash = false;
    // The folder whose .Trash/<uid> or .Trash-<uid> takes the item; none for
    // the home Trash, or when no folder on the item's mount and device is found.
    std::optional<std::string> topFolder;

    friend bool operator==(const TrashDestination&, const TrashDestination&) = default;
};

// The home Trash when the data home (its deepest existing real folder) lies on
// the same mount and device as the item's folder. Otherwise the top folder:
// the highest ancestor of the folder on the folder's device, never above the
// mount point of the mount holding it. For an ordinary mount that is the mount
// point; a btrfs subvolume that is not mounted on its own has a device of its
// own that no mount-table line names, and its top folder is the subvolume.
// `folderReal` is the folder's real path, `folderDevice` its st_dev. Reads the
// status of the folder's ancestors; blocking.
[[nodiscard]] TrashDestination chooseTrash(const std::string& folderReal, dev_t folderDevice,
                                           const std::optional<std::string>& dataHomeReal,
                                           const std::vector<MountEntry>& mounts);

// The highest folder from `folderReal` up to `limit` (both real paths, the
// folder within the limit) whose device is `device`; none when the folder
// itself is not on it.
[[nodiscard]] std::optional<std::string> highestFolderOnDevice(const std::string& folderReal, dev_t device,
                                                               std::string_view limit);

}  // namespace kestrune
