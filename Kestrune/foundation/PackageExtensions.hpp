#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrune {

// The folder extensions that always make a package, a folder shown and
// counted as one item ("app", "framework", "photoslibrary"...). Shared by the
// scanner's package test and the protection policy's inside-a-package test.
// Built once; any thread.
namespace PackageExtensions {

// The seventeen lower-case extensions.
[[nodiscard]] const std::unordered_set<std::string>& all();

// Exact membership: callers lower-case the extension first.
[[nodiscard]] bool contains(std::string_view lowercasedExtension);

// Membership of an extension in any letter case, without allocating.
[[nodiscard]] bool containsIgnoringCase(std::string_view extension);

}  // namespace PackageExtensions
}  // namespace kestrune
