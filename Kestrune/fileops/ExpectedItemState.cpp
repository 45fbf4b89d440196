#include "Kestrune/fileops/ExpectedItemState.hpp"

#include <sys/stat.h>

#include <functional>

namespace kestrune {

std::optional<ExpectedItemState> ExpectedItemState::current(const std::string& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return ExpectedItemState{path, static_cast<std::int64_t>(status.st_size),
                             static_cast<double>(status.st_mtim.tv_sec) +
                                 static_cast<double>(status.st_mtim.tv_nsec) / 1e9};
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
    return seed;
}
