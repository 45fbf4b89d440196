#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What a bundle's code signature says: its signing identifier, its team and
// the app groups its entitlements claim (accepted ones only, unique, sorted).
struct SigningIdentity {
    std::optional<std::string> identifier;
    std::optional<std::string> teamID;
    std::vector<std::string> appGroups;
    bool malformedGroups = false;  // the app-groups key holds something other than a list of texts
    bool isSigned = false;         // exactly when `identifier` is present

    friend bool operator==(const SigningIdentity&, const SigningIdentity&) = default;
};

// The app-groups entitlement as read: absent (the entitlements are missing or
// empty or lack the key), a list of texts, or anything else.
struct AppGroupsEntitlement {
    enum class Kind { absent, texts, other };
    Kind kind = Kind::absent;
    std::vector<std::string> entries;  // for `texts`, in the entitlement's order
};

struct AppGroups {
    std::vector<std::string> groups;  // unique, ascending
    bool malformed = false;
    friend bool operator==(const AppGroups&, const AppGroups&) = default;
};

// The groups a signature may claim. An entry is accepted when it is not
// empty, holds no "/", is not "." or "..", and either begins with "group."
// followed by at least one character, or begins with the (non-empty) team
// identifier and "." followed by at least one character. Anything but a
// list of texts is malformed. Pure; any thread.
[[nodiscard]] AppGroups acceptedAppGroups(const AppGroupsEntitlement& entitlement,
                                          const std::optional<std::string>& teamID);

}  // namespace kestrune
