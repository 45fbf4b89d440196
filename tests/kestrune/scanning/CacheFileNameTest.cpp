/*
 * Checks how a root's path becomes the name of its cache file: a readable part of at most sixty
 * characters, a dash, a hash and the extension. The tests split the result at the dash, so the cut
 * and the hash can be checked apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "Kestrune/scanning/CacheFileName.hpp"

namespace kestrune {
namespace {

struct NameCase {
    const char* name;
    std::string path;
    std::string expected;
};

// Expected hashes come from an independent FNV-1a computation.
TEST(CacheFileName, KeepsLettersAndDigitsAndEndsWithTheHash) {
    const std::string hundred = "/" + std::string(40, 'a') + "/b.c/" + std::string(54, 'd');
    ASSERT_EQ(hundred.size(), 100u);
    // The second hash has fifteen hex digits, not sixteen, so a zero-padded format would fail that
    // case.
    const NameCase cases[] = {
        {"root", "/", "_-af63a24c860189fe.fatree"},
        {"hash without leading zeros", "/tmp/root1300", "_tmp_root1300-e1f286d98a1fa7c.fatree"},
        {"letters of any script stay", "/Users/josé/Straße/日本",
         "_Users_josé_Straße_日本-e61908cf02bb0e86.fatree"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CacheFileName::forStandardizedPath(c.path), c.expected);
    }
    const std::string name = CacheFileName::forStandardizedPath(hundred);
    // The last sixty of the hundred characters are one "a", the five of "/b.c/" and 54 "d".
    EXPECT_EQ(name.substr(0, name.find('-')), "a_b_c_" + std::string(54, 'd'));
}

TEST(CacheFileName, RootsThatShareTheirLastSixtyCharactersGetDifferentFiles) {
    const std::string tail = std::string(70, 'x');
    const std::string first = CacheFileName::forStandardizedPath("/one/" + tail);
    const std::string second = CacheFileName::forStandardizedPath("/two/" + tail);
    EXPECT_EQ(first.substr(0, 61), std::string(60, 'x') + "-");
    EXPECT_EQ(second.substr(0, 61), first.substr(0, 61));
    // The cut drops "/one/" and "/two/", so only the hash keeps the two caches apart.
    EXPECT_NE(first, second);
}

TEST(CacheFileName, ACutNeverSeparatesAMarkFromItsLetter) {
    // "e" + combining acute is one character: sixty characters are the
    // accented letter and 59 x, and the "/" before them is dropped.
    const std::string path = "/e\u0301" + std::string(59, 'x');
    const std::string name = CacheFileName::forStandardizedPath(path);
    // Sixty code points would start at the accent and lose its "e".
    EXPECT_EQ(name.substr(0, name.rfind('-')), "e\u0301" + std::string(59, 'x'));
    EXPECT_TRUE(CacheFileName::isMark(0x0301));
    EXPECT_FALSE(CacheFileName::isLetterOrDigit(U'/'));
    EXPECT_TRUE(CacheFileName::isLetterOrDigit(U'٣'));  // an Arabic-Indic digit
}

TEST(CacheFileName, BytesThatAreNotUtf8BecomeUnderscores) {
    const std::string name = CacheFileName::forStandardizedPath("/a\xff\xc3");
    // Each of the two stray bytes gets its own underscore.
    EXPECT_EQ(name.substr(0, name.rfind('-')), "_a__");
}

}  // namespace
}  // namespace kestrune
