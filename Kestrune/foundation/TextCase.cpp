/*
 * Folds text for matching that ignores case, in one walk over its UTF-8 that hands each folded
 * scalar or invalid byte to a callback. The public functions differ in what those callbacks
 * append: UTF-32 scalars in foldInto() and folded(), UTF-8 bytes in foldedText(). No state is kept
 * between calls.
 */
#include "Kestrune/foundation/TextCase.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kestrune::TextCase {
namespace {

// Walks the text's scalars folded: `scalar` for each folded scalar, `invalid`
// for each byte that starts no valid sequence.
template <typename Scalar, typename Invalid>
void fold(std::string_view text, Scalar&& scalar, Invalid&& invalid) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t byte = bytes[i];
        if (byte < 0x80) {
            scalar(static_cast<char32_t>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte));
            ++i;
            continue;
        }
        // U8_NEXT may step over several bytes of a broken sequence, so the start is kept and the
        // walk resumes one byte after it. For E2 82 41 this reports E2, then 82, and still folds
        // the 41 to 'a'.
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            invalid(byte);
            i = start + 1;
            continue;
        }
        // Full folding may give up to three scalars ("ΐ" gives three).
        UChar source[2];
        std::int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, c);
        // Three scalars of at most two UTF-16 units each need six, so eight hold any full folding.
        UChar target[8];
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t targetLength =
            u_strFoldCase(target, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) {
            scalar(static_cast<char32_t>(c));
            continue;
        }
        for (std::int32_t k = 0; k < targetLength;) {
            UChar32 folded = 0;
            U16_NEXT_UNSAFE(target, k, folded);
            scalar(static_cast<char32_t>(folded));
        }
    }
}

}  // namespace

void foldInto(std::string_view text, std::u32string& folded) {
    folded.clear();
    // Invalid bytes are 0x80 to 0xFF, so they land on 0xDC80 to 0xDCFF, surrogates that valid
    // UTF-8 never decodes to.
    fold(
        text, [&](char32_t c) { folded.push_back(c); },
        [&](std::uint8_t byte) { folded.push_back(0xDC00 + byte); });
}

std::u32string folded(std::string_view text) {
    std::u32string result;
    foldInto(text, result);
    return result;
}

std::string foldedText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    fold(
        text,
        [&](char32_t c) {
            char buffer[4];
            std::int32_t length = 0;
            U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
            result.append(buffer, static_cast<std::size_t>(length));
        },
        [&](std::uint8_t byte) { result.push_back(static_cast<char>(byte)); });
    return result;
}

}  // namespace kestrune::TextCase
