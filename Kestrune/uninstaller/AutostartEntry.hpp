#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The desktop's login jobs: XDG autostart entries, the counterpart here of
// launchd property lists. Reads files only; never runs anything. Stateless;
// any thread.
namespace AutostartEntry {

// The program an entry starts: `TryExec`, else the first word of `Exec`
// (with the Desktop Entry escapes and quoting), of its [Desktop Entry] group.
// A relative name is looked up in `searchPath` (":"-separated; the
// environment's PATH when none is given) and is none when no folder holds it.
// None when the file cannot be read or names no program.
[[nodiscard]] std::optional<std::string> program(const std::string& path,
                                                 std::optional<std::string_view> searchPath = std::nullopt);

// The program named by the text of an entry, as `program` reads it.
[[nodiscard]] std::optional<std::string> programInText(std::string_view text,
                                                       std::optional<std::string_view> searchPath = std::nullopt);

// The first value of `key` in the [Desktop Entry] group, escapes undone;
// none when the file cannot be read or has no such key.
[[nodiscard]] std::optional<std::string> value(const std::string& path, std::string_view key);
[[nodiscard]] std::optional<std::string> valueInText(std::string_view text, std::string_view key);

// Each folder of $XDG_CONFIG_DIRS (default "/etc/xdg") joined with
// "autostart", read now.
[[nodiscard]] std::vector<std::string> systemFolders();

// Whether a user entry stands in for a system entry of the same file name
// (to hide or change it): removing it would bring the system's back, so it is
// never anyone's to remove.
[[nodiscard]] bool overridesSystemEntry(const std::string& path, const std::vector<std::string>& systemFolders);

// Whether an entry's program is the application at `appPath` or lies inside
// it (a bundle): by path, or as the same file reached another way.
[[nodiscard]] bool launches(const std::string& program, const std::string& appPath);

// Whether the entry says "Hidden=true" in its [Desktop Entry] group: it
// exists to switch off a system entry of its name (wherever that one lies).
[[nodiscard]] bool isHidden(const std::string& path);
[[nodiscard]] bool isHiddenInText(std::string_view text);

// A user entry that is never anyone's to remove: hidden, or overriding a
// system entry. What the footprint, the orphan search and the leftovers ask.
[[nodiscard]] bool staysWithTheSystem(const std::string& path, const std::vector<std::string>& systemFolders);

}  // namespace AutostartEntry
}  // namespace kestrune
