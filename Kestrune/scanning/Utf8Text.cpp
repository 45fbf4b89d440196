/*
 * Decodes and encodes UTF-8 one scalar at a time, and uses both to replace malformed sequences
 * with U+FFFD. Repair first looks for a fault and returns nullopt when there is none, so valid
 * text is not copied. Otherwise it decodes and encodes the whole text again from its start.
 */
#include "Kestrune/scanning/Utf8Text.hpp"

#include <cstdint>
#include <cstring>

namespace kestrune::Utf8Text {

char32_t decodeScalar(std::string_view text, std::size_t& at) {
    // The caller must pass at < text.size(). One byte is consumed even when it is invalid, so
    // loops over the text always advance.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t scalar = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF; these and
    // stray continuation bytes fall through to the replacement.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1, scalar = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2, scalar = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3, scalar = lead & 0x07u, minimum = 0x10000;
    } else {
        return replacementCharacter;
    }
    for (int i = 0; i < length; ++i) {
        if (at >= text.size()) return replacementCharacter;
        const auto next = static_cast<unsigned char>(text[at]);
        // The byte that breaks the sequence is not consumed, so it is decoded next on its own: E2
        // 82 41 gives U+FFFD, then "A".
        if ((next & 0xC0u) != 0x80u) return replacementCharacter;
        scalar = (scalar << 6) | (next & 0x3Fu);
        ++at;
    }
    // Well-formed bytes can still spell a forbidden value: E0 80 80 yields 0, below the three-byte
    // minimum 0x800, and ED A0 80 yields the surrogate D800.
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        return replacementCharacter;
    }
    return scalar;
}

void appendScalar(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::optional<std::string> repaired(std::string_view text) {
    bool valid = true;
    // Names are mostly ASCII: skip it eight bytes at a time.
    std::size_t at = 0;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        // Stops before the word holding a non-ASCII byte; the loop below goes through that word,
        // or a tail shorter than eight bytes, from its start.
        if ((word & highBits) != 0) break;
    }
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        const char32_t scalar = decodeScalar(text, at);
        // A decoded U+FFFD is valid only when it was spelled out in full.
        if (scalar == replacementCharacter && at - start != 3) {
            valid = false;
            break;
        }
        // Length alone does not prove a real U+FFFD: ED A0 80 also consumes three bytes, so the
        // bytes themselves are compared.
        if (scalar == replacementCharacter && text.substr(start, 3) != "\xEF\xBF\xBD") {
            valid = false;
            break;
        }
    }
    if (valid) return std::nullopt;
    std::string out;
    out.reserve(text.size() + 8);
    for (at = 0; at < text.size();) appendScalar(out, decodeScalar(text, at));
    return out;
}

}  // namespace kestrune::Utf8Text
