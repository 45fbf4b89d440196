/*
 * Makes both renames relative to open folder descriptors and gives the failure's errno as the
 * return value, so callers need not read errno themselves.
 */
#include "Kestrune/foundation/AnchoredSyscalls.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace kestrune {

int AnchoredSyscalls::renameExclusiveAt(int fromFd, const std::string& fromName, int toFd,
                                        const std::string& toName) {
    // The kernel checks for an existing destination and renames in one step, so nothing can appear
    // there in between.
    if (::renameat2(fromFd, fromName.c_str(), toFd, toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return errno;
}

int AnchoredSyscalls::renameAt(int fromFd, const std::string& fromName, int toFd,
                               const std::string& toName) {
    if (::renameat(fromFd, fromName.c_str(), toFd, toName.c_str()) == 0) return 0;
    return errno;
}

}  // namespace kestrune
