#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/Uuid.hpp"
#include "Kestrune/organizer/RuleAction.hpp"
#include "Kestrune/organizer/RuleCondition.hpp"

namespace kestrune {

// One organizer rule: the folders it looks in, the tests a file must pass
// (OR within a group of like tests, AND across groups) and the one action.
// Nothing is validated here: an empty name, folder list or template is
// stored as it is and the planner reports what cannot be done. Equal only
// when every field is, conditions in order. A plain value; any thread.
struct OrganizationRule {
    Uuid id = Uuid::random();
    std::string name;
    bool isEnabled = true;
    std::vector<std::string> sourceFolders;
    bool includeSubfolders = false;
    std::vector<RuleCondition> conditions;  // empty: every examined file passes
    RuleAction action;
    bool runsAutomatically = false;

    // The five starting rules for a home folder (paths appended to `home` as
    // given), each call with new ids.
    [[nodiscard]] static std::vector<OrganizationRule> samples(std::string_view home);

    friend bool operator==(const OrganizationRule&, const OrganizationRule&) = default;
};

// Why a rule document did not read: the kind of failure, where in the
// document (".conditions[1]"), and the decoder's description.
struct RuleDecodingError {
    enum class Kind { dataCorrupted, keyNotFound, typeMismatch };
    Kind kind = Kind::dataCorrupted;
    std::string codingPath;
    std::string description;

    friend bool operator==(const RuleDecodingError&, const RuleDecodingError&) = default;
};

// The rule as one compact JSON object: every field under its name, each
// condition, date test and action an object whose one key is its case, the
// id in upper case, dates as seconds since 2001 and "/" written "\/". Fails
// with the encoder's text when a string is not valid UTF-8.
[[nodiscard]] Expected<std::string, std::string> encodeOrganizationRule(const OrganizationRule& rule);

// Reads such a document: all eight keys required, exactly one case key per
// enumeration object, whole numbers within 64 bits, known raw texts. Unknown
// keys are ignored. Any failure fails the whole rule.
[[nodiscard]] Expected<OrganizationRule, RuleDecodingError> decodeOrganizationRule(std::string_view json);

void PrintTo(const OrganizationRule& rule, std::ostream* out);

}  // namespace kestrune

template <>
struct std::hash<kestrune::RuleCondition> {
    std::size_t operator()(const kestrune::RuleCondition& condition) const noexcept;
};
template <>
struct std::hash<kestrune::RuleAction> {
    std::size_t operator()(const kestrune::RuleAction& action) const noexcept;
};
template <>
struct std::hash<kestrune::OrganizationRule> {
    std::size_t operator()(const kestrune::OrganizationRule& rule) const noexcept;
};
