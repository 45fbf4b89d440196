#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/scanning/ScanIssue.hpp"

namespace kestrune {

// One item of a folder listing: its name (valid UTF-8; invalid bytes shown as
// U+FFFD) and its status, links not followed.
struct RawDirectoryEntry {
    std::string name;
    FileStat stat;
    // The name as stored on disk when that is not valid UTF-8, else empty:
    // only these bytes reach the item, so a folder is entered through them.
    std::string bytesOnDisk;

    [[nodiscard]] std::string_view nameOnDisk() const { return bytesOnDisk.empty() ? name : bytesOnDisk; }
    friend bool operator==(const RawDirectoryEntry&, const RawDirectoryEntry&) = default;
};

using DirectoryReadResult = Expected<std::vector<RawDirectoryEntry>, ScanIssue>;

// Lists one folder without following links: one open, then one status call per
// item relative to the folder's descriptor. Items come in the file system's
// order, "." and ".." left out; an item whose status cannot be read (removed
// meanwhile) is left out silently. A folder that will not open is the only
// failure. Blocking; any thread.
[[nodiscard]] DirectoryReadResult readDirectory(const std::string& path);

// Whether a folder is shown and counted as one item, from its own name: a
// package extension makes one, a few extensions never do, a folder without an
// extension never is. Linux presents no other folder as a package, so the
// name alone decides; `path` is kept for that platform question. Any thread.
[[nodiscard]] bool isPackageDirectory(std::string_view name, std::string_view path);

// Lower-case folder extensions that are never packages.
[[nodiscard]] const std::unordered_set<std::string>& nonPackageExtensions();

// The issue for a folder that failed with errno `number`: the kind by what the
// user can do about it, strerror's text as the message.
[[nodiscard]] ScanIssue scanIssueForErrno(int number, std::string path);

}  // namespace kestrune
