#include "Kestrune/uninstaller/SigningIdentity.hpp"

#include <algorithm>
#include <string_view>

namespace kestrune {
namespace {

// A prefix followed by at least one character: in bytes that is a longer
// text, as a character is never zero bytes.
bool isAccepted(const std::string& entry, const std::optional<std::string>& teamID) {
    if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos) return false;
    constexpr std::string_view groupPrefix = "group.";
    if (entry.starts_with(groupPrefix)) return entry.size() > groupPrefix.size();
    if (!teamID || teamID->empty()) return false;
    const std::string teamPrefix = *teamID + ".";
    return entry.starts_with(teamPrefix) && entry.size() > teamPrefix.size();
}

}  // namespace

AppGroups acceptedAppGroups(const AppGroupsEntitlement& entitlement, const std::optional<std::string>& teamID) {
    if (entitlement.kind == AppGroupsEntitlement::Kind::absent) return {};
    if (entitlement.kind == AppGroupsEntitlement::Kind::other) return {{}, true};
    AppGroups result;
    for (const std::string& entry : entitlement.entries) {
        if (isAccepted(entry, teamID)) result.groups.push_back(entry);
    }
    std::sort(result.groups.begin(), result.groups.end());
    result.groups.erase(std::unique(result.groups.begin(), result.groups.end()), result.groups.end());
    return result;
}

}  // namespace kestrune
