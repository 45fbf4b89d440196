#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/organizer/Instant.hpp"

namespace kestrune {

// Which side of a byte count a size test keeps. The raw value is the case name.
enum class SizeComparison { greaterThan, lessThan };

[[nodiscard]] std::string_view rawValue(SizeComparison comparison);
// None for any text but the two case names.
[[nodiscard]] std::optional<SizeComparison> sizeComparison(std::string_view raw);
[[nodiscard]] std::span<const SizeComparison> allSizeComparisons();

// A test on one of a file's dates. Day counts are whole days of 86,400
// seconds counted back from the planning instant; the two instants of
// `between` may come in either order. A plain value.
struct DateCondition {
    enum class Case { olderThanDays, newerThanDays, between };

    struct OlderThanDays {
        std::int64_t days = 0;
        friend bool operator==(const OlderThanDays&, const OlderThanDays&) = default;
    };
    struct NewerThanDays {
        std::int64_t days = 0;
        friend bool operator==(const NewerThanDays&, const NewerThanDays&) = default;
    };
    struct Between {
        Instant first;
        Instant second;
        friend bool operator==(const Between&, const Between&) = default;
    };

    std::variant<OlderThanDays, NewerThanDays, Between> value;

    [[nodiscard]] static DateCondition olderThanDays(std::int64_t days) { return {OlderThanDays{days}}; }
    [[nodiscard]] static DateCondition newerThanDays(std::int64_t days) { return {NewerThanDays{days}}; }
    [[nodiscard]] static DateCondition between(Instant first, Instant second) { return {Between{first, second}}; }

    [[nodiscard]] Case kind() const { return static_cast<Case>(value.index()); }
    // "more than 30 days ago", "within 7 days", "between Mar 5, 2024 and …".
    [[nodiscard]] std::string summary() const;

    friend bool operator==(const DateCondition&, const DateCondition&) = default;
};

// One test a file must pass for a rule to take it. What each case means is
// the matcher's; the type checks none of its payloads. A plain value.
struct RuleCondition {
    enum class Case { fileExtension, fileCategory, namePattern, size, created, modified, sourceFolder };

    struct FileExtension {
        std::vector<std::string> extensions;
        friend bool operator==(const FileExtension&, const FileExtension&) = default;
    };
    struct Category {
        FileCategory category;
        friend bool operator==(const Category&, const Category&) = default;
    };
    struct NamePattern {
        std::string pattern;
        friend bool operator==(const NamePattern&, const NamePattern&) = default;
    };
    struct Size {
        SizeComparison comparison = SizeComparison::greaterThan;
        std::int64_t bytes = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Created {
        DateCondition test;
        friend bool operator==(const Created&, const Created&) = default;
    };
    struct Modified {
        DateCondition test;
        friend bool operator==(const Modified&, const Modified&) = default;
    };
    struct SourceFolder {
        std::string folder;
        friend bool operator==(const SourceFolder&, const SourceFolder&) = default;
    };

    // Alternatives in the order of Case.
    std::variant<FileExtension, Category, NamePattern, Size, Created, Modified, SourceFolder> value;

    [[nodiscard]] static RuleCondition fileExtension(std::vector<std::string> extensions) {
        return {FileExtension{std::move(extensions)}};
    }
    [[nodiscard]] static RuleCondition fileCategory(FileCategory category) { return {Category{category}}; }
    [[nodiscard]] static RuleCondition namePattern(std::string pattern) { return {NamePattern{std::move(pattern)}}; }
    [[nodiscard]] static RuleCondition size(SizeComparison comparison, std::int64_t bytes) {
        return {Size{comparison, bytes}};
    }
    [[nodiscard]] static RuleCondition created(DateCondition test) { return {Created{std::move(test)}}; }
    [[nodiscard]] static RuleCondition modified(DateCondition test) { return {Modified{std::move(test)}}; }
    [[nodiscard]] static RuleCondition sourceFolder(std::string folder) { return {SourceFolder{std::move(folder)}}; }

    [[nodiscard]] Case kind() const { return static_cast<Case>(value.index()); }
    // One line for the rule list: "Extension is .pdf, .png", "Size > 100 MB".
    [[nodiscard]] std::string summary() const;

    friend bool operator==(const RuleCondition&, const RuleCondition&) = default;
};

}  // namespace kestrune
