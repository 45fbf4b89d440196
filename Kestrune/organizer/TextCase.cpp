/*
 * Lowercases UTF-8 text in one pass, scalar by scalar. ASCII is mapped directly, other scalars go
 * through the tables of a locale handle made once and shared by later calls, and malformed bytes
 * are copied unchanged.
 */
#include "Kestrune/organizer/TextCase.hpp"

#include <locale.h>
#include <wctype.h>

#include "Kestrune/scanning/Utf8Text.hpp"

namespace kestrune {
namespace {

// The case tables of C.UTF-8, whatever locale the application chose.
locale_t caseLocale() {
    // Created on first use and never freed. If newlocale fails the handle stays null, and scalars
    // beyond ASCII pass through unmapped, except for the special case below.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string lowercasedText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const locale_t locale = caseLocale();
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            result.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : text[at]);
            ++at;
            continue;
        }
        const std::size_t start = at;
        const char32_t scalar = Utf8Text::decodeScalar(text, at);
        // The decoder gives the replacement character for malformed bytes, but the text may also
        // really contain it; only its own three-byte encoding tells them apart.
        if (scalar == Utf8Text::replacementCharacter && text.substr(start, at - start) != "\xEF\xBF\xBD") {
            result.append(text.substr(start, at - start));
            continue;
        }
        if (scalar == U'\u0130') {
            // The one letter whose full lower-case form is two scalars.
            result += "i\xCC\x87";
            continue;
        }
        char32_t lower = scalar;
        if (locale != static_cast<locale_t>(nullptr)) {
            lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(scalar), locale));
        }
        Utf8Text::appendScalar(result, lower);
    }
    return result;
}

}  // namespace kestrune
