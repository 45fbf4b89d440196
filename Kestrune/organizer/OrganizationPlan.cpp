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
    return {};
}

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

std::vector<PlannedOperation> OrganizationPlan::readyOperations() const {
    std::vector<PlannedOperation> result;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(result),
                 [](const PlannedOperation& o) { return !o.isBlocked(); });
    return result;
}

std::vector<PlannedOperation> OrganizationPlan::conflictedOperations() const {
    std::vector<PlannedOperation> result;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(result),
                 [](const PlannedOperation& o) { return o.isBlocked(); });
    return result;
}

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
