/*
 * Converts between a stored rule and the flat fields of an editing form, and judges whether those
 * fields can be saved. RuleForm::load() spreads a rule over the fields, with
 * EditableCondition::from() making one row per condition; editedRule() goes the other way through
 * condition(), starting from a copy of the stored rule. Neither direction refuses bad input, so
 * isValid() has to be asked before a result is stored, and nameProblem() words some of its
 * refusals for the user. The free functions supply the menu orders and the translated titles.
 */
#include "Stellwick/organizer/RuleForm.hpp"

#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace stellwick {

using kestrune::DateCondition;
using kestrune::OrganizationRule;
using kestrune::RuleAction;
using kestrune::RuleCondition;
using Kind = EditableCondition::Kind;

namespace {

// Kept by hand beside the enum: an action added there stays out of allActionKinds() until it is
// listed here, and the compiler does not notice.
constexpr std::array actionKinds{ActionKind::move,        ActionKind::copy,        ActionKind::rename,
                                 ActionKind::dateFolders, ActionKind::typeFolders, ActionKind::subfolder};
constexpr std::array conditionKinds{Kind::fileExtension, Kind::category,      Kind::namePattern,
                                    Kind::sizeGreater,   Kind::sizeLess,      Kind::modifiedOlder,
                                    Kind::createdOlder,  Kind::modifiedNewer, Kind::sourceFolder};

// The space separator category covers the no-break space as well as the plain one. A tab is a
// control character and needs its own test; line feeds are control characters too, which is why
// they don't count as blank.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// 2^63 as a double: the first value past the largest byte count.
constexpr double byteLimit = 9223372036854775808.0;

}  // namespace

// The span views a constant with static storage, so callers may keep it for as long as the program
// runs.
std::span<const ActionKind> allActionKinds() { return actionKinds; }

// QT_TRANSLATE_NOOP only marks the text for extraction and yields it unchanged. The context here
// must match the one title() passes, or the lookup finds nothing and the English text is shown.
// Rewording a title also changes its key, so its translations have to follow.
const char* rawValue(ActionKind kind) {
    switch (kind) {
        case ActionKind::move: return QT_TRANSLATE_NOOP("RuleEditor", "Move to folder");
        case ActionKind::copy: return QT_TRANSLATE_NOOP("RuleEditor", "Copy to folder");
        case ActionKind::rename: return QT_TRANSLATE_NOOP("RuleEditor", "Rename");
        case ActionKind::dateFolders: return QT_TRANSLATE_NOOP("RuleEditor", "Move into date folders");
        case ActionKind::typeFolders: return QT_TRANSLATE_NOOP("RuleEditor", "Move into type folders");
        case ActionKind::subfolder: return QT_TRANSLATE_NOOP("RuleEditor", "Group into subfolder");
    }
    // Reached only by a value outside the enumerators. With no default label above, the compiler
    // can warn when a new enumerator has no case.
    return "";
}

// Looked up at each call, so the result follows the translator installed at that moment.
QString title(ActionKind kind) { return QCoreApplication::translate("RuleEditor", rawValue(kind)); }

std::span<const Kind> allConditionKinds() { return conditionKinds; }

// Shares its translation context with the action titles: the same English text in both lists would
// get one translation.
const char* rawValue(Kind kind) {
    switch (kind) {
        case Kind::fileExtension: return QT_TRANSLATE_NOOP("RuleEditor", "Extension");
        case Kind::category: return QT_TRANSLATE_NOOP("RuleEditor", "File type");
        case Kind::namePattern: return QT_TRANSLATE_NOOP("RuleEditor", "Name matches");
        case Kind::sizeGreater: return QT_TRANSLATE_NOOP("RuleEditor", "Larger than");
        case Kind::sizeLess: return QT_TRANSLATE_NOOP("RuleEditor", "Smaller than");
        case Kind::modifiedOlder: return QT_TRANSLATE_NOOP("RuleEditor", "Modified more than");
        case Kind::createdOlder: return QT_TRANSLATE_NOOP("RuleEditor", "Created more than");
        case Kind::modifiedNewer: return QT_TRANSLATE_NOOP("RuleEditor", "Modified within");
        case Kind::sourceFolder: return QT_TRANSLATE_NOOP("RuleEditor", "In folder");
    }
    return "";
}

