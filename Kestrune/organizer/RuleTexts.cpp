/*
 * Turns rule values into the text, names and hash numbers that other code shows, stores or looks
 * up, and builds a set of starter rules. Summaries and hashes both visit the variant inside a
 * condition or action with one lambda for each alternative, so a new alternative does not compile
 * until it is handled in each place. Date tests are described and hashed by their own helpers,
 * whose results go into those of the condition around them. The hash of a whole rule is built in
 * turn from the hashes of its conditions and its action.
 */
#include <array>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/organizer/DateFormat.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"

// Descriptions of rules for the rule list, sample rules, raw values and
// hashing of the rule types.

namespace kestrune {
namespace {

// Searched by sizeComparison and handed out by allSizeComparisons, so a new enumerator must be
// added here to be found by either.
constexpr std::array<SizeComparison, 2> sizeComparisons{SizeComparison::greaterThan, SizeComparison::lessThan};

// Merges several lambdas into one object whose call operators form a single overload set;
// std::visit then picks the one for the type the variant holds.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduces the base types from the braced lambdas, whose closure types have no names to write out.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Mixes one value into the running seed. The old seed is shifted and added in, so the order of the
// calls matters, and the constant lets a zero count: combining 0 into a seed of 0 does not leave
// 0. Overflow simply wraps, as the type is unsigned.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Needs a std::hash for T. For conditions and actions that is the specialization further down,
// which is how the hash of a rule reaches its parts.
template <typename T>
void combineValue(std::size_t& seed, const T& value) {
    combine(seed, std::hash<T>{}(value));
}

void combineDate(std::size_t& seed, const DateCondition& test) {
    // Without the index, "older than 7 days" and "newer than 7 days" would hash alike, as both
    // carry just the number 7.
    combine(seed, test.value.index());
    std::visit(Overloaded{[&](const DateCondition::OlderThanDays& v) { combineValue(seed, v.days); },
                          [&](const DateCondition::NewerThanDays& v) { combineValue(seed, v.days); },
                          [&](const DateCondition::Between& v) {
                              // Hashed in stored order, as operator== compares them: the same two
                              // instants swapped are a different value, although the matcher reads
                              // them as the same range.
                              combineValue(seed, v.first);
                              combineValue(seed, v.second);
                          }},
               test.value);
}

}  // namespace

// Every value other than greaterThan comes out as "lessThan", so a third enumerator would need a
// branch of its own here.
std::string_view rawValue(SizeComparison comparison) {
    return comparison == SizeComparison::greaterThan ? "greaterThan" : "lessThan";
}

// Looks the text up through rawValue, so the two directions cannot drift apart. The comparison is
// exact: "GreaterThan" gives none.
std::optional<SizeComparison> sizeComparison(std::string_view raw) {
    for (const SizeComparison comparison : sizeComparisons) {
        if (rawValue(comparison) == raw) return comparison;
    }
    return std::nullopt;
}

// The span points into a constant with static storage, so it stays valid for as long as the
// program runs.
std::span<const SizeComparison> allSizeComparisons() { return sizeComparisons; }

std::string DateCondition::summary() const {
    return std::visit(
        Overloaded{
            [](const OlderThanDays& v) { return localizedFormat("more than %@ days ago", {std::to_string(v.days)}); },
            [](const NewerThanDays& v) { return localizedFormat("within %@ days", {std::to_string(v.days)}); },
            [](const Between& v) {
                return localizedFormat("between %@ and %@",
                                       {DateFormat::abbreviatedDate(v.first), DateFormat::abbreviatedDate(v.second)});
            }},
        value);
}

// A date test supplies the end of its line itself: "Modified %@" around "within 7 days" reads
// "Modified within 7 days".
std::string RuleCondition::summary() const {
    return std::visit(
        Overloaded{[](const FileExtension& v) {
                       std::string list;
                       for (const std::string& extension : v.extensions) {
                           // The separator is added only once the list has text, so "pdf" and
                           // "png" become ".pdf, .png" with no comma in front.
                           if (!list.empty()) list += ", ";
                           list += "." + extension;
                       }
                       return localizedFormat("Extension is %@", {list});
                   },
                   [](const Category& v) { return localizedFormat("Type is %@", {v.category.displayName()}); },
                   [](const NamePattern& v) { return localizedFormat("Name matches “%@”", {v.pattern}); },
                   [](const Size& v) {
                       return localizedFormat("Size %@ %@", {v.comparison == SizeComparison::greaterThan ? ">" : "<",
                                                            ByteFormat::string(v.bytes)});
                   },
                   [](const Created& v) { return localizedFormat("Created %@", {v.test.summary()}); },
                   [](const Modified& v) { return localizedFormat("Modified %@", {v.test.summary()}); },
                   [](const SourceFolder& v) {
                       return localizedFormat("In folder %@", {PathUtilities::lastPathComponent(v.folder)});
                   }},
        value);
}

// Folders are shown by their last component alone, so two rules that move to different folders
// named "PDF" have the same summary.
std::string RuleAction::summary() const {
    return std::visit(
        Overloaded{[](const MoveTo& v) {
                       return localizedFormat("Move to %@", {PathUtilities::lastPathComponent(v.folder)});
                   },
                   [](const CopyTo& v) {
                       return localizedFormat("Copy to %@", {PathUtilities::lastPathComponent(v.folder)});
                   },
                   [](const Rename& v) { return localizedFormat("Rename to “%@”", {v.nameTemplate}); },
                   [](const MoveToDateFolders& v) {
                       // Shows the pattern itself, not a formatted date: base
                       // "/Pictures/Organized" with "yyyy/MM" reads "Move to Organized/yyyy/MM".
                       return localizedFormat("Move to %@/%@", {PathUtilities::lastPathComponent(v.base), v.format});
                   },
                   [](const MoveToTypeFolders& v) {
                       return localizedFormat("Move to %@/<Type>", {PathUtilities::lastPathComponent(v.base)});
                   },
                   [](const GroupIntoSubfolder& v) {
                       return localizedFormat("Group into subfolder “%@”", {v.name});
                   }},
        value);
}

// Home is joined as given, so "/home/a" yields "/home/a/Downloads". No folder is created or
// checked here.
std::vector<OrganizationRule> OrganizationRule::samples(std::string_view home) {
    const std::string downloads = std::string(home) + "/Downloads";
    const std::string documents = std::string(home) + "/Documents";
    const std::string pictures = std::string(home) + "/Pictures";
    // Each call draws a fresh random id, so two calls of samples give rules with different ids.
    // The bare booleans are told apart by position alone; keep their order when changing this
    // line.
    auto sample = [&](std::string_view name, std::vector<RuleCondition> conditions, RuleAction action) {
        return OrganizationRule{Uuid::random(), localized(name), true, {downloads}, false,
                                std::move(conditions), std::move(action), false};
    };
    // The photo rule files by creation date, so a picture created in March 2024 goes under
    // "2024/03" in Organized. The last rule has no conditions, which the matcher takes as a match
    // for every file, including those the rules above it select.
    return {
        sample("PDFs to Documents/PDF", {RuleCondition::fileExtension({"pdf"})},
               RuleAction::moveTo(documents + "/PDF")),
        sample("Photos by year and month", {RuleCondition::fileCategory(FileCategory::image)},
               RuleAction::moveToDateFolders(pictures + "/Organized", "yyyy/MM", true)),
        sample("Group downloaded archives", {RuleCondition::fileCategory(FileCategory::archive)},
               RuleAction::groupIntoSubfolder("Archives")),
        sample("Separate videos", {RuleCondition::fileCategory(FileCategory::video)},
               RuleAction::groupIntoSubfolder("Videos")),
        sample("Organize by type", {}, RuleAction::moveToTypeFolders(downloads + "/Sorted")),
    };
}

}  // namespace kestrune

