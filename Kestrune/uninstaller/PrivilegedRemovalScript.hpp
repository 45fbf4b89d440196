#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The administrator's route for an application's system items: which paths
// it may touch, and the root shell script that moves them into a fresh
// staging folder in the user's Trash (never deletes them). The script runs
// as `pkexec /bin/sh -c SCRIPT sh ARG...`: every path, name and folder
// travels as a positional argument, so the script text holds only fixed
// words and the user id and no outside text can change what it does. It
// proves the Trash is a real folder of the user's before it moves anything
// and never overwrites. Stateless; any thread.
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

// "Removed by Stellwick " and the stamp.
[[nodiscard]] std::string stagingName(std::string_view stamp);
// Each item's name in the staging folder: its own, or with " 2", " 3"...
// after it when an earlier item of the list took it.
[[nodiscard]] std::vector<std::string> stagedNames(const std::vector<std::string>& paths);
// The text in shell single quotes.
[[nodiscard]] std::string shellQuoted(std::string_view text);

// The script and the positional arguments it reads: $1 the Trash folder,
// $2 the staging folder's mktemp template, $3 the start of the staging
// folder's trash-info Path, then each item's path and staged name. Exit
// status 0 done (the staging folder's path on the output when it holds
// anything), 1 the Trash or an item could not be made or moved, 2 the Trash
// is not a real folder of the user's or root's.
struct Invocation {
    std::string script;
    std::vector<std::string> arguments;
    friend bool operator==(const Invocation&, const Invocation&) = default;
};

// `trashFolder` is the user's home Trash ($XDG_DATA_HOME/Trash), `home` the
// user's real home folder, whose name the staging folder's trash info
// gives as its place of origin. A stamp keeps only letters, digits and "-".
[[nodiscard]] Invocation build(const std::vector<std::string>& paths, const std::string& home,
                               const std::string& trashFolder, std::uint32_t uid, std::string_view stamp);

// The argument vector that runs the invocation through `pkexec`.
[[nodiscard]] std::vector<std::string> commandLine(const Invocation& invocation,
                                                   const std::string& pkexec = "/usr/bin/pkexec");

}  // namespace PrivilegedRemovalScript
}  // namespace kestrune
