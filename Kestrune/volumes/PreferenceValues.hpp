#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The key-value view of the user's preferences that core code reads and
// writes through; the application backs it with its preferences file. Keys
// are used exactly as given. Called on the thread that owns the preferences.
class PreferenceValues {
public:
    virtual ~PreferenceValues() = default;

    // None when the key holds nothing or no text.
    [[nodiscard]] virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual void setString(std::string_view key, std::string value) = 0;
};

}  // namespace kestrune
