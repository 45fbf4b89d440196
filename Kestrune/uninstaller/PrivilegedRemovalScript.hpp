#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The administrator's route for an application's system items: which paths
// it may touch and the names they get in the staging folder. The moving
// itself is PrivilegedTrashMove's, in a program of its own that pkexec runs.
// Stateless; any thread.
namespace PrivilegedRemovalScript {

inline constexpr std::array<std::string_view, 2> allowedLaunchdFolders = {"/Library/LaunchDaemons",
                                                                           "/Library/LaunchAgents"};
inline constexpr std::array<std::string_view, 4> protectedSupportNames = {"Apple", "CrashReporter", "Script Editor",
                                                                           "iCloud"};

// A direct child of the launchd folders (".plist"), of
// /Library/PrivilegedHelperTools or of /Library/Application Support (but its
// protected names); the path in standard form, no hidden name, nothing of
// Apple's.
[[nodiscard]] bool isAllowedPath(std::string_view path);
// An application bundle (a real folder) or AppImage (a regular file) whose
// folder, or that folder's parent, is one of the application folders.
[[nodiscard]] bool isAllowedAppBundle(std::string_view path, const std::vector<std::string>& applicationFolders);
// Whether the item, or else its folder, is not writable by this process.
[[nodiscard]] bool needsAdministrator(const std::string& path);

// "Removed by Stellwick " and the stamp, of which only letters, digits and
// "-" are kept (anything else becomes "-").
[[nodiscard]] std::string stagingName(std::string_view stamp);
// Each item's name in the staging folder: its own, or with " 2", " 3"...
// after it when an earlier item of the list took it.
[[nodiscard]] std::vector<std::string> stagedNames(const std::vector<std::string>& paths);

}  // namespace PrivilegedRemovalScript
}  // namespace kestrune