// Uses only what operator== compares, so equal conditions hash equally; a payload field added
// later must keep to that. Starting from the index separates alternatives with the same payload,
// such as Created and Modified around one date test.
std::size_t std::hash<kestrune::RuleCondition>::operator()(const kestrune::RuleCondition& condition) const noexcept {
    using namespace kestrune;
    std::size_t seed = condition.value.index();
    std::visit(Overloaded{[&](const RuleCondition::FileExtension& v) {
                              for (const std::string& e : v.extensions) combineValue(seed, e);
                              // The length marks where the list ends, and it lets an empty list
                              // change the seed as well.
                              combine(seed, v.extensions.size());
                          },
                          [&](const RuleCondition::Category& v) { combineValue(seed, v.category); },
                          [&](const RuleCondition::NamePattern& v) { combineValue(seed, v.pattern); },
                          [&](const RuleCondition::Size& v) {
                              // Keeps "greater than 100" apart from "less than 100", which share
                              // the byte count.
                              combine(seed, static_cast<std::size_t>(v.comparison));
                              combineValue(seed, v.bytes);
                          },
                          [&](const RuleCondition::Created& v) { combineDate(seed, v.test); },
                          [&](const RuleCondition::Modified& v) { combineDate(seed, v.test); },
                          [&](const RuleCondition::SourceFolder& v) { combineValue(seed, v.folder); }},
               condition.value);
    return seed;
}

// Moving and copying to the same folder differ in the starting index alone, as do the other
// actions that hold just one string.
std::size_t std::hash<kestrune::RuleAction>::operator()(const kestrune::RuleAction& action) const noexcept {
    using namespace kestrune;
    std::size_t seed = action.value.index();
    std::visit(Overloaded{[&](const RuleAction::MoveTo& v) { combineValue(seed, v.folder); },
                          [&](const RuleAction::CopyTo& v) { combineValue(seed, v.folder); },
                          [&](const RuleAction::Rename& v) { combineValue(seed, v.nameTemplate); },
                          [&](const RuleAction::MoveToDateFolders& v) {
                              combineValue(seed, v.base);
                              combineValue(seed, v.format);
                              combineValue(seed, v.useCreationDate);
                          },
                          [&](const RuleAction::MoveToTypeFolders& v) { combineValue(seed, v.base); },
                          [&](const RuleAction::GroupIntoSubfolder& v) { combineValue(seed, v.name); }},
               action.value);
    return seed;
}

// Takes in the id along with the settings, so a copy under a new id is expected to hash
// differently. Changing any of these fields changes the hash: a rule used as a key in an unordered
// container must not be edited in place.
std::size_t std::hash<kestrune::OrganizationRule>::operator()(const kestrune::OrganizationRule& rule) const noexcept {
    using namespace kestrune;
    std::size_t seed = 0;
    for (const std::uint8_t byte : rule.id.bytes()) combine(seed, byte);
    combineValue(seed, rule.name);
    combineValue(seed, rule.isEnabled);
    for (const std::string& folder : rule.sourceFolders) combineValue(seed, folder);
    // Separates the folder list from the fields after it.
    combine(seed, rule.sourceFolders.size());
    combineValue(seed, rule.includeSubfolders);
    // List order counts here, although the matcher gives the same answer for the same conditions
    // in another order.
    for (const RuleCondition& condition : rule.conditions) combineValue(seed, condition);
    combine(seed, rule.conditions.size());
    combineValue(seed, rule.action);
    combineValue(seed, rule.runsAutomatically);
    return seed;
}
