#pragma once

#include <functional>
#include <string>

namespace kestrune {

// The two renames the file operations make between folders held open by
// descriptor, replaceable so tests can make them fail in a controlled way.
// Each takes (source folder fd, source name, destination folder fd,
// destination name) and gives 0 or the errno. Must be callable from any thread.
struct AnchoredSyscalls {
    using Rename = std::function<int(int fromFd, const std::string& fromName, int toFd,
                                     const std::string& toName)>;

    // Never replaces: an existing destination fails with EEXIST, and a file
    // system that cannot promise that fails with EINVAL.
    [[nodiscard]] static int renameExclusiveAt(int fromFd, const std::string& fromName, int toFd,
                                               const std::string& toName);
    // A plain rename, which replaces what it may.
    [[nodiscard]] static int renameAt(int fromFd, const std::string& fromName, int toFd,
                                      const std::string& toName);

    Rename renameExclusive = &AnchoredSyscalls::renameExclusiveAt;
    Rename rename = &AnchoredSyscalls::renameAt;
};

}  // namespace kestrune
