#include "Kestrune/organizer/OrganizationPlanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <variant>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Kestrune/organizer/DateFormat.hpp"
#include "Kestrune/organizer/RenameTemplate.hpp"
#include "Kestrune/organizer/RuleMatcher.hpp"

namespace kestrune {
namespace {

// A name the desktop hides: on Linux, one that begins with a dot.
bool isHiddenName(std::string_view name) { return name.starts_with('.'); }

// A folder a rule looks in, where it leads: every link on the way resolved,
// a missing tail kept as written. Its files are then known by where they
// are, so a Trash reached through a link is seen as the Trash. A relative
// text stays as it is. Destinations are not resolved: a link there is refused.
std::string resolvedFolder(const std::string& folder) {
    const std::string standard = PathUtilities::standardize(folder);
    if (!standard.starts_with('/')) return folder;
    return ProtectedPathPolicy::canonicalFolderPath(standard);
}

OrganizationRule withResolvedFolders(OrganizationRule rule) {
    for (std::string& folder : rule.sourceFolders) folder = resolvedFolder(folder);
    for (RuleCondition& condition : rule.conditions) {
        if (auto* folder = std::get_if<RuleCondition::SourceFolder>(&condition.value)) {
            folder->folder = resolvedFolder(folder->folder);
        }
    }
    return rule;
}

bool isInSourceFolder(std::string_view parent, const std::string& standardFolder, bool includeSubfolders) {
    if (!includeSubfolders) return parent == standardFolder;
    return PathUtilities::isWithinStandardPath(PathUtilities::standardize(parent), standardFolder, true);
}

// A folder name the action makes from the user's text must name a folder
// below the base: "." and ".." would move files beside or above it, and a
// "/" in a subfolder name would reach elsewhere.
bool isUsableFolderName(std::string_view name) { return name != "." && name != ".."; }

std::optional<std::string> unusableFolderText(const RuleAction& action, const std::string& dateText) {
    if (const auto* group = std::get_if<RuleAction::GroupIntoSubfolder>(&action.value)) {
        if (!isUsableFolderName(group->name) || group->name.find('/') != std::string::npos) return group->name;
    }
    if (action.kind() == RuleAction::Case::moveToDateFolders) {
        // "/" nests date folders; each folder of the nesting must be usable.
        std::string_view rest(dateText);
        while (true) {
            const std::size_t slash = rest.find('/');
            if (!isUsableFolderName(rest.substr(0, slash))) return dateText;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    return std::nullopt;
}

// What one plan learns once and asks again for many files: the protection
// of places (the Library and each folder resolved once) and, per destination
// folder, the folders missing on the way and whether the nearest existing one
// can take new items. A plan is a snapshot; the run checks every file again.
class PlanningPlaces final {
public:
    explicit PlanningPlaces(const ProtectedPathPolicy& policy) : m_judge(policy) {}
    PlanningPlaces(const PlanningPlaces&) = delete;
    PlanningPlaces& operator=(const PlanningPlaces&) = delete;
    ~PlanningPlaces() {
        for (const auto& [folder, destination] : m_destinations) {
            if (destination.held >= 0) ::close(destination.held);
        }
    }

    struct Destination {
        std::vector<std::string> foldersToCreate;  // outermost first
        std::string existing;                      // the nearest existing folder on the way
        std::optional<FileStat> existingStatus;
        bool writable = false;
        int held = -1;  // the folder itself when it exists, for looking up names in it
        // Where `existing` really is when a link on the way leads elsewhere;
        // empty when its path already names it.
        std::string real;
    };

    [[nodiscard]] std::optional<ProtectedPathPolicy::Reason> reasonForResolvedPath(std::string_view path) {
        return m_judge.reasonForResolvedPath(path);
    }

    // standardize(folder), kept for the next file: a rule's folder is the
    // same for all its files.
    const std::string& standardFolder(const std::string& folder) {
        if (!m_haveStandard || folder != m_folderAsGiven) {
            m_folderAsGiven = folder;
            m_standardFolder = PathUtilities::standardize(folder);
            m_haveStandard = true;
        }
        return m_standardFolder;
    }

    const Destination& destination(std::string_view folder) {
        if (auto found = m_destinations.find(folder); found != m_destinations.end()) return found->second;
        Destination probe;
        probe.existing = folder;
        probe.existingStatus = FileStat::lstat(probe.existing);
        while (!probe.existingStatus) {
            probe.foldersToCreate.insert(probe.foldersToCreate.begin(), probe.existing);
            probe.existing = PathUtilities::parentPath(probe.existing);
            probe.existingStatus = FileStat::lstat(probe.existing);
            if (probe.existing == "/") break;
        }
        probe.writable = ::access(probe.existing.c_str(), W_OK) == 0;
        // A run moves only into folders its paths name with no link on any
        // step, so the plan names the place a link on the way leads to.
        if (probe.existingStatus) {
            std::string real = ProtectedPathPolicy::canonicalFolderPath(probe.existing);
            if (real != probe.existing) probe.real = std::move(real);
        }
        // Only so many held at once; the others look names up by path.
        if (probe.foldersToCreate.empty() && m_heldCount < maximumHeld) {
            probe.held = ::open(probe.existing.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (probe.held >= 0) ++m_heldCount;
        }
        return m_destinations.emplace(std::string(folder), std::move(probe)).first->second;
    }

private:
    static constexpr int maximumHeld = 256;
    ProtectedPathPolicy::Judge m_judge;
    // Looked up by a view of the folder's path, without a copy of it.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };
    std::unordered_map<std::string, Destination, PathHash, std::equal_to<>> m_destinations;
    int m_heldCount = 0;
    bool m_haveStandard = false;
    std::string m_folderAsGiven;
    std::string m_standardFolder;
};

PlannedOperation resolveIn(const OrganizationRule& rule, const RuleSubject& file, std::string_view parent,
                           std::int64_t counter, PlanningPlaces& places);

}  // namespace

const std::unordered_set<std::string>& OrganizationPlanner::partialDownloadExtensions() {
    static const std::unordered_set<std::string> extensions{"crdownload", "download", "part",
                                                            "partial",    "opdownload", "aria2"};
    return extensions;
}

std::vector<RuleSubject> OrganizationPlanner::listFiles(const std::string& folder, bool includeSubfolders) {
    std::vector<RuleSubject> files;
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        // Each name's status is read through the listed folder: one short
        // lookup per item instead of its whole path.
        DIR* stream = ::opendir(current.c_str());
        if (stream == nullptr) continue;
        const int held = ::dirfd(stream);
        // A listed name holds no "/" and is neither "." nor "..": joined to a
        // standard folder it is a standard path already, except below
        // "/private", which standardizing may rewrite.
        const bool joinsStandard = PathUtilities::isStandard(current) && current != "/private";
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == ".." || isHiddenName(name)) continue;
            const auto status = FileStat::readAt(held, entry->d_name);
            if (!status) continue;
            if (status->isDirectory()) {
                if (includeSubfolders && !PackageExtensions::contains(PathUtilities::lowercasedExtension(name))) {
                    pending.push_back(PathUtilities::joined(current, name));
                }
                continue;
            }
            if (!status->isRegularFile()) continue;
            RuleSubject& file = files.emplace_back();
            file.path = PathUtilities::joined(current, name);
            if (!joinsStandard) file.path = PathUtilities::standardize(file.path);
            file.name = name;
            file.size = status->size;
            file.created = Instant::fromUnixSeconds(status->created);
            file.modified = Instant::fromUnixSeconds(status->modified);
            file.identity = ItemKey::of(*status);
        }
        ::closedir(stream);
    }
    std::sort(files.begin(), files.end(), [](const RuleSubject& a, const RuleSubject& b) { return a.path < b.path; });
    return files;
}

bool OrganizationPlanner::isAlreadyInPlace(const RuleSubject& file, const OrganizationRule& rule) {
    return isAlreadyInFolder(PathUtilities::parentPath(file.path), rule);
}

bool OrganizationPlanner::isAlreadyInFolder(const std::string& parent, const OrganizationRule& rule) {
    switch (rule.action.kind()) {
    case RuleAction::Case::moveTo:
        return parent == PathUtilities::standardize(std::get<RuleAction::MoveTo>(rule.action.value).folder);
    case RuleAction::Case::copyTo:
    case RuleAction::Case::rename:
        return false;
    case RuleAction::Case::moveToDateFolders:
        return PathUtilities::isWithin(parent, std::get<RuleAction::MoveToDateFolders>(rule.action.value).base, true);
    case RuleAction::Case::moveToTypeFolders:
        return PathUtilities::isWithin(parent, std::get<RuleAction::MoveToTypeFolders>(rule.action.value).base, true);
    case RuleAction::Case::groupIntoSubfolder:
        return PathUtilities::lastPathComponent(parent) ==
               std::get<RuleAction::GroupIntoSubfolder>(rule.action.value).name;
    }
    return false;
}

PlannedOperation OrganizationPlanner::resolveDestination(const OrganizationRule& rule, const RuleSubject& file,
                                                         std::int64_t counter, const ProtectedPathPolicy& policy) {
    PlanningPlaces places(policy);
    return resolveIn(rule, file, PathUtilities::parentView(file.path), counter, places);
}

namespace {

// `parent` is the parent of the file's path.
PlannedOperation resolveIn(const OrganizationRule& rule, const RuleSubject& file, std::string_view parent,
                           std::int64_t counter, PlanningPlaces& places) {
    PlannedOperation operation;
    operation.ruleID = rule.id;
    operation.ruleName = rule.name;
    operation.source = file.path;
    operation.size = file.size;
    operation.modified = file.modified;
    operation.identity = file.identity;

    std::string newName = file.name;
    std::string_view folder;    // the rule's own folder or the file's, as they stand, or
    std::string madeFolder;     // one made for this file
    std::string dateText;
    std::string renameTokens;  // what a rename template's tokens made of the name
    std::visit(
        [&](const auto& action) {
            using T = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<T, RuleAction::MoveTo> || std::is_same_v<T, RuleAction::CopyTo>) {
                folder = places.standardFolder(action.folder);
            } else if constexpr (std::is_same_v<T, RuleAction::Rename>) {
                folder = parent;
                renameTokens = RenameTemplate::expandTokens(action.nameTemplate, file, counter);
                newName = RenameTemplate::withExtension(action.nameTemplate, file, renameTokens);
            } else if constexpr (std::is_same_v<T, RuleAction::MoveToDateFolders>) {
                dateText = DateFormat::format(action.useCreationDate ? file.created : file.modified, action.format);
                folder = madeFolder = PathUtilities::standardize(PathUtilities::joined(action.base, dateText));
            } else if constexpr (std::is_same_v<T, RuleAction::MoveToTypeFolders>) {
                const FileCategory category =
                    FileCategory::forExtension(PathUtilities::lowercasedExtension(file.name));
                folder = madeFolder = PathUtilities::joined(places.standardFolder(action.base), category.displayName());
            } else {
                folder = madeFolder = PathUtilities::joined(parent, action.name);
            }
        },
        rule.action.value);
    operation.isCopy = rule.action.kind() == RuleAction::Case::copyTo;
    operation.isRenameOnly = rule.action.kind() == RuleAction::Case::rename;
    operation.destination = PathUtilities::joined(folder, newName);

