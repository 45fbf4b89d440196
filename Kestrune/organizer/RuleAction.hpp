#pragma once

#include <string>
#include <variant>

namespace kestrune {

// The one thing a rule does to each file it takes. Folders are paths as the
// user chose them; the planner standardizes them and reports what cannot be
// carried out. A plain value.
struct RuleAction {
    enum class Case { moveTo, copyTo, rename, moveToDateFolders, moveToTypeFolders, groupIntoSubfolder };

    struct MoveTo {
        std::string folder;
        friend bool operator==(const MoveTo&, const MoveTo&) = default;
    };
    struct CopyTo {
        std::string folder;
        friend bool operator==(const CopyTo&, const CopyTo&) = default;
    };
    struct Rename {
        std::string nameTemplate;  // the rename template, "{date} {name}"
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct MoveToDateFolders {
        std::string base;
        std::string format;            // a date pattern; "/" in its result nests folders
        bool useCreationDate = false;  // else the modification date
        friend bool operator==(const MoveToDateFolders&, const MoveToDateFolders&) = default;
    };
    struct MoveToTypeFolders {
        std::string base;
        friend bool operator==(const MoveToTypeFolders&, const MoveToTypeFolders&) = default;
    };
    struct GroupIntoSubfolder {
        std::string name;
        friend bool operator==(const GroupIntoSubfolder&, const GroupIntoSubfolder&) = default;
    };

    // Alternatives in the order of Case.
    std::variant<MoveTo, CopyTo, Rename, MoveToDateFolders, MoveToTypeFolders, GroupIntoSubfolder> value;

    [[nodiscard]] static RuleAction moveTo(std::string folder) { return {MoveTo{std::move(folder)}}; }
    [[nodiscard]] static RuleAction copyTo(std::string folder) { return {CopyTo{std::move(folder)}}; }
    [[nodiscard]] static RuleAction rename(std::string nameTemplate) { return {Rename{std::move(nameTemplate)}}; }
    [[nodiscard]] static RuleAction moveToDateFolders(std::string base, std::string format, bool useCreationDate) {
        return {MoveToDateFolders{std::move(base), std::move(format), useCreationDate}};
    }
    [[nodiscard]] static RuleAction moveToTypeFolders(std::string base) {
        return {MoveToTypeFolders{std::move(base)}};
    }
    [[nodiscard]] static RuleAction groupIntoSubfolder(std::string name) {
        return {GroupIntoSubfolder{std::move(name)}};
    }

    [[nodiscard]] Case kind() const { return static_cast<Case>(value.index()); }
    // One line for the rule list: "Move to PDF", "Rename to “{date} {name}”".
    [[nodiscard]] std::string summary() const;

    friend bool operator==(const RuleAction&, const RuleAction&) = default;
};

}  // namespace kestrune