QString title(Kind kind) { return QCoreApplication::translate("RuleEditor", rawValue(kind)); }

// Two indexes close in on the text, and blanks inside it stay. For a space, a tab, "Invoices" and
// a space, start stops at 2 and end at 10, leaving the 8 letters. In an all-blank text start runs
// up to end, and the result is empty.
QString trimmedBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

EditableCondition EditableCondition::from(const RuleCondition& condition) {
    EditableCondition row;
    // Date tests without a kind of their own.
    auto fallback = [&row] {
        row.kind = Kind::modifiedOlder;
        row.days = 30;
    };
    // Each std::get below relies on kind() naming the alternative the variant holds; a mismatch
    // would throw std::bad_variant_access.
    switch (condition.kind()) {
        case RuleCondition::Case::fileExtension: {
            row.kind = Kind::fileExtension;
            QStringList parts;
            for (const auto& extension : std::get<RuleCondition::FileExtension>(condition.value).extensions) {
                parts << QString::fromStdString(extension);
            }
            // condition() splits at the commas and trims each piece, so "pdf" and "docx" show as
            // "pdf, docx" and come back as the same two.
            row.text = parts.join(QStringLiteral(", "));
            break;
        }
        case RuleCondition::Case::fileCategory:
            row.kind = Kind::category;
            row.category = std::get<RuleCondition::Category>(condition.value).category;
            break;
        case RuleCondition::Case::namePattern:
            row.kind = Kind::namePattern;
            row.text = QString::fromStdString(std::get<RuleCondition::NamePattern>(condition.value).pattern);
            break;
        case RuleCondition::Case::size: {
            const auto& size = std::get<RuleCondition::Size>(condition.value);
            row.kind = size.comparison == kestrune::SizeComparison::lessThan ? Kind::sizeLess : Kind::sizeGreater;
            // Decimal megabytes, the same factor condition() multiplies by: 250,000,000 bytes show
            // as 250.
            row.megabytes = static_cast<double>(size.bytes) / 1'000'000.0;
            break;
        }
        case RuleCondition::Case::created: {
            const DateCondition& test = std::get<RuleCondition::Created>(condition.value).test;
            if (test.kind() == DateCondition::Case::olderThanDays) {
                row.kind = Kind::createdOlder;
                row.days = std::get<DateCondition::OlderThanDays>(test.value).days;
            } else {
                // Creation dates have only the older-than kind, so a newer-than test on them comes
                // here too.
                fallback();
            }
            break;
        }
        case RuleCondition::Case::modified: {
            const DateCondition& test = std::get<RuleCondition::Modified>(condition.value).test;
            if (test.kind() == DateCondition::Case::olderThanDays) {
                row.kind = Kind::modifiedOlder;
                row.days = std::get<DateCondition::OlderThanDays>(test.value).days;
            } else if (test.kind() == DateCondition::Case::newerThanDays) {
                row.kind = Kind::modifiedNewer;
                row.days = std::get<DateCondition::NewerThanDays>(test.value).days;
            } else {
                fallback();
            }
            break;
        }
        case RuleCondition::Case::sourceFolder:
            row.kind = Kind::sourceFolder;
            row.text = QString::fromStdString(std::get<RuleCondition::SourceFolder>(condition.value).folder);
            break;
    }
    return row;
}

bool EditableCondition::sizeFits() const {
    // Rows keep a megabytes value whatever their kind, so one left over from an earlier choice
    // must not block saving.
    if (kind != Kind::sizeGreater && kind != Kind::sizeLess) return true;
    const double bytes = megabytes * 1'000'000.0;
    // The range is half open, as in a signed 64-bit integer: -2^63 is a valid count, 2^63 is one
    // too many.
    return std::isfinite(bytes) && bytes >= -byteLimit && bytes < byteLimit;
}

