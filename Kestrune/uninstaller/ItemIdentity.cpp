/*
 * Checks that a path still leads to the recorded item, as inode numbers are unique only within one
 * device.
 */
#include "Kestrune/uninstaller/ItemIdentity.hpp"

#include "Kestrune/foundation/FileStat.hpp"

namespace kestrune {

bool ItemIdentity::matches(const std::string& path) const {
    const auto status = FileStat::read(path);
    if (!status) return false;
    return status->device == device && status->inode == inode && status->isSymbolicLink() == isSymlink;
}

}  // namespace kestrune
