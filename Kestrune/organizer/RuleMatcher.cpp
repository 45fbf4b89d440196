/*
 * Tests one file against one rule by sorting the rule's conditions into keyed groups and asking
 * that each group have a condition that holds. matches drives the work: conditionGroups files the
 * conditions under the keys groupKey makes, and holds then decides each one from the subject's
 * name, path, size or dates. The planning instant is passed in, so day counts are measured from
 * the caller's time and not from a clock read here. Names and extensions are compared after case
 * folding, and wildcard matching switches the thread's locale for the length of one call.
 */
#include "Kestrune/organizer/RuleMatcher.hpp"

#include <fnmatch.h>
#include <locale.h>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TextCase.hpp"

namespace kestrune {

// The identity is not set here, so it stays none until a caller fills it in.
RuleSubject::RuleSubject(std::string_view pathGiven, std::int64_t sizeGiven, Instant createdGiven,
                         Instant modifiedGiven)
    : path(PathUtilities::standardize(pathGiven)),
      name(PathUtilities::lastPathComponent(pathGiven)),
      size(sizeGiven),
      created(createdGiven),
      modified(modifiedGiven) {}

namespace RuleMatcher {
namespace {

// Keeps the kinds of date test in separate groups, so that they narrow each other: "older than 30
// days" and "newer than 60 days" must both hold, which leaves files between 30 and 60 days old.
// Two "older" tests share a group, and the looser one decides.
std::string dateGroupSuffix(const DateCondition& test) {
    switch (test.kind()) {
    case DateCondition::Case::olderThanDays:
        return ".older";
    case DateCondition::Case::newerThanDays:
        return ".newer";
    case DateCondition::Case::between:
        return ".between";
    }
    return {};
}

std::string groupKey(const RuleCondition& condition) {
    switch (condition.kind()) {
    case RuleCondition::Case::fileExtension:
        return "extension";
    case RuleCondition::Case::fileCategory:
        return "category";
    case RuleCondition::Case::namePattern:
        return "name";
    // The two directions get a key each, so "greater than 1000" with "less than 5000" forms a
    // range. Under one shared key either test alone would be enough, and nearly any size would
    // pass.
    case RuleCondition::Case::size:
        return std::get<RuleCondition::Size>(condition.value).comparison == SizeComparison::greaterThan
                   ? "size.greater"
                   : "size.less";
    case RuleCondition::Case::created:
        return "created" + dateGroupSuffix(std::get<RuleCondition::Created>(condition.value).test);
    case RuleCondition::Case::modified:
        return "modified" + dateGroupSuffix(std::get<RuleCondition::Modified>(condition.value).test);
    case RuleCondition::Case::sourceFolder:
        return "folder";
    }
    return {};
}

// An entry without its dots at either end, case-folded: ".PDF" and "pdf."
// both name "pdf"; "." names files without an extension.
std::string normalizedExtension(std::string_view entry) {
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    // holds folds the file's extension with the same function; the two sides must keep using one
    // folding to compare equal.
    return TextCase::foldedText(entry);
}

// Older is strict and newer includes its limit, so a date exactly on the cutoff counts as newer.
// With 7 days the cutoff lies 604,800 seconds before now. Newer has no upper limit: a date in the
// future passes too.
bool datePasses(const DateCondition& test, Instant date, Instant now) {
    switch (test.kind()) {
    case DateCondition::Case::olderThanDays: {
        const auto days = std::get<DateCondition::OlderThanDays>(test.value).days;
        return date < now.addingSeconds(static_cast<double>(days) * -86400.0);
    }
    case DateCondition::Case::newerThanDays: {
        const auto days = std::get<DateCondition::NewerThanDays>(test.value).days;
        return date >= now.addingSeconds(static_cast<double>(days) * -86400.0);
    }
    // The ends are sorted first, since they may be stored in either order, and a date equal to
    // either end passes.
    case DateCondition::Case::between: {
        const auto& range = std::get<DateCondition::Between>(test.value);
        const Instant start = std::min(range.first, range.second);
        const Instant end = std::max(range.first, range.second);
        return date >= start && date <= end;
    }
    }
    return false;
}

// Compares the folder that holds the file, not the file's own path. Without subfolders it must be
// the very folder named: a file directly in "/a/b" fails a test for "/a". The condition's folder
// is standardized because it is kept as the user gave it.
bool inFolder(const std::string& folder, const RuleSubject& subject, bool includeSubfolders) {
    const std::string parent = PathUtilities::parentPath(subject.path);
    if (!includeSubfolders) return parent == PathUtilities::standardize(folder);
    return PathUtilities::isWithinStandardPath(PathUtilities::standardize(parent),
                                               PathUtilities::standardize(folder), true);
}

bool holds(const RuleCondition& condition, const OrganizationRule& rule, const RuleSubject& subject, Instant now) {
    const std::string extension = PathUtilities::lowercasedExtension(subject.name);
    switch (condition.kind()) {
    // One matching entry is enough, and an empty list matches no file.
    case RuleCondition::Case::fileExtension: {
        const std::string foldedExtension = TextCase::foldedText(PathUtilities::pathExtension(subject.name));
        for (const std::string& entry : std::get<RuleCondition::FileExtension>(condition.value).extensions) {
            if (normalizedExtension(entry) == foldedExtension) return true;
        }
        return false;
    }
    case RuleCondition::Case::fileCategory:
        return FileCategory::forExtension(extension) == std::get<RuleCondition::Category>(condition.value).category;
    case RuleCondition::Case::namePattern:
        return nameMatchesPattern(subject.name, std::get<RuleCondition::NamePattern>(condition.value).pattern);
    // Both directions are strict: a file of exactly 100 bytes is neither greater than 100 nor less
    // than 100.
    case RuleCondition::Case::size: {
        const auto& test = std::get<RuleCondition::Size>(condition.value);
        return test.comparison == SizeComparison::greaterThan ? subject.size > test.bytes : subject.size < test.bytes;
    }
    case RuleCondition::Case::created:
        return datePasses(std::get<RuleCondition::Created>(condition.value).test, subject.created, now);
    case RuleCondition::Case::modified:
        return datePasses(std::get<RuleCondition::Modified>(condition.value).test, subject.modified, now);
    case RuleCondition::Case::sourceFolder:
        return inFolder(std::get<RuleCondition::SourceFolder>(condition.value).folder, subject,
                        rule.includeSubfolders);
    }
    return false;
}

// Created on first use and then kept, so a match does not pay for a new locale each time; the
// initialization of a local static is thread-safe.
locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::map<std::string, std::vector<RuleCondition>> conditionGroups(const std::vector<RuleCondition>& conditions) {
    std::map<std::string, std::vector<RuleCondition>> groups;
    for (const RuleCondition& condition : conditions) groups[groupKey(condition)].push_back(condition);
    return groups;
}

bool nameMatchesPattern(std::string_view name, std::string_view pattern) {
    // Folded, not lower-cased, so "STRASSE*" takes "Straße.txt" and a final sigma meets a medial one.
    const std::string foldedName = TextCase::foldedText(name);
    const std::string foldedPattern = TextCase::foldedText(pattern);
    // fnmatch follows the thread's locale: under a UTF-8 locale "?" would
    // take a whole character. Patterns are defined on bytes, so the call
    // runs in "C" for this thread only.
    const locale_t previous = ::uselocale(cLocale());
    // With no flags set, "*" and "?" also take a leading dot or a slash, and a backslash escapes
    // the character after it.
    const int result = ::fnmatch(foldedPattern.c_str(), foldedName.c_str(), 0);
    ::uselocale(previous);
    // Any nonzero result, an fnmatch error included, counts as no match.
    return result == 0;
}

// With the conditions "pdf", "png" and "greater than 1000 bytes", a png of 2000 bytes passes: one
// extension entry holds, and so does the size group. At 500 bytes it fails on size alone. A rule
// without conditions has no groups and takes every file.
bool matches(const OrganizationRule& rule, const RuleSubject& subject, Instant now) {
    for (const auto& [key, group] : conditionGroups(rule.conditions)) {
        bool anyHolds = false;
        for (const RuleCondition& condition : group) {
            if (holds(condition, rule, subject, now)) {
                anyHolds = true;
                break;
            }
        }
        if (!anyHolds) return false;
    }
    return true;
}

}  // namespace RuleMatcher
}  // namespace kestrune
