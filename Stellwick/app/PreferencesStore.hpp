#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Kestrune/volumes/PreferenceValues.hpp"

namespace stellwick {

// The user's preferences: one JSON object in one file, read once when the
// store is made and written whole, atomically (a temporary file synced and
// renamed over it), after every change. The writing happens on a thread of
// its own, newest contents first, because syncing and renaming can take a
// busy disk a tenth of a second; a store made for a file, and a store going
// away, wait for the writes of that file still under way. Keys are used
// exactly as given: they may hold "/" and ":". The typed readings convert
// the way a desktop preferences store does, so a value of an unexpected kind
// reads as its nearest meaning or the default. GUI thread only.
class PreferencesStore final : public kestrune::PreferenceValues {
public:
    // An empty path keeps everything in memory (nothing is written).
    explicit PreferencesStore(QString filePath);
    ~PreferencesStore() override;
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    [[nodiscard]] const QString& filePath() const { return m_filePath; }

    [[nodiscard]] bool contains(std::string_view key) const;
    [[nodiscard]] std::optional<nlohmann::json> object(std::string_view key) const;
    // A Boolean as itself; a number is true when not 0; a text is true when,
    // after blanks, signs and leading zeros, it starts with Y, T or a digit 1-9.
    // Anything else, and no value, is false.
    [[nodiscard]] bool boolValue(std::string_view key) const;
    // The stored value only when it is a Boolean.
    [[nodiscard]] std::optional<bool> strictBool(std::string_view key) const;
    // A whole number (a fraction cut toward zero), a Boolean as 0 or 1, or the
    // leading whole number of a text; 0 otherwise.
    [[nodiscard]] std::int64_t integerValue(std::string_view key) const;
    // A number, or a text holding one; 0 otherwise.
    [[nodiscard]] double doubleValue(std::string_view key) const;
    // A list whose every element is a text; empty otherwise.
    [[nodiscard]] std::vector<std::string> stringList(std::string_view key) const;
    // kestrune::PreferenceValues: a text as it is, a number as its decimal form.
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const override;

    // Each has the whole file written; a failed write is logged and the value
    // is kept in memory.
    void set(std::string_view key, nlohmann::json value);
    void setString(std::string_view key, std::string value) override;
    void remove(std::string_view key);

    // Waits until the file holds every change made so far.
    void flush() const;
    // Whether the last write reached the disk, once it is done.
    [[nodiscard]] bool lastWriteSucceeded() const;

private:
    void write();

    QString m_filePath;
    nlohmann::json m_values = nlohmann::json::object();
};

}  // namespace stellwick