    if (const auto unusable = unusableFolderText(rule.action, dateText)) {
        operation.conflicts = {PlanConflict::invalidDestination(
            localizedFormat("invalid folder name “%@”", {*unusable}))};
        return operation;
    }
    if (!folder.starts_with('/')) {
        operation.conflicts = {PlanConflict::invalidDestination(localized("not an absolute path"))};
        return operation;
    }
    if (operation.destination == file.path) return operation;
    // A name is judged as the run will judge it, with the run's reason: the
    // new name, what the user's template made of it before the extension
    // ("" or "." would give a hidden "…txt"), and each folder to be made.
    const auto invalidName = [&](std::string_view name) {
        auto valid = validateFileName(name);
        if (valid) return false;
        operation.conflicts = {PlanConflict::invalidDestination(valid.error().errorDescription())};
        operation.foldersToCreate.clear();
        return true;
    };
    if (invalidName(newName)) return operation;
    if (rule.action.kind() == RuleAction::Case::rename && invalidName(renameTokens)) return operation;

    // Missing folders, outermost first; the nearest existing one is where
    // the new ones would be made, so that is the one that must be writable.
    const PlanningPlaces::Destination& probe = places.destination(folder);
    std::string_view existing = probe.existing;
    std::optional<FileStat> existingStatus = probe.existingStatus;
    for (const std::string& created : probe.foldersToCreate) {
        if (invalidName(PathUtilities::lastPathComponent(created))) return operation;
    }
    operation.foldersToCreate = probe.foldersToCreate;
    // A link to a folder is a folder: ~/Downloads linked to another drive
    // takes a "Sorted" folder as the real one would. The plan names the place
    // the link leads to, which is where the file service makes and moves.
    std::string real;  // where a link on the way leads
    if (struct stat followed {}; existingStatus && !probe.real.empty() &&
                                 ::stat(probe.existing.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode)) {
        existingStatus = FileStat::fromStat(followed);
        real = probe.real;
        const auto rebased = [&](const std::string& path) {
            return PathUtilities::joined(real, PathUtilities::relativePath(path, existing));
        };
        for (std::string& created : operation.foldersToCreate) created = rebased(created);
        operation.destination = rebased(operation.destination);
        existing = real;
    }
    if (existingStatus && !existingStatus->isDirectory()) {
        operation.conflicts.push_back(PlanConflict::invalidDestination(
            "“" + PathUtilities::lastPathComponent(existing) + "” is a file, not a folder"));
    } else if (!probe.writable) {
        operation.conflicts.push_back(PlanConflict::invalidDestination(localizedFormat(
            "no permission to write in “%@”", {PathUtilities::lastPathComponent(existing)})));
    }

