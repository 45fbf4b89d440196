#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// What a copy or move does when the destination folder already holds an item
// of the source's name: fail with `destinationExists`, or take the first free
// numbered name ("report 2.pdf"). Stored by its case name.
enum class CollisionPolicy { fail, keepBoth };

inline constexpr std::array<CollisionPolicy, 2> allCollisionPolicies = {CollisionPolicy::fail,
                                                                        CollisionPolicy::keepBoth};

[[nodiscard]] std::string_view rawValue(CollisionPolicy policy);
[[nodiscard]] std::optional<CollisionPolicy> collisionPolicy(std::string_view raw);

}  // namespace kestrune
