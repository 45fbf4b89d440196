#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"

namespace stellwick {

// The rule editor's choice of action, in menu order.
enum class ActionKind { move, copy, rename, dateFolders, typeFolders, subfolder };

[[nodiscard]] std::span<const ActionKind> allActionKinds();
// The English title, also the lookup key: "Move to folder".
[[nodiscard]] const char* rawValue(ActionKind kind);
[[nodiscard]] QString title(ActionKind kind);

// One row of the editor's condition list. A row keeps every kind's value,
// so switching its kind back shows what was typed before.
struct EditableCondition {
    enum class Kind {
        fileExtension,
        category,
        namePattern,
        sizeGreater,
        sizeLess,
        modifiedOlder,
        createdOlder,
        modifiedNewer,
        sourceFolder
    };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::fileExtension;
    QString text;
    kestrune::FileCategory category = kestrune::FileCategory::document;
    double megabytes = 100;
    std::int64_t days = 30;

    // The row of a stored condition; date tests the editor has no kind for
    // show as "Modified more than" 30 days.
    [[nodiscard]] static EditableCondition from(const kestrune::RuleCondition& condition);
    // The condition the row stands for. A size that cannot be a byte count
    // (not finite, or beyond 64 bits) is held to the nearest count it can be;
    // sizeFits() tells the form so it is not saved.
    [[nodiscard]] kestrune::RuleCondition condition() const;
    [[nodiscard]] bool sizeFits() const;

    friend bool operator==(const EditableCondition&, const EditableCondition&) = default;
};

[[nodiscard]] std::span<const EditableCondition::Kind> allConditionKinds();
[[nodiscard]] const char* rawValue(EditableCondition::Kind kind);
[[nodiscard]] QString title(EditableCondition::Kind kind);

// Removes space separators and tabs at both ends, never line breaks.
[[nodiscard]] QString trimmedBlanks(const QString& text);

// The editor's flat, editable copy of a rule: filled once from the stored
// rule, turned back into a whole rule whenever one is needed.
struct RuleForm {
    QString name;
    std::vector<std::string> sources;
    bool recursive = false;
    std::vector<EditableCondition> conditions;
    ActionKind actionKind = ActionKind::move;
    QString folder;
    QString nameTemplate = QStringLiteral("{date} {name}");
    QString dateFormat = QStringLiteral("yyyy/MM");
    bool useCreation = true;
    QString subfolder = defaultSubfolder();
    bool automatic = false;

    // "Sorted", localized.
    [[nodiscard]] static QString defaultSubfolder();

    // Fills the fields of the rule; the other actions' fields keep their values.
    void load(const kestrune::OrganizationRule& rule);
    // `stored` with the form's fields: its id and on state are kept.
    [[nodiscard]] kestrune::OrganizationRule editedRule(const kestrune::OrganizationRule& stored) const;
    // A name, a folder to look in, a destination that fits the action and
    // sizes that are byte counts.
    [[nodiscard]] bool isValid() const;
    // What is wrong with the name the action would give (a rename template
    // or a subfolder name), said where it is typed; none when it is fine or
    // still empty.
    [[nodiscard]] std::optional<QString> nameProblem() const;

    friend bool operator==(const RuleForm&, const RuleForm&) = default;
};

}  // namespace stellwick
