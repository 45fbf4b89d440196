/*
 * Checks that folding makes texts equal when they differ only in case, and keeps accents and
 * invalid bytes distinct. The folded text comes as UTF-32, as UTF-8 or in a buffer of the
 * caller's, and the table of pairs is run through the first two.
 */
#include <gtest/gtest.h>

#include "Kestrune/foundation/TextCase.hpp"

namespace kestrune {
namespace {

struct FoldCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;  // whether both fold to the same text
};

// Folding can change the length: ß becomes ss, and the single character ﬁ becomes f and i.
constexpr FoldCase foldCases[] = {
    {"ASCII", "ReadMe.TXT", "readme.txt", true},
    {"sharp s and SS", "Straße", "STRASSE", true},
    {"final and medial sigma", "ΟΔΟΣ", "οδος", true},
    {"capital dotted I", "İstanbul", "i̇stanbul", true},
    {"ligature and its letters", "ﬁle", "FILE", true},
    {"accents are not folded away", "résumé", "resume", false},
    {"invalid bytes are kept apart", "a\xfe", "a\xff", false},
};

TEST(TextCase, FoldsCaseFullyAndNothingElse) {
    for (const FoldCase& c : foldCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextCase::folded(c.a) == TextCase::folded(c.b), c.same);
        EXPECT_EQ(TextCase::foldedText(c.a) == TextCase::foldedText(c.b), c.same);
    }
    EXPECT_EQ(TextCase::foldedText("Straße \xff"), "strasse \xff");
}

TEST(TextCase, AnInvalidByteMeetsNoPartOfACharacter) {
    // "©" is C2 A9: a lone A9 must not be found inside it.
    const std::u32string name = TextCase::folded("©2024");
    EXPECT_EQ(name.find(TextCase::folded("\xa9")), std::u32string::npos);
    // An invalid byte still matches itself, so such a name can be searched for.
    EXPECT_NE(TextCase::folded("x\xa9y").find(TextCase::folded("\xa9")), std::u32string::npos);

    // The buffer starts with other text to show that foldInto replaces the contents rather than
    // appending to them.
    std::u32string buffer = U"left over";
    TextCase::foldInto("ÀB", buffer);
    EXPECT_EQ(buffer, U"àb");
}

}  // namespace
}  // namespace kestrune
