/*
 * Takes a snapshot of an item's size, time and identity, and hashes such snapshots so that they
 * can be keys of unordered containers.
 */
#include "Kestrune/fileops/ExpectedItemState.hpp"

#include <functional>

#include "Kestrune/foundation/FileStat.hpp"

namespace kestrune {

std::optional<ExpectedItemState> ExpectedItemState::current(const std::string& path) {
    const auto status = FileStat::lstat(path);
    if (!status) return std::nullopt;
    return ExpectedItemState{path, status->size, status->modified, ItemKey::of(*status)};
}

}  // namespace kestrune

std::size_t std::hash<kestrune::ExpectedItemState>::operator()(
    const kestrune::ExpectedItemState& state) const noexcept {
    std::size_t seed = std::hash<std::string>{}(state.path);
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::int64_t>{}(state.size));
    combine(std::hash<double>{}(state.modified));
    // A missing identity adds nothing to the seed. Equal states still hash alike, because equality
    // compares the identity too.
    if (state.identity) combine(std::hash<kestrune::ItemKey>{}(*state.identity));
    return seed;
}
