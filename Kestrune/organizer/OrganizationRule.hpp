#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {

// One organizer rule, stored as one JSON document keyed by its id. Keys other
// than "id" are kept in `fields` as they were read, so a rule survives a save
// and a load whole. A plain value; any thread.
struct OrganizationRule {
    Uuid id = Uuid::random();
    nlohmann::json fields = nlohmann::json::object();

    friend bool operator==(const OrganizationRule&, const OrganizationRule&) = default;
};

// The rule as one JSON object with "id" in canonical upper-case form. Fails
// with the encoder's text when the rule cannot be written (a text that is not
// valid UTF-8).
[[nodiscard]] Expected<std::string, std::string> encodeOrganizationRule(const OrganizationRule& rule);

// None for a document that does not parse, is not an object or has no "id"
// holding a UUID: a damaged or foreign document.
[[nodiscard]] std::optional<OrganizationRule> decodeOrganizationRule(std::string_view json);

}  // namespace kestrune
