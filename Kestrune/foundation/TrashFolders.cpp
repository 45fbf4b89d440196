/*
 * Recognises Trash folders by path text alone: first the given home Trash, then any path component
 * that has a volume Trash's name.
 */
#include "Kestrune/foundation/TrashFolders.hpp"

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune::TrashFolders {

bool isVolumeTrashName(std::string_view name) {
    constexpr std::string_view prefix = ".Trash-";
    if (name == ".Trash") return true;
    // A bare ".Trash-" is refused here, because all_of over no characters would be true.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool isInTrash(std::string_view path, std::string_view homeTrash) {
    if (!homeTrash.empty() && PathUtilities::isWithinStandardPath(path, homeTrash, true)) return true;
    for (std::size_t start = 0; start < path.size();) {
        // After the last slash find gives npos, which min turns into the path's end, so the last
        // component is tested too.
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (isVolumeTrashName(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace kestrune::TrashFolders
