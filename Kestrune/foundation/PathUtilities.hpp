#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

// Absolute path strings in one standard form, containment tests, cutting and
// joining, and free names for new items. Paths are UTF-8 byte strings and
// compare as bytes. Only standardize (for a leading "~" and "/private") and the
// free-name searches touch the file system. Stateless; any thread.
namespace PathUtilities {

// Expands a leading "~", drops empty and "." components, resolves ".." in
// absolute paths, drops a leading "/private" when the rest names the same
// item, and removes any trailing "/" but the root's.
[[nodiscard]] std::string standardize(std::string_view path);
// Whether standardize would give `path` back as it is (a scan's paths are), so
// a caller may use it without the copy. Touches nothing on disk.
[[nodiscard]] bool isStandard(std::string_view path);

// Whether `path` lies inside `base`, by whole components after standardizing
// both; `includingBase` is the answer when the two are the same path.
[[nodiscard]] bool isWithin(std::string_view path, std::string_view base, bool includingBase);
// isWithin for two paths already in standard form (as standardize or the
// kernel gives them): compares the strings as they are, so it never touches
// the file system.
[[nodiscard]] bool isWithinStandardPath(std::string_view path, std::string_view base, bool includingBase);

// The part of `path` below `base` ("b/c" for /a/b/c below /a), or the
// standardized path when it is not strictly inside the base.
[[nodiscard]] std::string relativePath(std::string_view path, std::string_view base);

// folder + "/" + name, without doubling the root's separator. Neither is
// standardized: callers pass a standardized folder.
[[nodiscard]] std::string joined(std::string_view folder, std::string_view name);

// "c" for /a/b/c and /a/b/c/; "/" for the root.
[[nodiscard]] std::string lastPathComponent(std::string_view path);
// "/a/b" for /a/b/c, "/" for /a and for the root, "" for a bare name.
[[nodiscard]] std::string parentPath(std::string_view path);
// The same as a view into `path` (or of "/"), without a copy.
[[nodiscard]] std::string_view parentView(std::string_view path);

// The text after the last "." of the last component; empty when there is no
// dot or the only dot starts the name (".profile"). Case is kept.
[[nodiscard]] std::string pathExtension(std::string_view path);
// The same as a view into `path`, without a copy.
[[nodiscard]] std::string_view extensionView(std::string_view path);
// The last component's extension, lower-cased (ASCII letters only).
[[nodiscard]] std::string lowercasedExtension(std::string_view path);
// The name without its extension and the dot before it, split as pathExtension does.
[[nodiscard]] std::string deletingPathExtension(std::string_view name);

// The path for display, the home folder written "~".
[[nodiscard]] std::string abbreviatingHome(std::string_view path, std::string_view home);

// A name free in `folder`: the name itself, else "stem 2.ext", "stem 3.ext"...
// uniqueName counts an item reached by following links as taken (a dangling
// link is free); uniqueNameNoFollow counts anything lstat finds. Free only at
// the moment of the test: creators must still create exclusively.
[[nodiscard]] std::string uniqueName(std::string_view name, std::string_view folder);
[[nodiscard]] std::string uniqueNameNoFollow(std::string_view name, std::string_view folder);
// `isTaken` receives each full candidate path.
[[nodiscard]] std::string uniqueNameAvoiding(std::string_view name, std::string_view folder,
                                             const std::function<bool(const std::string&)>& isTaken);

}  // namespace PathUtilities
}  // namespace kestrune
