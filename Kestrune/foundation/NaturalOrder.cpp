#include "Kestrune/foundation/NaturalOrder.hpp"

#include <locale.h>
#include <wctype.h>

namespace kestrune::NaturalOrder {
namespace {

// Unicode-aware simple lower-casing through the C.UTF-8 locale's tables;
// ASCII only where that locale is missing.
locale_t lowerCasingLocale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

void foldInto(std::string_view name, std::u32string& folded) {
    folded.clear();
    const locale_t locale = lowerCasingLocale();
    std::size_t i = 0;
    while (i < name.size()) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            folded.push_back(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            codePoint = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            codePoint = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            codePoint = byte & 0x07;
        }
        bool valid = length > 0 && i + length <= name.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto continuation = static_cast<unsigned char>(name[i + k]);
            if ((continuation & 0xC0) != 0x80) valid = false;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        if (!valid) {
            folded.push_back(0xDC00 + byte);
            ++i;
            continue;
        }
        if (locale != static_cast<locale_t>(nullptr)) {
            codePoint = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(codePoint), locale));
        }
        folded.push_back(codePoint);
        i += length;
    }
}

std::u32string folded(std::string_view name) {
    std::u32string result;
    foldInto(name, result);
    return result;
}

int compareFolded(std::u32string_view a, std::u32string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // Leading zeros do not change a run's value.
            std::size_t startA = i;
            std::size_t startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            for (std::size_t k = 0; k < lengthA; ++k) {
                if (a[startA + k] != b[startB + k]) return a[startA + k] < b[startB + k] ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

int compare(std::string_view a, std::string_view b) { return compareFolded(folded(a), folded(b)); }

}  // namespace kestrune::NaturalOrder
