#include <gtest/gtest.h>

#include "Kestrune/foundation/NaturalOrder.hpp"

namespace kestrune {
namespace {

struct OrderCase {
    const char* name;
    const char* a;
    const char* b;
    int expected;  // sign of the comparison
};

constexpr OrderCase orderCases[] = {
    {"digit runs compare by value", "File 9", "File 10", -1},
    {"leading zeros keep the value", "a02", "A2", 0},
    {"longer run of the same value after zeros", "a010", "a9", 1},
    {"letters ignore case", "apple", "Banana", -1},
    {"other scripts ignore case too", "RÉSUMÉ", "résumé", 0},
    {"a prefix comes first", "Disk", "Disk 1", -1},
    {"digits before letters", "1a", "a", -1},
    {"different invalid bytes stay different", "\xfe", "\xff", -1},
    {"an invalid byte is not its Latin-1 letter", "\xe9", "é", 1},
};

int sign(int value) { return (value > 0) - (value < 0); }

TEST(NaturalOrder, ComparesWithoutCaseAndDigitRunsByValue) {
    for (const OrderCase& c : orderCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(NaturalOrder::compare(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(NaturalOrder::compare(c.b, c.a)), -c.expected);
    }
}

TEST(NaturalOrder, FoldingIntoABufferReplacesWhatItHeld) {
    std::u32string buffer = U"left over";
    NaturalOrder::foldInto("ÀB", buffer);
    EXPECT_EQ(buffer, U"àb");
    EXPECT_EQ(NaturalOrder::folded(""), U"");
}

}  // namespace
}  // namespace kestrune
