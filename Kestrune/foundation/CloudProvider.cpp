/*
 * Turns a cloud drive value into display text, and to and from a JSON object whose single known
 * key names the case. encode() and decode() share caseKeys, so both directions use the same
 * spelling. decode() narrows step by step, from the outer object to the known key, its payload
 * and, for the third case, the name inside; the first check that fails returns an error with the
 * key path reached.
 */
#include "Kestrune/foundation/CloudProvider.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

// encode() indexes this by the numeric value of Kind, so the order must follow the enumerators:
// oneDrive is 1 and picks the second key.
constexpr std::array<std::string_view, 3> caseKeys = {"iCloudDrive", "oneDrive", "otherFileProvider"};

CloudProvider::DecodingError typeMismatch(std::string codingPath, std::string description) {
    return {CloudProvider::DecodingError::Kind::typeMismatch, std::move(codingPath), std::move(description)};
}

std::string jsonTypeName(const nlohmann::json& value) {
    if (value.is_null()) return "null";
    if (value.is_object()) return "a dictionary";
    if (value.is_array()) return "an array";
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a boolean";
    return "a number";
}

}  // namespace

std::string CloudProvider::displayName() const {
    switch (kind) {
        case Kind::iCloudDrive: return "iCloud Drive";
        case Kind::oneDrive: return "OneDrive";
        case Kind::otherFileProvider: return name;
    }
    // Reached only when kind holds a value outside the enumerators, since each case above returns.
    return name;
}

nlohmann::json CloudProvider::encode() const {
    nlohmann::json payload = nlohmann::json::object();
    // The other cases keep an empty object, because decode() rejects a payload that is not an
    // object.
    if (kind == Kind::otherFileProvider) payload["_0"] = name;
    nlohmann::json result = nlohmann::json::object();
    result[std::string(caseKeys[static_cast<std::size_t>(kind)])] = std::move(payload);
    return result;
}

Expected<CloudProvider, CloudProvider::DecodingError> CloudProvider::decode(const nlohmann::json& json) {
    if (!json.is_object()) {
        return Unexpected(typeMismatch("", "Expected to decode a dictionary but found " + jsonTypeName(json) + " instead."));
    }
    const std::string_view* found = nullptr;
    int recognised = 0;
    for (const std::string_view& key : caseKeys) {
        if (json.contains(key)) {
            found = &key;
            ++recognised;
        }
    }
    // No known key and several fail alike: {"iCloudDrive": {}, "oneDrive": {}} counts 2. Past this
    // line found is not null.
    if (recognised != 1) return Unexpected(typeMismatch("", "Invalid number of keys found, expected one."));

    const std::string key(*found);
    const nlohmann::json& payload = json.at(key);
    if (!payload.is_object()) {
        return Unexpected(typeMismatch(key, "Expected to decode a dictionary but found " + jsonTypeName(payload) + " instead."));
    }
    if (key == "iCloudDrive") return CloudProvider::iCloudDrive();
    if (key == "oneDrive") return CloudProvider::oneDrive();

    const auto name = payload.find("_0");
    if (name == payload.end()) {
        return Unexpected(DecodingError{DecodingError::Kind::keyNotFound, key,
                                        "No value associated with key \"_0\"."});
    }
    if (!name->is_string()) {
        return Unexpected(typeMismatch(key + "._0", "Expected to decode a string but found " + jsonTypeName(*name) + " instead."));
    }
    return CloudProvider::otherFileProvider(name->get<std::string>());
}

}  // namespace kestrune
