#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Kestrune/organizer/RuleSubject.hpp"

namespace kestrune {

// The new name of a file under a rename template. Tokens, replaced in this
// order: "{name}" (the name without its extension), "{date}" and "{created}"
// (the modification and creation day as yyyy-MM-dd in local time),
// "{counter}"; then "{ext}" gives the extension, and an empty one takes the
// dot before it along ("{name}.{ext}" of "notes" is "notes"). A template whose
// own text ends in a type ("{name}.txt") gives that type. Otherwise the file
// keeps its own: its extension is added unless the text already ends with "."
// and that extension (in any case), so "x.tar.gz" stays a ".gz" and "Invoice
// 2024.03.pdf" a ".pdf". Checks nothing: the planner refuses a name that
// cannot be used. Pure; any thread.
namespace RenameTemplate {

[[nodiscard]] std::string expand(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter);

// The template with its tokens replaced, before the extension is added: what
// the user's text makes of this file ("" or "." is no name, whatever the
// extension would add).
[[nodiscard]] std::string expandTokens(std::string_view nameTemplate, const RuleSubject& subject,
                                       std::int64_t counter);

// What expand gives, from what expandTokens gave for the same template and
// file: for a caller that needs both without expanding twice.
[[nodiscard]] std::string withExtension(std::string_view nameTemplate, const RuleSubject& subject,
                                        std::string expandedTokens);

}  // namespace RenameTemplate
}  // namespace kestrune
