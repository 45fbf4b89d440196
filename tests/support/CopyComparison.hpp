#pragma once

#include <map>
#include <string>

namespace kestrune::testing {

// A folder tree of everything a copy should keep, written at `path`: a 1 GiB
// file holding 8 KiB of data (4 KiB at the start and at 512 MiB), extended
// attributes (user.* and trusted.*) on a file and a folder, an access ACL on
// a file and a default ACL on the folder, another owner, a fifo with mode
// 0666, a relative link, and a file with three names, two of them in the tree
// ("first.txt", "folder/second.txt") and one beside it (`path` + ".outside").
// Times are set to the nanosecond on every item. Throws when one cannot be made.
void writeTreeToKeep(const std::string& path);

// The minimal ACL of the fixture: the owner, user 65534 (read), the group,
// the mask and others, as the kernel stores it in system.posix_acl_*.
std::string aclGrantingReadTo65534();

// Every item below `root` (the root itself as "."), by path from the root, as
// one line of what a copy keeps: type, mode, owner, size and allocated blocks
// of files, the modification time in nanoseconds, the extended attributes
// with their values, a link's target, and for an item with several names the
// first of its names met in sorted order. Access times are left out: reading
// the source may change them.
std::map<std::string, std::string> describeTree(const std::string& root);

// Runs `cp -a SOURCE DESTINATION` (no shell); true when it exits with 0.
bool copyWithCpA(const std::string& source, const std::string& destination);

}  // namespace kestrune::testing
