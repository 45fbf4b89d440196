#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrune {

// One value to bind to a statement parameter: a 64-bit integer, a double,
// UTF-8 text, a byte buffer or NULL. Converts implicitly from those types so a
// parameter list reads `{scanID, path, 3.5, nullptr}`. Unsigned 64-bit values
// must be converted by the caller (their bits as a signed integer).
class SQLiteValue final {
public:
    using Blob = std::vector<std::uint8_t>;
    using Storage = std::variant<std::int64_t, double, std::string, Blob, std::nullptr_t>;

    SQLiteValue(std::int64_t value) : m_value(value) {}  // NOLINT: implicit by design
    SQLiteValue(int value) : m_value(std::int64_t{value}) {}  // NOLINT
    SQLiteValue(double value) : m_value(value) {}  // NOLINT
    SQLiteValue(std::string value) : m_value(std::move(value)) {}  // NOLINT
    SQLiteValue(std::string_view value) : m_value(std::string(value)) {}  // NOLINT
    SQLiteValue(const char* value) : m_value(std::string(value)) {}  // NOLINT
    SQLiteValue(Blob value) : m_value(std::move(value)) {}  // NOLINT
    SQLiteValue(std::nullptr_t) : m_value(nullptr) {}  // NOLINT

    [[nodiscard]] const Storage& storage() const { return m_value; }
    // Becomes the text, in the room of text it held before: for values bound
    // again and again, which then make no copy each time.
    void setText(std::string_view text) {
        if (auto* held = std::get_if<std::string>(&m_value)) {
            held->assign(text);
        } else {
            m_value.emplace<std::string>(text);
        }
    }

    friend bool operator==(const SQLiteValue&, const SQLiteValue&) = default;

private:
    Storage m_value;
};

}  // namespace kestrune
