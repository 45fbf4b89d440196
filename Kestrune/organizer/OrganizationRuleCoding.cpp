/*
 * Converts a rule to JSON text and back, with one writer and one reader for each nested type.
 * Writing goes from the variant index to a case name and wraps the payload under it; reading finds
 * the case name, turns its position back into the enumeration and checks each value as it goes.
 * The readers pass a path down with the value, so that a failure can say where it happened. They
 * throw on the first problem, and the public decoding function turns that into a returned error,
 * so no partly read rule gets out.
 */
#include <cmath>
#include <limits>
#include <ostream>

#include <nlohmann/json.hpp>

#include "Kestrune/organizer/OrganizationRule.hpp"

// The stored form of a rule. Every enumeration with payloads is an object with
// one key, its case name, holding the payload: unlabelled values under "_0",
// "_1", labelled ones under their labels.

namespace kestrune {
namespace {

using Json = nlohmann::json;

// The position ties the text to the code: writing indexes this table with the variant index, and
// reading casts the position found to the Case enumeration. All three must keep the same order, so
// "size" at 3 must be alternative 3 and Case 3. Changing a text makes documents already stored
// under it unreadable.
constexpr std::string_view conditionCases[] = {"fileExtension", "fileCategory", "namePattern", "size",
                                               "created",       "modified",     "sourceFolder"};
// Same order rule as the table above, here for the date tests.
constexpr std::string_view dateCases[] = {"olderThanDays", "newerThanDays", "between"};
constexpr std::string_view actionCases[] = {"moveTo",           "copyTo",           "rename", "moveToDateFolders",
                                            "moveToTypeFolders", "groupIntoSubfolder"};

// --- Writing -------------------------------------------------------------

Json payload(std::initializer_list<std::pair<const char*, Json>> values) {
    // Keys are assigned one by one so that the result is always an object; a braced list handed
    // straight to the JSON type may become an array instead.
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = value;
    return object;
}

// With "olderThanDays" and a payload of 30 under "_0" this gives {"olderThanDays":{"_0":30}}.
Json wrapped(std::string_view caseName, Json payloadObject) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(payloadObject);
    return object;
}

Json toJson(const DateCondition& test) {
    const std::string_view name = dateCases[test.value.index()];
    return std::visit(
        [&](const auto& value) -> Json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, DateCondition::Between>) {
                return wrapped(name, payload({{"_0", value.first.sinceReferenceDate},
                                              {"_1", value.second.sinceReferenceDate}}));
            } else {
                // Both day-count tests have this shape, so only the name taken from the variant
                // index tells them apart.
                return wrapped(name, payload({{"_0", value.days}}));
            }
        },
        test.value);
}

// Picks the name by variant index and the payload shape by type. A new alternative without its own
// branch lands in the last one, which needs a date test in `test`.
Json toJson(const RuleCondition& condition) {
    const std::string_view name = conditionCases[condition.value.index()];
    return std::visit(
        [&](const auto& value) -> Json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, RuleCondition::FileExtension>) {
                return wrapped(name, payload({{"_0", value.extensions}}));
            } else if constexpr (std::is_same_v<T, RuleCondition::Category>) {
                // The category is stored by its raw text, which condition() looks up again with
                // fromRawValue, so a change to a raw text breaks stored rules.
                return wrapped(name, payload({{"_0", std::string(value.category.rawValue())}}));
            } else if constexpr (std::is_same_v<T, RuleCondition::NamePattern>) {
                return wrapped(name, payload({{"_0", value.pattern}}));
            } else if constexpr (std::is_same_v<T, RuleCondition::Size>) {
                return wrapped(name, payload({{"_0", std::string(rawValue(value.comparison))}, {"_1", value.bytes}}));
            } else if constexpr (std::is_same_v<T, RuleCondition::SourceFolder>) {
                return wrapped(name, payload({{"_0", value.folder}}));
            } else {
                // Creation and modification tests both end here and nest a second case object:
                // {"modified":{"_0":{"olderThanDays":{"_0":30}}}}.
                return wrapped(name, payload({{"_0", toJson(value.test)}}));
            }
        },
        condition.value);
}

