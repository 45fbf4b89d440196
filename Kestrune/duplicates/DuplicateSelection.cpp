/*
 * Decides which copies of identical files may go, and checks a finished selection before anything
 * is removed. For the automatic choice, forEachAutoSelected narrows each group to its candidates,
 * lets keptCopies pick the keepers among them and reports the rest through a callback, which
 * autoSelect gathers into a set of paths. validate judges any selection on its own, however it was
 * made, and refusal turns its first finding into an error. The choosing code works on pointers and
 * views into the caller's groups, so these must not change during a call.
 */
#include "Kestrune/duplicates/DuplicateSelection.hpp"

#include <algorithm>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"

namespace kestrune {
namespace {

// These tables are indexed by the enum's number: a new or moved case needs the same change here,
// and in allDuplicateSelectionStrategies for strategies.
constexpr std::array<std::string_view, 3> strategyNames = {"keepOldest", "keepNewest", "keepInPreferredFolders"};
constexpr std::array<std::string_view, 3> strategyTitles = {"Keep oldest copy", "Keep newest copy",
                                                            "Keep copies in preferred folders"};
constexpr std::array<std::string_view, 3> violationNames = {"noCopyKept", "protectedFile", "unknownFile"};

double ageKey(const DuplicateCandidate& file) {
    // Created 100 and modified 200 gives 100; created 0 or 300 with modified 200 gives 200.
    return file.created > 0 && file.created < file.modified ? file.created : file.modified;
}

using Copies = std::vector<const DuplicateCandidate*>;

const DuplicateCandidate* oldest(const Copies& files) {
    // The result is dereferenced at once, so the list must not be empty. The tie-break by path
    // makes the choice independent of the order of the files.
    return *std::min_element(files.begin(), files.end(), [](const DuplicateCandidate* a, const DuplicateCandidate* b) {
        const double left = ageKey(*a);
        const double right = ageKey(*b);
        return left != right ? left < right : a->path < b->path;
    });
}

// The copies to keep, chosen among `files` (not empty) without copying them:
// a search's whole result goes through here when it is published.
Copies keptCopies(const Copies& files, DuplicateSelectionStrategy strategy,
                  const std::vector<std::string>& preferredFolders) {
    switch (strategy) {
        case DuplicateSelectionStrategy::keepOldest: return {oldest(files)};
        case DuplicateSelectionStrategy::keepNewest: {
            // Compares modification times, not age keys, so one file can be both oldest and
            // newest: created 10 and modified 90 beats a file with created 0 and modified 50
            // either way.
            const DuplicateCandidate* newest = files.front();
            for (const DuplicateCandidate* file : files) {
                if (file->modified > newest->modified ||
                    (file->modified == newest->modified && file->path < newest->path)) {
                    newest = file;
                }
            }
            return {newest};
        }
        case DuplicateSelectionStrategy::keepInPreferredFolders: {
            Copies kept;
            // Several copies can be kept here, even the whole list, and then the group offers
            // nothing to remove.
            for (const DuplicateCandidate* file : files) {
                if (DuplicateSelection::isInsideAnyFolder(file->path, preferredFolders)) kept.push_back(file);
            }
            // Without this fallback a group outside the preferred folders would have no keeper,
            // and all its copies could be chosen.
            if (kept.empty()) kept.push_back(oldest(files));
            return kept;
        }
    }
    // Reached just by a value outside the enum, since each named case returns above.
    return {};
}

bool keepsPath(const Copies& kept, const std::string& path) {
    return std::any_of(kept.begin(), kept.end(), [&path](const DuplicateCandidate* file) { return file->path == path; });
}

}  // namespace

std::string_view rawValue(DuplicateSelectionStrategy strategy) {
    return strategyNames[static_cast<std::size_t>(strategy)];
}

std::optional<DuplicateSelectionStrategy> duplicateSelectionStrategy(std::string_view raw) {
    // Searches through rawValue, so both directions share one table; the match is exact, including
    // case.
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
    // The path is standardized once, each folder anew as it is compared, so callers may pass
    // either in any form.
    const std::string standardPath = PathUtilities::standardize(path);
    return std::any_of(folders.begin(), folders.end(), [&standardPath](const std::string& folder) {
        return PathUtilities::isWithinStandardPath(standardPath, PathUtilities::standardize(folder), true);
    });
}

std::set<std::string> keepers(const std::vector<DuplicateCandidate>& files, DuplicateSelectionStrategy strategy,
                              const std::vector<std::string>& preferredFolders) {
    // keptCopies reads the first element or the minimum, so it must not get an empty list.
    if (files.empty()) return {};
    Copies copies;
    copies.reserve(files.size());
    for (const DuplicateCandidate& file : files) copies.push_back(&file);
    std::set<std::string> kept;
    for (const DuplicateCandidate* file : keptCopies(copies, strategy, preferredFolders)) kept.insert(file->path);
    return kept;
}

void forEachAutoSelected(std::span<const DuplicateGroup> groups, DuplicateSelectionStrategy strategy,
                         const std::vector<std::string>& preferredFolders,
                         const std::vector<std::string>& protectedFolders,
                         const std::optional<FileOwnershipClassifier>& classifier,
                         const std::function<void(std::size_t group, std::size_t file)>& chosen) {
    std::vector<std::string> preferred;
    preferred.reserve(preferredFolders.size());
    for (const std::string& folder : preferredFolders) preferred.push_back(PathUtilities::standardize(folder));
    const std::string_view homeTrash = classifier ? std::string_view(classifier->library().trashFolder()) : "";

    // Ownership is judged once per folder (a search's copies share few
    // folders), and by the copy's own path where its folder cannot answer
    // for it or the path is not in standard form.
    std::unordered_map<std::string_view, std::optional<FileOwnership>> folderOwnership;
    // Without a classifier every copy counts as personal. Map keys are views into the groups' own
    // path strings, which outlive the map.
    const auto isPersonal = [&](const std::string& path) {
        if (!classifier) return true;
        if (!PathUtilities::isStandard(path)) return classifier->classify(path).kind == FileOwnership::Kind::personal;
        // The lower bound of 1 keeps the root: "/a.txt" has its last slash at 0 and gives "/",
        // while "/Users/a/b.txt" gives "/Users/a".
        const std::string_view folder = std::string_view(path).substr(0, std::max<std::size_t>(1, path.rfind('/')));
        auto known = folderOwnership.find(folder);
        // An absent answer is stored as well, so the folder is asked once and its files are then
        // classified one by one.
        if (known == folderOwnership.end()) known = folderOwnership.emplace(folder, classifier->ownershipOfContents(folder)).first;
        if (!known->second) return classifier->classify(path).kind == FileOwnership::Kind::personal;
        // The folder's answer does not settle this mark, which is looked for in each copy's own
        // path.
        return known->second->kind == FileOwnership::Kind::personal && !FileOwnershipClassifier::marksCodeLibrary(path);
    };
    Copies candidates;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<DuplicateCandidate>& files = groups[g].files;
        if (files.size() < 2) continue;
        candidates.clear();
        for (const DuplicateCandidate& file : files) {
            // A path already in standard form is used as it is, which saves building a string for
            // each such copy.
            const bool inTrash = PathUtilities::isStandard(file.path)
                                     ? TrashFolders::isInTrash(file.path, homeTrash)
                                     : TrashFolders::isInTrash(PathUtilities::standardize(file.path), homeTrash);
            if (inTrash) continue;
            if (isPersonal(file.path)) candidates.push_back(&file);
        }
        // Counted again after filtering: of three copies, one in a Trash and one not personal
        // leave a single candidate, which must not be chosen.
        if (candidates.size() < 2) continue;
        // Keepers come from the candidates alone, so a copy in a Trash cannot be the reason to
        // remove the others.
        const Copies kept = keptCopies(candidates, strategy, preferred);
        for (const DuplicateCandidate* file : candidates) {
            // Read-only and protected copies stay candidates and can be keepers, but are not
            // chosen. With keepOldest and ages 10, 20 (read-only) and 30, the first is kept and
            // just the third is reported.
            if (!keepsPath(kept, file->path) && !file->isReadOnly && !isInsideAnyFolder(file->path, protectedFolders)) {
                // The pointer's distance from the start gives the place in the whole group, not
                // among the candidates: if file 0 is in a Trash, the first candidate is still 1.
                chosen(g, static_cast<std::size_t>(file - files.data()));
            }
        }
    }
}

