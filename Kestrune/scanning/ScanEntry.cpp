/*
 * Derives an entry's extension, category and calendar dates from its stored name and seconds each
 * time they are asked for, so the fixed-size record holds none of them.
 */
#include "Kestrune/scanning/ScanEntry.hpp"

#include <cmath>
#include <ostream>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

std::chrono::system_clock::time_point dateFromSeconds(double seconds) {
    const auto duration = std::chrono::duration<double>(seconds);
    // Fractional seconds do not convert to the clock's integer ticks by themselves; round takes
    // the nearest tick where a duration_cast would cut toward zero. With nanosecond ticks, 1.5
    // becomes 1500000000.
    return std::chrono::system_clock::time_point(
        std::chrono::round<std::chrono::system_clock::duration>(duration));
}

}  // namespace

std::string ScanEntry::fileExtension() const { return PathUtilities::lowercasedExtension(name()); }

FileCategory ScanEntry::category() const { return FileCategory::forExtension(PathUtilities::extensionView(name())); }

std::chrono::system_clock::time_point ScanEntry::modifiedDate() const { return dateFromSeconds(modified); }

std::chrono::system_clock::time_point ScanEntry::createdDate() const { return dateFromSeconds(created); }

// std::hex stays set on a stream, so std::dec follows the flags at once; without it the sizes and
// counts after them would print in hexadecimal.
void PrintTo(const ScanEntry& entry, std::ostream* stream) {
    *stream << "ScanEntry{\"" << entry.name() << "\", parent " << entry.parent << ", flags 0x" << std::hex
            << entry.flags.rawValue() << std::dec << ", logical " << entry.logicalSize << ", allocated "
            << entry.allocatedSize << ", files " << entry.fileCount << ", folders " << entry.directoryCount
            << ", modified " << entry.modified << ", created " << entry.created << ", inode " << entry.inode
            << ", device " << entry.device << ", links " << entry.linkCount << "}";
}

}  // namespace kestrune
