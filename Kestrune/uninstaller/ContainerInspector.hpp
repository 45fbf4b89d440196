#pragma once

#include <optional>
#include <string>

#include "Kestrune/uninstaller/AppComponent.hpp"

namespace kestrune {

// What an application's data container seems to hold of the user's own work:
// the items in Data/Documents and the folders under Data/Library whose names
// mark automatic recovery or unsaved data. Reads folder listings only, never
// file contents, and stops after a bounded amount of work. Stateless; any
// thread.
namespace ContainerInspector {

// Lower-case substrings of a folder name that mark recovery data.
inline constexpr std::string_view autoRecoveryNamePatterns[] = {"autorecovery", "autosave", "auto save",
                                                                "autosave information", "recovered", "unsaved"};

// None when the container itself cannot be listed. `maxDepth` folder levels
// below Data/Library are listed, at most `maxFolders` folders in all
// (breadth first); folders named "caches" are never entered.
[[nodiscard]] std::optional<UserDataHints> userDataHints(const std::string& containerPath, int maxDepth,
                                                         int maxFolders);

}  // namespace ContainerInspector
}  // namespace kestrune
