#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

// A property-list dictionary read from a file, XML or binary (libplist).
// Owns the parsed tree; move-only; one thread at a time.
class PropertyList final {
public:
    // None when the file cannot be read, is larger than a property list of a
    // bundle has any reason to be, does not parse, or is not a dictionary.
    [[nodiscard]] static std::optional<PropertyList> readDictionary(const std::string& path);

    ~PropertyList();
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    // The value under `key` when it is a text (possibly empty); none otherwise.
    [[nodiscard]] std::optional<std::string> text(const char* key) const;
    // The value under `key` when it is a list whose elements are all texts.
    [[nodiscard]] std::optional<std::vector<std::string>> texts(const char* key) const;
    // The whole dictionary as JSON. Values JSON has no kind for become text:
    // a date its ISO 8601 form in UTC, data its Base64 form.
    [[nodiscard]] nlohmann::json toJson() const;

private:
    explicit PropertyList(void* root) : m_root(root) {}
    void* m_root = nullptr;  // plist_t
};

}  // namespace kestrune
