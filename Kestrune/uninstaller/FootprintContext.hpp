#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/EntitlementSnapshot.hpp"
#include "Kestrune/uninstaller/InstalledApp.hpp"
#include "Kestrune/uninstaller/SignatureStatus.hpp"

namespace kestrune {

// What the footprint analysis needs besides the application: the installed
// applications, what their signatures say, and the system's folders. The
// caller builds one per analysis; a plain copyable value.
struct FootprintContext {
    std::vector<InstalledApp> apps;
    EntitlementSnapshot snapshot;
    std::map<std::string, SignatureStatus> validation;  // by bundle path; a path may be missing
    std::string systemLibrary = "/Library";
    std::string receiptsDirectory = "/var/db/receipts";
    bool hasFullDiskAccess = true;
    // Where the system's autostart entries are ($XDG_CONFIG_DIRS): a user
    // entry of the same name overrides one of them and is never offered.
    std::vector<std::string> systemAutostartFolders;
    // Whether the desktop knows an installed application by this identifier
    // (a package or Flatpak, InstalledIdentifiers): what is named after it may
    // be that application's live data. None: nothing is known.
    std::function<bool(const std::string&)> isInstalledByDesktop;
    // The same, leaving out what belongs to the analysed application at the
    // given path: a desktop entry that launches it (an AppImage the desktop
    // integrated) is its own, no other installation
    // (InstalledIdentifiers::containsBesides). Asked instead when set.
    std::function<bool(const std::string& identifier, const std::string& appPath)> isInstalledBesides;
    // The name that other installation's menu entry gives it, shown where
    // its data is listed as shared (InstalledIdentifiers::nameBesides).
    std::function<std::optional<std::string>(const std::string& identifier, const std::string& appPath)> installedName;
};

}  // namespace kestrune
