/*
 * Reads a file's metadata through Linux statx and turns it into a FileStat. readAt makes the
 * system call and returns the bare errno on failure; lstat and read both go through it, the first
 * dropping the error and the second wrapping it in a PlatformError. fromStatx and fromStat convert
 * the two kernel structures to the same units, so sizes are in bytes and times in seconds as
 * doubles.
 */
#include "Kestrune/foundation/FileStat.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <ostream>

#include "Kestrune/foundation/DeviceNumber.hpp"

namespace kestrune {
namespace {

// 5 s and 500000000 ns give 5.5. For present-day times a double resolves about a quarter of a
// microsecond, so times closer than that can come out equal.
double seconds(std::int64_t wholeSeconds, std::uint32_t nanoseconds) {
    return static_cast<double>(wholeSeconds) + static_cast<double>(nanoseconds) / 1e9;
}

// Held in 16 bits; a count beyond that stays "many" rather than wrapping to
// a small number that would hide a hard link.
std::uint16_t saturatedLinkCount(std::uint64_t count) {
    // A count of 70000 is held as 65535.
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
}

// The birth time is not among the basic fields and must be asked for by name.
constexpr unsigned requestedFields = STATX_BASIC_STATS | STATX_BTIME;

// The highest errno Linux defines; anything above is no known POSIX error.
constexpr int highestKnownErrno = EHWPOISON;

}  // namespace

FileStat FileStat::fromStatx(const struct statx& status) {
    FileStat result;
    result.size = static_cast<std::int64_t>(status.stx_size);
    // The kernel counts these blocks in units of 512 bytes whatever the file system's own block
    // size: 8 blocks are 4096 bytes.
    result.allocatedSize = static_cast<std::int64_t>(status.stx_blocks) * 512;
    result.modified = seconds(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
    // Not every file system records a birth time, and the mask tells whether one was delivered.
    // The change time stands in for it, and that moves on with a chmod or a rename.
    const struct statx_timestamp& birth = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime;
    result.created = seconds(birth.tv_sec, birth.tv_nsec);
    result.inode = status.stx_ino;
    result.device = static_cast<std::int32_t>(deviceNumber(status.stx_dev_major, status.stx_dev_minor));
    result.linkCount = saturatedLinkCount(status.stx_nlink);
    result.mode = status.stx_mode;
    result.flags = 0;
    return result;
}

FileStat FileStat::fromStat(const struct stat& status) {
    FileStat result;
    result.size = static_cast<std::int64_t>(status.st_size);
    result.allocatedSize = static_cast<std::int64_t>(status.st_blocks) * 512;
    result.modified = seconds(status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec));
    // struct stat has no birth time, so this is the change time, and the same file read through
    // fromStatx can carry a different value.
    result.created = seconds(status.st_ctim.tv_sec, static_cast<std::uint32_t>(status.st_ctim.tv_nsec));
    result.inode = status.st_ino;
    result.device = static_cast<std::int32_t>(deviceNumber(status.st_dev));
    result.linkCount = saturatedLinkCount(status.st_nlink);
    result.mode = static_cast<std::uint16_t>(status.st_mode);
    result.flags = 0;
    return result;
}

// A relative name is resolved from folderFd, or from the working directory with AT_FDCWD. A
// symbolic link is described itself, so a dangling one still succeeds.
Expected<FileStat, int> FileStat::readAt(int folderFd, const char* name) {
    struct statx status {};
    if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW, requestedFields, &status) != 0) {
        return Unexpected(errno);
    }
    return fromStatx(status);
}

std::optional<FileStat> FileStat::lstat(const std::string& path) {
    Expected<FileStat, int> result = readAt(AT_FDCWD, path.c_str());
    // A missing file and a refused one look alike here; read keeps the reason.
    if (!result) return std::nullopt;
    return *result;
}

Expected<FileStat, PlatformError> FileStat::read(const std::string& path) {
    Expected<FileStat, int> result = readAt(AT_FDCWD, path.c_str());
    if (result) return *result;
    int number = result.error();
    // Keeps the number passed to fromErrno between 1 and highestKnownErrno; anything else is
    // reported as an input/output error.
    if (number <= 0 || number > highestKnownErrno) number = EIO;
    return Unexpected(PlatformError::fromErrno(number));
}

// The mode is written in octal, so 33188 appears as 0100644. The stream is set back to decimal
// after each change of base, or later numbers would print in the wrong one.
void PrintTo(const FileStat& stat, std::ostream* stream) {
    *stream << "FileStat{size " << stat.size << ", allocated " << stat.allocatedSize << ", modified " << stat.modified
            << ", created " << stat.created << ", inode " << stat.inode << ", device " << stat.device << ", links "
            << stat.linkCount << ", mode 0" << std::oct << stat.mode << std::dec << ", flags 0x" << std::hex
            << stat.flags << std::dec << "}";
}

}  // namespace kestrune

std::size_t std::hash<kestrune::FileStat>::operator()(const kestrune::FileStat& stat) const noexcept {
    std::size_t seed = 0;
    // The running seed enters each step, so the order of the fields matters and swapping two
    // values, such as size and allocatedSize, normally gives another hash.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::int64_t>{}(stat.size));
    mix(std::hash<std::int64_t>{}(stat.allocatedSize));
    mix(std::hash<double>{}(stat.modified));
    mix(std::hash<double>{}(stat.created));
    mix(std::hash<std::uint64_t>{}(stat.inode));
    mix(std::hash<std::int32_t>{}(stat.device));
    mix(std::hash<std::uint16_t>{}(stat.linkCount));
    mix(std::hash<std::uint16_t>{}(stat.mode));
    mix(std::hash<std::uint32_t>{}(stat.flags));
    return seed;
}
