#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrune {

// The integer stored little-endian at `bytes`, which must hold sizeof(T) bytes.
template <typename T>
    requires std::is_integral_v<T>
[[nodiscard]] inline T littleEndianAt(const char* bytes) {
    using U = std::make_unsigned_t<T>;
    U bits;
    std::memcpy(&bits, bytes, sizeof(U));
    if constexpr (std::endian::native == std::endian::big && sizeof(U) > 1) {
        U swapped = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) swapped = static_cast<U>((swapped << 8) | ((bits >> (8 * i)) & 0xFFu));
        bits = swapped;
    }
    return static_cast<T>(bits);
}

// Field-by-field little-endian encoding for the scan cache file: every value
// is written with its exact width and byte order, never as a memory image of a
// struct, so the format holds whatever the compiler's layout or the host's
// byte order. Strings are a UInt32 byte count followed by the bytes.
class ByteWriter final {
public:
    void reserve(std::size_t bytes) { m_bytes.reserve(bytes); }

    template <typename T>
        requires std::is_integral_v<T>
    void integer(T value) {
        using U = std::make_unsigned_t<T>;
        auto bits = static_cast<U>(value);
        char encoded[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            encoded[i] = static_cast<char>(bits & 0xFFu);
            if constexpr (sizeof(T) > 1) bits = static_cast<U>(bits >> 8);
        }
        m_bytes.append(encoded, sizeof(T));
    }
    void float64(double value) { integer(std::bit_cast<std::uint64_t>(value)); }
    void raw(std::string_view bytes) { m_bytes.append(bytes); }
    // False when the text is too long for its UInt32 length; nothing is written then.
    [[nodiscard]] bool string(std::string_view text) {
        if (text.size() > UINT32_MAX) return false;
        integer(static_cast<std::uint32_t>(text.size()));
        raw(text);
        return true;
    }

    [[nodiscard]] std::string_view bytes() const { return m_bytes; }
    // Empties the buffer, keeping its capacity for what follows.
    void clear() { m_bytes.clear(); }
    [[nodiscard]] std::string take() && { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

}  // namespace kestrune
