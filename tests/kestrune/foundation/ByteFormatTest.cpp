/*
 * Pins down the size text, the signed text and the fraction that ByteFormat returns. The cases sit
 * at unit boundaries and at the ends of the 64-bit range, where rounding, carrying and negation
 * matter most.
 */
#include "Kestrune/foundation/ByteFormat.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kestrune {
namespace {

TEST(ByteFormat, StringUsesDecimalUnits) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Kilobytes are rounded to whole numbers, so 1500 gives "2 KB", while 1500000 keeps a decimal
    // as "1.5 MB".
    constexpr Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1500, "2 KB"},
        {999499, "999 KB"},
        {999999, "1 MB"},  // carries into the next unit instead of "1000 KB"
        {1500000, "1.5 MB"},
        {2000000, "2 MB"},
        {1234567890, "1.23 GB"},
        {5000000000000, "5 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ByteFormat::string(c.bytes), c.text);
    }
}

TEST(ByteFormat, SignedStringUsesPlusAndTheMinusSign) {
    EXPECT_EQ(ByteFormat::signedString(0), "Zero KB");
    EXPECT_EQ(ByteFormat::signedString(1500000), "+1.5 MB");
    EXPECT_EQ(ByteFormat::signedString(-1500000), "\u22121.5 MB");
    // The smallest value has no positive counterpart in 64 bits, so plain negation would overflow;
    // its text uses the digits of the largest value.
    EXPECT_EQ(ByteFormat::signedString(std::numeric_limits<std::int64_t>::min()),
              "\u2212" + ByteFormat::string(std::numeric_limits<std::int64_t>::max()));
}

TEST(ByteFormat, FractionIsClamped) {
    // A total of zero or less gives 0 before any division matters.
    EXPECT_EQ(ByteFormat::fraction(5, 0), 0.0);
    EXPECT_EQ(ByteFormat::fraction(5, -1), 0.0);
    EXPECT_EQ(ByteFormat::fraction(-3, 10), 0.0);
    EXPECT_EQ(ByteFormat::fraction(15, 10), 1.0);
    EXPECT_EQ(ByteFormat::fraction(1, 4), 0.25);
}

}  // namespace
}  // namespace kestrune
