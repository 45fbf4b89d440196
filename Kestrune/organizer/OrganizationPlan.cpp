/*
 * Turns planned changes, their conflicts and skipped files into user text, filters a plan's
 * operations, and hashes these values field by field. Whether an operation is ready is not stored
 * but worked out from its conflicts on each call, so a blocking conflict added later moves it from
 * the ready list to the conflicted one. The stream printers reuse the text made for the user. The
 * hashes nest, an operation's taking in those of its conflicts.
 */
#include "Kestrune/organizer/OrganizationPlan.hpp"

#include <algorithm>
#include <ostream>

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

std::string PlanConflict::message() const {
    switch (kind) {
    case Case::invalidDestination:
        return localizedFormat("Invalid destination: %@", {explanation});
    case Case::protectedLocation:
        return localizedFormat("Protected location: %@", {explanation});
    case Case::alsoMatched: {
        std::string joined;
        for (const std::string& name : names) {
            // The separator goes in before a name once there is text, so {"A", "B"} gives "A, B"
            // and a single name stands alone.
            if (!joined.empty()) joined += ", ";
            joined += name;
        }
        return localizedFormat("Also matches %@; this rule is higher in the list, so it’s used", {joined});
    }
    case Case::destinationExists:
        return localized("An item already exists at the destination");
    case Case::duplicateDestination:
        return localized("Another file in this plan has the same destination");
    }
    // Reached only if the kind holds a value outside the enum; a new case needs its own text
    // above, or it shows as empty.
    return {};
}

// No conflicts means not blocked, and so does a list holding nothing but alsoMatched.
bool PlannedOperation::isBlocked() const {
    return std::any_of(conflicts.begin(), conflicts.end(), [](const PlanConflict& c) { return c.isBlocking(); });
}

std::string label(SkippedFile::Reason reason) {
    switch (reason) {
    case SkippedFile::Reason::alreadyInPlace:
        return localized("Already in place");
    case SkippedFile::Reason::incompleteDownload:
        return localized("Download not finished");
    case SkippedFile::Reason::stillChanging:
        return localized("Still being written");
    case SkippedFile::Reason::alreadyProcessed:
        return localized("Already organized automatically");
    }
    return {};
}

// Returns copies, so changing them leaves the plan as it was.
std::vector<PlannedOperation> OrganizationPlan::readyOperations() const {
    std::vector<PlannedOperation> result;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(result),
                 [](const PlannedOperation& o) { return !o.isBlocked(); });
    return result;
}

// Tests the exact opposite of readyOperations, so each operation lands in one of the two lists and
// never in both.
std::vector<PlannedOperation> OrganizationPlan::conflictedOperations() const {
    std::vector<PlannedOperation> result;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(result),
                 [](const PlannedOperation& o) { return o.isBlocked(); });
    return result;
}

// Independent of blocking: an operation found here is also in either the ready or the conflicted
// list.
std::vector<PlannedOperation> OrganizationPlan::overlappingOperations() const {
    std::vector<PlannedOperation> result;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(result), [](const PlannedOperation& o) {
        return std::any_of(o.conflicts.begin(), o.conflicts.end(),
                           [](const PlanConflict& c) { return c.kind == PlanConflict::Case::alsoMatched; });
    });
    return result;
}

std::int64_t OrganizationPlan::matchedCount() const {
    return static_cast<std::int64_t>(operations.size() + skipped.size());
}

void PrintTo(const PlanConflict& conflict, std::ostream* out) { *out << conflict.message(); }

// Each list item is followed by its separator, the last one too: one folder "/x" and no conflicts
// end the text with "[] create {/x, }".
void PrintTo(const PlannedOperation& operation, std::ostream* out) {
    *out << operation.source << " -> " << operation.destination << " [";
    for (const PlanConflict& conflict : operation.conflicts) *out << conflict.message() << "; ";
    *out << "] create {";
    for (const std::string& folder : operation.foldersToCreate) *out << folder << ", ";
    *out << "}";
}

void PrintTo(const SkippedFile& skipped, std::ostream* out) {
    *out << skipped.path << " (" << skipped.ruleName << "): " << label(skipped.reason);
}

}  // namespace kestrune

namespace {

// The old seed feeds into the mix, so the order of calls matters: the same values combined in
// another order generally give another hash.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

void combineText(std::size_t& seed, const std::string& text) { combine(seed, std::hash<std::string>{}(text)); }

}  // namespace

std::size_t std::hash<kestrune::PlanConflict>::operator()(const kestrune::PlanConflict& conflict) const noexcept {
    std::size_t seed = static_cast<std::size_t>(conflict.kind);
    combineText(seed, conflict.explanation);
    for (const std::string& name : conflict.names) combineText(seed, name);
    // The conflict's kind is the starting seed and the count closes the name list.
    combine(seed, conflict.names.size());
    return seed;
}

// Equal operations must hash equally, so hash only what the defaulted equality compares; a field
// left out would merely cost more collisions.
std::size_t std::hash<kestrune::PlannedOperation>::operator()(
    const kestrune::PlannedOperation& operation) const noexcept {
    std::size_t seed = 0;
    for (const std::uint8_t byte : operation.ruleID.bytes()) combine(seed, byte);
    combineText(seed, operation.ruleName);
    combineText(seed, operation.source);
    combineText(seed, operation.destination);
    // Packs both flags into one value: 0 for a plain move, 1 for a copy, 2 for a rename.
    combine(seed, (operation.isCopy ? 1U : 0U) | (operation.isRenameOnly ? 2U : 0U));
    combine(seed, std::hash<std::int64_t>{}(operation.size));
    combine(seed, std::hash<kestrune::Instant>{}(operation.modified));
    // An unknown identity adds nothing to the seed; equality still tells it from a known one.
    if (operation.identity) combine(seed, std::hash<kestrune::ItemKey>{}(*operation.identity));
    for (const auto& conflict : operation.conflicts) combine(seed, std::hash<kestrune::PlanConflict>{}(conflict));
    // The length marks where the conflicts end and the folders begin.
    combine(seed, operation.conflicts.size());
    for (const std::string& folder : operation.foldersToCreate) combineText(seed, folder);
    combine(seed, operation.foldersToCreate.size());
    return seed;
}

std::size_t std::hash<kestrune::SkippedFile>::operator()(const kestrune::SkippedFile& skipped) const noexcept {
    std::size_t seed = static_cast<std::size_t>(skipped.reason);
    combineText(seed, skipped.path);
    combineText(seed, skipped.ruleName);
    return seed;
}
