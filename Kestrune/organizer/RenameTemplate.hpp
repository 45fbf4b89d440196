#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Kestrune/organizer/RuleSubject.hpp"

namespace kestrune {

// The new name of a file under a rename template. Tokens, replaced in this
// order: "{name}" (the name without its extension), "{date}" and "{created}"
// (the modification and creation day as yyyy-MM-dd in local time),
// "{counter}"; then "{ext}" gives the extension, and without it the old
// extension is added unless the result already has one. Checks nothing:
// the planner refuses a name that cannot be used. Pure; any thread.
namespace RenameTemplate {

[[nodiscard]] std::string expand(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter);

}  // namespace RenameTemplate
}  // namespace kestrune
