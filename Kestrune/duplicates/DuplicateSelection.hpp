#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/duplicates/DuplicateGroup.hpp"
#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"

namespace kestrune {

// Which copy of each group of identical files stays. The raw value is the
// case name.
enum class DuplicateSelectionStrategy { keepOldest, keepNewest, keepInPreferredFolders };

inline constexpr std::array<DuplicateSelectionStrategy, 3> allDuplicateSelectionStrategies = {
    DuplicateSelectionStrategy::keepOldest, DuplicateSelectionStrategy::keepNewest,
    DuplicateSelectionStrategy::keepInPreferredFolders};

[[nodiscard]] std::string_view rawValue(DuplicateSelectionStrategy strategy);
[[nodiscard]] std::optional<DuplicateSelectionStrategy> duplicateSelectionStrategy(std::string_view raw);
// The localized title, "Keep oldest copy".
[[nodiscard]] std::string title(DuplicateSelectionStrategy strategy);

// One reason why a selection must not be removed. A plain value.
struct DuplicateSelectionViolation {
    enum class Kind {
        noCopyKept,     // every copy of a group is selected
        protectedFile,  // a selected copy lies in a protected folder
        unknownFile,    // a selected path belongs to no group
    };

    std::string groupHash;            // empty for unknownFile
    std::optional<std::string> path;  // none for noCopyKept
    Kind kind = Kind::noCopyKept;

    friend bool operator==(const DuplicateSelectionViolation&, const DuplicateSelectionViolation&) = default;
};

[[nodiscard]] std::string_view rawValue(DuplicateSelectionViolation::Kind kind);
void PrintTo(const DuplicateSelectionViolation& violation, std::ostream* stream);

// Choosing the copies to remove and checking that a choice is safe. Pure
// functions of their arguments: no state, no disk access, any thread.
namespace DuplicateSelection {

// Whether the path is one of the folders or lies inside one, after
// standardizing both; "/" holds every absolute path.
[[nodiscard]] bool isInsideAnyFolder(std::string_view path, const std::vector<std::string>& folders);

// The copies to keep of a non-empty list. Oldest by age key (the creation
// time when it is above 0 and before the modification time, else the
// modification time), ties by smaller path; newest by modification time
// alone, ties by smaller path; preferred: every copy in a preferred folder
// (standardized folders), else the oldest.
[[nodiscard]] std::set<std::string> keepers(const std::vector<DuplicateCandidate>& files,
                                            DuplicateSelectionStrategy strategy,
                                            const std::vector<std::string>& preferredFolders);

// The copies to remove: in each group of two or more, the candidates (the
// personal files when a classifier is given, never a copy in a Trash, the
// classifier's home Trash or a volume's; a group with fewer than two is
// skipped) that are neither keepers, on a read-only volume nor in a
// protected folder.
[[nodiscard]] std::set<std::string> autoSelect(const std::vector<DuplicateGroup>& groups,
                                               DuplicateSelectionStrategy strategy,
                                               const std::vector<std::string>& preferredFolders,
                                               const std::vector<std::string>& protectedFolders,
                                               const std::optional<FileOwnershipClassifier>& classifier);

// The same choice told copy by copy, as the place of each chosen copy in
// `groups` (group, then file within it), in group and file order: a caller
// can count what it chose as it goes instead of looking each path up again.
// Each group is chosen from on its own, so a caller may hand over a part of
// its groups at a time.
void forEachAutoSelected(std::span<const DuplicateGroup> groups, DuplicateSelectionStrategy strategy,
                         const std::vector<std::string>& preferredFolders,
                         const std::vector<std::string>& protectedFolders,
                         const std::optional<FileOwnershipClassifier>& classifier,
                         const std::function<void(std::size_t group, std::size_t file)>& chosen);

// Every problem of the selection, empty when it is safe: per group in order
// a noCopyKept (a copy in a Trash, `homeTrash` or a volume's, is no kept
// copy) then its protected copies in file order; then paths of no group.
[[nodiscard]] std::vector<DuplicateSelectionViolation> validate(const std::set<std::string>& selection,
                                                                const std::vector<DuplicateGroup>& groups,
                                                                const std::vector<std::string>& protectedFolders,
                                                                std::string_view homeTrash);

// The refusal of a selection that has violations, for the removal services,
// told by the first violation: a group left without a copy is named by its
// first file and told that one copy must stay; a protected or unknown path is
// destinationInvalid with that path. None when there are no violations.
[[nodiscard]] std::optional<FileOperationError> refusal(const std::vector<DuplicateSelectionViolation>& violations,
                                                        const std::vector<DuplicateGroup>& groups);

}  // namespace DuplicateSelection
}  // namespace kestrune