RuleCondition EditableCondition::condition() const {
    switch (kind) {
        case Kind::fileExtension: {
            std::vector<std::string> extensions;
            for (const QString& piece : text.split(QLatin1Char(','))) {
                const QString trimmed = trimmedBlanks(piece);
                // Empty pieces are dropped, so "pdf, , txt," gives just "pdf" and "txt".
                if (!trimmed.isEmpty()) extensions.push_back(trimmed.toStdString());
            }
            return RuleCondition::fileExtension(std::move(extensions));
        }
        case Kind::category: return RuleCondition::fileCategory(category);
        case Kind::namePattern: return RuleCondition::namePattern(text.toStdString());
        case Kind::sizeGreater:
        case Kind::sizeLess: {
            const double bytes = megabytes * 1'000'000.0;
            std::int64_t count = 0;
            // The order matters: casting a double outside the 64-bit range is undefined, so such
            // values must be caught before the cast. NaN fails both comparisons and would slip
            // through to it, hence its own test; infinities end up in the two limits.
            if (std::isnan(bytes)) {
                count = 0;
            } else if (bytes >= byteLimit) {
                count = std::numeric_limits<std::int64_t>::max();
            } else if (bytes < -byteLimit) {
                count = std::numeric_limits<std::int64_t>::min();
            } else {
                count = static_cast<std::int64_t>(bytes);  // drops the fraction
            }
            return RuleCondition::size(
                kind == Kind::sizeLess ? kestrune::SizeComparison::lessThan : kestrune::SizeComparison::greaterThan,
                count);
        }
        case Kind::modifiedOlder: return RuleCondition::modified(DateCondition::olderThanDays(days));
        case Kind::createdOlder: return RuleCondition::created(DateCondition::olderThanDays(days));
        case Kind::modifiedNewer: return RuleCondition::modified(DateCondition::newerThanDays(days));
        case Kind::sourceFolder: return RuleCondition::sourceFolder(text.toStdString());
    }
    return RuleCondition::fileExtension({});
}

// Also the initial value of the subfolder field, so a form created before the translator is
// installed keeps the English word.
QString RuleForm::defaultSubfolder() { return QCoreApplication::translate("RuleEditor", "Sorted"); }

// Rows get fresh ids on each load, and ids take part in comparing rows. Two forms loaded from the
// same rule are therefore unequal as soon as it has a condition.
void RuleForm::load(const OrganizationRule& rule) {
    name = QString::fromStdString(rule.name);
    sources = rule.sourceFolders;
    recursive = rule.includeSubfolders;
    conditions.clear();
    for (const RuleCondition& condition : rule.conditions) conditions.push_back(EditableCondition::from(condition));
    automatic = rule.runsAutomatically;
    std::visit(
        [this](const auto& action) {
            using T = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<T, RuleAction::MoveTo>) {
                actionKind = ActionKind::move;
                folder = QString::fromStdString(action.folder);
            } else if constexpr (std::is_same_v<T, RuleAction::CopyTo>) {
                actionKind = ActionKind::copy;
                folder = QString::fromStdString(action.folder);
            } else if constexpr (std::is_same_v<T, RuleAction::Rename>) {
                actionKind = ActionKind::rename;
                nameTemplate = QString::fromStdString(action.nameTemplate);
            } else if constexpr (std::is_same_v<T, RuleAction::MoveToDateFolders>) {
                actionKind = ActionKind::dateFolders;
                folder = QString::fromStdString(action.base);
                dateFormat = QString::fromStdString(action.format);
                useCreation = action.useCreationDate;
            } else if constexpr (std::is_same_v<T, RuleAction::MoveToTypeFolders>) {
                actionKind = ActionKind::typeFolders;
                folder = QString::fromStdString(action.base);
            } else {
                // Takes whatever alternative is not named above. A new action with a name member
                // would compile and land here, so give it a branch of its own.
                actionKind = ActionKind::subfolder;
                subfolder = QString::fromStdString(action.name);
            }
        },
        rule.action.value);
}

