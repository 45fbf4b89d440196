#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/StandardFolders.hpp"

namespace kestrune {

// The user's Library: where applications keep their data, caches and settings
// below the home folder. Besides home + "/Library", on this system the XDG
// base folders: ~/.config, ~/.cache and the whole of ~/.local, and the values
// of $XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_DATA_HOME and $XDG_STATE_HOME
// that lie strictly inside the home (one elsewhere belongs to whoever set it);
// then ~/.var/app (sandboxed applications' data) and ~/snap. The Trash in the
// data home is never part of it: items go there and come back from there.
// Everything that asks "is this in the user's Library" asks this value.
//
// A plain value: the XDG values are read once, when it is made from a home
// folder, or given; its questions compare text and make no system call,
// except resolved(), the form the application asks (a scan's paths' form).
class UserLibrary final {
public:
    // The XDG values are read now, through StandardFolders.
    explicit UserLibrary(std::string_view homeDirectory);
    UserLibrary(std::string_view homeDirectory, const StandardFolders::BaseFolders& baseFolders);

    // Standardized.
    [[nodiscard]] const std::string& homeDirectory() const { return m_homeDirectory; }
    [[nodiscard]] const StandardFolders::BaseFolders& baseFolders() const { return m_baseFolders; }
    // The folders that make up the Library, each covering everything below it.
    [[nodiscard]] const std::vector<std::string>& folders() const { return m_folders; }
    // $XDG_DATA_HOME/Trash.
    [[nodiscard]] const std::string& trashFolder() const { return m_trashFolder; }

    // Whether a standardized path is one of the folders or lies below one, and
    // does not lie within the Trash.
    [[nodiscard]] bool contains(std::string_view standardizedPath) const;

    // The folders whose children are applications' caches: home +
    // "/Library/Caches", then the cache home when it is the Library's.
    [[nodiscard]] std::vector<std::string> cachesFolders() const;
    // The folders whose children are each one application's data: the
    // Library's twelve, then the data, config, cache and state homes that are
    // the Library's, the config home's "autostart", the data home's
    // "applications" (menu entries) and ~/.var/app.
    [[nodiscard]] std::vector<std::string> appDataFolders() const;

    // The same Library resolved (links followed, read now), each folder kept
    // as written too; a base folder written inside the home stays the Library
    // wherever it leads, except into a system location (~/.cache to /etc).
    [[nodiscard]] UserLibrary resolved() const;

    friend bool operator==(const UserLibrary&, const UserLibrary&) = default;

private:
    std::string m_homeDirectory;
    StandardFolders::BaseFolders m_baseFolders;
    std::vector<std::string> m_folders;
    std::string m_trashFolder;
};

}  // namespace kestrune
