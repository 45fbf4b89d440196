#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folders of the user's Library below the home folder, and the real
// location of a path, which both the Library and the protected-path policy
// judge by. Pure functions of their arguments and the file system; any thread.
namespace kestrune::LibraryFolders {

// h + "/" + relative, without doubling the root's separator.
[[nodiscard]] std::string belowHome(std::string_view home, std::string_view relative);
// The path with every link of its existing part resolved; the rest is kept as written.
[[nodiscard]] std::string canonicalPath(std::string_view path);
// The same for a folder: resolved as the parent of a child inside it.
[[nodiscard]] std::string canonicalFolderPath(std::string_view folder);
// home + "/Library/Caches".
[[nodiscard]] std::string cachesFolder(std::string_view home);
// The Library folders that hold applications' own data.
[[nodiscard]] std::vector<std::string> appDataFolders(std::string_view home);

}  // namespace kestrune::LibraryFolders