// Actions use labelled payloads, so the keys written here must match the ones action() asks for
// letter by letter.
Json toJson(const RuleAction& action) {
    const std::string_view name = actionCases[action.value.index()];
    return std::visit(
        [&](const auto& value) -> Json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, RuleAction::MoveTo> || std::is_same_v<T, RuleAction::CopyTo>) {
                return wrapped(name, payload({{"folder", value.folder}}));
            } else if constexpr (std::is_same_v<T, RuleAction::Rename>) {
                return wrapped(name, payload({{"template", value.nameTemplate}}));
            } else if constexpr (std::is_same_v<T, RuleAction::MoveToDateFolders>) {
                return wrapped(name, payload({{"base", value.base},
                                              {"format", value.format},
                                              {"useCreationDate", value.useCreationDate}}));
            } else if constexpr (std::is_same_v<T, RuleAction::MoveToTypeFolders>) {
                return wrapped(name, payload({{"base", value.base}}));
            } else {
                return wrapped(name, payload({{"name", value.name}}));
            }
        },
        action.value);
}

// --- Reading -------------------------------------------------------------

// A failed read, thrown inside the decoder only and turned into a value at
// its edge.
struct DecodeFailure {
    RuleDecodingError error;
};

// Never returns, which lets the readers below end in a call to it without a return value after it.
[[noreturn]] void fail(RuleDecodingError::Kind kind, const std::string& path, std::string description) {
    throw DecodeFailure{RuleDecodingError{kind, path, std::move(description)}};
}

// The root path is empty, so a top-level key becomes ".id", and "size" below ".conditions[1]"
// becomes ".conditions[1].size".
std::string childPath(const std::string& path, std::string_view key) { return path + "." + std::string(key); }

// Returns the same reference it was given, so the result lives only as long as the parsed
// document.
const Json& objectAt(const Json& value, const std::string& path) {
    if (!value.is_object()) fail(RuleDecodingError::Kind::typeMismatch, path, "Expected a dictionary.");
    return value;
}

// A missing key is reported at the path of the object that lacks it, with the key named only in
// the description. A key that is present with null counts as found and fails in the type check
// that follows.
const Json& member(const Json& object, std::string_view key, const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
        fail(RuleDecodingError::Kind::keyNotFound, path, "No value associated with key \"" + std::string(key) + "\".");
    }
    return *found;
}

std::string stringAt(const Json& value, const std::string& path) {
    if (!value.is_string()) fail(RuleDecodingError::Kind::typeMismatch, path, "Expected a string.");
    return value.get<std::string>();
}

// No conversion takes place: 1 or "true" is a type mismatch.
bool boolAt(const Json& value, const std::string& path) {
    if (!value.is_boolean()) fail(RuleDecodingError::Kind::typeMismatch, path, "Expected a Bool.");
    return value.get<bool>();
}

// A whole number that fits 64 signed bits; a number written with a fraction
// part of zero ("30.0") is still whole.
std::int64_t integerAt(const Json& value, const std::string& path) {
    // The library also calls unsigned numbers integers, and its parser stores whole numbers
    // without a minus sign as unsigned. Hence the second test: negative numbers are read here, the
    // others below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Compared as unsigned before the cast: 9223372036854775807 passes, one more fails.
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
        fail(RuleDecodingError::Kind::dataCorrupted, path, "Number does not fit in Int64.");
    }
    // Whole numbers too large for 64 bits also arrive here, since the parser falls back to a
    // double for them. The range is checked before the cast because converting an out-of-range
    // double is undefined; 30.5 fails with the same message.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; -2^63 is in.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
        fail(RuleDecodingError::Kind::dataCorrupted, path, "Number does not fit in Int64.");
    }
    fail(RuleDecodingError::Kind::typeMismatch, path, "Expected an Int64.");
}

// Takes whole and fractional numbers alike, so 86400 and 86400.0 give the same instant.
Instant instantAt(const Json& value, const std::string& path) {
    if (!value.is_number()) fail(RuleDecodingError::Kind::typeMismatch, path, "Expected a Double.");
    return Instant{value.get<double>()};
}

