/*
 * Moves one named entry of an already open folder into the trash folder with a single rename. The
 * name and the folder path are checked first, then missing folders are made, and then free names
 * are tried until a rename succeeds or fails for a reason other than a taken name.
 */
#include "Kestrune/fileops/DirectoryTrash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// Makes each prefix in turn, "/a" and then "/a/b" for "/a/b", and returns 0 or the errno of the
// first failure. The search starts at index 1 to pass over the root slash.
int makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) return 0;
    }
}

}  // namespace

Expected<std::string, OperationFailure> DirectoryTrash::trash(const AnchoredDirectory& folder,
                                                              const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return Unexpected(PlatformError::fromErrno(EINVAL));
    }
    if (m_directory.empty() || m_directory.front() != '/') return Unexpected(PlatformError::fromErrno(EINVAL));
    if (const int failure = makeFolders(m_directory); failure != 0) {
        return Unexpected(PlatformError::fromErrno(failure));
    }

    const int target = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target < 0) return Unexpected(PlatformError::fromErrno(errno));
    // A name found free can be taken before the rename; the rename never
    // replaces it, so look again.
    int failure = EEXIST;
    std::string candidate;
    // After 1000 taken names the failure is still EEXIST, and that is what the caller gets.
    for (int attempt = 0; attempt < 1000 && failure == EEXIST; ++attempt) {
        candidate = PathUtilities::uniqueNameNoFollow(name, m_directory);
        failure = ::renameat2(folder.fd(), name.c_str(), target, candidate.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
    ::close(target);
    if (failure != 0) return Unexpected(PlatformError::fromErrno(failure));
    return PathUtilities::joined(m_directory, candidate);
}

}  // namespace kestrune
