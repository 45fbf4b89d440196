#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kestrune/foundation/ItemKey.hpp"
#include "Kestrune/foundation/Uuid.hpp"
#include "Kestrune/organizer/Instant.hpp"

namespace kestrune {

// Something that stands in the way of one planned change. Only alsoMatched
// leaves the change ready; every other case blocks it. A plain value.
struct PlanConflict {
    enum class Case { destinationExists, duplicateDestination, invalidDestination, protectedLocation, alsoMatched };

    Case kind = Case::destinationExists;
    std::string explanation;         // invalidDestination, protectedLocation
    std::vector<std::string> names;  // alsoMatched: the later rules that match too

    [[nodiscard]] static PlanConflict destinationExists() { return {Case::destinationExists, {}, {}}; }
    [[nodiscard]] static PlanConflict duplicateDestination() { return {Case::duplicateDestination, {}, {}}; }
    [[nodiscard]] static PlanConflict invalidDestination(std::string why) {
        return {Case::invalidDestination, std::move(why), {}};
    }
    [[nodiscard]] static PlanConflict protectedLocation(std::string reason) {
        return {Case::protectedLocation, std::move(reason), {}};
    }
    [[nodiscard]] static PlanConflict alsoMatched(std::vector<std::string> ruleNames) {
        return {Case::alsoMatched, {}, std::move(ruleNames)};
    }

    [[nodiscard]] bool isBlocking() const { return kind != Case::alsoMatched; }
    // The user's text: "Invalid destination: …", "Also matches …".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PlanConflict&, const PlanConflict&) = default;
};

// One change a plan would make: a file the first matching rule takes, where
// it would go, the folders to make first (outermost first, ending with the
// destination's folder) and what stands in the way. The size, modification
// time and identity are what the run expects to find. A plain value.
struct PlannedOperation {
    Uuid ruleID;
    std::string ruleName;
    std::string source;       // standardized
    std::string destination;  // folder and name
    bool isCopy = false;
    bool isRenameOnly = false;
    std::int64_t size = 0;
    Instant modified;
    // The device and inode of the file the plan read, when known: a run
    // moves only that very file, never another one at its path.
    std::optional<ItemKey> identity;
    std::vector<PlanConflict> conflicts;
    std::vector<std::string> foldersToCreate;

    [[nodiscard]] bool isBlocked() const;

    friend bool operator==(const PlannedOperation&, const PlannedOperation&) = default;
};

// A file a rule took but leaves alone, and why.
struct SkippedFile {
    enum class Reason { alreadyInPlace, incompleteDownload, stillChanging, alreadyProcessed };

    std::string path;
    std::string ruleName;
    Reason reason = Reason::alreadyInPlace;

    friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

// "Already in place", "Download not finished"...
[[nodiscard]] std::string label(SkippedFile::Reason reason);

// A dry run: every change in the order the files were examined, and every
// file taken but skipped. A snapshot of its moment; a plain value.
struct OrganizationPlan {
    std::vector<PlannedOperation> operations;
    std::int64_t filesExamined = 0;  // distinct regular files in the folders of the rules that are on
    Instant date;                    // the planning instant
    std::vector<SkippedFile> skipped;

    // What a run carries out, in plan order.
    [[nodiscard]] std::vector<PlannedOperation> readyOperations() const;
    [[nodiscard]] std::vector<PlannedOperation> conflictedOperations() const;
    // Operations that another rule matched too, blocked or not.
    [[nodiscard]] std::vector<PlannedOperation> overlappingOperations() const;
    // Every file some rule took: operations and skips.
    [[nodiscard]] std::int64_t matchedCount() const;

    friend bool operator==(const OrganizationPlan&, const OrganizationPlan&) = default;
};

void PrintTo(const PlanConflict& conflict, std::ostream* out);
void PrintTo(const PlannedOperation& operation, std::ostream* out);
void PrintTo(const SkippedFile& skipped, std::ostream* out);

}  // namespace kestrune

template <>
struct std::hash<kestrune::PlanConflict> {
    std::size_t operator()(const kestrune::PlanConflict& conflict) const noexcept;
};
template <>
struct std::hash<kestrune::PlannedOperation> {
    std::size_t operator()(const kestrune::PlannedOperation& operation) const noexcept;
};
template <>
struct std::hash<kestrune::SkippedFile> {
    std::size_t operator()(const kestrune::SkippedFile& skipped) const noexcept;
};