// The one case key of an enumeration object; keys that name no case are
// passed over.
template <std::size_t N>
std::size_t chosenCase(const Json& value, const std::string_view (&cases)[N], const std::string& path) {
    // N means that nothing was found. Since any count other than one throws, the returned index is
    // always a valid position in the table. An object with "size" and "note" reads as size; one
    // with "size" and "created" fails.
    const Json& object = objectAt(value, path);
    std::size_t found = N;
    int count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (object.contains(cases[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1) {
        fail(RuleDecodingError::Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
    }
    return found;
}

// For a creation test in the first condition, a bad day count is reported at
// ".conditions[0].created._0.olderThanDays._0".
DateCondition dateCondition(const Json& value, const std::string& path) {
    const std::size_t index = chosenCase(value, dateCases, path);
    const std::string casePath = childPath(path, dateCases[index]);
    const Json& body = objectAt(value.at(std::string(dateCases[index])), casePath);
    switch (static_cast<DateCondition::Case>(index)) {
    case DateCondition::Case::olderThanDays:
        return DateCondition::olderThanDays(integerAt(member(body, "_0", casePath), childPath(casePath, "_0")));
    case DateCondition::Case::newerThanDays:
        return DateCondition::newerThanDays(integerAt(member(body, "_0", casePath), childPath(casePath, "_0")));
    case DateCondition::Case::between:
        // Argument order is not fixed in C++, so when both ends are bad either one may be the one
        // reported.
        return DateCondition::between(instantAt(member(body, "_0", casePath), childPath(casePath, "_0")),
                                      instantAt(member(body, "_1", casePath), childPath(casePath, "_1")));
    }
    fail(RuleDecodingError::Kind::dataCorrupted, path, "Unknown case.");
}

RuleCondition condition(const Json& value, const std::string& path) {
    const std::size_t index = chosenCase(value, conditionCases, path);
    const std::string casePath = childPath(path, conditionCases[index]);
    const Json& body = objectAt(value.at(std::string(conditionCases[index])), casePath);
    // Every condition keeps its first value under "_0", so this path serves all the cases.
    const std::string firstPath = childPath(casePath, "_0");
    switch (static_cast<RuleCondition::Case>(index)) {
    case RuleCondition::Case::fileExtension: {
        const Json& list = member(body, "_0", casePath);
        if (!list.is_array()) fail(RuleDecodingError::Kind::typeMismatch, firstPath, "Expected an array.");
        std::vector<std::string> extensions;
        // The first element that is not a string ends the read, with its index in the path, as in
        // ".conditions[0].fileExtension._0[2]". An empty list is accepted.
        for (std::size_t i = 0; i < list.size(); ++i) {
            extensions.push_back(stringAt(list[i], firstPath + "[" + std::to_string(i) + "]"));
        }
        return RuleCondition::fileExtension(std::move(extensions));
    }
    case RuleCondition::Case::fileCategory: {
        const std::string raw = stringAt(member(body, "_0", casePath), firstPath);
        const auto category = FileCategory::fromRawValue(raw);
        // An unknown category fails the whole rule. Dropping the condition instead could let the
        // rule match more files than it was written for.
        if (!category) {
            fail(RuleDecodingError::Kind::dataCorrupted, firstPath,
                 "Cannot initialize FileCategory from invalid String value " + raw);
        }
        return RuleCondition::fileCategory(*category);
    }
    case RuleCondition::Case::namePattern:
        return RuleCondition::namePattern(stringAt(member(body, "_0", casePath), firstPath));
    case RuleCondition::Case::size: {
        const std::string raw = stringAt(member(body, "_0", casePath), firstPath);
        const auto comparison = sizeComparison(raw);
        if (!comparison) {
            fail(RuleDecodingError::Kind::dataCorrupted, firstPath,
                 "Cannot initialize SizeComparison from invalid String value " + raw);
        }
        // The comparison was checked before the byte count is read, so its error wins when both
        // are bad.
        return RuleCondition::size(*comparison,
                                   integerAt(member(body, "_1", casePath), childPath(casePath, "_1")));
    }
    case RuleCondition::Case::created:
        return RuleCondition::created(dateCondition(member(body, "_0", casePath), firstPath));
    case RuleCondition::Case::modified:
        return RuleCondition::modified(dateCondition(member(body, "_0", casePath), firstPath));
    case RuleCondition::Case::sourceFolder:
        return RuleCondition::sourceFolder(stringAt(member(body, "_0", casePath), firstPath));
    }
    fail(RuleDecodingError::Kind::dataCorrupted, path, "Unknown case.");
}

RuleAction action(const Json& value, const std::string& path) {
    const std::size_t index = chosenCase(value, actionCases, path);
    const std::string casePath = childPath(path, actionCases[index]);
    const Json& body = objectAt(value.at(std::string(actionCases[index])), casePath);
    // Looks the key up and reports a wrong type under that same key, so path and key cannot drift
    // apart.
    auto text = [&](std::string_view key) { return stringAt(member(body, key, casePath), childPath(casePath, key)); };
    switch (static_cast<RuleAction::Case>(index)) {
    case RuleAction::Case::moveTo:
        return RuleAction::moveTo(text("folder"));
    case RuleAction::Case::copyTo:
        return RuleAction::copyTo(text("folder"));
    case RuleAction::Case::rename:
        return RuleAction::rename(text("template"));
    case RuleAction::Case::moveToDateFolders: {
        // Separate statements fix the reading order, so the first bad field in this order is the
        // one reported.
        std::string base = text("base");
        std::string format = text("format");
        const bool useCreationDate =
            boolAt(member(body, "useCreationDate", casePath), childPath(casePath, "useCreationDate"));
        return RuleAction::moveToDateFolders(std::move(base), std::move(format), useCreationDate);
    }
    case RuleAction::Case::moveToTypeFolders:
        return RuleAction::moveToTypeFolders(text("base"));
    case RuleAction::Case::groupIntoSubfolder:
        return RuleAction::groupIntoSubfolder(text("name"));
    }
    fail(RuleDecodingError::Kind::dataCorrupted, path, "Unknown case.");
}

std::vector<std::string> stringList(const Json& value, const std::string& path) {
    if (!value.is_array()) fail(RuleDecodingError::Kind::typeMismatch, path, "Expected an array.");
    std::vector<std::string> result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        result.push_back(stringAt(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return result;
}

// Keys are read in a fixed order and the first failure wins: a malformed id hides a missing name.
OrganizationRule rule(const Json& document) {
    const std::string root;
    // Called for its check alone. Without it an array or null at the top would be reported as a
    // missing "id" key.
    objectAt(document, root);
    OrganizationRule result;
    const std::string idText = stringAt(member(document, "id", root), ".id");
    const auto id = Uuid::parse(idText);
    if (!id) fail(RuleDecodingError::Kind::dataCorrupted, ".id", "Attempted to decode UUID from invalid UUID string.");
    result.id = *id;
    result.name = stringAt(member(document, "name", root), ".name");
    result.isEnabled = boolAt(member(document, "isEnabled", root), ".isEnabled");
    result.sourceFolders = stringList(member(document, "sourceFolders", root), ".sourceFolders");
    result.includeSubfolders = boolAt(member(document, "includeSubfolders", root), ".includeSubfolders");
    const Json& conditions = member(document, "conditions", root);
    if (!conditions.is_array()) fail(RuleDecodingError::Kind::typeMismatch, ".conditions", "Expected an array.");
    // Order is kept, because two rules are equal only with their conditions in the same order.
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        result.conditions.push_back(condition(conditions[i], ".conditions[" + std::to_string(i) + "]"));
    }
    result.action = action(member(document, "action", root), ".action");
    result.runsAutomatically = boolAt(member(document, "runsAutomatically", root), ".runsAutomatically");
    return result;
}

}  // namespace

Expected<std::string, std::string> encodeOrganizationRule(const OrganizationRule& rule) {
    // The library's default object sorts its keys, so the order of these assignments does not
    // affect the text.
    Json document = Json::object();
    document["id"] = rule.id.string();
    document["name"] = rule.name;
    document["isEnabled"] = rule.isEnabled;
    document["sourceFolders"] = rule.sourceFolders;
    document["includeSubfolders"] = rule.includeSubfolders;
    Json conditions = Json::array();
    for (const RuleCondition& condition : rule.conditions) conditions.push_back(toJson(condition));
    document["conditions"] = std::move(conditions);
    document["action"] = toJson(rule.action);
    document["runsAutomatically"] = rule.runsAutomatically;
    std::string text;
    try {
        // Text is checked for valid UTF-8 only here, when it is written out, so this is the call
        // that has to be guarded.
        text = document.dump();
    } catch (const Json::exception& error) {
        return Unexpected(std::string(error.what()));
    }
    // Compact JSON holds "/" only inside strings, so escaping every one
    // writes slashes as the rule documents have always had them.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char c : text) {
        // "a/b" is written as "a\/b". JSON reads both forms as the same string, so decoding needs
        // no step to undo it.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

Expected<OrganizationRule, RuleDecodingError> decodeOrganizationRule(std::string_view json) {
    // With exceptions off, malformed text, including anything left over after the first value,
    // gives a discarded value instead of a throw.
    const Json document = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return Unexpected(RuleDecodingError{RuleDecodingError::Kind::dataCorrupted, "",
                                            "The given data was not valid JSON."});
    }
    try {
        // The readers test a value's type before taking it out, so a failure reaches this point as
        // DecodeFailure, the one type caught.
        return rule(document);
    } catch (const DecodeFailure& failure) {
        return Unexpected(failure.error);
    }
}

// GoogleTest finds this function by its name and signature and uses it to show a rule in test
// output; text that cannot be encoded prints as a fixed marker.
void PrintTo(const OrganizationRule& rule, std::ostream* out) {
    const auto json = encodeOrganizationRule(rule);
    *out << (json ? *json : "<rule with invalid text>");
}

}  // namespace kestrune
