/*
 * Builds candidates from a file's status and gives them a printed form and a hash. atPath reads
 * the status and passes regular files on to fromStat, which copies the fields.
 */
#include "Kestrune/duplicates/DuplicateCandidate.hpp"

#include <functional>
#include <ostream>

#include "Kestrune/foundation/FileStat.hpp"

namespace kestrune {

std::optional<DuplicateCandidate> DuplicateCandidate::atPath(const std::string& path) {
    const std::optional<FileStat> status = FileStat::lstat(path);
    if (!status || !status->isRegularFile()) return std::nullopt;
    return fromStat(path, *status);
}

DuplicateCandidate DuplicateCandidate::fromStat(std::string path, const FileStat& status) {
    // The values follow the declaration order of the fields, so a reordered struct needs this list
    // changed too. The closing false is isReadOnly, which the status does not supply here.
    return {std::move(path), status.size,  status.allocatedSize, status.modified,     status.created,
            status.inode,    status.device, status.linkCount,    status.isDataless(), false};
}

// Leaves out allocated size, creation time and link count, so two unequal candidates can print
// alike.
void PrintTo(const DuplicateCandidate& candidate, std::ostream* stream) {
    *stream << "{" << candidate.path << " size " << candidate.size << " modified " << candidate.modified
            << " inode " << candidate.inode << " device " << candidate.device
            << (candidate.isDataless ? " dataless" : "") << (candidate.isReadOnly ? " read-only" : "") << "}";
}

}  // namespace kestrune

// Covers the same fields as operator==, so equal candidates hash alike; a field added to the
// struct may be left out here, but one excluded from equality must not be mixed in.
std::size_t std::hash<kestrune::DuplicateCandidate>::operator()(
    const kestrune::DuplicateCandidate& candidate) const noexcept {
    std::size_t value = std::hash<std::string>{}(candidate.path);
    const auto mix = [&value](std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2); };
    mix(std::hash<std::int64_t>{}(candidate.size));
    mix(std::hash<std::int64_t>{}(candidate.allocatedSize));
    mix(std::hash<double>{}(candidate.modified));
    mix(std::hash<double>{}(candidate.created));
    mix(std::hash<std::uint64_t>{}(candidate.inode));
    mix(std::hash<std::int32_t>{}(candidate.device));
    mix(candidate.linkCount);
    mix(candidate.isDataless ? 1 : 0);
    mix(candidate.isReadOnly ? 1 : 0);
    return value;
}