    // The judge standardizes a path that is not standard already.
    if (const auto reason = places.reasonForResolvedPath(operation.destination)) {
        operation.conflicts.push_back(PlanConflict::protectedLocation(description(*reason)));
    }
    if (!operation.isCopy) {
        if (const auto reason = places.reasonForResolvedPath(file.path)) {
            operation.conflicts.push_back(PlanConflict::protectedLocation(description(*reason)));
        }
    }
    // Nothing stands yet in a folder still to be made; in one that exists,
    // the name is looked up in the folder held since it was first asked for.
    const bool taken = !operation.foldersToCreate.empty() ? false
                       : probe.held >= 0                  ? FileStat::readAt(probe.held, newName.c_str()).has_value()
                                                          : FileStat::lstat(operation.destination).has_value();
    if (taken) operation.conflicts.push_back(PlanConflict::destinationExists());
    return operation;
}

}  // namespace

OrganizationPlan OrganizationPlanner::plan(const std::vector<OrganizationRule>& rules, Instant now,
                                           const std::set<std::string>& alreadyProcessed,
                                           double stillChangingSeconds) const {
    std::vector<OrganizationRule> enabled;
    for (const OrganizationRule& rule : rules) {
        if (rule.isEnabled) enabled.push_back(withResolvedFolders(rule));
    }

    std::vector<RuleSubject> files;
    std::size_t listings = 0;
    for (const OrganizationRule& rule : enabled) listings += rule.sourceFolders.size();
    if (listings == 1) {
        // One listing names each file once.
        const OrganizationRule& rule = *std::find_if(enabled.begin(), enabled.end(),
                                                     [](const OrganizationRule& r) { return !r.sourceFolders.empty(); });
        files = listFiles(rule.sourceFolders.front(), rule.includeSubfolders);
    } else {
        std::unordered_set<std::string> seen;
        for (const OrganizationRule& rule : enabled) {
            for (const std::string& folder : rule.sourceFolders) {
                for (RuleSubject& file : listFiles(folder, rule.includeSubfolders)) {
                    if (seen.insert(file.path).second) files.push_back(std::move(file));
                }
            }
        }
    }
    return buildOperations(enabled, files, now, alreadyProcessed, stillChangingSeconds);
}