// Only the chosen action's fields reach the rule; what was typed for the others stays in the form.
// The name loses its outer blanks, so "Bills " and "Bills" give the same rule, while folders,
// template and subfolder go in as typed.
OrganizationRule RuleForm::editedRule(const OrganizationRule& stored) const {
    OrganizationRule rule = stored;
    rule.name = trimmedBlanks(name).toStdString();
    rule.sourceFolders = sources;
    rule.includeSubfolders = recursive;
    // The copy still holds the stored conditions, which would otherwise stay in front of the
    // form's rows.
    rule.conditions.clear();
    for (const EditableCondition& row : conditions) rule.conditions.push_back(row.condition());
    rule.runsAutomatically = automatic;
    switch (actionKind) {
        case ActionKind::move: rule.action = RuleAction::moveTo(folder.toStdString()); break;
        case ActionKind::copy: rule.action = RuleAction::copyTo(folder.toStdString()); break;
        case ActionKind::rename: rule.action = RuleAction::rename(nameTemplate.toStdString()); break;
        case ActionKind::dateFolders:
            rule.action = RuleAction::moveToDateFolders(folder.toStdString(), dateFormat.toStdString(), useCreation);
            break;
        case ActionKind::typeFolders: rule.action = RuleAction::moveToTypeFolders(folder.toStdString()); break;
        case ActionKind::subfolder: rule.action = RuleAction::groupIntoSubfolder(subfolder.toStdString()); break;
    }
    return rule;
}

bool RuleForm::isValid() const {
    if (trimmedBlanks(name).isEmpty() || sources.empty()) return false;
    for (const EditableCondition& row : conditions) {
        // condition() would quietly hold such a size to the nearest limit, so the rule would not
        // say what was typed.
        if (!row.sizeFits()) return false;
    }
    switch (actionKind) {
        case ActionKind::move:
        case ActionKind::copy:
        case ActionKind::dateFolders:
        // Asks for an absolute path, which also rules out an empty one: "/data/in" passes,
        // "data/in" and "~/in" do not. Whether the folder exists is not looked at.
        case ActionKind::typeFolders: return folder.startsWith(QLatin1Char('/'));
        case ActionKind::rename: return !nameTemplate.isEmpty() && !nameTemplate.contains(QLatin1Char('/'));
        case ActionKind::subfolder:
            // "." and ".." name the folder itself or its parent, not a subfolder.
            return !subfolder.isEmpty() && !subfolder.contains(QLatin1Char('/')) && subfolder != QStringLiteral(".") &&
                   subfolder != QStringLiteral("..");
    }
    return false;
}

// Repeats the slash and dot tests of isValid(), so change both together, or saving is refused
// without a reason shown. The other actions take a folder rather than a typed name, and the null
// pointer stands for that.
std::optional<QString> RuleForm::nameProblem() const {
    const QString* typed = actionKind == ActionKind::rename      ? &nameTemplate
                           : actionKind == ActionKind::subfolder ? &subfolder
                                                                 : nullptr;
    if (typed == nullptr) return std::nullopt;
    if (typed->contains(QLatin1Char('/'))) {
        return QCoreApplication::translate("RuleEditor", "A name can’t contain “/”.");
    }
    if (actionKind == ActionKind::subfolder && (*typed == QStringLiteral(".") || *typed == QStringLiteral(".."))) {
        // The name goes in after translation, so a translated sentence can place it where its
        // grammar needs it.
        return QCoreApplication::translate("RuleEditor", "“%1” names this folder or the one above it, not a subfolder.")
            .arg(*typed);
    }
    return std::nullopt;
}

}  // namespace stellwick
