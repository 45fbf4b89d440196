#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A random (version 4) UUID. Its text is the canonical upper-case form
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", which is also how the database and
// JSON documents store it. A plain value; any thread.
class Uuid final {
public:
    Uuid() = default;  // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    [[nodiscard]] static Uuid random();
    // A random UUID whose first 48 bits are the time in milliseconds since
    // 1970 (version 7): ids made one after another sort together, so an
    // index over them grows at its end instead of at random pages.
    [[nodiscard]] static Uuid timeOrdered();
    // Accepts either letter case; anything but 8-4-4-4-12 hexadecimal digits is none.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);

    [[nodiscard]] std::string string() const;
    // The same text in place, without making a string.
    [[nodiscard]] std::array<char, 36> characters() const;
    [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }
    [[nodiscard]] bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

}  // namespace kestrune