OrganizationPlan OrganizationPlanner::buildOperations(const std::vector<OrganizationRule>& rules,
                                                      const std::vector<RuleSubject>& files, Instant now,
                                                      const std::set<std::string>& alreadyProcessed,
                                                      double stillChangingSeconds) const {
    std::vector<std::vector<std::string>> standardFolders;
    for (const OrganizationRule& rule : rules) {
        std::vector<std::string> folders;
        for (const std::string& folder : rule.sourceFolders) folders.push_back(PathUtilities::standardize(folder));
        standardFolders.push_back(std::move(folders));
    }

    OrganizationPlan plan;
    plan.date = now;
    PlanningPlaces places(m_policy);
    std::map<Uuid, std::int64_t> counts;
    std::unordered_set<std::string_view> examined;  // views of the files' paths, which outlive the plan's making
    examined.reserve(files.size());
    plan.operations.reserve(files.size());
    // Files come folder by folder: what depends only on the folder (whether
    // a rule lists it, whether a rule's files are already in place there) is
    // worked out once per folder.
    std::string folderOfLast;
    bool haveFolder = false;
    std::vector<char> listedIn(rules.size()), inPlaceIn(rules.size());
    const std::string& homeTrash = m_policy.library().trashFolder();
    // Where the Trash leads: listed from resolved folders, a file in it has that form.
    const std::string resolvedTrash = homeTrash.empty() ? homeTrash : ProtectedPathPolicy::canonicalFolderPath(homeTrash);
    const bool trashIsElsewhere = resolvedTrash != homeTrash;
    for (const RuleSubject& file : files) {
        // What lies in a Trash is on its way out, whatever folder a rule names.
        std::string standardized;  // only for a path given in another form
        const std::string_view standardPath = PathUtilities::isStandard(file.path)
                                                  ? std::string_view(file.path)
                                                  : std::string_view(standardized = PathUtilities::standardize(file.path));
        if (TrashFolders::isInTrash(standardPath, homeTrash)) continue;
        if (trashIsElsewhere && PathUtilities::isWithinStandardPath(standardPath, resolvedTrash, true)) continue;
        if (!examined.insert(file.path).second) continue;
        ++plan.filesExamined;

        const std::string_view parent = PathUtilities::parentView(file.path);
        if (!haveFolder || parent != folderOfLast) {
            folderOfLast = parent;
            for (std::size_t r = 0; r < rules.size(); ++r) {
                listedIn[r] = std::any_of(standardFolders[r].begin(), standardFolders[r].end(),
                                          [&](const std::string& folder) {
                                              return isInSourceFolder(parent, folder, rules[r].includeSubfolders);
                                          });
                inPlaceIn[r] = isAlreadyInFolder(folderOfLast, rules[r]);
            }
            haveFolder = true;
        }
        std::vector<std::size_t> matching;
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (listedIn[r] && RuleMatcher::matches(rules[r], file, now)) matching.push_back(r);
        }
        if (matching.empty()) continue;

        const OrganizationRule& rule = rules[matching.front()];
        auto skip = [&](SkippedFile::Reason reason) { plan.skipped.push_back({file.path, rule.name, reason}); };
        if (partialDownloadExtensions().contains(PathUtilities::lowercasedExtension(file.name))) {
            skip(SkippedFile::Reason::incompleteDownload);
            continue;
        }
        if (alreadyProcessed.contains(file.path)) {
            skip(SkippedFile::Reason::alreadyProcessed);
            continue;
        }
        // A modification time in the future counts as still changing too.
        if (stillChangingSeconds > 0 &&
            now.sinceReferenceDate - file.modified.sinceReferenceDate < stillChangingSeconds) {
            skip(SkippedFile::Reason::stillChanging);
            continue;
        }
        if (inPlaceIn[matching.front()]) {
            skip(SkippedFile::Reason::alreadyInPlace);
            continue;
        }
        const std::int64_t count = ++counts[rule.id];
        PlannedOperation operation = resolveIn(rule, file, parent, count, places);
        if (operation.destination == file.path) {
            skip(SkippedFile::Reason::alreadyInPlace);
            continue;
        }
        if (matching.size() > 1) {
            std::vector<std::string> others;
            for (std::size_t i = 1; i < matching.size(); ++i) others.push_back(rules[matching[i]].name);
            operation.conflicts.push_back(PlanConflict::alsoMatched(std::move(others)));
        }
        plan.operations.push_back(std::move(operation));
    }

    // No file keeps a destination another ready one wants too: all of them
    // are blocked, and so is a blocked one aiming at the same place. Names
    // are bytes here: "a.txt" and "A.txt" are two files.
    // Views of the operations' destinations: nothing is added to or taken
    // from the operations while the map is used.
    std::unordered_map<std::string_view, int> destinations;
    destinations.reserve(plan.operations.size());
    for (const PlannedOperation& operation : plan.operations) {
        if (!operation.isBlocked()) ++destinations[operation.destination];
    }
    for (PlannedOperation& operation : plan.operations) {
        const auto found = destinations.find(operation.destination);
        if (found != destinations.end() && found->second >= 2) {
            operation.conflicts.push_back(PlanConflict::duplicateDestination());
        }
    }
    return plan;
}

std::vector<OrganizationRule> OrganizationPlanner::affectedRules(const std::vector<OrganizationRule>& rules,
                                                                 const std::set<std::string>& changedFolders) {
    std::vector<std::string> changed;
    for (const std::string& folder : changedFolders) changed.push_back(PathUtilities::standardize(folder));
    std::vector<OrganizationRule> result;
    for (const OrganizationRule& rule : rules) {
        if (!rule.isEnabled || !rule.runsAutomatically) continue;
        const bool affected = std::any_of(rule.sourceFolders.begin(), rule.sourceFolders.end(), [&](const auto& f) {
            const std::string folder = PathUtilities::standardize(f);
            return std::any_of(changed.begin(), changed.end(), [&](const std::string& c) {
                return PathUtilities::isWithinStandardPath(c, folder, true);
            });
        });
        if (affected) result.push_back(rule);
    }
    return result;
}

}  // namespace kestrune
