/*
 * Converts collision policies to their stored names and back; the match is exact, so "KeepBoth" or
 * empty text gives none.
 */
#include "Kestrune/fileops/CollisionPolicy.hpp"

namespace kestrune {

std::string_view rawValue(CollisionPolicy policy) {
    return policy == CollisionPolicy::keepBoth ? "keepBoth" : "fail";
}

std::optional<CollisionPolicy> collisionPolicy(std::string_view raw) {
    for (CollisionPolicy policy : allCollisionPolicies) {
        if (rawValue(policy) == raw) return policy;
    }
    return std::nullopt;
}

}  // namespace kestrune
