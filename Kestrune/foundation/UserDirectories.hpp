#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kestrune {

// The desktop's user folders (Desktop, Downloads, Documents, Music, Pictures,
// Videos, Templates, Public) as $XDG_CONFIG_HOME/user-dirs.dirs names them,
// keyed by the file's names without "XDG_" and "_DIR" ("DOWNLOAD"). A key the
// file leaves out, or every key when there is no file, takes its usual
// folder below the home. Values are "$HOME/…" or absolute, in double quotes;
// other lines pass over. read() resolves each folder (links followed); any thread.
namespace UserDirectories {

[[nodiscard]] std::map<std::string, std::string> read(std::string_view homeDirectory, std::string_view configHome);

// The same from the file's text, for tests and callers that hold it.
[[nodiscard]] std::map<std::string, std::string> parse(std::string_view text, std::string_view homeDirectory);

}  // namespace UserDirectories
}  // namespace kestrune
