/*
 * Sums a finished search's totals from its groups at each call, so they follow any change to the
 * groups, and turns progress stages into text and back.
 */
#include "Kestrune/duplicates/DuplicateScanResult.hpp"

#include <array>
#include <ostream>

namespace kestrune {

std::int64_t DuplicateScanResult::reclaimableBytes() const {
    std::int64_t total = 0;
    for (const DuplicateGroup& group : groups) total += group.reclaimableBytes();
    return total;
}

std::int64_t DuplicateScanResult::extraCopyCount() const {
    std::int64_t total = 0;
    for (const DuplicateGroup& group : groups) {
        // An empty group would otherwise add -1; groups of 3, 2 and 0 files give 2 + 1 + 0 = 3.
        if (!group.files.empty()) total += static_cast<std::int64_t>(group.files.size()) - 1;
    }
    return total;
}

DuplicateScanResult DuplicateScanResult::empty() {
    DuplicateScanResult result;
    // A default time point is the clock's epoch, which is a real date.
    result.date = Clock::time_point::min();
    return result;
}

namespace {
// Indexed by the enum's number, so the order must match Stage.
constexpr std::array<std::string_view, 4> stageNames = {"grouping", "sampling", "hashing", "done"};
}  // namespace

std::string_view rawValue(DuplicateScanProgress::Stage stage) { return stageNames[static_cast<std::size_t>(stage)]; }

std::optional<DuplicateScanProgress::Stage> duplicateScanStage(std::string_view raw) {
    for (std::size_t i = 0; i < stageNames.size(); ++i) {
        if (stageNames[i] == raw) return static_cast<DuplicateScanProgress::Stage>(i);
    }
    return std::nullopt;
}

void PrintTo(const DuplicateScanProgress& progress, std::ostream* stream) {
    *stream << "(" << rawValue(progress.stage) << ", " << progress.processed << ", " << progress.total << ")";
}

}  // namespace kestrune
