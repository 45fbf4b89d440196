/*
 * Answers questions about which application carries which bundles and app groups by scanning the
 * snapshot's bundle list. `hostAppPath` ties an embedded bundle to its application and equals the
 * application's own path for the application itself, so one comparison covers both. A bundle whose
 * signature could not be read has no identity and adds no groups.
 */
#include "Kestrune/uninstaller/EntitlementSnapshot.hpp"

#include <algorithm>

namespace kestrune {
namespace {

// Sorting comes first because `std::unique` removes only neighbouring duplicates.
std::vector<std::string> uniqueSorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

}  // namespace

std::vector<IndexedBundle> EntitlementSnapshot::embeddedBundlesOfApp(const std::string& appPath) const {
    std::vector<IndexedBundle> embedded;
    for (const IndexedBundle& bundle : bundles) {
        if (bundle.isEmbedded && bundle.hostAppPath == appPath) embedded.push_back(bundle);
    }
    return embedded;
}

std::vector<std::string> EntitlementSnapshot::appGroupsOfApp(const std::string& appPath) const {
    std::vector<std::string> groups;
    for (const IndexedBundle& bundle : bundles) {
        if (bundle.hostAppPath != appPath || !bundle.identity) continue;
        groups.insert(groups.end(), bundle.identity->appGroups.begin(), bundle.identity->appGroups.end());
    }
    return uniqueSorted(std::move(groups));
}

std::vector<std::string> EntitlementSnapshot::appsClaimingGroup(const std::string& group,
                                                                const std::string& excludedAppPath) const {
    std::vector<std::string> apps;
    for (const IndexedBundle& bundle : bundles) {
        if (bundle.hostAppPath == excludedAppPath || !bundle.identity) continue;
        const auto& groups = bundle.identity->appGroups;
        // One application may be pushed several times, once per claiming bundle; `uniqueSorted`
        // folds these into one.
        if (std::find(groups.begin(), groups.end(), group) != groups.end()) apps.push_back(bundle.hostAppPath);
    }
    return uniqueSorted(std::move(apps));
}

}  // namespace kestrune
