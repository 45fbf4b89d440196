#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/SigningIdentity.hpp"

namespace kestrune {

// One indexed bundle: an installed application or a bundle inside one.
struct IndexedBundle {
    std::string path;
    std::string hostAppPath;  // the application that carries it; its own path for the application
    std::string bundleID;
    std::optional<SigningIdentity> identity;  // none when the signature cannot be read
    bool isEmbedded = false;

    friend bool operator==(const IndexedBundle&, const IndexedBundle&) = default;
};

// The identities and app groups of the installed applications and of the
// bundles inside them, as one indexing run found them. Immutable once made;
// the queries are pure and compare texts exactly.
struct EntitlementSnapshot {
    // Per application in the order given: the application, then its embedded
    // bundles in ascending path order.
    std::vector<IndexedBundle> bundles;
    // Applications whose bundle structure could not be read, in the order given.
    std::vector<std::string> uninspectable;

    // The embedded bundles carried by `appPath`, in snapshot order.
    [[nodiscard]] std::vector<IndexedBundle> embeddedBundlesOfApp(const std::string& appPath) const;
    // The groups of the application and its embedded bundles, unique, ascending.
    [[nodiscard]] std::vector<std::string> appGroupsOfApp(const std::string& appPath) const;
    // The other applications any of whose bundles claim `group`, unique, ascending.
    [[nodiscard]] std::vector<std::string> appsClaimingGroup(const std::string& group,
                                                             const std::string& excludedAppPath) const;
    [[nodiscard]] bool isComplete() const { return uninspectable.empty(); }

    friend bool operator==(const EntitlementSnapshot&, const EntitlementSnapshot&) = default;
};

}  // namespace kestrune
