#include "Kestrune/duplicates/DuplicateSelection.hpp"

#include <algorithm>
#include <ostream>
#include <unordered_set>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"

namespace kestrune {
namespace {

constexpr std::array<std::string_view, 3> strategyNames = {"keepOldest", "keepNewest", "keepInPreferredFolders"};
constexpr std::array<std::string_view, 3> strategyTitles = {"Keep oldest copy", "Keep newest copy",
                                                            "Keep copies in preferred folders"};
constexpr std::array<std::string_view, 3> violationNames = {"noCopyKept", "protectedFile", "unknownFile"};

double ageKey(const DuplicateCandidate& file) {
    return file.created > 0 && file.created < file.modified ? file.created : file.modified;
}

const DuplicateCandidate& oldest(const std::vector<DuplicateCandidate>& files) {
    return *std::min_element(files.begin(), files.end(), [](const DuplicateCandidate& a, const DuplicateCandidate& b) {
        const double left = ageKey(a);
        const double right = ageKey(b);
        return left != right ? left < right : a.path < b.path;
    });
}

}  // namespace

std::string_view rawValue(DuplicateSelectionStrategy strategy) {
    return strategyNames[static_cast<std::size_t>(strategy)];
}

std::optional<DuplicateSelectionStrategy> duplicateSelectionStrategy(std::string_view raw) {
    for (const DuplicateSelectionStrategy strategy : allDuplicateSelectionStrategies) {
        if (rawValue(strategy) == raw) return strategy;
    }
    return std::nullopt;
}

std::string title(DuplicateSelectionStrategy strategy) {
    return localized(strategyTitles[static_cast<std::size_t>(strategy)]);
}

std::string_view rawValue(DuplicateSelectionViolation::Kind kind) {
    return violationNames[static_cast<std::size_t>(kind)];
}

void PrintTo(const DuplicateSelectionViolation& violation, std::ostream* stream) {
    *stream << rawValue(violation.kind) << "(" << violation.groupHash << ", " << violation.path.value_or("none")
            << ")";
}

namespace DuplicateSelection {

bool isInsideAnyFolder(std::string_view path, const std::vector<std::string>& folders) {
    if (folders.empty()) return false;
    const std::string standardPath = PathUtilities::standardize(path);
    return std::any_of(folders.begin(), folders.end(), [&standardPath](const std::string& folder) {
        return PathUtilities::isWithinStandardPath(standardPath, PathUtilities::standardize(folder), true);
    });
}

std::set<std::string> keepers(const std::vector<DuplicateCandidate>& files, DuplicateSelectionStrategy strategy,
                              const std::vector<std::string>& preferredFolders) {
    if (files.empty()) return {};
    switch (strategy) {
        case DuplicateSelectionStrategy::keepOldest: return {oldest(files).path};
        case DuplicateSelectionStrategy::keepNewest: {
            const DuplicateCandidate* newest = &files.front();
            for (const DuplicateCandidate& file : files) {
                if (file.modified > newest->modified ||
                    (file.modified == newest->modified && file.path < newest->path)) {
                    newest = &file;
                }
            }
            return {newest->path};
        }
        case DuplicateSelectionStrategy::keepInPreferredFolders: {
            std::set<std::string> kept;
            for (const DuplicateCandidate& file : files) {
                if (isInsideAnyFolder(file.path, preferredFolders)) kept.insert(file.path);
            }
            if (kept.empty()) kept.insert(oldest(files).path);
            return kept;
        }
    }
    return {};
}

std::set<std::string> autoSelect(const std::vector<DuplicateGroup>& groups, DuplicateSelectionStrategy strategy,
                                 const std::vector<std::string>& preferredFolders,
                                 const std::vector<std::string>& protectedFolders,
                                 const std::optional<FileOwnershipClassifier>& classifier) {
    std::vector<std::string> preferred;
    preferred.reserve(preferredFolders.size());
    for (const std::string& folder : preferredFolders) preferred.push_back(PathUtilities::standardize(folder));

    std::set<std::string> selection;
    for (const DuplicateGroup& group : groups) {
        if (group.files.size() < 2) continue;
        std::vector<DuplicateCandidate> candidates;
        const std::string_view homeTrash = classifier ? std::string_view(classifier->library().trashFolder()) : "";
        for (const DuplicateCandidate& file : group.files) {
            if (TrashFolders::isInTrash(PathUtilities::standardize(file.path), homeTrash)) continue;
            if (!classifier || classifier->classify(file.path).kind == FileOwnership::Kind::personal) {
                candidates.push_back(file);
            }
        }
        if (candidates.size() < 2) continue;
        const std::set<std::string> kept = keepers(candidates, strategy, preferred);
        for (const DuplicateCandidate& file : candidates) {
            if (!kept.contains(file.path) && !file.isReadOnly && !isInsideAnyFolder(file.path, protectedFolders)) {
                selection.insert(file.path);
            }
        }
    }
    return selection;
}

std::vector<DuplicateSelectionViolation> validate(const std::set<std::string>& selection,
                                                  const std::vector<DuplicateGroup>& groups,
                                                  const std::vector<std::string>& protectedFolders,
                                                  std::string_view homeTrash) {
    using Kind = DuplicateSelectionViolation::Kind;
    std::vector<DuplicateSelectionViolation> violations;
    std::unordered_set<std::string> known;
    for (const DuplicateGroup& group : groups) {
        for (const DuplicateCandidate& file : group.files) known.insert(file.path);
        if (selection.empty()) continue;
        // A copy in a Trash is on its way out, so it keeps nothing.
        const bool everyCopy = std::all_of(group.files.begin(), group.files.end(), [&](const DuplicateCandidate& file) {
            return selection.contains(file.path) ||
                   TrashFolders::isInTrash(PathUtilities::standardize(file.path), homeTrash);
        });
        if (everyCopy && !group.files.empty()) violations.push_back({group.hash, std::nullopt, Kind::noCopyKept});
        for (const DuplicateCandidate& file : group.files) {
            if (selection.contains(file.path) && isInsideAnyFolder(file.path, protectedFolders)) {
                violations.push_back({group.hash, file.path, Kind::protectedFile});
            }
        }
    }
    for (const std::string& path : selection) {
        if (!known.contains(path)) violations.push_back({"", path, Kind::unknownFile});
    }
    return violations;
}

std::optional<std::pair<std::string, std::string>> refusal(const std::vector<DuplicateSelectionViolation>& violations) {
    if (violations.empty()) return std::nullopt;
    const DuplicateSelectionViolation& first = violations.front();
    const std::string reason = first.kind == DuplicateSelectionViolation::Kind::noCopyKept
                                   ? localized("the selection would remove every copy")
                                   : localized("the selection would include a protected or unknown file");
    return std::pair{first.path.value_or(first.groupHash), reason};
}

}  // namespace DuplicateSelection
}  // namespace kestrune
