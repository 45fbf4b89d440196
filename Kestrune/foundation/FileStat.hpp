#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

struct statx;

namespace kestrune {

// The status of one item read without following symbolic links, in the units
// that scans, file operations and identity checks compare. Birth time comes
// from statx; where the file system keeps none, the status-change time stands
// in. Linux has no item flags, so `flags` is 0 when read from disk, but a
// record built by hand may carry the hidden and dataless bits and every user
// honours them. A plain value; any thread.
struct FileStat {
    static constexpr std::uint32_t hiddenFlag = 0x8000;        // shown hidden whatever the name
    static constexpr std::uint32_t datalessFlag = 0x40000000;  // content not on this disk

    std::int64_t size = 0;           // logical bytes
    std::int64_t allocatedSize = 0;  // 512-byte blocks × 512, whatever the block size
    double modified = 0;             // seconds since 1970 UTC, nanoseconds as the fraction
    double created = 0;              // birth time, same unit
    std::uint64_t inode = 0;
    std::int32_t device = 0;  // deviceNumber() of the dev_t
    std::uint16_t linkCount = 0;
    std::uint16_t mode = 0;
    std::uint32_t flags = 0;

    [[nodiscard]] static FileStat fromStatx(const struct statx& status);
    [[nodiscard]] static FileStat fromStat(const struct stat& status);  // birth time: change time

    // The item at `path` itself (a link is described, not its target); none on any failure.
    [[nodiscard]] static std::optional<FileStat> lstat(const std::string& path);
    // The same, or the POSIX error left by the call (an unknown number becomes EIO).
    [[nodiscard]] static Expected<FileStat, PlatformError> read(const std::string& path);
    // `name` inside the held folder `folderFd`, without following links; the
    // errno on failure.
    [[nodiscard]] static Expected<FileStat, int> readAt(int folderFd, const char* name);

    [[nodiscard]] bool isDirectory() const { return (mode & S_IFMT) == S_IFDIR; }
    [[nodiscard]] bool isRegularFile() const { return (mode & S_IFMT) == S_IFREG; }
    [[nodiscard]] bool isSymbolicLink() const { return (mode & S_IFMT) == S_IFLNK; }
    [[nodiscard]] bool isHidden() const { return (flags & hiddenFlag) != 0; }
    [[nodiscard]] bool isDataless() const { return (flags & datalessFlag) != 0; }
    // Whether the item is not the one `earlier` described: size, modification
    // time (exact), inode or device differ.
    [[nodiscard]] bool hasChanged(const FileStat& earlier) const {
        return size != earlier.size || modified != earlier.modified || inode != earlier.inode ||
               device != earlier.device;
    }

    friend bool operator==(const FileStat&, const FileStat&) = default;
};

// Readable test failures.
void PrintTo(const FileStat& stat, std::ostream* stream);

}  // namespace kestrune

template <>
struct std::hash<kestrune::FileStat> {
    std::size_t operator()(const kestrune::FileStat& stat) const noexcept;
};