std::set<std::string> autoSelect(const std::vector<DuplicateGroup>& groups, DuplicateSelectionStrategy strategy,
                                 const std::vector<std::string>& preferredFolders,
                                 const std::vector<std::string>& protectedFolders,
                                 const std::optional<FileOwnershipClassifier>& classifier) {
    std::set<std::string> selection;
    // The whole vector is handed over, so the reported indices fit `groups` directly.
    forEachAutoSelected(groups, strategy, preferredFolders, protectedFolders, classifier,
                        [&](std::size_t group, std::size_t file) { selection.insert(groups[group].files[file].path); });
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
        // Filled for all groups before the last loop, because a selected path may belong to any of
        // them.
        for (const DuplicateCandidate& file : group.files) known.insert(file.path);
        if (selection.empty()) continue;
        // A copy in a Trash is on its way out, so it keeps nothing.
        const bool everyCopy = std::all_of(group.files.begin(), group.files.end(), [&](const DuplicateCandidate& file) {
            // With two copies, one selected and the other in a Trash, the group is reported
            // although one was not selected.
            return selection.contains(file.path) ||
                   TrashFolders::isInTrash(PathUtilities::standardize(file.path), homeTrash);
        });
        // all_of is true for an empty list, so a group without files is excluded here.
        if (everyCopy && !group.files.empty()) violations.push_back({group.hash, std::nullopt, Kind::noCopyKept});
        for (const DuplicateCandidate& file : group.files) {
            if (selection.contains(file.path) && isInsideAnyFolder(file.path, protectedFolders)) {
                violations.push_back({group.hash, file.path, Kind::protectedFile});
            }
        }
    }
    // Paths are matched as exact strings, so another spelling of a known file is reported as
    // unknown. The set yields them in ascending order.
    for (const std::string& path : selection) {
        if (!known.contains(path)) violations.push_back({"", path, Kind::unknownFile});
    }
    return violations;
}

std::optional<FileOperationError> refusal(const std::vector<DuplicateSelectionViolation>& violations,
                                          const std::vector<DuplicateGroup>& groups) {
    if (violations.empty()) return std::nullopt;
    // Relies on the order validate gives: problems inside groups come before unknown paths.
    const DuplicateSelectionViolation& first = violations.front();
    if (first.kind == DuplicateSelectionViolation::Kind::noCopyKept) {
        // The user knows a group by its file, never by its digest.
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const DuplicateGroup& each) {
            // Requiring files makes the front() below valid; if no group fits, the digest stands
            // in for the name.
            return each.hash == first.groupHash && !each.files.empty();
        });
        const std::string name =
            group == groups.end() ? first.groupHash : PathUtilities::lastPathComponent(group->files.front().path);
        return FileOperationError::underlying(
            "", localizedFormat("Every copy of “%@” is selected, but at least one copy must stay. Nothing was moved.",
                                {name}));
    }
    return FileOperationError::destinationInvalid(first.path.value_or(first.groupHash),
                                                  localized("the selection would include a protected or unknown file"));
}

}  // namespace DuplicateSelection
}  // namespace kestrune
