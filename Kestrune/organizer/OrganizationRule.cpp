/*
 * Carries a rule through JSON text as one object that holds its fields together with its id.
 * Writing puts the id in under "id", and reading takes it out again, so both directions must agree
 * on that key.
 */
#include "Kestrune/organizer/OrganizationRule.hpp"

namespace kestrune {

Expected<std::string, std::string> encodeOrganizationRule(const OrganizationRule& rule) {
    nlohmann::json document = rule.fields.is_object() ? rule.fields : nlohmann::json::object();
    document["id"] = rule.id.string();
    try {
        return document.dump();
    } catch (const nlohmann::json::exception& error) {
        return Unexpected(std::string(error.what()));
    }
}

std::optional<OrganizationRule> decodeOrganizationRule(std::string_view json) {
    nlohmann::json document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    // Text that does not parse comes back as a discarded value, which is no object either.
    if (!document.is_object()) return std::nullopt;
    auto idField = document.find("id");
    if (idField == document.end() || !idField->is_string()) return std::nullopt;
    auto id = Uuid::parse(idField->get_ref<const std::string&>());
    if (!id) return std::nullopt;
    document.erase(idField);
    return OrganizationRule{*id, std::move(document)};
}

}  // namespace kestrune
