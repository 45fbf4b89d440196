/*
 * Helpers for organizer tests that give a file a chosen modification time and build an enabled
 * rule over a single folder.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "Kestrune/organizer/Instant.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune::testing {

// Sets the file's modification time, links not followed.
inline void setModified(const std::string& path, Instant when) {
    // Rounding down, not toward zero, keeps the nanoseconds from going negative before 1970: -0.5
    // becomes -1 second plus 500,000,000 nanoseconds.
    const double unix = when.unixSeconds();
    const double whole = std::floor(unix);
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{static_cast<time_t>(whole), static_cast<long>((unix - whole) * 1e9)},
                               {static_cast<time_t>(whole), static_cast<long>((unix - whole) * 1e9)}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A rule that is on, over the given folder.
inline OrganizationRule makeRule(std::string name, std::string folder, std::vector<RuleCondition> conditions,
                                 RuleAction action, bool includeSubfolders = false) {
    // Each call draws a new id, and the last flag leaves the rule not running automatically.
    return OrganizationRule{Uuid::random(),        std::move(name), true, {std::move(folder)}, includeSubfolders,
                            std::move(conditions), std::move(action), false};
}

}  // namespace kestrune::testing
