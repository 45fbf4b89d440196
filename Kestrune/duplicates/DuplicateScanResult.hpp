#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "Kestrune/duplicates/DuplicateGroup.hpp"

namespace kestrune {

// The outcome of one duplicate search. A plain value; equality covers every
// field, the date too.
struct DuplicateScanResult {
    using Clock = std::chrono::system_clock;

    std::vector<DuplicateGroup> groups;  // most reclaimable first, then by hash
    std::int64_t candidatesConsidered = 0;
    std::vector<std::string> changedDuringScan;  // ascending
    std::vector<std::string> unreadable;         // ascending
    std::int64_t skippedCloudPlaceholders = 0;
    std::int64_t skippedManagedFiles = 0;
    Clock::time_point date;

    // Logical bytes that keeping one copy per group would free.
    [[nodiscard]] std::int64_t reclaimableBytes() const;
    // Copies beyond one per group.
    [[nodiscard]] std::int64_t extraCopyCount() const;
    // No groups, every count 0, and the earliest date there is.
    [[nodiscard]] static DuplicateScanResult empty();

    friend bool operator==(const DuplicateScanResult&, const DuplicateScanResult&) = default;
};

// What a running search reports: the stage and the units of it done so far.
struct DuplicateScanProgress {
    enum class Stage { grouping, sampling, hashing, done };

    Stage stage = Stage::grouping;
    std::int64_t processed = 0;
    std::int64_t total = 0;

    friend bool operator==(const DuplicateScanProgress&, const DuplicateScanProgress&) = default;
};

// A stage's raw value is its case name.
[[nodiscard]] std::string_view rawValue(DuplicateScanProgress::Stage stage);
[[nodiscard]] std::optional<DuplicateScanProgress::Stage> duplicateScanStage(std::string_view raw);

void PrintTo(const DuplicateScanProgress& progress, std::ostream* stream);

}  // namespace kestrune
